/*
 * Both functions here scan with the same blank set, so a line trimmed by one yields the same words
 * from the other.
 */
#include "Text.h"

#include <string>
#include <vector>

#include "common/Text.h"

namespace tool::shell {

std::string trim(const std::string& p_str) {
    const size_t nFirst = p_str.find_first_not_of(kBlanks);
    if (nFirst == std::string::npos)
        return std::string();
    return p_str.substr(nFirst, p_str.find_last_not_of(kBlanks) - nFirst + 1);
}

std::vector<std::string> splitWords(const std::string& p_str) {
    std::vector<std::string> vec;
    size_t nAt = p_str.find_first_not_of(kBlanks);
    while (nAt != std::string::npos) {
        const size_t nEnd = p_str.find_first_of(kBlanks, nAt);
        // At the last word nEnd is npos, which takes the rest of the string and ends the loop.
        vec.push_back(p_str.substr(nAt, nEnd == std::string::npos ? nEnd : nEnd - nAt));
        nAt = nEnd == std::string::npos ? nEnd : p_str.find_first_not_of(kBlanks, nEnd);
    }
    return vec;
}

}  // namespace tool::shell
