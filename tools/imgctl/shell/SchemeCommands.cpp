// The schemes: status, the current scheme, the switching mode and the scheduler's permission,
// saving, the resets, and one scheduler turn.
#include <cstdio>

#include "KeyTable.h"
#include "Session.h"
#include "common/Clock.h"
#include "common/Health.h"
#include "common/Params.h"
#include "common/Text.h"

namespace tool::shell {

// Reads and prints without changing anything.
bool Session::cmdStatus(const std::vector<std::string>&, const std::string&) {
    std::fprintf(out(), "  current scheme %d of %d user schemes\n", currentScheme(), userSchemes());
    std::fprintf(out(), "  switching mode %s (KEY_SCHEME_MODE %d in scheme 0)\n",
                 schemeModeText(schemeMode()).c_str(), schemeMode());
    // Shows m_nAutoMode, the choice kept by the shell. The controller's own mode is held at 0
    // between commands and would say "do not switch" whatever the user chose.
    std::fprintf(out(), "  turns          %s\n",
                 m_nAutoMode ? "may switch (auto on)" : "do not switch (auto off)");
    std::fprintf(out(), "  day/night      %s\n", dayNightText().c_str());
    std::fprintf(out(), "  clock          %s\n", clockText().c_str());
    // What the last boot found and did, and the counters since (imgctl_health).
    for (const std::string& strLine : healthLines(readHealth(*m_pCtrl, m_bFactoryReset)))
        std::fprintf(out(), "  %s\n", strLine.c_str());
    return true;
}

// Numbers 0 up to and including the count of user schemes are valid, as the count itself names the
// factory set: with 4 user schemes, 3 is the last of them, 4 the factory set, and 5 is refused.
bool Session::cmdScheme(const std::vector<std::string>& p_vecArgs, const std::string&) {
    const int nSchemes = userSchemes();
    if (p_vecArgs.empty()) {
        std::fprintf(out(), "  current scheme %d (user schemes 0 to %d, the factory set %d)\n",
                     currentScheme(), nSchemes - 1, nSchemes);
        return true;
    }
    int32_t nScheme = 0;
    if (p_vecArgs.size() != 1 || !parseInt(p_vecArgs[0], nScheme))
        return fail("usage: scheme [N]");
    if (nScheme < 0 || nScheme > nSchemes) {
        return fail("there is no scheme " + p_vecArgs[0] + ": 0 to " +
                    std::to_string(nSchemes - 1) + " are the user schemes, " +
                    std::to_string(nSchemes) + " the factory set");
    }
    // Kept for the message, which reads the scheme again after the call, so that it shows the one
    // really current and not the number asked for.
    const int nBefore = currentScheme();
    m_pCtrl->setParamScheme(nScheme);
    std::fprintf(out(), "  scheme %d -> %d (only the records that differ are applied)%s\n", nBefore,
                 currentScheme(), nScheme == nSchemes ? "; the factory set is never saved" : "");
    return true;
}

// Showing the mode works from any scheme, but setting it needs scheme 0 to be current, because
// setParameter() works on the current scheme. The argument is checked first, so a wrong word gets
// the usage text whatever the scheme.
bool Session::cmdMode(const std::vector<std::string>& p_vecArgs, const std::string&) {
    if (p_vecArgs.empty()) {
        std::fprintf(out(), "  switching mode %s (KEY_SCHEME_MODE %d in scheme 0)\n",
                     schemeModeText(schemeMode()).c_str(), schemeMode());
        return true;
    }
    // Each mode is listed under its word and its number, so "daynight" and "2" both give 2.
    static const struct {
        const char* name;
        int mode;
    } kModes[] = {{"off", 0}, {"0", 0}, {"schedule", 1}, {"1", 1}, {"daynight", 2}, {"2", 2}};
    // Stays -1 when no row matches and also when there is more than one argument, so one test
    // below covers both.
    int nMode = -1;
    for (const auto& stMode : kModes) {
        if (p_vecArgs.size() == 1 && p_vecArgs[0] == stMode.name)
            nMode = stMode.mode;
    }
    if (nMode < 0)
        return fail("usage: mode [off|schedule|daynight]");
    if (currentScheme() != 0) {
        return fail(
            "the switching mode is scheme 0's KEY_SCHEME_MODE: select scheme 0 first "
            "(\"scheme 0\")");
    }
    const int nResult = m_pCtrl->setParameter(KEY_SCHEME_MODE, nMode, true);
    if (nResult != QXS_SUCCESS)
        return fail("setParameter KEY_SCHEME_MODE failed (" + std::to_string(nResult) + ")");
    std::fprintf(out(),
                 "  switching mode %s; every user scheme holds it (\"flush\" saves scheme 0)\n",
                 schemeModeText(schemeMode()).c_str());
    return true;
}

// Just stores the choice; the controller learns of it when cmdTurn passes it to setParamMode().
// Without an argument the choice is shown.
bool Session::cmdAuto(const std::vector<std::string>& p_vecArgs, const std::string&) {
    if (p_vecArgs.size() == 1 && (p_vecArgs[0] == "on" || p_vecArgs[0] == "1")) {
        m_nAutoMode = 1;
    } else if (p_vecArgs.size() == 1 && (p_vecArgs[0] == "off" || p_vecArgs[0] == "0")) {
        m_nAutoMode = 0;
    } else if (!p_vecArgs.empty()) {
        return fail("usage: auto [on|off]");
    }
    std::fprintf(out(), "  scheduler turns %s (setParamMode(%d) during \"turn\")\n",
                 m_nAutoMode ? "may switch" : "do not switch", m_nAutoMode);
    return true;
}

bool Session::cmdFlush(const std::vector<std::string>&, const std::string&) {
    std::string strText;
    // Failed is the one result treated as an error. Any other outcome counts as success, and
    // strText says what it was.
    if (saveScheme(*m_pCtrl, userSchemes(), m_stOptions.channel, strText) == Saved::Failed)
        return fail(strText);
    std::fprintf(out(), "  %s\n", strText.c_str());
    return true;
}

bool Session::cmdResetLast(const std::vector<std::string>&, const std::string&) {
    const int nScheme = currentScheme();
    // The factory set has the number userSchemes() and so ends up here, as does a negative number.
    // The controller is still called, but its result is ignored, because there is no user scheme
    // to go back to.
    if (nScheme < 0 || nScheme >= userSchemes()) {
        m_pCtrl->resetToLastParameters();
        std::fprintf(out(), "  nothing to reset: no user scheme is current\n");
        return true;
    }
    // A false result means a saved value was refused, so the message does not claim that the
    // scheme matches its file.
    if (!m_pCtrl->resetToLastParameters())
        return fail("resetToLastParameters failed: a saved value was refused");
    std::fprintf(out(),
                 "  ok: scheme %d is what %s holds again (only the changed records were applied)\n",
                 nScheme, schemeFile(nScheme).c_str());
    return true;
}

// Scheme and mode are read again for the message, as the reset may have changed both.
bool Session::cmdResetFactory(const std::vector<std::string>&, const std::string&) {
    m_pCtrl->resetParameters();
    // Remembered for cmdStatus, which passes it to readHealth() so that the report can take the
    // reset into account.
    m_bFactoryReset = true;
    // The reset starts the controller anew, so the hold on the scheduler is set again; otherwise
    // its thread could switch schemes between commands.
    holdScheduler();
    std::fprintf(out(),
                 "  ok: factory settings; the scheme files were made anew, scheme %d is current, "
                 "switching mode %s\n",
                 currentScheme(), schemeModeText(schemeMode()).c_str());
    return true;
}

// Runs the turn on the shell's own thread and finds out whether it switched by comparing the
// current scheme before and after.
bool Session::cmdTurn(const std::vector<std::string>&, const std::string&) {
    const int nBefore = currentScheme();
    // The shell keeps the thread's own turns from switching (setParamMode 0) between commands.
    // Here the host's permission is given for the length of one turn; a turn of the thread that
    // falls into it decides the same way, and the mode is taken back only after any switch has
    // ended (setParamMode waits while one runs).
    // A turn takes about a second (the scheduler's own pauses): say so before it starts.
    std::fprintf(out(), "  one scheduler turn...\n");
    // Without the flush a buffered line could appear only after the pause it announces.
    std::fflush(out());
    // Permission, turn and hold belong together in this order. With "auto off" the value passed is
    // 0, so the turn still runs but may not switch.
    m_pCtrl->setParamMode(m_nAutoMode);
    m_pCtrl->sensorThread();
    holdScheduler();
    // Read after the hold is back, so no later switch by the thread can slip in between this value
    // and the message.
    const int nAfter = currentScheme();
    if (nAfter != nBefore)
        std::fprintf(out(), "  switched: scheme %d -> %d\n", nBefore, nAfter);
    else
        std::fprintf(out(), "  no switch: scheme %d stays (switching mode %s, %s)\n", nAfter,
                     schemeModeText(schemeMode()).c_str(), dayNightText().c_str());
    return true;
}

}  // namespace tool::shell
