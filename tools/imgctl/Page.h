// `imgctl page`: the settings page that a board's fitted sensor really offers, as one
// self-contained HTML file (no script, no network, no external resource), rendered from exactly
// the text getUIStyleFile returns for the board, with the current scheme's values.
#pragma once

#include <string>

namespace tool {

struct PageOptions {
    std::string board;      // the board; empty: the example board
    std::string output;     // the HTML file to write; empty: standard output
    std::string diffBoard;  // a second board (or the same board with another sensor model) to
                            // compare with; empty: none
};

// The text with &, <, >, " and ' escaped, for HTML and XML text and attribute values.
std::string html(const std::string& p_str);

// 0, or 1 when a board cannot be booted or the file cannot be written.
int runPage(const PageOptions& p_stOptions);

}  // namespace tool
