#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "Keys.h"
#include "Shell.h"

namespace tool::shell {

// Sets IMGCTL_TIME. The library reads it at every clock read, also on the scheduler thread.
// The variable is set once before the controller exists and afterwards only given a new value:
// the C library then replaces the one entry's pointer and keeps the old text, so a reader sees
// the old or the new time, never a torn one.
void setClockText(const std::string& p_strText) {
    setenv("IMGCTL_TIME", p_strText.c_str(), 1);
}

std::string clockText() {
    const char* sz = std::getenv("IMGCTL_TIME");
    const int nPinned = sz ? parseTimeOfDay(sz) : -1;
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

std::string trim(const std::string& p_str) {
    const char* const szBlank = " \t\r\n";
    const size_t nFirst = p_str.find_first_not_of(szBlank);
    if (nFirst == std::string::npos)
        return std::string();
    return p_str.substr(nFirst, p_str.find_last_not_of(szBlank) - nFirst + 1);
}

std::vector<std::string> splitWords(const std::string& p_str) {
    std::istringstream objIn(p_str);
    std::vector<std::string> vec;
    std::string strWord;
    while (objIn >> strWord)
        vec.push_back(strWord);
    return vec;
}

std::vector<KeyVal> pairsOf(const std::string& p_strText) {
    std::vector<KeyVal> vec(
        static_cast<size_t>(std::count(p_strText.begin(), p_strText.end(), '(')) + 1);
    u32 nCount = 0;
    keyval_str2stCap(p_strText, vec.data(), &nCount, static_cast<u32>(vec.size()));
    vec.resize(nCount);
    return vec;
}

}  // namespace tool::shell
