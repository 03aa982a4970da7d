// The pieces of the SVG pictures the tool draws (the plan's day, the replay's timeline): one
// palette, one font, the same <svg> element, labels, bars and lines.
#pragma once

#include <cstddef>
#include <string>

namespace tool::svg {

// The palette, colour p_nIndex of it (taken round for more); kNone for what has no colour of its
// own (the factory set, no scheme), kFailure for failures.
const char* colour(size_t p_nIndex);
constexpr const char* kNone = "#999999";
constexpr const char* kFailure = "#d62728";

// The <svg> element's start and its <title>, which p_strTitleId names for the picture's
// accessible name. p_bInHtml: embedded in an HTML page, without the namespace a file of its own
// needs.
std::string open(int p_nWidth, int p_nHeight, const std::string& p_strTitleId,
                 const std::string& p_strTitle, bool p_bInHtml);
// A label at (p_nX, p_nY), its anchor "start", "middle" or "end".
std::string text(int p_nX, int p_nY, const std::string& p_strText,
                 const char* p_szAnchor = "start");
// A bar with its attributes (fill, stroke) and the title a pointer shows.
std::string rect(int p_nX, int p_nY, int p_nWidth, int p_nHeight, const std::string& p_strStyle,
                 const std::string& p_strTitle);
// A line with its attributes (stroke, class), and a title when one is given.
std::string line(int p_nX1, int p_nY1, int p_nX2, int p_nY2, const std::string& p_strStyle,
                 const std::string& p_strTitle = std::string());

}  // namespace tool::svg
