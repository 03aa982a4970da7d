// The session's loop: a line read (with line editing at a terminal), its command found in the
// table and carried out, and what it made the library do shown after it.
#include "Session.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Keys.h"
#include "Text.h"

#if IMGCTL_TOOL_LINE_EDITING
#include <editline/readline.h>
#endif

namespace tool {

namespace shell {

bool Session::readLine(std::string& p_strLine) {
    if (m_bInteractive) {
#if IMGCTL_TOOL_LINE_EDITING
        char* szLine = readline("imgctl> ");
        if (szLine == nullptr)
            return false;
        p_strLine = szLine;
        std::free(szLine);
        if (!trim(p_strLine).empty())
            add_history(p_strLine.c_str());
        return true;
#else
        std::fputs("imgctl> ", stdout);
        std::fflush(stdout);
#endif
    }
    return static_cast<bool>(std::getline(std::cin, p_strLine));
}

void Session::printEffects(const Snapshot& p_mapBefore, const CallCount& p_stBefore) {
    std::vector<std::string> vecParts;
    CallCount stAfter;
    if (callCount(stAfter))
        vecParts.push_back(callText(stAfter - p_stBefore));
    const Snapshot mapAfter = snapshot(m_strRoot);
    for (const auto& entry : mapAfter) {
        const auto it = p_mapBefore.find(entry.first);
        if (it == p_mapBefore.end())
            vecParts.push_back("created " + entry.first);
        else if (!(it->second == entry.second))
            vecParts.push_back("wrote " + entry.first);
    }
    for (const auto& entry : p_mapBefore) {
        if (mapAfter.find(entry.first) == mapAfter.end())
            vecParts.push_back("removed " + entry.first);
    }
    std::string strLine;
    for (const std::string& strPart : vecParts)
        strLine += (strLine.empty() ? "" : "; ") + strPart;
    if (!strLine.empty())
        std::printf("  -> %s\n", strLine.c_str());
}

bool Session::execute(const std::string& p_strLine) {
    const std::vector<std::string> vecWords = splitWords(p_strLine);
    const std::string& strName = vecWords.front();
    const Command* pCommand = findCommand(strName == "exit" ? "quit" : strName);
    if (pCommand == nullptr)
        return fail("unknown command \"" + strName + "\" (\"help\" lists the commands)");

    const std::vector<std::string> vecArgs(vecWords.begin() + 1, vecWords.end());
    const std::string strRest = trim(p_strLine.substr(p_strLine.find(strName) + strName.size()));
    Snapshot mapBefore;
    CallCount stBefore;
    if (pCommand->library) {
        mapBefore = snapshot(m_strRoot);
        callCount(stBefore);
    }
    const bool bOk = (this->*(pCommand->fn))(vecArgs, strRest);
    if (pCommand->library)
        printEffects(mapBefore, stBefore);
    return bOk;
}

int Session::run() {
    m_bInteractive = isatty(STDIN_FILENO) != 0;
    // At a terminal Ctrl-C does not kill the program (the line editor takes it as the end of
    // the input), so that the controller is always shut down and a temporary root removed.
    if (m_bInteractive)
        signal(SIGINT, SIG_IGN);
    if (!prepareRoot() || !boot()) {
        std::fflush(stdout);
        return 1;
    }
    bool bAllDone = true;
    std::string strLine;
    while (!m_bQuit && readLine(strLine)) {
        const std::string strCommand = trim(strLine);
        if (!m_bInteractive) {
            // A script's transcript: its comments and the commands as they are carried out.
            std::printf("%s%s\n", strCommand.empty() || strCommand[0] == '#' ? "" : "> ",
                        strCommand.c_str());
        }
        if (!strCommand.empty() && strCommand[0] != '#' && !execute(strCommand))
            bAllDone = false;
        std::fflush(stdout);
    }
    std::printf("shutting down: uinit\n");
    shutdown();
    std::fflush(stdout);
    return bAllDone ? 0 : 1;
}

bool Session::keyArg(const std::vector<std::string>& p_vecArgs, const char* p_szUsage,
                     uint32_t& p_nKey) {
    if (p_vecArgs.size() != 1)
        return fail(std::string("usage: ") + p_szUsage);
    if (!parseKey(p_vecArgs[0], p_nKey))
        return fail("\"" + p_vecArgs[0] + "\" is no key: give a name (KEY_BRIGHTNESS) or a number");
    return true;
}

}  // namespace shell

int parseTimeOfDay(const std::string& p_strText) {
    int nHour = 0;
    int nMinute = 0;
    char cExtra = 0;
    const size_t nColon = p_strText.find(':');
    if (nColon == std::string::npos || nColon < 1 || nColon > 2 || p_strText.size() != nColon + 3)
        return -1;
    for (char c : p_strText) {
        if (c != ':' && (c < '0' || c > '9'))
            return -1;
    }
    if (std::sscanf(p_strText.c_str(), "%d:%d%c", &nHour, &nMinute, &cExtra) != 2 || nHour > 23 ||
        nMinute > 59)
        return -1;
    return nHour * 60 + nMinute;
}

int runShell(const ShellOptions& p_stOptions) {
    // Before any thread exists: the clock's variable is only given new values later.
    if (!p_stOptions.time.empty())
        shell::setClockText(p_stOptions.time);
    else if (std::getenv("IMGCTL_TIME") == nullptr)
        shell::setClockText("");
    shell::Session objSession(p_stOptions);
    return objSession.run();
}

}  // namespace tool
