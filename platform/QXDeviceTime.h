// The device's wall clock (local time). It can be pinned to a time of day so that schedule
// behaviour is testable: in-process with pinTime, or from the environment with
// IMGCTL_TIME=HH:MM. An in-process pin wins over the environment.
#pragma once

#include <ctime>

class QXDeviceTime {
public:
    // Fills p_stTime with the local time (the pinned hour and minute when pinned).
    // Returns true on success.
    static bool getCurrentTime(struct tm& p_stTime);

    static void pinTime(int p_nHour, int p_nMinute);
    static void unpinTime();
};
