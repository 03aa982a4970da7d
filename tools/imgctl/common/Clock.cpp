/*
 * Turns "HH:MM" texts into minutes after midnight and back, checks spans and calendar dates, and
 * moves or reads the library's time-of-day pin. Malformed text is told by the return value, -1 or
 * false. No state is kept here: the pin lives in the library, and a negative pin stands for the
 * system's clock.
 */
#include "Clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "BenchClock.h"

namespace tool {

int parseTimeOfDay(const std::string& p_strText) {
    int nHour = 0;
    int nMinute = 0;
    char cExtra = 0;
    const size_t nColon = p_strText.find(':');
    // One or two digits before the colon and exactly two after it: "7:30" passes, "7:5" does not.
    if (nColon == std::string::npos || nColon < 1 || nColon > 2 || p_strText.size() != nColon + 3)
        return -1;
    // %d alone would also take signs and blanks, as in "1:+5". A second colon, "1::5", gets past
    // this loop but stops sscanf after one number.
    for (char c : p_strText) {
        if (c != ':' && (c < '0' || c > '9'))
            return -1;
    }
    if (std::sscanf(p_strText.c_str(), "%d:%d%c", &nHour, &nMinute, &cExtra) != 2 || nHour > 23 ||
        nMinute > 59)
        return -1;
    return nHour * 60 + nMinute;
}

std::string timeOfDayText(int p_nMinute) {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "%02d:%02d", p_nMinute / 60, p_nMinute % 60);
    return sz;
}

bool parseTimeSpan(const std::string& p_strText, int& p_nFrom, int& p_nTo) {
    constexpr int kEndOfDay = 24 * 60;
    // "22:00-06:00" gives 1320 and 360. A second dash stays in the end's text, where
    // parseTimeOfDay refuses it.
    const size_t nDash = p_strText.find('-');
    if (nDash == std::string::npos)
        return false;
    auto minute = [](const std::string& p_str) {
        return p_str == "24:00" ? kEndOfDay : parseTimeOfDay(p_str);
    };
    p_nFrom = minute(p_strText.substr(0, nDash));
    p_nTo = minute(p_strText.substr(nDash + 1));
    return p_nFrom >= 0 && p_nTo >= 0;
}

bool isCalendarDate(const std::string& p_strText) {
    if (p_strText.size() != 10 || p_strText[4] != '-' || p_strText[7] != '-')
        return false;
    for (size_t i = 0; i < p_strText.size(); ++i) {
        if (i != 4 && i != 7 && (p_strText[i] < '0' || p_strText[i] > '9'))
            return false;
    }
    const int nYear = std::atoi(p_strText.substr(0, 4).c_str());
    const int nMonth = std::atoi(p_strText.substr(5, 2).c_str());
    const int nDay = std::atoi(p_strText.substr(8, 2).c_str());
    const bool bLeap = (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Checked before kDays is indexed: month 00 would read ahead of the array.
    if (nMonth < 1 || nMonth > 12)
        return false;
    const int nDays = kDays[nMonth - 1] + (nMonth == 2 && bLeap ? 1 : 0);
    return nDay >= 1 && nDay <= nDays;
}

// The clock is the library's own: its time-of-day pin (BenchClock.h), one atomic word that the
// scheduler thread reads at every turn, so it can be moved while controllers run.
void takeClockFromEnvironment() {
    const char* sz = std::getenv("IMGCTL_TIME");
    if (sz == nullptr)
        return;
    const int nPinned = parseTimeOfDay(sz);
    // A malformed value moves no pin, but the variable is removed all the same.
    if (nPinned >= 0)
        imgctl_pin_time_of_day(nPinned);
    unsetenv("IMGCTL_TIME");
}

void setClockText(const std::string& p_strText) {
    imgctl_pin_time_of_day(p_strText.empty() ? -1 : parseTimeOfDay(p_strText));
}

std::string clockText() {
    const int nPinned = imgctl_pinned_time_of_day();
    if (nPinned >= 0)
        return timeOfDayText(nPinned) + " (pinned)";
    const time_t nNow = time(nullptr);
    struct tm stNow;
    localtime_r(&nNow, &stNow);
    return timeOfDayText(stNow.tm_hour * 60 + stNow.tm_min) + " (the system's clock)";
}

}  // namespace tool
