#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "BenchClock.h"
#include "Shell.h"
#include "common/Keys.h"

namespace tool::shell {

// The clock is the library's own: its time-of-day pin (BenchClock.h), one atomic word that the
// scheduler thread reads at every turn, so it can be moved while controllers run.
void takeClockFromEnvironment() {
    const char* sz = std::getenv("IMGCTL_TIME");
    if (sz == nullptr)
        return;
    const int nPinned = parseTimeOfDay(sz);
    if (nPinned >= 0)
        imgctl_pin_time_of_day(nPinned);
    unsetenv("IMGCTL_TIME");
}

void setClockText(const std::string& p_strText) {
    imgctl_pin_time_of_day(p_strText.empty() ? -1 : parseTimeOfDay(p_strText));
}

std::string clockText() {
    const int nPinned = imgctl_pinned_time_of_day();
    char szTime[16];
    if (nPinned >= 0) {
        std::snprintf(szTime, sizeof(szTime), "%02d:%02d", nPinned / 60, nPinned % 60);
        return std::string(szTime) + " (pinned)";
    }
    const time_t nNow = time(nullptr);
    struct tm stNow;
    localtime_r(&nNow, &stNow);
    std::snprintf(szTime, sizeof(szTime), "%02d:%02d", stNow.tm_hour, stNow.tm_min);
    return std::string(szTime) + " (the system's clock)";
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

std::string keyText(uint32_t p_nKey) {
    const char* szName = keyName(p_nKey);
    return (szName ? std::string(szName) + " " : std::string()) + "(" + std::to_string(p_nKey) +
           ")";
}

bool parseInt(const std::string& p_strText, int32_t& p_nValue) {
    if (p_strText.empty())
        return false;
    char* pEnd = nullptr;
    errno = 0;
    const long long nValue = std::strtoll(p_strText.c_str(), &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || nValue < INT32_MIN || nValue > INT32_MAX)
        return false;
    p_nValue = static_cast<int32_t>(nValue);
    return true;
}

namespace {

// The blanks of a line: trim and splitWords use the same ones, so that a line that is not empty
// after trimming has a first word.
constexpr char kBlanks[] = " \t\r\n\v\f";

bool isBlank(char p_c) {
    return p_c != '\0' && std::strchr(kBlanks, p_c) != nullptr;
}

// A signed 32-bit decimal number at p_nAt, blanks before it skipped; p_nAt moves past it.
bool readNumber(const std::string& p_str, size_t& p_nAt, int32_t& p_nValue) {
    while (p_nAt < p_str.size() && isBlank(p_str[p_nAt]))
        ++p_nAt;
    size_t nEnd = p_nAt;
    if (nEnd < p_str.size() && (p_str[nEnd] == '-' || p_str[nEnd] == '+'))
        ++nEnd;
    while (nEnd < p_str.size() && p_str[nEnd] >= '0' && p_str[nEnd] <= '9')
        ++nEnd;
    if (!parseInt(p_str.substr(p_nAt, nEnd - p_nAt), p_nValue))
        return false;
    p_nAt = nEnd;
    while (p_nAt < p_str.size() && isBlank(p_str[p_nAt]))
        ++p_nAt;
    return true;
}

}  // namespace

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
        vec.push_back(p_str.substr(nAt, nEnd == std::string::npos ? nEnd : nEnd - nAt));
        nAt = nEnd == std::string::npos ? nEnd : p_str.find_first_not_of(kBlanks, nEnd);
    }
    return vec;
}

std::string shortText(const std::string& p_str, size_t p_nMax) {
    if (p_str.size() <= p_nMax)
        return p_str;
    return p_str.substr(0, p_nMax) + "... (" + std::to_string(p_str.size()) + " bytes)";
}

bool parsePairText(const std::string& p_strText, std::vector<KeyVal>& p_vecPairs,
                   std::string& p_strWhy) {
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
    keyval_str2stCap(p_strText, vec.data(), &nCount, static_cast<u32>(vec.size()));
    vec.resize(nCount);
    return vec;
}

}  // namespace tool::shell

namespace tool {

int parseTimeOfDay(const std::string& p_strText) {
    int nHour = 0;
    int nMinute = 0;
    char cExtra = 0;
    const size_t nColon = p_strText.find(':');
    if (nColon == std::string::npos || nColon < 1 || nColon > 2 || p_strText.size() != nColon + 3)
        return -1;
    for (char c : p_strText) {
        if (c != ':' && (c < '0' || c > '9'))
            return -1;
    }
    if (std::sscanf(p_strText.c_str(), "%d:%d%c", &nHour, &nMinute, &cExtra) != 2 || nHour > 23 ||
        nMinute > 59)
        return -1;
    return nHour * 60 + nMinute;
}

}  // namespace tool
