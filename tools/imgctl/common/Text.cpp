/*
 * Reads numbers and key-value pairs out of text and words values for messages. parsePairText()
 * walks its text once with one index, which readNumber() moves forward, and both end in
 * parseInt(), where the 32-bit range is enforced. pairsOf() leaves the reading to the library's
 * keyval_str2stCap() instead.
 */
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tool {

bool isBlank(char p_c) {
    // strchr also finds the terminating NUL of kBlanks, so without the first test a NUL character
    // would count as a blank.
    return p_c != '\0' && std::strchr(kBlanks, p_c) != nullptr;
}

bool parseInt(const std::string& p_strText, int32_t& p_nValue) {
    // strtoll converts nothing from an empty text and stops at its end, so the checks below would
    // let it pass as 0.
    if (p_strText.empty())
        return false;
    char* pEnd = nullptr;
    errno = 0;
    const long long nValue = std::strtoll(p_strText.c_str(), &pEnd, 10);
    // 2147483648 fits a long long and leaves errno at 0, so only the range test refuses it; "12x"
    // is refused because the reading stops at the x.
    if (errno != 0 || *pEnd != '\0' || nValue < INT32_MIN || nValue > INT32_MAX)
        return false;
    p_nValue = static_cast<int32_t>(nValue);
    return true;
}

namespace {

// A signed 32-bit decimal number at p_nAt, blanks before it skipped; p_nAt moves past it.
bool readNumber(const std::string& p_str, size_t& p_nAt, int32_t& p_nValue) {
    while (p_nAt < p_str.size() && isBlank(p_str[p_nAt]))
        ++p_nAt;
    size_t nEnd = p_nAt;
    if (nEnd < p_str.size() && (p_str[nEnd] == '-' || p_str[nEnd] == '+'))
        ++nEnd;
    while (nEnd < p_str.size() && p_str[nEnd] >= '0' && p_str[nEnd] <= '9')
        ++nEnd;
    // Without a digit the slice is empty or a lone sign, and parseInt refuses both.
    if (!parseInt(p_str.substr(p_nAt, nEnd - p_nAt), p_nValue))
        return false;
    p_nAt = nEnd;
    while (p_nAt < p_str.size() && isBlank(p_str[p_nAt]))
        ++p_nAt;
    return true;
}

}  // namespace

std::string shortText(const std::string& p_str, size_t p_nMax) {
    if (p_str.size() <= p_nMax)
        return p_str;
    return p_str.substr(0, p_nMax) + "... (" + std::to_string(p_str.size()) + " bytes)";
}

bool parsePairText(const std::string& p_strText, std::vector<KeyVal>& p_vecPairs,
                   std::string& p_strWhy) {
    // When a later pair is malformed, the pairs read before it stay in the vector, so use it only
    // after true.
    p_vecPairs.clear();
    size_t nAt = 0;
    while (nAt < p_strText.size() && isBlank(p_strText[nAt]))
        ++nAt;
    while (nAt < p_strText.size()) {
        const std::string strAt = "pair " + std::to_string(p_vecPairs.size() + 1);
        int32_t nKey = 0;
        int32_t nValue = 0;
        if (p_strText[nAt] != '(') {
            p_strWhy = strAt + ": \"(\" expected where \"" + shortText(p_strText.substr(nAt), 20) +
                       "\" begins";
            return false;
        }
        ++nAt;
        if (!readNumber(p_strText, nAt, nKey)) {
            p_strWhy = strAt + ": the key is no 32-bit number";
            return false;
        }
        if (nAt >= p_strText.size() || p_strText[nAt] != ',') {
            p_strWhy = strAt + ": no value after the key (write it as (k,v))";
            return false;
        }
        ++nAt;
        if (!readNumber(p_strText, nAt, nValue)) {
            p_strWhy = strAt + ": the value is no 32-bit number";
            return false;
        }
        if (nAt >= p_strText.size() || p_strText[nAt] != ')') {
            p_strWhy = strAt + ": \")\" expected after the value";
            return false;
        }
        ++nAt;
        while (nAt < p_strText.size() && isBlank(p_strText[nAt]))
            ++nAt;
        KeyVal stPair;
        stPair.key = static_cast<u32>(nKey);
        stPair.value = static_cast<u32>(nValue);
        p_vecPairs.push_back(stPair);
    }
    if (p_vecPairs.empty()) {
        p_strWhy = "no pair: write them as (k,v)(k,v)...";
        return false;
    }
    return true;
}

std::vector<KeyVal> pairsOf(const std::string& p_strText) {
    // Every record the library reads ends at a ")" of its own (one "(" can start several).
    std::vector<KeyVal> vec(
        static_cast<size_t>(std::count(p_strText.begin(), p_strText.end(), ')')) + 1);
    u32 nCount = 0;
    // The buffer holds one slot more than there are closing brackets, so it is never empty:
    // "(1,2)(3,4)" gets three slots, and the resize drops those the library did not fill.
    keyval_str2stCap(p_strText, vec.data(), &nCount, static_cast<u32>(vec.size()));
    vec.resize(nCount);
    return vec;
}

std::string schemeModeText(int p_nMode) {
    switch (p_nMode) {
        case 0:
            return "off";
        case 1:
            return "by schedule (the schemes' time windows)";
        case 2:
            return "by day/night state (scheme 0 by day, scheme 1 by night)";
        default:
            return "off (value " + std::to_string(p_nMode) + ")";
    }
}

}  // namespace tool
