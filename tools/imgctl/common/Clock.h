// The device clock and times of day: the library's clock pin (BenchClock.h), which the scheduler
// thread reads at every turn, and the "HH:MM" texts the tool reads and prints.
#pragma once

#include <string>

namespace tool {

// A time of day "H:MM" or "HH:MM" as minutes after midnight; -1 when malformed.
int parseTimeOfDay(const std::string& p_strText);
// Minutes after midnight as "HH:MM" (the end of the day, 1440, as "24:00").
std::string timeOfDayText(int p_nMinute);
// A span of the day "HH:MM-HH:MM" as two minutes after midnight ("24:00" the end of the day);
// false when malformed. The span may cross midnight (its end before its start).
bool parseTimeSpan(const std::string& p_strText, int& p_nFrom, int& p_nTo);
// Whether the text is a day of the calendar, "YYYY-MM-DD" (2024-02-29 is, 2023-02-29 is not).
bool isCalendarDate(const std::string& p_strText);

// Takes IMGCTL_TIME ("HH:MM") from the environment into the library's clock pin and removes
// the variable, so that "time off" means the system's clock. Called once, before any thread.
void takeClockFromEnvironment();
// Pins the device clock to "HH:MM"; empty (or a text that is no time of day): the system's clock.
void setClockText(const std::string& p_strText);
// "07:30 (pinned)" or "07:30 (the system's clock)".
std::string clockText();

}  // namespace tool
