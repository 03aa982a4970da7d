/*
 * Builds SVG fragments as strings: a caller joins what open() returns with labels, bars and lines
 * and then adds the closing tag, which nothing here writes. Titles, ids and label texts pass
 * through html() from Html.h, while style attributes and the anchor go in as given, so callers
 * must hand over well-formed ones. No state is kept between calls.
 */
#include "Svg.h"

#include "Html.h"

namespace tool::svg {

namespace {

const char* const kColours[] = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759",
                                "#76b7b2", "#edc948", "#b07aa1", "#9c755f"};

std::string number(int p_n) {
    return std::to_string(p_n);
}

}  // namespace

const char* colour(size_t p_nIndex) {
    // The count comes from the table itself, so a colour may be added without a change here; with
    // the present eight, index 8 gives the first colour again.
    return kColours[p_nIndex % (sizeof(kColours) / sizeof(kColours[0]))];
}

std::string open(int p_nWidth, int p_nHeight, const std::string& p_strTitleId,
                 const std::string& p_strTitle, bool p_bInHtml) {
    // The label reference and the title's id must be the same text, or the picture loses its
    // accessible name; two pictures in one HTML page need different ids.
    return std::string(p_bInHtml ? "<svg" : "<svg xmlns=\"http://www.w3.org/2000/svg\"") +
           " width=\"" + number(p_nWidth) + "\" height=\"" + number(p_nHeight) +
           "\" viewBox=\"0 0 " + number(p_nWidth) + " " + number(p_nHeight) +
           "\" font-family=\"sans-serif\" font-size=\"12\" role=\"img\" aria-labelledby=\"" +
           html(p_strTitleId) + "\">\n<title id=\"" + html(p_strTitleId) + "\">" +
           html(p_strTitle) + "</title>\n";
}

std::string text(int p_nX, int p_nY, const std::string& p_strText, const char* p_szAnchor) {
    return "<text x=\"" + number(p_nX) + "\" y=\"" + number(p_nY) + "\" text-anchor=\"" +
           p_szAnchor + "\">" + html(p_strText) + "</text>\n";
}

std::string rect(int p_nX, int p_nY, int p_nWidth, int p_nHeight, const std::string& p_strStyle,
                 const std::string& p_strTitle) {
    return "<rect x=\"" + number(p_nX) + "\" y=\"" + number(p_nY) + "\" width=\"" +
           number(p_nWidth) + "\" height=\"" + number(p_nHeight) + "\" " + p_strStyle + "><title>" +
           html(p_strTitle) + "</title></rect>\n";
}

std::string line(int p_nX1, int p_nY1, int p_nX2, int p_nY2, const std::string& p_strStyle,
                 const std::string& p_strTitle) {
    const std::string strLine = "<line x1=\"" + number(p_nX1) + "\" y1=\"" + number(p_nY1) +
                                "\" x2=\"" + number(p_nX2) + "\" y2=\"" + number(p_nY2) + "\" " +
                                p_strStyle;
    if (p_strTitle.empty())
        return strLine + "/>\n";
    return strLine + "><title>" + html(p_strTitle) + "</title></line>\n";
}

}  // namespace tool::svg
