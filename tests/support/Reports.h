// Reading assertion reports out of captured standard output.
#pragma once

#include <string>

namespace testreports {

// How often p_strPart occurs in p_strText (overlaps counted).
inline int countOf(const std::string& p_strText, const std::string& p_strPart) {
    int n = 0;
    for (size_t pos = p_strText.find(p_strPart); pos != std::string::npos;
         pos = p_strText.find(p_strPart, pos + 1)) {
        ++n;
    }
    return n;
}

// The number of assertion reports in the output.
inline int reports(const std::string& p_strOut) {
    return countOf(p_strOut, "   ~~~Assertion failed.\n");
}

// Whether the output holds the assertion report of this condition text.
inline bool reported(const std::string& p_strOut, const std::string& p_strCond) {
    return countOf(p_strOut, p_strCond + "   ~~~Assertion failed.\n") > 0;
}

}  // namespace testreports
