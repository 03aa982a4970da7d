// `imgctl page`: the settings page that a board's fitted sensor really offers, as one
// self-contained HTML file (no script, no network, no external resource), rendered from exactly
// the text getUIStyleFile returns for the board, with the current scheme's values. The page's
// model and markup are in page/, shared with `imgctl serve`.
#pragma once

#include <string>

namespace tool {

struct PageOptions {
    std::string board;      // the board; empty: the example board
    std::string output;     // the HTML file to write; empty: standard output
    std::string diffBoard;  // a second board (or the same board with another sensor model) to
                            // compare with; empty: none
};

// 0, or 1 when a board cannot be booted or the file cannot be written.
int runPage(const PageOptions& p_stOptions);

}  // namespace tool
