// The shell's session: a host on a simulated board. It lays the board into a device root, boots
// one controller, and carries out commands, one per line, through the command table
// (Commands.cpp). The commands, one file per family: ParamCommands.cpp (set, get, all, restore,
// range, check), SchemeCommands.cpp (status, scheme, mode, auto, flush, the resets, turn),
// LensCommands.cpp (focus, iris, shutter, zoom, version), BenchCommands.cpp (the simulated
// sensor's day/night state, the clock, the ISP journal); Boot.cpp boots and shuts down.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchVideoModule.h"
#include "DevicePaths.h"
#include "ISensorController.h"
#include "Shell.h"
#include "common/Board.h"
#include "common/Console.h"
#include "common/Isp.h"
#include "common/Params.h"

namespace tool::shell {

// What the video module is told, from the host's thread or the scheduler's.
void printVideoParam(int p_nChannel, int p_nKey, int p_nValue);

class Session;
struct LensStep;
using CommandFn = bool (Session::*)(const std::vector<std::string>& p_vecArgs,
                                    const std::string& p_strRest);
struct Command {
    const char* name;
    const char* args;
    const char* help;
    CommandFn fn;
    bool library;  // it calls the controller: the ISP calls and file changes are shown after it
};

class Session {
public:
    explicit Session(const ShellOptions& p_stOptions) : m_stOptions(p_stOptions) {}
    ~Session() { shutdown(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int run();
    // The command names, for completion.
    static std::vector<std::string> commandNames();
    // Each command with its arguments, and what it does; the notes after them (shellCommands).
    static std::vector<std::pair<std::string, std::string>> commandHelp();
    static std::vector<std::string> commandNotes();

private:
    static const Command kCommands[];

    // Boot.cpp
    bool prepareRoot();
    bool boot();
    void bootController();
    void shutdown();
    void printSummary(const Snapshot& p_mapBefore, const CallCount& p_stCalls);

    // Session.cpp
    void startLineEditing();
    bool readLine(std::string& p_strLine);
    bool execute(const std::string& p_strLine);
    void printEffects(const Snapshot& p_mapBefore, const CallCount& p_stBefore, bool p_bRefused);

    bool fail(const std::string& p_strWhy) {
        std::fprintf(out(), "  %s %s\n", coloured(out(), Colour::Red, "error:").c_str(),
                     p_strWhy.c_str());
        return false;
    }
    bool keyArg(const std::vector<std::string>& p_vecArgs, const char* p_szUsage, uint32_t& p_nKey);
    int currentScheme() {
        int n = -1;
        m_pCtrl->getParamScheme(n);
        return n;
    }
    int userSchemes();  // probeSchemeCount
    int schemeMode();
    // A scheme's stored value of the key. getKeyValFromCache is the library's own, for its
    // locked operations: the shell may call it because it reads between commands, while it holds
    // the scheduler's switching (holdScheduler), so nothing writes the records meanwhile.
    int cachedValue(u32 p_nScheme, uint32_t p_nKey, u32& p_nValue) {
        return m_pCtrl->getKeyValFromCache(p_nScheme, p_nKey, p_nValue);
    }
    std::string dayNightText();
    std::string schemeFile(int p_nScheme) const {
        return devicepath::schemeFile(m_stOptions.channel, p_nScheme);
    }
    // Holds the scheduler thread's switching between commands (see `turn`).
    void holdScheduler() { m_pCtrl->setParamMode(0); }

    // Commands.cpp
    static const Command* findCommand(const std::string& p_strName);
    bool cmdHelp(const std::vector<std::string>&, const std::string&);
    bool cmdQuit(const std::vector<std::string>&, const std::string&);
    // ParamCommands.cpp
    bool cmdSet(const std::vector<std::string>&, const std::string&);
    // Refuses pairs the controller could not keep, warns of values outside their range, applies
    // them (p_bOne: the one pair with setParameter) and tells how many were applied
    // (common/Params.h).
    bool applyPairs(const std::vector<KeyVal>& p_vecPairs, bool p_bOne);
    bool cmdGet(const std::vector<std::string>&, const std::string&);
    bool cmdAll(const std::vector<std::string>&, const std::string&);
    bool cmdRestore(const std::vector<std::string>&, const std::string&);
    bool cmdRange(const std::vector<std::string>&, const std::string&);
    bool cmdCheck(const std::vector<std::string>&, const std::string&);
    // SchemeCommands.cpp
    bool cmdStatus(const std::vector<std::string>&, const std::string&);
    bool cmdScheme(const std::vector<std::string>&, const std::string&);
    bool cmdMode(const std::vector<std::string>&, const std::string&);
    bool cmdAuto(const std::vector<std::string>&, const std::string&);
    bool cmdFlush(const std::vector<std::string>&, const std::string&);
    bool cmdResetLast(const std::vector<std::string>&, const std::string&);
    bool cmdResetFactory(const std::vector<std::string>&, const std::string&);
    bool cmdTurn(const std::vector<std::string>&, const std::string&);
    // LensCommands.cpp
    bool lensStep(const LensStep& p_stStep, const std::vector<std::string>& p_vecArgs);
    bool cmdFocus(const std::vector<std::string>&, const std::string&);
    bool cmdIris(const std::vector<std::string>&, const std::string&);
    bool cmdShutter(const std::vector<std::string>&, const std::string&);
    bool cmdZoom(const std::vector<std::string>&, const std::string&);
    bool zoomPositionAllowed(int32_t p_nPos);
    bool cmdVersion(const std::vector<std::string>&, const std::string&);
    // BenchCommands.cpp
    bool cmdDayNight(const std::vector<std::string>&, const std::string&);
    bool cmdTime(const std::vector<std::string>&, const std::string&);
    bool cmdIsp(const std::vector<std::string>&, const std::string&);

    ShellOptions m_stOptions;
    std::string m_strRoot;  // the root folder; empty for the camera's own "/"
    bool m_bTempRoot = false;
    bool m_bNewRoot = false;
    std::string m_strBoard;
    bool m_bInteractive = false;
    bool m_bQuit = false;
    int m_nAutoMode = 1;           // the switching permission the host gives the scheduler's turns
    bool m_bFactoryReset = false;  // the last init was reset-factory's (resetParameters)
    MachineInfo m_objInfo;
    ModuleConfigure m_objModule;
    BenchVideoModule m_objVideo{printVideoParam};
    std::unique_ptr<ISensorController> m_pCtrl;
    size_t m_nRecords = 0;     // the records of a scheme file; 0 when unknown
    std::string m_strHistory;  // the history file of an interactive session; empty: none
    std::unique_ptr<RangeCheck> m_pRanges;  // the ranges values are checked against
};

}  // namespace tool::shell
