// `imgctl plan`: the board laid into a temporary root, a controller booted on it as a host boots
// it, and its day run through the library's own schedule logic: judgeCurScheme minute by minute
// with the device clock pinned, and the scheduler turn (sensorThread) at the start of every
// stretch in which the decision's inputs (the window that applies, the day/night state) change.
#include "Plan.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "BenchVideoModule.h"
#include "ISensorController.h"
#include "KeyTable.h"
#include "common/Board.h"
#include "common/Boot.h"
#include "common/Clock.h"
#include "common/Console.h"
#include "common/Isp.h"
#include "common/JsonText.h"
#include "common/Svg.h"
#include "common/Text.h"

namespace tool {

namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr int kModeSchedule = 1;
constexpr int kModeDayNight = 2;
constexpr int kUsageError = 2;

// Takes an HHMM number, not a minute count: 1830 gives "18:30". Passing it a minute of the day
// would print a wrong time.
std::string timeText(int p_nHhmm) {
    char sz[16];
    std::snprintf(sz, sizeof(sz), "%02d:%02d", p_nHhmm / 100, p_nHhmm % 100);
    return sz;
}

// The start belongs to the span and the end does not. For 22:00-06:00 (1320 to 360) minutes 1320
// and 359 are inside and 360 is outside. Equal ends give an empty span, not a whole day.
bool inSpan(int p_nMinute, int p_nFrom, int p_nTo) {
    if (p_nFrom <= p_nTo)
        return p_nMinute >= p_nFrom && p_nMinute < p_nTo;
    return p_nMinute >= p_nFrom || p_nMinute < p_nTo;  // across midnight
}

std::string today() {
    const time_t nNow = time(nullptr);
    struct tm stNow;
    localtime_r(&nNow, &stNow);
    char sz[16];
    std::strftime(sz, sizeof(sz), "%Y-%m-%d", &stNow);
    return sz;
}

// The controller of the plan, booted on a board laid into a temporary root; shut down and the
// root removed when it goes.
class PlanDevice {
public:
    ~PlanDevice() {
        if (m_pCtrl) {
            m_pCtrl->uinit();
            m_pCtrl.reset();
        }
        setClockText(std::string());
    }

    bool boot(const std::string& p_strBoard, int p_nChannel, std::string& p_strWhy) {
        m_nChannel = p_nChannel;
        if (!m_objBoard.lay(p_strBoard, p_strWhy))
            return false;
        std::string strModel;
        if (ispIsSimulated()) {
            resetSimulatedIsp();
            if (!loadBoardModel(p_strBoard, strModel, p_strWhy))
                return false;
        }
        MachineInfo objInfo;
        ModuleConfigure objModule;
        if (!readHostConfig(objInfo, objModule, p_strWhy))
            return false;
        setClockText("00:00");
        bool bInit = false;
        m_pCtrl = bootController(p_nChannel, m_objVideo, objModule, bInit);
        if (!bInit) {
            p_strWhy = "init failed on the board " + p_strBoard;
            return false;
        }
        hold();
        return true;
    }

    // Usable only after boot has returned true, since the pointer is not checked.
    ISensorController& ctrl() { return *m_pCtrl; }

    // The scheduler thread's own turns switch nothing while held (setParamMode 0): the plan
    // gives the permission for the turns it runs itself.
    void hold() { m_pCtrl->setParamMode(0); }

    // A scheme's stored value of the key. getKeyValFromCache is the library's own, for its
    // locked operations: the plan may call it because the scheduler is held, so nothing writes
    // the records meanwhile.
    int cachedValue(int p_nScheme, uint32_t p_nKey, u32& p_nValue) {
        return m_pCtrl->getKeyValFromCache(static_cast<u32>(p_nScheme), p_nKey, p_nValue);
    }

    // The library's decision of the schedule at the pinned time; called for the same reason.
    void judge(int& p_nScheme, int& p_nSchedule) {
        m_pCtrl->judgeCurScheme(p_nScheme, p_nSchedule);
    }

    // The user schemes init made (the slots before the factory set).
    int userSchemes() { return probeSchemeCount(*m_pCtrl); }

    // Pins the clock and sets the state the sensor reports.
    bool moment(int p_nMinute, bool p_bNight, std::string& p_strWhy) {
        setClockText(timeOfDayText(p_nMinute));
        if (!ispIsSimulated())
            return true;
        return setDayNightState(m_nChannel - 1, p_bNight ? 1 : 0, p_strWhy);
    }

    // The state the library reads from the sensor (getDNState; a failed read counts as day).
    bool night() {
        int nState = 0;
        return m_pCtrl->getDNState(nState) && nState != 0;
    }

