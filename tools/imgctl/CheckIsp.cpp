// The runner of `imgctl check-isp`: finds ia_ioctrl_v2 (in the ISP library imgctl is linked
// with, or in one it loads), runs the checks of checkisp/ on it in a child process and prints
// the lines and the totals.
#include "CheckIsp.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "checkisp/Checker.h"
#include "checkisp/Guard.h"
#include "common/Board.h"
#include "common/Console.h"
#include "common/Isp.h"

namespace tool {

namespace {

std::string realPath(const std::string& p_strPath) {
    char* sz = realpath(p_strPath.c_str(), nullptr);
    if (sz == nullptr)
        return p_strPath;
    std::string str(sz);
    std::free(sz);
    return str;
}

// The ISP library imgctl is linked with. The simulated one gets the example board's sensor,
// unless the environment names a model: an empty sensor lists nothing to check. False when
// refused, said on standard error.
bool linkedIsp(void*& p_pSymbol, std::string& p_strModel) {
    const char* szModel = std::getenv("IMGCTL_SENSOR_MODEL");
    if (ispIsSimulated()) {
        if (szModel != nullptr && szModel[0] != '\0') {
            p_strModel = szModel;
        } else if (!defaultBoardDir().empty()) {
            const std::string strPath = defaultBoardDir() + "/sensor.model";
            std::string strWhy;
            struct stat st;
            if (stat(strPath.c_str(), &st) == 0) {
                if (!loadSensorModel(strPath, strWhy)) {
                    std::fprintf(stderr, "imgctl check-isp: %s\n", strWhy.c_str());
                    return false;
                }
                p_strModel = strPath;
            }
        }
    }
    p_pSymbol = dlsym(RTLD_DEFAULT, "ia_ioctrl_v2");
    if (p_pSymbol == nullptr) {
        std::fprintf(stderr, "imgctl check-isp: no ia_ioctrl_v2 in this process\n");
        return false;
    }
    return true;
}

// An ISP library loaded with dlopen. False when refused, said on standard error.
bool loadedIsp(const std::string& p_strLib, void*& p_pSymbol) {
    void* pHandle = dlopen(p_strLib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (pHandle == nullptr) {
        std::fprintf(stderr, "imgctl check-isp: cannot load %s: %s\n", p_strLib.c_str(), dlerror());
        return false;
    }
    // Never closed: the library may have started threads of its own.
    p_pSymbol = dlsym(pHandle, "ia_ioctrl_v2");
    if (p_pSymbol == nullptr) {
        std::fprintf(stderr, "imgctl check-isp: %s provides no ia_ioctrl_v2\n", p_strLib.c_str());
        return false;
    }
    return true;
}

// The file that holds the symbol, and where it is not the library asked for, that it is one
// the library needs.
std::string libraryText(void* p_pSymbol, const std::string& p_strLib) {
    Dl_info stInfo;
    std::string strLibrary = "(a file dladdr does not name)";
    if (dladdr(p_pSymbol, &stInfo) != 0 && stInfo.dli_fname != nullptr)
        strLibrary = realPath(stInfo.dli_fname);
    if (!p_strLib.empty() && strLibrary != realPath(p_strLib))
        strLibrary += " (a library that " + p_strLib + " needs)";
    return strLibrary;
}

}  // namespace

namespace {

// The checks, in the child process: loads the library, runs them and sends the header, the lines
// and the end of the run down p_nFd. The exit status: 0, or 1 when the library was refused.
int runChecks(const CheckIspOptions& p_stOptions, int p_nFd, CallWatch* p_pWatch) {
    if (!installFaultHandler()) {
        std::fprintf(stderr, "imgctl check-isp: cannot install the fault handler\n");
        return 1;
    }
    watchCalls(p_pWatch);
    void* pSymbol = nullptr;
    std::string strModel;
    if (p_stOptions.lib.empty() ? !linkedIsp(pSymbol, strModel)
                                : !loadedIsp(p_stOptions.lib, pSymbol))
        return 1;
    checkisp::Report objReport(p_stOptions.json);
    objReport.forwardTo(p_nFd);
    objReport.header(libraryText(pSymbol, p_stOptions.lib), p_stOptions.channel, strModel);
    checkisp::Checker objChecker(reinterpret_cast<checkisp::IspFn>(pSymbol),
                                 p_stOptions.channel - 1, objReport);
    const bool bEnded = objChecker.run();
    checkisp::sendMessage(p_nFd, {'E', {bEnded ? "ended" : "threads left inside the ISP"}});
    return 0;
}

std::string signalText(int p_nSignal) {
    const char* szName = signalName(p_nSignal);
    return szName != nullptr ? szName : "signal " + std::to_string(p_nSignal);
}

// What the parent learns of the checking child.
class ChildWatch {
public:
    ChildWatch(const CheckIspOptions& p_stOptions, const CallWatch& p_stWatch)
        : m_stOptions(p_stOptions), m_stWatch(p_stWatch), m_objReport(p_stOptions.json) {}

