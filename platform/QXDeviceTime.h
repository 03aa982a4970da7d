// The device's wall clock (local time). It can be pinned to a time of day so that schedule
// behaviour is testable: in-process with pinTime, or from the environment with
// IMGCTL_TIME=HH:MM. An in-process pin wins over the environment. The clock itself can be set to
// a moment (pinEpoch) to test dates far from today, such as those after 2038.
//
// No interface here carries time_t: its width differs between C libraries and build settings
// (32 bits on 32-bit targets unless built with _TIME_BITS=64).
#pragma once

#include <cstdint>
#include <ctime>

class QXDeviceTime {
public:
    // Fills p_stTime with the local time (the pinned hour and minute when pinned).
    // Returns true on success.
    static bool getCurrentTime(struct tm& p_stTime);

    static void pinTime(int p_nHour, int p_nMinute);
    static void unpinTime();
    // The in-process pin (hour * 60 + minute), or -1 when none.
    static int pinnedTime();

    // Makes the clock read this moment (seconds since 1970-01-01 00:00 UTC) instead of the
    // system's; a pinned time of day still replaces hour and minute.
    static void pinEpoch(int64_t p_nSeconds);
    static void unpinEpoch();
};