    // One scheduler turn with switching allowed; the scheme current after it.
    int turn() {
        m_pCtrl->setParamMode(1);
        m_pCtrl->sensorThread();
        hold();
        int nScheme = -1;
        m_pCtrl->getParamScheme(nScheme);
        return nScheme;
    }

private:
    TemporaryBoard m_objBoard;  // removed last, after the controller's uinit
    int m_nChannel = 1;
    BenchVideoModule m_objVideo;  // told silently
    // Declared after m_objVideo, so it is destroyed before the video module it was given a pointer
    // to.
    std::unique_ptr<ISensorController> m_pCtrl;
};

// Applies a held schedule to the booted controller through the library, as a host would: each
// window in its scheme, the mode in scheme 0 (which copies it to every scheme), the state the
// sensor reports, and the scheme current there made current here. False with the reason.
bool applyHeld(const HeldSchedule& p_stHeld, PlanDevice& p_objDevice, int p_nChannel,
               int p_nSchemes, std::string& p_strWhy) {
    ISensorController& objCtrl = p_objDevice.ctrl();
    const uint32_t aKeys[] = {KEY_SCHEME_START_HOUR, KEY_SCHEME_START_MIN, KEY_SCHEME_END_HOUR,
                              KEY_SCHEME_END_MIN};
    const size_t nSchemes = std::min(p_stHeld.windows.size(), static_cast<size_t>(p_nSchemes));
    for (size_t i = 0; i < nSchemes; ++i) {
        objCtrl.setParamScheme(static_cast<int>(i));
        for (size_t k = 0; k < 4; ++k) {
            if (QXS_SUCCESS != objCtrl.setParameter(static_cast<int>(aKeys[k]),
                                                    static_cast<int>(p_stHeld.windows[i][k]),
                                                    true)) {
                p_strWhy = "the window of scheme " + std::to_string(i) + " was refused";
                return false;
            }
        }
    }
    objCtrl.setParamScheme(0);
    if (QXS_SUCCESS !=
        objCtrl.setParameter(KEY_SCHEME_MODE, static_cast<int>(p_stHeld.switchingMode), true)) {
        p_strWhy = "the switching mode was refused";
        return false;
    }
    if (ispIsSimulated() && !setDayNightState(p_nChannel - 1, p_stHeld.night ? 1 : 0, p_strWhy))
        return false;
    if (p_stHeld.currentScheme >= 0 && p_stHeld.currentScheme <= p_nSchemes)
        objCtrl.setParamScheme(p_stHeld.currentScheme);
    return true;
}

// Applies the plan's options to the booted controller through the library, as a host would:
// each window in its scheme, then the mode in scheme 0 (which copies it to every scheme).
// False with the reason; p_bUsage tells whether the options were at fault.
bool applyOptions(const PlanOptions& p_stOptions, PlanDevice& p_objDevice, int p_nSchemes,
                  std::string& p_strWhy, bool& p_bUsage) {
    ISensorController& objCtrl = p_objDevice.ctrl();
    if (p_stOptions.held)
        return applyHeld(*p_stOptions.held, p_objDevice, p_stOptions.channel, p_nSchemes, p_strWhy);
    for (const std::string& strWindow : p_stOptions.windows) {
        const size_t nEq = strWindow.find('=');
        int nFrom = 0;
        int nTo = 0;
        int32_t nScheme = -1;
        if (nEq == std::string::npos || !parseInt(strWindow.substr(0, nEq), nScheme) ||
            !parseTimeSpan(strWindow.substr(nEq + 1), nFrom, nTo)) {
            p_strWhy = "--window " + strWindow + ": expected N=HH:MM-HH:MM";
            p_bUsage = true;
            return false;
        }
        if (nScheme < 0 || nScheme >= p_nSchemes) {
            p_strWhy = "--window " + strWindow + ": the board has user schemes 0 to " +
                       std::to_string(p_nSchemes - 1);
            p_bUsage = true;
            return false;
        }
        objCtrl.setParamScheme(nScheme);
        const int aKeys[] = {KEY_SCHEME_START_HOUR, KEY_SCHEME_START_MIN, KEY_SCHEME_END_HOUR,
                             KEY_SCHEME_END_MIN};
        const int aValues[] = {nFrom / 60, nFrom % 60, nTo / 60, nTo % 60};
        for (size_t i = 0; i < 4; ++i) {
            if (QXS_SUCCESS != objCtrl.setParameter(aKeys[i], aValues[i], true)) {
                p_strWhy = "--window " + strWindow + ": the controller refused it";
                return false;
            }
        }
    }
    if (!p_stOptions.mode.empty()) {
        const int nMode = p_stOptions.mode == "schedule" ? kModeSchedule : kModeDayNight;
        objCtrl.setParamScheme(0);
        if (QXS_SUCCESS != objCtrl.setParameter(KEY_SCHEME_MODE, nMode, true)) {
            p_strWhy = "--mode " + p_stOptions.mode + ": the controller refused it";
            return false;
        }
    }
    if (!p_stOptions.windows.empty() || !p_stOptions.mode.empty())
        objCtrl.setParamScheme(0);
    return true;
}

// Meant for windows that got no minute, and the tests go from the window's own shape to its
// neighbours. 2200 to 600 crosses midnight, 800 to 800 is empty, and 2400 to 2430 lies past the
// day. What remains has minutes of its own, so earlier schemes must have taken them. HHMM numbers
// sort like the times they stand for, so they compare directly.
std::string neverReason(const PlanWindow& p_stWindow) {
    if (p_stWindow.start > p_stWindow.end)
        return "it crosses midnight, and a window does not wrap past midnight";
    if (p_stWindow.start == p_stWindow.end)
        return "it is empty: it ends where it starts";
    if (p_stWindow.start >= 2400)
        return "it starts at the end of the day";
    return "the windows of earlier schemes take all of its minutes (the first match wins)";
}

std::string dayNightWord(bool p_bNight) {
    return p_bNight ? "night" : "day";
}

// The day/night state the plan has the sensor report: the --night span, or all day the state the
// sensor reports at the start.
struct NightSpan {
    bool given = false;  // --night
    int from = 0;
    int to = 0;
    bool atStart = false;  // without --night: the state the sensor reports at the start
    bool at(int p_nMinute) const { return given ? inSpan(p_nMinute, from, to) : atStart; }
};

// The plan's board, channel and date, and its options checked before anything boots; the --night
// span read into p_stNight. False with the reason; p_bUsage tells whether the options were at
// fault (the command line checks them too: this is for callers that fill the options).
bool checkOptions(const PlanOptions& p_stOptions, Plan& p_stPlan, NightSpan& p_stNight,
                  std::string& p_strWhy, bool& p_bUsage) {
    p_stPlan.board = p_stOptions.board.empty() ? defaultBoardDir() : p_stOptions.board;
    p_stPlan.channel = p_stOptions.channel;
    p_stPlan.date = p_stOptions.date.empty() ? today() : p_stOptions.date;
    if (p_stPlan.board.empty()) {
        p_strWhy = "no board: give --board DIR";
        return false;
    }
    p_bUsage = true;
    if (!isCalendarDate(p_stPlan.date)) {
        p_strWhy = "--date " + p_stPlan.date + ": expected YYYY-MM-DD";
        return false;
    }
    p_stNight.given = !p_stOptions.night.empty();
    if (p_stNight.given && !parseTimeSpan(p_stOptions.night, p_stNight.from, p_stNight.to)) {
        p_strWhy = "--night " + p_stOptions.night + ": expected HH:MM-HH:MM";
        return false;
    }
    if (!p_stOptions.mode.empty() && p_stOptions.mode != "schedule" &&
        p_stOptions.mode != "daynight") {
        p_strWhy = "--mode " + p_stOptions.mode + ": expected schedule or daynight";
        return false;
    }
    if (p_stNight.given && !ispIsSimulated()) {
        p_strWhy = "--night needs the simulated ISP: the board's sensor reports its own state";
        return false;
    }
    p_bUsage = false;
    return true;
}

// The switching mode and each user scheme's window, as the booted controller holds them.
void readSchedule(PlanDevice& p_objDevice, int p_nSchemes, Plan& p_stPlan) {
    u32 nMode = 0;
    p_objDevice.cachedValue(0, KEY_SCHEME_MODE, nMode);
    p_stPlan.mode = static_cast<int>(nMode);
    for (int i = 0; i < p_nSchemes; ++i) {
        PlanWindow stWindow;
        stWindow.scheme = i;
        u32 aTime[4] = {0, 0, 0, 0};
        const uint32_t aKeys[] = {KEY_SCHEME_START_HOUR, KEY_SCHEME_START_MIN, KEY_SCHEME_END_HOUR,
                                  KEY_SCHEME_END_MIN};
        for (size_t k = 0; k < 4; ++k)
            p_objDevice.cachedValue(i, aKeys[k], aTime[k]);
        stWindow.start = static_cast<int>(aTime[0] * 100 + aTime[1]);
        stWindow.end = static_cast<int>(aTime[2] * 100 + aTime[3]);
        p_stPlan.windows.push_back(stWindow);
    }
}

// The library's decision minute by minute: a new stretch wherever its inputs (the window that
// applies, the day/night state) change, the minutes each window applies, and why a window that
// never applies does not. False with the reason.
bool judgeDay(PlanDevice& p_objDevice, const NightSpan& p_stNight, Plan& p_stPlan,
              Progress& p_objProgress, std::string& p_strWhy) {
    const int nSchemes = static_cast<int>(p_stPlan.windows.size());
    for (int nMinute = 0; nMinute < kMinutesPerDay; ++nMinute) {
        p_objProgress.show("the schedule at " + timeOfDayText(nMinute));
        const bool bNight = p_stNight.at(nMinute);
        if (!p_objDevice.moment(nMinute, bNight, p_strWhy))
            return false;
        int nScheme = 0;
        int nSchedule = 0;
        p_objDevice.judge(nScheme, nSchedule);
        const int nWindow = nSchedule == 1 ? nScheme : -1;
        if (nWindow >= 0 && nWindow < nSchemes)
            ++p_stPlan.windows[static_cast<size_t>(nWindow)].minutes;
        if (p_stPlan.segments.empty() || p_stPlan.segments.back().window != nWindow ||
            p_stPlan.segments.back().night != bNight) {
            PlanSegment stSegment;
            stSegment.from = nMinute;
            stSegment.window = nWindow;
            stSegment.night = bNight;
            p_stPlan.segments.push_back(stSegment);
        }
        p_stPlan.segments.back().to = nMinute + 1;
    }
    for (PlanWindow& stWindow : p_stPlan.windows) {
        if (stWindow.minutes == 0)
            stWindow.never = neverReason(stWindow);
    }
    return true;
}

// The scheme of each stretch, as the scheduler's turn makes it current: a day that follows one
// like it, so the turn first runs at the last minute of the day before. Without switching the
// scheme current after the boot stays all day. False with the reason.
bool runTurns(PlanDevice& p_objDevice, const NightSpan& p_stNight, Plan& p_stPlan,
              Progress& p_objProgress, std::string& p_strWhy) {
    int nCurrent = -1;
    p_objDevice.ctrl().getParamScheme(nCurrent);
    const bool bSwitching = p_stPlan.mode == kModeSchedule || p_stPlan.mode == kModeDayNight;
    if (bSwitching) {
        if (!p_objDevice.moment(kMinutesPerDay - 1, p_stNight.at(kMinutesPerDay - 1), p_strWhy))
            return false;
        nCurrent = p_objDevice.turn();
    }
    for (PlanSegment& stSegment : p_stPlan.segments) {
        int nScheme = nCurrent;
        if (bSwitching) {
            p_objProgress.show("the scheduler's turn at " + timeOfDayText(stSegment.from));
            if (!p_objDevice.moment(stSegment.from, stSegment.night, p_strWhy))
                return false;
            nScheme = p_objDevice.turn();
        }
        stSegment.scheme = nScheme;
        stSegment.switched = nScheme != nCurrent;
        nCurrent = nScheme;
    }
    return true;
}

// makePlan, and whether a failure was the options' fault.
bool buildPlan(const PlanOptions& p_stOptions, Plan& p_stPlan, std::string& p_strWhy,
               bool& p_bUsage) {
    p_bUsage = false;
    NightSpan stNight;
    if (!checkOptions(p_stOptions, p_stPlan, stNight, p_strWhy, p_bUsage))
        return false;
    // A day takes a second or more: the scheduler's turns at every switch, about a second each
    // (for plan, and for the day a page embeds).
    Progress objProgress("imgctl: planning the day");
    objProgress.show("booting the board");
    PlanDevice objDevice;
    if (!objDevice.boot(p_stPlan.board, p_stOptions.channel, p_strWhy))
        return false;
    const int nSchemes = objDevice.userSchemes();
    if (!applyOptions(p_stOptions, objDevice, nSchemes, p_strWhy, p_bUsage))
        return false;
    stNight.atStart = objDevice.night();
    p_stPlan.dayNight =
        stNight.given ? "night " + p_stOptions.night + ", else day"
                      : dayNightWord(stNight.atStart) + " all day (the state the sensor reports)";
    readSchedule(objDevice, nSchemes, p_stPlan);
    return judgeDay(objDevice, stNight, p_stPlan, objProgress, p_strWhy) &&
           runTurns(objDevice, stNight, p_stPlan, objProgress, p_strWhy);
}

}  // namespace

