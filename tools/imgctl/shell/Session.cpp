// The session's loop: a line read (with line editing at a terminal), its command found in the
// table and carried out, and what it made the library do shown after it.
#include "Session.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "Text.h"
#include "common/Clock.h"
#include "common/Keys.h"
#include "common/Params.h"
#include "common/Text.h"

#if IMGCTL_TOOL_LINE_EDITING
#include <editline/readline.h>
#endif

namespace tool {

namespace shell {

namespace {

// The most characters of a command line repeated in a script's transcript.
constexpr size_t kShownLine = 200;

#if IMGCTL_TOOL_LINE_EDITING
// The lines kept in the history file.
constexpr int kHistoryLines = 1000;

// The history file: $XDG_STATE_HOME/imgctl/history, else ~/.local/state/imgctl/history; its
// folders are made (private to the user). Empty when there is no home to keep it in.
std::string historyFile() {
    const char* szState = std::getenv("XDG_STATE_HOME");
    std::string strFolder;
    if (szState != nullptr && szState[0] == '/') {
        strFolder = szState;
    } else {
        const char* szHome = std::getenv("HOME");
        if (szHome == nullptr || szHome[0] != '/')
            return std::string();
        strFolder = std::string(szHome) + "/.local/state";
    }
    strFolder += "/imgctl";
    for (size_t nAt = 1; nAt != std::string::npos; nAt = strFolder.find('/', nAt + 1)) {
        const std::string strPart = strFolder.substr(0, strFolder.find('/', nAt + 1));
        if (mkdir(strPart.c_str(), 0700) != 0 && errno != EEXIST)
            return std::string();
    }
    return strFolder + "/history";
}

// The words Tab completes: the commands first on a line, then key names.
std::vector<std::string> g_vecCompletions;
size_t g_nCompletion = 0;

char* nextCompletion(const char* p_szText, int p_nState) {
    if (p_nState == 0)
        g_nCompletion = 0;
    const size_t nLength = std::strlen(p_szText);
    while (g_nCompletion < g_vecCompletions.size()) {
        const std::string& strWord = g_vecCompletions[g_nCompletion++];
        if (strncasecmp(strWord.c_str(), p_szText, nLength) == 0)
            return strdup(strWord.c_str());
    }
    return nullptr;
}

char** completeWord(const char* p_szText, int p_nStart, int) {
    g_vecCompletions.clear();
    const std::string strBefore = trim(std::string(rl_line_buffer, static_cast<size_t>(p_nStart)));
    if (strBefore.empty()) {
        g_vecCompletions = Session::commandNames();
    } else {
        for (const KeyRow& stRow : keyRows())
            g_vecCompletions.push_back(stRow.name);
    }
    rl_attempted_completion_over = 1;  // no file names
    return rl_completion_matches(p_szText, nextCompletion);
}
#endif

}  // namespace

bool Session::readLine(std::string& p_strLine) {
    if (m_bInteractive) {
#if IMGCTL_TOOL_LINE_EDITING
        char* szLine = readline("imgctl> ");
        if (szLine == nullptr) {
            // Ctrl-D: the prompt's line is ended, so that what follows starts a line of its own.
            std::fputs("\n", out());
            return false;
        }
        p_strLine = szLine;
        std::free(szLine);
        if (!trim(p_strLine).empty()) {
            add_history(p_strLine.c_str());
            // The file may hold what the user typed: it is the user's alone.
            if (!m_strHistory.empty() && write_history(m_strHistory.c_str()) == 0)
                chmod(m_strHistory.c_str(), 0600);
        }
        return true;
#else
        std::fputs("imgctl> ", out());
        std::fflush(out());
        if (!std::getline(std::cin, p_strLine)) {
            std::fputs("\n", out());
            return false;
        }
        return true;
#endif
    }
    return static_cast<bool>(std::getline(std::cin, p_strLine));
}

void Session::startLineEditing() {
#if IMGCTL_TOOL_LINE_EDITING
    rl_readline_name = "imgctl";
    // The prompt and the line being edited are the tool's, not the library's standard output.
    rl_outstream = out();
    rl_attempted_completion_function = completeWord;
    stifle_history(kHistoryLines);
    m_strHistory = historyFile();
    if (!m_strHistory.empty())
        read_history(m_strHistory.c_str());
#endif
}

void Session::printEffects(const Snapshot& p_mapBefore, const CallCount& p_stBefore,
                           bool p_bRefused) {
    std::vector<std::string> vecParts;
    CallCount stAfter;
    // After a refusal only what did happen is told: no line for a command that did nothing.
    if (callCount(stAfter) && (!p_bRefused || (stAfter - p_stBefore).total > 0))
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
        std::fprintf(out(), "  -> %s\n", strLine.c_str());
}

bool Session::execute(const std::string& p_strLine) {
    const std::vector<std::string> vecWords = splitWords(p_strLine);
    if (vecWords.empty())
        return true;
    const std::string& strName = vecWords.front();
    const Command* pCommand = findCommand(strName == "exit" ? "quit" : strName);
    if (pCommand == nullptr)
        return fail("unknown command \"" + shortText(strName, kShownWord) +
                    "\" (\"help\" lists the commands)");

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
        printEffects(mapBefore, stBefore, !bOk);
    return bOk;
}

int Session::run() {
    m_bInteractive = isatty(STDIN_FILENO) != 0;
    // At a terminal Ctrl-C does not kill the program (the line editor takes it as the end of
    // the input), so that the controller is always shut down and a temporary root removed.
    if (m_bInteractive)
        signal(SIGINT, SIG_IGN);
    if (m_bInteractive)
        startLineEditing();
    if (!prepareRoot() || !boot()) {
        std::fflush(out());
        return 1;
    }
    bool bAllDone = true;
    std::string strLine;
    while (!m_bQuit && readLine(strLine)) {
        const std::string strCommand = trim(strLine);
        if (!m_bInteractive) {
            // A script's transcript: its comments and the commands as they are carried out.
            std::fprintf(out(), "%s%s\n", strCommand.empty() || strCommand[0] == '#' ? "" : "> ",
                         shortText(strCommand, kShownLine).c_str());
        }
        if (!strCommand.empty() && strCommand[0] != '#' && !execute(strCommand))
            bAllDone = false;
        std::fflush(out());
    }
    std::fprintf(out(), "shutting down: uinit\n");
    shutdown();
    std::fflush(out());
    return bAllDone ? 0 : 1;
}

bool Session::keyArg(const std::vector<std::string>& p_vecArgs, const char* p_szUsage,
                     uint32_t& p_nKey) {
    if (p_vecArgs.size() != 1)
        return fail(std::string("usage: ") + p_szUsage);
    if (!parseKey(p_vecArgs[0], p_nKey))
        return fail(noKeyText(p_vecArgs[0]));
    return true;
}

}  // namespace shell

int runShell(const ShellOptions& p_stOptions) {
    if (!p_stOptions.time.empty())
        setClockText(p_stOptions.time);
    shell::Session objSession(p_stOptions);
    return objSession.run();
}

}  // namespace tool
