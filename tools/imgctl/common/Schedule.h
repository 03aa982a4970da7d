// The schedule a controller holds: its switching mode and each user scheme's window, as the value
// cache has them; and the drawer of a day for such a schedule, which `imgctl serve` is given
// (main.cpp gives it the plan's).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class ISensorController;

namespace tool {

struct HeldSchedule {
    uint32_t switchingMode = 0;  // KEY_SCHEME_MODE of scheme 0
    // Each user scheme's KEY_SCHEME_START_HOUR, KEY_SCHEME_START_MIN, KEY_SCHEME_END_HOUR and
    // KEY_SCHEME_END_MIN, in scheme order.
    std::vector<std::array<uint32_t, 4>> windows;
    bool night = false;     // the day/night state the sensor reports
    int currentScheme = 0;  // the scheme current now, which stays without switching
    bool operator==(const HeldSchedule& o) const {
        return switchingMode == o.switchingMode && windows == o.windows && night == o.night &&
               currentScheme == o.currentScheme;
    }
    bool operator!=(const HeldSchedule& o) const { return !(*this == o); }
};

// The schedule of the controller's p_nSchemes user schemes, read from its value cache, with the
// current scheme and the state the simulated sensor reports on the camera channel p_nChannel.
// getKeyValFromCache is the library's own, for its locked operations: call this only while nothing
// writes the records (the scheduler's switching held with setParamMode(0), and no host call under
// way).
HeldSchedule readHeldSchedule(ISensorController& p_objCtrl, int p_nSchemes, int p_nChannel);

// Draws a channel's day as the scheduler runs it for a held schedule, as an <svg> element.
class DayDrawer {
public:
    virtual ~DayDrawer() = default;
    // Gets ready to draw the days of the board's channel: called once, while the process has a
    // single thread (a drawer may start a process of its own). False with the reason.
    virtual bool start(const std::string& p_strBoard, int p_nChannel, std::string& p_strWhy) = 0;
    // The picture of the day; false with the reason. Any thread, one drawing at a time.
    virtual bool draw(const HeldSchedule& p_stSchedule, std::string& p_strSvg,
                      std::string& p_strWhy) = 0;
};

}  // namespace tool