bool makePlan(const PlanOptions& p_stOptions, Plan& p_stPlan, std::string& p_strWhy) {
    bool bUsage = false;
    return buildPlan(p_stOptions, p_stPlan, p_strWhy, bUsage);
}

namespace {

const char* schemeColour(int p_nScheme, int p_nSchemes) {
    if (p_nScheme < 0 || p_nScheme >= p_nSchemes)
        return svg::kNone;  // the factory set, or none
    return svg::colour(static_cast<size_t>(p_nScheme));
}

// The SVG's geometry: a column of labels, then the day at kHourWidth pixels an hour.
constexpr int kLeft = 130;
// This makes 0.6 pixels a minute and 864 for the day. A multiple of 3 keeps each label of the
// three-hour scale on a whole pixel.
constexpr int kHourWidth = 36;
constexpr int kRow = 26;
constexpr int kBar = 18;
// Leaves room above the first bar for the heading at 16 and the switch times at 30.
constexpr int kTop = 40;

int xOf(int p_nMinute) {
    return kLeft + p_nMinute * kHourWidth / 60;
}

int width(int p_nMinutes) {
    const int n = p_nMinutes * kHourWidth / 60;
    return n > 0 ? n : 1;
}

std::string rect(int p_nFrom, int p_nTo, int p_nY, const std::string& p_strStyle,
                 const std::string& p_strTitle) {
    return svg::rect(xOf(p_nFrom), p_nY, width(p_nTo - p_nFrom), kBar, p_strStyle, p_strTitle);
}

std::string label(int p_nX, int p_nY, const std::string& p_strText,
                  const char* p_szAnchor = "start") {
    return svg::text(p_nX, p_nY, p_strText, p_szAnchor);
}

// The <svg> element's start, its title and the line above the rows: the mode and where the
// day/night states come from.
std::string svgStart(const Plan& p_stPlan, bool p_bInHtml, int p_nWidth, int p_nHeight) {
    std::string str =
        svg::open(p_nWidth, p_nHeight, "plan-title",
                  "The day of camera channel " + std::to_string(p_stPlan.channel) + " of " +
                      p_stPlan.board + " on " + p_stPlan.date + ": the scheme current when",
                  p_bInHtml);
    str += label(kLeft, 16,
                 "switching mode " + std::to_string(p_stPlan.mode) + ": " +
                     schemeModeText(p_stPlan.mode) + "; day/night: " + p_stPlan.dayNight);
    return str;
}

// The row of the current scheme at p_nY, with the switches marked.
std::string currentSchemeRow(const Plan& p_stPlan, int p_nY) {
    const int nSchemes = static_cast<int>(p_stPlan.windows.size());
    std::string str = label(6, p_nY + 13, "current scheme");
    for (const PlanSegment& stSegment : p_stPlan.segments) {
        str += rect(stSegment.from, stSegment.to, p_nY,
                    std::string("fill=\"") + schemeColour(stSegment.scheme, nSchemes) + "\"",
                    timeOfDayText(stSegment.from) + "-" + timeOfDayText(stSegment.to) +
                        ": scheme " + std::to_string(stSegment.scheme));
        if (stSegment.to - stSegment.from >= 30)
            str += label((xOf(stSegment.from)) + 3, p_nY + 13, std::to_string(stSegment.scheme));
        if (stSegment.switched) {
            str += svg::line(xOf(stSegment.from), p_nY - 8, xOf(stSegment.from), p_nY + kBar + 4,
                             "class=\"switch\" stroke=\"#000\" stroke-width=\"2\"",
                             "switch at " + timeOfDayText(stSegment.from));
            str += label((xOf(stSegment.from)), p_nY - 10, timeOfDayText(stSegment.from), "middle");
        }
    }
    return str;
}

// The row of the day/night state at p_nY.
std::string dayNightRow(const Plan& p_stPlan, int p_nY) {
    std::string str = label(6, p_nY + 13, "day/night");
    for (const PlanSegment& stSegment : p_stPlan.segments) {
        str += rect(stSegment.from, stSegment.to, p_nY,
                    stSegment.night ? "fill=\"#2b2d42\"" : "fill=\"#f6e7a1\"",
                    timeOfDayText(stSegment.from) + "-" + timeOfDayText(stSegment.to) + ": " +
                        dayNightWord(stSegment.night));
    }
    return str;
}

// The row of a scheme's window at p_nY; one that never applies is drawn hollow and says why.
std::string windowRow(const PlanWindow& p_stWindow, int p_nSchemes, int p_nY) {
    std::string str = label(6, p_nY + 13, "window of " + std::to_string(p_stWindow.scheme));
    const int nFrom = (p_stWindow.start / 100) * 60 + p_stWindow.start % 100;
    const int nTo = (p_stWindow.end / 100) * 60 + p_stWindow.end % 100;
    const std::string strSpan = timeText(p_stWindow.start) + "-" + timeText(p_stWindow.end);
    const std::string strFill =
        std::string("fill=\"") + schemeColour(p_stWindow.scheme, p_nSchemes) + "\"";
    const std::string strHollow = std::string("fill=\"none\" stroke=\"") +
                                  schemeColour(p_stWindow.scheme, p_nSchemes) +
                                  "\" stroke-dasharray=\"4 3\"";
    auto clip = [](int p_n) { return p_n < 0 ? 0 : (p_n > kMinutesPerDay ? kMinutesPerDay : p_n); };
    if (p_stWindow.never.empty())
        return str + rect(clip(nFrom), clip(nTo), p_nY, strFill, strSpan);
    const std::string strTitle = strSpan + ": never applies: " + p_stWindow.never;
    if (nFrom > nTo) {  // what was meant: the evening and the morning after
        str += rect(clip(nFrom), kMinutesPerDay, p_nY, strHollow, strTitle);
        str += rect(0, clip(nTo), p_nY, strHollow, strTitle);
    } else if (nFrom < nTo) {
        str += rect(clip(nFrom), clip(nTo), p_nY, strHollow, strTitle);
    }
    return str + label(kLeft + 4, p_nY + 13, strSpan + " never applies", "start");
}

// The hours under the rows, every three, with their lines up to the top row; p_nY: the line of
// their labels.
std::string hourLines(int p_nY) {
    std::string str;
    for (int nHour = 0; nHour <= 24; nHour += 3) {
        str += svg::line(xOf(nHour * 60), kTop - 4, xOf(nHour * 60), p_nY - 4, "stroke=\"#ccc\"");
        str += label((xOf(nHour * 60)), p_nY + 10, timeOfDayText(nHour * 60), "middle");
    }
    return str;
}

}  // namespace