    // Prints what the child sends until it ends, kills it when a call does not return within the
    // time limit, and ends the report with a line for a child that did not finish. The status.
    int run(pid_t p_nChild, int p_nFd) {
        std::string strBuffer;
        uint64_t nStarted = m_stWatch.started.load();
        auto tSince = std::chrono::steady_clock::now();
        for (;;) {
            showProgress();
            struct pollfd stPoll = {p_nFd, POLLIN, 0};
            const int nReady = poll(&stPoll, 1, kPollMs);
            if (nReady < 0 && errno != EINTR)
                break;
            if (nReady > 0) {
                char aBuffer[4096];
                const ssize_t n = read(p_nFd, aBuffer, sizeof(aBuffer));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;  // the child ended
                strBuffer.append(aBuffer, static_cast<size_t>(n));
                checkisp::Message stMessage;
                while (checkisp::takeMessage(strBuffer, stMessage))
                    take(stMessage);
                continue;
            }
            // A call that has not returned since the last one began counts as hung once the
            // limit has passed.
            const auto tNow = std::chrono::steady_clock::now();
            const uint64_t nNow = m_stWatch.started.load();
            if (nNow != nStarted || m_stWatch.inCall.load() == 0 || !m_strHung.empty()) {
                nStarted = nNow;
                tSince = tNow;
            } else if (tNow - tSince >= std::chrono::seconds(m_stOptions.callTimeout)) {
                m_strHung = callText();
                kill(p_nChild, SIGKILL);
            }
        }
        m_objProgress.erase();
        int nStatus = 0;
        while (waitpid(p_nChild, &nStatus, 0) < 0 && errno == EINTR) {
        }
        if (!m_bHeader) {
            if (WIFEXITED(nStatus))
                return WEXITSTATUS(nStatus);  // refused before the checks, said by the child
            m_objReport.header(
                m_stOptions.lib.empty() ? "the ISP library imgctl is linked with" : m_stOptions.lib,
                m_stOptions.channel, std::string());
        }
        if (!m_bEnded)
            addLine(unfinishedReason(nStatus));
        m_objReport.totals(m_vecLines);
        for (const checkisp::CheckLine& stLine : m_vecLines) {
            if (stLine.status == checkisp::Status::Fail)
                return 1;
        }
        return 0;
    }

private:
    static constexpr int kPollMs = 50;

    std::string callText() const {
        std::string str(m_stWatch.text, strnlen(m_stWatch.text, sizeof(m_stWatch.text)));
        return str.empty() ? std::string("a call of the library") : str;
    }

    // How far the checks are, on a terminal: the checks done and the call the library is in.
    void showProgress() {
        std::string strWhat = std::to_string(m_vecLines.size()) + " checks done";
        if (m_stWatch.inCall.load() > 0)
            strWhat += ", in " + callText();
        m_objProgress.show(strWhat);
    }

