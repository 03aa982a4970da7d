// The device's wall clock, with an optional pinned time of day.
#include "QXDeviceTime.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

// Pinned hour * 60 + minute, or -1 when not pinned.
std::atomic<int> g_nPinnedMinutes{-1};
// Pinned moment, or kNoEpoch when the system's clock is read.
constexpr int64_t kNoEpoch = INT64_MIN;
std::atomic<int64_t> g_nPinnedEpoch{kNoEpoch};

// Reads IMGCTL_TIME as "H:MM" or "HH:MM"; -1 when unset or malformed.
int envPinnedMinutes() {
    const char* sz = std::getenv("IMGCTL_TIME");
    if (sz == nullptr)
        return -1;
    int nHour = 0;
    int nDigits = 0;
    while (nDigits < 2 && isdigit(static_cast<unsigned char>(sz[nDigits]))) {
        nHour = nHour * 10 + (sz[nDigits] - '0');
        ++nDigits;
    }
    if (nDigits == 0 || sz[nDigits] != ':')
        return -1;
    const char* szMin = sz + nDigits + 1;
    if (!isdigit(static_cast<unsigned char>(szMin[0])) ||
        !isdigit(static_cast<unsigned char>(szMin[1])) || szMin[2] != '\0') {
        return -1;
    }
    int nMinute = (szMin[0] - '0') * 10 + (szMin[1] - '0');
    if (nHour > 23 || nMinute > 59)
        return -1;
    return nHour * 60 + nMinute;
}

}  // namespace

bool QXDeviceTime::getCurrentTime(struct tm& p_stTime) {
    const int64_t nEpoch = g_nPinnedEpoch.load();
    time_t nNow = time(nullptr);
    if (nEpoch != kNoEpoch) {
        nNow = static_cast<time_t>(nEpoch);
        if (static_cast<int64_t>(nNow) != nEpoch)
            return false;  // a time_t too narrow for the moment
    } else if (nNow == static_cast<time_t>(-1)) {
        return false;
    }
    if (localtime_r(&nNow, &p_stTime) == nullptr)
        return false;
    int nPinned = g_nPinnedMinutes.load();
    if (nPinned < 0)
        nPinned = envPinnedMinutes();
    if (nPinned >= 0) {
        p_stTime.tm_hour = nPinned / 60;
        p_stTime.tm_min = nPinned % 60;
        p_stTime.tm_sec = 0;
    }
    return true;
}

void QXDeviceTime::pinTime(int p_nHour, int p_nMinute) {
    if (p_nHour < 0 || p_nHour > 23 || p_nMinute < 0 || p_nMinute > 59)
        return;
    g_nPinnedMinutes.store(p_nHour * 60 + p_nMinute);
}

void QXDeviceTime::unpinTime() {
    g_nPinnedMinutes.store(-1);
}

int QXDeviceTime::pinnedTime() {
    return g_nPinnedMinutes.load();
}

void QXDeviceTime::pinEpoch(int64_t p_nSeconds) {
    g_nPinnedEpoch.store(p_nSeconds == kNoEpoch ? kNoEpoch + 1 : p_nSeconds);
}

void QXDeviceTime::unpinEpoch() {
    g_nPinnedEpoch.store(kNoEpoch);
}