std::string planSvg(const Plan& p_stPlan, bool p_bInHtml) {
    const int nSchemes = static_cast<int>(p_stPlan.windows.size());
    const int nRows = 2 + nSchemes;
    const int nWidth = kLeft + 24 * kHourWidth + 20;
    const int nHeight = kTop + nRows * kRow + 30;
    std::string str = svgStart(p_stPlan, p_bInHtml, nWidth, nHeight);
    int nY = kTop;
    str += currentSchemeRow(p_stPlan, nY);
    nY += kRow;
    str += dayNightRow(p_stPlan, nY);
    for (const PlanWindow& stWindow : p_stPlan.windows) {
        nY += kRow;
        str += windowRow(stWindow, nSchemes, nY);
    }
    str += hourLines(nY + kRow + 4);
    return str + "</svg>\n";
}

namespace {

void printText(const Plan& p_stPlan) {
    std::fprintf(out(), "imgctl plan: camera channel %d of %s, %s\n", p_stPlan.channel,
                 p_stPlan.board.c_str(), p_stPlan.date.c_str());
    std::fprintf(out(), "switching mode %d: %s; day/night: %s\n", p_stPlan.mode,
                 schemeModeText(p_stPlan.mode).c_str(), p_stPlan.dayNight.c_str());
    std::fprintf(out(), "windows (user schemes in order, the first that holds the time wins):\n");
    for (const PlanWindow& stWindow : p_stPlan.windows) {
        std::fprintf(out(), "  scheme %d  %s-%s  ", stWindow.scheme,
                     timeText(stWindow.start).c_str(), timeText(stWindow.end).c_str());
        if (stWindow.never.empty())
            std::fprintf(out(), "applies %d min\n", stWindow.minutes);
        else
            std::fprintf(out(), "never applies: %s\n", stWindow.never.c_str());
    }
    std::fprintf(out(), "the day:\n");
    int nPrevious = -1;
    for (const PlanSegment& stSegment : p_stPlan.segments) {
        const std::string strWhere =
            stSegment.window >= 0 ? "in the window of scheme " + std::to_string(stSegment.window)
                                  : std::string("outside every window");
        std::fprintf(out(), "  %s-%s  scheme %d  %s, %s", timeOfDayText(stSegment.from).c_str(),
                     timeOfDayText(stSegment.to).c_str(), stSegment.scheme, strWhere.c_str(),
                     dayNightWord(stSegment.night).c_str());
        if (stSegment.switched)
            std::fprintf(out(), "  <- switch %d -> %d at %s", nPrevious, stSegment.scheme,
                         timeOfDayText(stSegment.from).c_str());
        std::fprintf(out(), "\n");
        nPrevious = stSegment.scheme;
    }
}

void printPlanJson(const Plan& p_stPlan) {
    Json objWindows = Json::array();
    for (const PlanWindow& stWindow : p_stPlan.windows) {
        objWindows.push_back(
            Json{{"scheme", stWindow.scheme},
                 {"start", timeText(stWindow.start)},
                 {"end", timeText(stWindow.end)},
                 {"minutes", stWindow.minutes},
                 {"never", stWindow.never.empty() ? Json(nullptr) : Json(stWindow.never)}});
    }
    Json objSegments = Json::array();
    for (const PlanSegment& stSegment : p_stPlan.segments) {
        objSegments.push_back(
            Json{{"from", timeOfDayText(stSegment.from)},
                 {"to", timeOfDayText(stSegment.to)},
                 {"scheme", stSegment.scheme},
                 {"window", stSegment.window < 0 ? Json(nullptr) : Json(stSegment.window)},
                 {"night", stSegment.night},
                 {"switch", stSegment.switched}});
    }
    printJson(Json{{"board", p_stPlan.board},
                   {"channel", p_stPlan.channel},
                   {"date", p_stPlan.date},
                   {"mode", p_stPlan.mode},
                   {"day_night", p_stPlan.dayNight},
                   {"windows", std::move(objWindows)},
                   {"segments", std::move(objSegments)}});
}

}  // namespace

