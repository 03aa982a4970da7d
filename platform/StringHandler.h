// Text helpers.
#pragma once

#include <sstream>
#include <string>
#include <vector>

class StringHandler {
public:
    // Splits p_strText at every occurrence of p_strDelim. Empty fields are kept ("a,,b" gives
    // "a", "", "b"); an empty text gives no field; an empty delimiter gives the whole text.
    static std::vector<std::string> split(const std::string& p_strText,
                                          const std::string& p_strDelim);

    // Converts a text to a number the way a stream reads it: leading blanks skipped, the longest
    // valid prefix taken; a text without a number gives T() (0).
    template <typename T>
    static T str2type(const std::string& p_strText) {
        std::istringstream in(p_strText);
        T value = T();
        if (!(in >> value))
            return T();
        return value;
    }
};
