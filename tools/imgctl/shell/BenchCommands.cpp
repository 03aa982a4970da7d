// The simulated board around the controller: the day/night state its sensor reports, the device
// clock, the ISP's call journal.
#include <cstdio>

#include "Session.h"
#include "common/Clock.h"
#include "common/Text.h"

namespace tool::shell {

namespace {

// Used by cmdIsp when no count is given.
constexpr size_t kDefaultCallLines = 10;
// Checked before nCount is cast to size_t, so the journal is asked for between 1 and 1000 lines.
constexpr size_t kMaxCallLines = 1000;

}  // namespace

// With no argument nothing is set and the current state is just shown. The usage text is returned
// both for a word that is no number and for more than one argument.
bool Session::cmdDayNight(const std::vector<std::string>& p_vecArgs, const std::string&) {
    if (p_vecArgs.size() == 1) {
        int32_t nState = 0;
        if (p_vecArgs[0] == "day")
            nState = 0;
        else if (p_vecArgs[0] == "night")
            nState = 1;
        else if (!parseInt(p_vecArgs[0], nState))
            return fail("usage: dn [day|night|N]");
        // The sensor reports only these two: another number would show a state no camera has.
        else if (nState != 0 && nState != 1)
            return fail("the sensor reports 0 (day) or 1 (night), not " + std::to_string(nState));
        std::string strWhy;
        // The channel option counts from 1 and the simulated sensor's state from 0, so channel 1
        // sets index 0. dayNightText() subtracts in the same way, and the two must stay in step.
        if (!setDayNightState(m_stOptions.channel - 1, nState, strWhy))
            return fail(strWhy);
    } else if (!p_vecArgs.empty()) {
        return fail("usage: dn [day|night|N]");
    }
    // Built from the state read back, so it also answers a plain "dn".
    std::fprintf(out(), "  the sensor reports %s (the scheduler reads it at its next turn)\n",
                 dayNightText().c_str());
    return true;
}

// The argument is checked by parseTimeOfDay(), where a negative result means it is no time of day,
// and is then handed on as typed. A refused argument leaves the clock as it was.
bool Session::cmdTime(const std::vector<std::string>& p_vecArgs, const std::string&) {
    if (p_vecArgs.size() == 1) {
        if (p_vecArgs[0] == "off") {
            setClockText("");
        } else if (parseTimeOfDay(p_vecArgs[0]) >= 0) {
            setClockText(p_vecArgs[0]);
        } else {
            return fail("usage: time [HH:MM|off]");
        }
    } else if (!p_vecArgs.empty()) {
        return fail("usage: time [HH:MM|off]");
    }
    std::fprintf(out(), "  device clock %s\n", clockText().c_str());
    return true;
}

// The default stays in nCount unless an argument is parsed over it. The tests run left to right,
// so the bounds are compared after parseInt() has filled nCount.
bool Session::cmdIsp(const std::vector<std::string>& p_vecArgs, const std::string&) {
    int32_t nCount = static_cast<int32_t>(kDefaultCallLines);
    if (p_vecArgs.size() > 1 ||
        (p_vecArgs.size() == 1 && (!parseInt(p_vecArgs[0], nCount) || nCount < 1 ||
                                   nCount > static_cast<int32_t>(kMaxCallLines)))) {
        return fail("usage: isp [N] (1 to " + std::to_string(kMaxCallLines) + ")");
    }
    std::vector<std::string> vecLines;
    // A false result means that there is no journal to read, which is reported as a failure rather
    // than as an empty list.
    if (!lastCalls(static_cast<size_t>(nCount), vecLines))
        return fail("the board's ISP keeps no journal");
    for (const std::string& strLine : vecLines)
        std::fprintf(out(), "  %s\n", strLine.c_str());
    return true;
}

}  // namespace tool::shell