bool planDaySvg(const std::string& p_strBoard, int p_nChannel, std::string& p_strSvg,
                std::string& p_strWhy) {
    PlanOptions stOptions;
    stOptions.board = p_strBoard;
    stOptions.channel = p_nChannel;
    Plan stPlan;
    if (!makePlan(stOptions, stPlan, p_strWhy))
        return false;
    p_strSvg = planSvg(stPlan, true);
    return true;
}

int runPlan(const PlanOptions& p_stOptions) {
    Plan stPlan;
    std::string strWhy;
    bool bUsage = false;
    if (!buildPlan(p_stOptions, stPlan, strWhy, bUsage)) {
        std::fprintf(stderr, "imgctl plan: %s\n", strWhy.c_str());
        return bUsage ? kUsageError : 1;
    }
    if (!p_stOptions.svg.empty()) {
        std::ofstream objOut(p_stOptions.svg, std::ios::binary | std::ios::trunc);
        objOut << planSvg(stPlan);
        objOut.close();
        if (!objOut) {
            std::fprintf(stderr, "imgctl plan: cannot write %s\n", p_stOptions.svg.c_str());
            return 1;
        }
    }
    if (p_stOptions.json)
        printPlanJson(stPlan);
    else
        printText(stPlan);
    return std::fflush(out()) == 0 ? 0 : 1;
}

