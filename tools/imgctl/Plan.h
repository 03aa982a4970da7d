// `imgctl plan`: a picture of a channel's day, the 24 hours as the scheduler runs them: which
// scheme is current when, from the schedule windows and the day/night state, with the switches.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Schedule.h"

namespace tool {

struct PlanOptions {
    std::string board;  // the board; empty: the example board
    std::string date;   // "YYYY-MM-DD", the day shown; empty: today
    int channel = 1;    // the camera channel, from 1
    std::string svg;    // the SVG file to write; empty: none
    bool json = false;  // JSON for scripts instead of the text
    // The switching mode to plan with instead of the board's: "schedule" or "daynight".
    std::string mode;
    // Windows to plan with instead of the board's: "N=HH:MM-HH:MM", user scheme N.
    std::vector<std::string> windows;
    // The span the sensor reports night, "HH:MM-HH:MM" (may cross midnight); empty: the state
    // the sensor reports at the start, all day.
    std::string night;
    // A schedule a running controller holds, planned with instead of the board's: its mode,
    // windows, current scheme and day/night state (the other options then change nothing).
    std::optional<HeldSchedule> held;
};

// A user scheme's schedule window and the minutes of the day it is the window that applies.
struct PlanWindow {
    int scheme = 0;
    int start = 0;  // hour * 100 + minute, as the scheme holds it
    int end = 0;
    int minutes = 0;    // minutes of the day in which it is the window that applies
    std::string never;  // why it never applies; empty when it does
};

// A stretch of the day with the same decision: from and to in minutes of the day.
struct PlanSegment {
    int from = 0;
    int to = 0;
    int scheme = 0;         // the scheme current in it
    int window = -1;        // the scheme whose window applies, or -1 outside every window
    bool night = false;     // the day/night state the sensor reports
    bool switched = false;  // the scheduler switched scheme at its start
};

struct Plan {
    std::string board;
    std::string date;
    int channel = 1;
    int mode = 0;  // the switching mode (KEY_SCHEME_MODE of scheme 0): 1 schedule, 2 day/night
    std::string dayNight;  // where the day/night states come from
    std::vector<PlanWindow> windows;
    std::vector<PlanSegment> segments;
};

// Boots a controller on the board in a temporary root and runs its day: the decision of the
// library's own judgeCurScheme minute by minute with the clock pinned, and the library's own
// scheduler turn at the start of every stretch with a new decision. False with the reason.
bool makePlan(const PlanOptions& p_stOptions, Plan& p_stPlan, std::string& p_strWhy);

// The plan as an SVG picture (a self-contained <svg> element); p_bInHtml: to be embedded in an
// HTML page, without the namespace a file of its own needs.
std::string planSvg(const Plan& p_stPlan, bool p_bInHtml = false);

// The board's own day (its windows, its mode, the state its sensor reports) as an <svg> element
// for an HTML page: what `imgctl page` embeds. False with the reason.
bool planDaySvg(const std::string& p_strBoard, int p_nChannel, std::string& p_strSvg,
                std::string& p_strWhy);

// 0, 1 when refused (one line on standard error says why).
int runPlan(const PlanOptions& p_stOptions);

// The days of `imgctl serve`'s controller, drawn by a worker process of their own: a plan boots
// a controller of its own on the board in a temporary root, pins the clock and resets the
// simulated ISP, none of which may happen in the server's process. The worker is forked by
// start, while the process has one thread and no device root; it draws one day per request,
// silently (its output goes nowhere), and ends when the drawer goes. The last picture is kept:
// the same schedule again is answered without the worker.
class PlanDayDrawer : public DayDrawer {
public:
    PlanDayDrawer() = default;
    ~PlanDayDrawer() override;
    PlanDayDrawer(const PlanDayDrawer&) = delete;
    PlanDayDrawer& operator=(const PlanDayDrawer&) = delete;

    // False with the reason: without the simulated ISP (a plan would boot a second controller on
    // the board's own ISP), or when the worker cannot be started.
    bool start(const std::string& p_strBoard, int p_nChannel, std::string& p_strWhy) override;
    bool draw(const HeldSchedule& p_stSchedule, std::string& p_strSvg,
              std::string& p_strWhy) override;

private:
    void stop();

    std::mutex m_objMutex;  // one drawing at a time
    int m_nSocket = -1;     // the parent's end of the worker's socket; -1: no worker
    pid_t m_nWorker = -1;
    bool m_bDrawn = false;
    HeldSchedule m_stLast;
    std::string m_strLast;
};

}  // namespace tool
