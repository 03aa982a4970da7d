// The device clock's time-of-day pin, for benches and simulators (imgctl, test rigs) that run a
// camera's schedule without waiting for the day: while a time of day is pinned, every clock read
// of the library, the scheduler thread's included, gives that hour and minute (the date and the
// rest stay the system's). A pin wins over the environment's IMGCTL_TIME. A host on a camera
// never calls these; without a pin the library reads the system's clock.
//
// Both are safe to call from any thread while controllers run: the pin is one atomic word.
#pragma once

#include "ISensorController.h"

extern "C" {

// Pins the time of day to p_nMinuteOfDay (hour * 60 + minute, 0 to 1439); -1 removes the pin.
// Returns 0, or -1 (and changes nothing) for any other value.
IMGCTL_API int imgctl_pin_time_of_day(int p_nMinuteOfDay);

// The pinned time of day (hour * 60 + minute), or -1 when none is pinned by this call (the
// environment's IMGCTL_TIME is not reported here).
IMGCTL_API int imgctl_pinned_time_of_day(void);
}