// ---- The worker that draws imgctl serve's days --------------------------------------------------

namespace {

// The longest a day may take to draw (a turn of the scheduler takes about a second, and a day
// of sixteen windows has some thirty of them), and the largest answer.
constexpr int kDrawTimeoutMs = 120 * 1000;
constexpr size_t kMaxAnswer = 4 * 1024 * 1024;
constexpr size_t kMaxRequest = 4096;

bool sendAll(int p_nSocket, const std::string& p_strData) {
    size_t nDone = 0;
    while (nDone < p_strData.size()) {
        const ssize_t n =
            send(p_nSocket, p_strData.data() + nDone, p_strData.size() - nDone, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

// Reads into p_strBuffer until it holds p_nWanted bytes, or (p_nWanted 0) a newline; each wait at
// most p_nTimeoutMs (-1: no bound). False at the end of the stream, a failure or the timeout.
bool receive(int p_nSocket, std::string& p_strBuffer, size_t p_nWanted, size_t p_nMax,
             int p_nTimeoutMs) {
    char aChunk[4096];
    while (p_nWanted > 0 ? p_strBuffer.size() < p_nWanted
                         : p_strBuffer.find('\n') == std::string::npos) {
        if (p_strBuffer.size() > p_nMax)
            return false;
        struct pollfd stPoll = {p_nSocket, POLLIN, 0};
        const int nReady = poll(&stPoll, 1, p_nTimeoutMs);
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady <= 0)
            return false;
        const ssize_t n = recv(p_nSocket, aChunk, sizeof(aChunk), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p_strBuffer.append(aChunk, static_cast<size_t>(n));
    }
    return true;
}

// The first line of the buffer, taken out of it (without its newline).
std::string takeLine(std::string& p_strBuffer) {
    const size_t nEnd = p_strBuffer.find('\n');
    std::string strLine = p_strBuffer.substr(0, nEnd);
    p_strBuffer.erase(0, nEnd + 1);
    return strLine;
}

// A request: "MODE NIGHT CURRENT N" and N windows of four numbers, on one line.
std::string requestText(const HeldSchedule& p_stSchedule) {
    std::string str = std::to_string(p_stSchedule.switchingMode) + " " +
                      (p_stSchedule.night ? "1" : "0") + " " +
                      std::to_string(p_stSchedule.currentScheme) + " " +
                      std::to_string(p_stSchedule.windows.size());
    for (const auto& aWindow : p_stSchedule.windows) {
        for (uint32_t n : aWindow)
            str += " " + std::to_string(n);
    }
    return str + "\n";
}

bool parseRequest(const std::string& p_strLine, HeldSchedule& p_stSchedule) {
    std::istringstream objIn(p_strLine);
    int nNight = 0;
    size_t nWindows = 0;
    if (!(objIn >> p_stSchedule.switchingMode >> nNight >> p_stSchedule.currentScheme >>
          nWindows) ||
        nWindows > 16)
        return false;
    p_stSchedule.night = nNight != 0;
    p_stSchedule.windows.assign(nWindows, {0, 0, 0, 0});
    for (auto& aWindow : p_stSchedule.windows) {
        for (uint32_t& n : aWindow) {
            if (!(objIn >> n))
                return false;
        }
    }
    return true;
}

std::string answerText(bool p_bOk, const std::string& p_strText) {
    return std::string(p_bOk ? "ok " : "no ") + std::to_string(p_strText.size()) + "\n" + p_strText;
}

// The worker: one request after the other until the server closes its end (or goes, or sends
// SIGTERM). Its output goes nowhere: the plan's controller prints the library's lines.
[[noreturn]] void dayWorker(int p_nSocket, const std::string& p_strBoard, int p_nChannel,
                            pid_t p_nParent) {
    discardStandardStreams();
    // The server's journal file is the server's calls alone.
    unsetenv("IMGCTL_ISP_JOURNAL");
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != p_nParent)
        _exit(0);
    // The server takes the ending signals of a terminal; this process ends by SIGTERM (and the
    // handler of the temporary roots removes its own).
    sigset_t stTerm;
    sigemptyset(&stTerm);
    sigaddset(&stTerm, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stTerm, nullptr);
    std::string strBuffer;
    for (;;) {
        if (!receive(p_nSocket, strBuffer, 0, kMaxRequest, -1))
            _exit(0);
        const std::string strLine = takeLine(strBuffer);
        std::string strAnswer;
        try {
            PlanOptions stOptions;
            stOptions.board = p_strBoard;
            stOptions.channel = p_nChannel;
            HeldSchedule stHeld;
            Plan stPlan;
            std::string strWhy;
            if (!parseRequest(strLine, stHeld)) {
                strAnswer = answerText(false, "a malformed request");
            } else {
                stOptions.held = stHeld;
                strAnswer = makePlan(stOptions, stPlan, strWhy)
                                ? answerText(true, planSvg(stPlan, false))
                                : answerText(false, strWhy);
            }
        } catch (const std::exception& e) {
            strAnswer = answerText(false, e.what());
        }
        if (!sendAll(p_nSocket, strAnswer))
            _exit(0);
    }
}

}  // namespace

PlanDayDrawer::~PlanDayDrawer() {
    const std::lock_guard<std::mutex> objLock(m_objMutex);
    stop();
}

void PlanDayDrawer::stop() {
    if (m_nSocket >= 0) {
        close(m_nSocket);
        m_nSocket = -1;
    }
    if (m_nWorker > 0) {
        kill(m_nWorker, SIGTERM);
        int nStatus = 0;
        while (waitpid(m_nWorker, &nStatus, 0) < 0 && errno == EINTR) {
        }
        const bool bExpected = (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) ||
                               (WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGTERM);
        if (!bExpected) {
            std::fprintf(stderr, "imgctl: the process drawing the day ended with %s %d\n",
                         WIFSIGNALED(nStatus) ? "signal" : "status",
                         WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : WEXITSTATUS(nStatus));
        }
        m_nWorker = -1;
    }
}

bool PlanDayDrawer::start(const std::string& p_strBoard, int p_nChannel, std::string& p_strWhy) {
    const std::lock_guard<std::mutex> objLock(m_objMutex);
    if (!ispIsSimulated()) {
        p_strWhy =
            "a day is drawn with the simulated ISP only: a plan boots a controller of its own";
        return false;
    }
    int aSockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, aSockets) != 0) {
        p_strWhy =
            std::string("no socket for the process drawing the day: ") + std::strerror(errno);
        return false;
    }
    std::fflush(nullptr);
    const pid_t nParent = getpid();
    const pid_t nWorker = fork();
    if (nWorker < 0) {
        p_strWhy = std::string("cannot start the process drawing the day: ") + std::strerror(errno);
        close(aSockets[0]);
        close(aSockets[1]);
        return false;
    }
    if (nWorker == 0) {
        close(aSockets[0]);
        dayWorker(aSockets[1], p_strBoard, p_nChannel, nParent);
    }
    close(aSockets[1]);
    m_nSocket = aSockets[0];
    m_nWorker = nWorker;
    return true;
}

