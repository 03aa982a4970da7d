// The little JSON the tool writes for scripts: numbers, null and ASCII-safe strings.
#pragma once

#include <cstdio>
#include <string>

namespace tool {

// A JSON string literal: quotes, backslashes and control characters escaped, bytes from 0x80 up
// as \u00XX (so the text stays valid JSON whatever bytes a name holds).
inline std::string jsonString(const std::string& p_str) {
    std::string strOut = "\"";
    for (unsigned char c : p_str) {
        if (c == '"' || c == '\\') {
            strOut += '\\';
            strOut += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char szEsc[8];
            std::snprintf(szEsc, sizeof(szEsc), "\\u%04x", c);
            strOut += szEsc;
        } else {
            strOut += static_cast<char>(c);
        }
    }
    return strOut + "\"";
}

// A name that may be missing: its string, or null.
inline std::string jsonNameOrNull(const char* p_szName) {
    return p_szName ? jsonString(p_szName) : std::string("null");
}

}  // namespace tool
