// The exported time-of-day pin: the library's own clock seam, reachable from a bench process
// that links libimgctl.so (whose platform copy is hidden).
#include "BenchClock.h"

#include "QXDeviceTime.h"

extern "C" int imgctl_pin_time_of_day(int p_nMinuteOfDay) {
    if (p_nMinuteOfDay == -1) {
        QXDeviceTime::unpinTime();
        return 0;
    }
    if (p_nMinuteOfDay < 0 || p_nMinuteOfDay >= 24 * 60)
        return -1;
    QXDeviceTime::pinTime(p_nMinuteOfDay / 60, p_nMinuteOfDay % 60);
    return 0;
}

extern "C" int imgctl_pinned_time_of_day(void) {
    return QXDeviceTime::pinnedTime();
}