bool PlanDayDrawer::draw(const HeldSchedule& p_stSchedule, std::string& p_strSvg,
                         std::string& p_strWhy) {
    const std::lock_guard<std::mutex> objLock(m_objMutex);
    if (m_bDrawn && p_stSchedule == m_stLast) {
        p_strSvg = m_strLast;
        return true;
    }
    if (m_nSocket < 0) {
        p_strWhy = "no process draws the day";
        return false;
    }
    std::string strBuffer;
    if (!sendAll(m_nSocket, requestText(p_stSchedule)) ||
        !receive(m_nSocket, strBuffer, 0, 64, kDrawTimeoutMs)) {
        stop();
        p_strWhy = "the process drawing the day did not answer";
        return false;
    }
    const std::string strHead = takeLine(strBuffer);
    const size_t nBlank = strHead.find(' ');
    unsigned long long nLength = 0;
    const bool bHead =
        nBlank == 2 && (strHead.compare(0, 2, "ok") == 0 || strHead.compare(0, 2, "no") == 0);
    if (bHead) {
        char* pEnd = nullptr;
        nLength = std::strtoull(strHead.c_str() + 3, &pEnd, 10);
        if (*pEnd != '\0' || nLength > kMaxAnswer)
            nLength = kMaxAnswer + 1;
    }
    // An empty text (a refusal without reason) has nothing to wait for.
    if (!bHead || nLength > kMaxAnswer ||
        (nLength > 0 && !receive(m_nSocket, strBuffer, static_cast<size_t>(nLength), kMaxAnswer,
                                 kDrawTimeoutMs))) {
        stop();
        p_strWhy = "the process drawing the day gave no whole answer";
        return false;
    }
    const std::string strText = strBuffer.substr(0, static_cast<size_t>(nLength));
    if (strHead.compare(0, 2, "ok") != 0) {
        p_strWhy = strText;
        return false;
    }
    m_bDrawn = true;
    m_stLast = p_stSchedule;
    m_strLast = strText;
    p_strSvg = strText;
    return true;
}

}  // namespace tool