    void take(const checkisp::Message& p_stMessage) {
        if (p_stMessage.kind == 'H' && p_stMessage.fields.size() == 2) {
            m_objProgress.erase();
            m_objReport.header(p_stMessage.fields[0], m_stOptions.channel, p_stMessage.fields[1]);
            m_bHeader = true;
        } else if (p_stMessage.kind == 'L' && p_stMessage.fields.size() == 3) {
            const std::string& strStatus = p_stMessage.fields[0];
            const checkisp::Status eStatus = strStatus == "PASS"   ? checkisp::Status::Pass
                                             : strStatus == "WARN" ? checkisp::Status::Warn
                                                                   : checkisp::Status::Fail;
            m_vecLines.push_back({eStatus, p_stMessage.fields[1], p_stMessage.fields[2]});
            m_objProgress.erase();
            m_objReport.line(m_vecLines.back());
        } else if (p_stMessage.kind == 'E') {
            m_bEnded = true;  // threads left inside the ISP have a FAIL line of their own
        }
    }

    checkisp::CheckLine unfinishedReason(int p_nStatus) const {
        const std::string strAfter = "; the checks after it did not run";
        if (!m_strHung.empty()) {
            return {checkisp::Status::Fail, "hang",
                    "the library did not answer within " + std::to_string(m_stOptions.callTimeout) +
                        " s: " + m_strHung + strAfter};
        }
        if (WIFSIGNALED(p_nStatus)) {
            std::string strReason = "the process crashed (" + signalText(WTERMSIG(p_nStatus)) + ")";
            if (m_stWatch.inCall.load() > 0)
                strReason += " during " + callText();
            return {checkisp::Status::Fail, "crash", strReason + strAfter};
        }
        return {checkisp::Status::Fail, "crash",
                "the checking process ended with status " +
                    std::to_string(WIFEXITED(p_nStatus) ? WEXITSTATUS(p_nStatus) : -1) +
                    " before the checks did" +
                    (m_stWatch.inCall.load() > 0 ? ", during " + callText() : std::string())};
    }

    void addLine(const checkisp::CheckLine& p_stLine) {
        m_vecLines.push_back(p_stLine);
        m_objReport.line(p_stLine);
    }

    const CheckIspOptions& m_stOptions;
    const CallWatch& m_stWatch;
    checkisp::Report m_objReport;
    std::vector<checkisp::CheckLine> m_vecLines;
    bool m_bHeader = false;
    bool m_bEnded = false;
    std::string m_strHung;
    Progress m_objProgress{"imgctl check-isp"};
};

}  // namespace

// The checks run in a child process, so that a library that crashes, aborts or hangs takes only
// the child with it: the parent prints the lines the child sends and ends the report itself.
int runCheckIsp(const CheckIspOptions& p_stOptions) {
    void* pShared =
        mmap(nullptr, sizeof(CallWatch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int aPipe[2];
    if (pShared == MAP_FAILED || pipe(aPipe) != 0) {
        std::fprintf(stderr, "imgctl check-isp: cannot prepare the checking process\n");
        return 1;
    }
    CallWatch* pWatch = new (pShared) CallWatch();
    std::fflush(out());
    std::fflush(stderr);
    const pid_t nParent = getpid();
    const pid_t nChild = fork();
    if (nChild < 0) {
        std::fprintf(stderr, "imgctl check-isp: cannot start the checking process\n");
        return 1;
    }
    if (nChild == 0) {
        // A checker that is itself killed takes the checks with it, a hung library included.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != nParent)
            _exit(1);
        close(aPipe[0]);
        const int nStatus = runChecks(p_stOptions, aPipe[1], pWatch);
        std::fflush(out());
        std::fflush(stderr);
        _exit(nStatus);  // threads may still be inside the ISP: they cannot be joined
    }
    close(aPipe[1]);
    const int nStatus = ChildWatch(p_stOptions, *pWatch).run(nChild, aPipe[0]);
    close(aPipe[0]);
    pWatch->~CallWatch();
    munmap(pShared, sizeof(CallWatch));
    return nStatus;
}

}  // namespace tool
