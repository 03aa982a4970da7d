// The device clock and times of day: the library's clock pin (BenchClock.h), which the scheduler
// thread reads at every turn, and the "HH:MM" texts the tool reads and prints.
#pragma once

#include <string>

namespace tool {

// A time of day "H:MM" or "HH:MM" as minutes after midnight; -1 when malformed.
int parseTimeOfDay(const std::string& p_strText);
// Minutes after midnight as "HH:MM" (the end of the day, 1440, as "24:00").
std::string timeOfDayText(int p_nMinute);

// Takes IMGCTL_TIME ("HH:MM") from the environment into the library's clock pin and removes
// the variable, so that "time off" means the system's clock. Called once, before any thread.
void takeClockFromEnvironment();
// Pins the device clock to "HH:MM"; empty (or a text that is no time of day): the system's clock.
void setClockText(const std::string& p_strText);
// "07:30 (pinned)" or "07:30 (the system's clock)".
std::string clockText();

}  // namespace tool
