/*
 * Makes text fit to stand as HTML or XML content or in a quoted attribute, one character at a
 * time. Text that is already escaped gets escaped again, so escape it once, when writing.
 */
#include "Html.h"

namespace tool {

std::string html(const std::string& p_str) {
    std::string strOut;
    strOut.reserve(p_str.size());
    for (char c : p_str) {
        switch (c) {
            case '&':
                strOut += "&amp;";
                break;
            case '<':
                strOut += "&lt;";
                break;
            case '>':
                strOut += "&gt;";
                break;
            case '"':
                strOut += "&quot;";
                break;
            case '\'':
                strOut += "&#39;";
                break;
            default:
                strOut += c;
        }
    }
    return strOut;
}

}  // namespace tool
