/*
 * A fault plan installs itself in the file layer, which asks before() ahead of an operation
 * whether to let it pass or give a fault. Rules are added through the chaining at functions, and
 * each keeps its own match count. record() lists the calls some work makes, so a test can then
 * pass each position to cutAt(), which repeats the work in a child that is stopped there. The
 * remaining helpers look for what such work leaves behind: blocked threads, open descriptors and
 * hidden files.
 */
#include "FileFaults.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "DevicePath.h"
#include "tables/DevicePaths.h"

namespace filefaults {

FaultPlan::FaultPlan() : m_idOwner(std::this_thread::get_id()) {
    fileops::setPlan(this);
}

FaultPlan::~FaultPlan() {
    fileops::setPlan(nullptr);
}

FaultPlan& FaultPlan::at(unsigned p_nNth, fileops::Fault p_stFault) {
    std::lock_guard<std::mutex> objLock(m_objLock);
    // The Open here is only a filler: with anyOp true, before() doesn't compare the op.
    m_vecRules.push_back(Rule{true, fileops::Op::Open, p_nNth, p_stFault, 0, std::string()});
    return *this;
}

FaultPlan& FaultPlan::atOp(fileops::Op p_eOp, unsigned p_nNth, fileops::Fault p_stFault) {
    std::lock_guard<std::mutex> objLock(m_objLock);
    m_vecRules.push_back(Rule{false, p_eOp, p_nNth, p_stFault, 0, std::string()});
    return *this;
}

FaultPlan& FaultPlan::atPath(fileops::Op p_eOp, const std::string& p_strSuffix, unsigned p_nNth,
                             fileops::Fault p_stFault) {
    std::lock_guard<std::mutex> objLock(m_objLock);
    m_vecRules.push_back(Rule{false, p_eOp, p_nNth, p_stFault, 0, p_strSuffix});
    return *this;
}

std::vector<Seen> FaultPlan::seen() const {
    std::lock_guard<std::mutex> objLock(m_objLock);
    return m_vecSeen;
}

unsigned FaultPlan::calls() const {
    std::lock_guard<std::mutex> objLock(m_objLock);
    return static_cast<unsigned>(m_vecSeen.size());
}

unsigned FaultPlan::faultsGiven() const {
    std::lock_guard<std::mutex> objLock(m_objLock);
    return m_nFaults;
}

fileops::Fault FaultPlan::before(fileops::Op p_eOp, const char* p_szPath, size_t) {
    // The owner is set once in the constructor, so it can be read before taking the lock.
    if (std::this_thread::get_id() != m_idOwner)
        return fileops::Fault();
    std::lock_guard<std::mutex> objLock(m_objLock);
    m_vecSeen.push_back(Seen{p_eOp, p_szPath ? p_szPath : ""});
    fileops::Fault stResult;
    for (Rule& stRule : m_vecRules) {
        if (!stRule.anyOp && stRule.op != p_eOp)
            continue;
        const std::string strPath = p_szPath ? p_szPath : "";
        // The size check comes first because the subtraction below would wrap for a path shorter
        // than the suffix. A null path counts as empty, so it can't match a rule that has a
        // suffix.
        if (!stRule.suffix.empty() && (strPath.size() < stRule.suffix.size() ||
                                       strPath.compare(strPath.size() - stRule.suffix.size(),
                                                       std::string::npos, stRule.suffix) != 0))
            continue;
        // The count rises even when an earlier rule has already chosen the fault, so later rules
        // keep their positions. With nth 2, the first match passes, the second gives the fault and
        // the third passes again. If two rules fall due on one call, the one added first wins.
        if (++stRule.matched == stRule.nth && stResult.kind == fileops::Fault::kPass)
            stResult = stRule.fault;
    }
    if (stResult.kind != fileops::Fault::kPass)
        ++m_nFaults;
    return stResult;
}

std::vector<Seen> record(const std::function<void()>& p_fnWork) {
    FaultPlan objPlan;
    p_fnWork();
    return objPlan.seen();
}

CutEnd cutAt(unsigned p_nPoint, const std::function<void()>& p_fnWork) {
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t nPid = ::fork();
    if (nPid < 0)
        return CutEnd::Failed;
    if (nPid == 0) {
        const int nNull = ::open("/dev/null", O_WRONLY);
        if (nNull >= 0)
            ::dup2(nNull, STDOUT_FILENO);
        {
            // Built after the fork, so the plan's owner is the child's thread; the scope
            // uninstalls it before the final flush.
            FaultPlan objPlan;
            objPlan.at(p_nPoint, stop());
            p_fnWork();
        }
        // _exit does not flush stdio buffers, so this has to be done by hand.
        std::fflush(nullptr);
        ::_exit(0);
    }
    int nStatus = 0;
    while (::waitpid(nPid, &nStatus, 0) < 0) {
        if (errno != EINTR)
            return CutEnd::Failed;
    }
    // Death by another signal, such as an abort, falls through to Failed.
    if (WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL)
        return CutEnd::Cut;
    if (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
        return CutEnd::Finished;
    return CutEnd::Failed;
}

bool returnsUnblocked(const std::function<void()>& p_fnWork,
                      const std::vector<std::string>& p_vecFifos) {
    // Generous even for a sanitizer build on an emulated board.
    const auto kBound = std::chrono::seconds(60);
    const auto kPoll = std::chrono::milliseconds(10);
    const int kReleaseRounds = 6000;
    // The task stores an exception thrown by the work, and get() below rethrows it on the calling
    // thread.
    std::packaged_task<void()> objTask(p_fnWork);
    std::future<void> objDone = objTask.get_future();
    std::thread objWorker(std::move(objTask));
    bool bReturned = objDone.wait_for(kBound) == std::future_status::ready;
    for (int i = 0; !bReturned && i < kReleaseRounds; ++i) {
        // A writer that comes and goes wakes a reader blocked in open, then gives it end of file.
        for (const std::string& strFifo : p_vecFifos) {
            // Without O_NONBLOCK this open would itself block on a FIFO that has no reader; with
            // it, the open fails at once.
            const int nFd =
                ::open(resolveDevicePath(strFifo).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (nFd >= 0)
                ::close(nFd);
        }
        if (objDone.wait_for(kPoll) == std::future_status::ready)
            break;
    }
    // Joining would block forever here, and destroying a joinable thread would terminate the
    // program, so the process leaves directly.
    if (objDone.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        std::fprintf(stderr, "the work hangs and cannot be released\n");
        std::fflush(nullptr);
        ::_exit(1);
    }
    // Joined before get(), which may throw while the thread object must no longer be joinable.
    objWorker.join();
    objDone.get();
    return bReturned;
}

int openDescriptors() {
    DIR* pDir = ::opendir("/proc/self/fd");
    if (!pDir)
        return -1;
    int n = 0;
    while (const dirent* pEntry = ::readdir(pDir)) {
        if (pEntry->d_name[0] != '.')
            ++n;
    }
    ::closedir(pDir);
    // With 0, 1 and 2 open, the listing also shows the folder's descriptor: 4 - 1 = 3.
    return n - 1;  // the folder's own descriptor
}

std::vector<std::string> hiddenEntries(const std::string& p_strDeviceFolder) {
    std::vector<std::string> vec;
    const char* szRoot = std::getenv("IMGCTL_ROOT");
    // With IMGCTL_ROOT unset the prefix is empty and the device path is used as it stands.
    const std::string strFolder = std::string(szRoot ? szRoot : "") + p_strDeviceFolder;
    DIR* pDir = ::opendir(strFolder.c_str());
    // A folder that can't be opened gives the same empty list as one without hidden entries.
    if (!pDir)
        return vec;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        // The configuration folder's lock is the library's own, not a leftover.
        if (strName[0] == '.' && strName != "." && strName != ".." &&
            strName != devicepath::kConfigLockName)
            vec.push_back(strName);
    }
    ::closedir(pDir);
    return vec;
}

std::string describe(unsigned p_nPoint, const Seen& p_stSeen) {
    std::string str = std::to_string(p_nPoint) + ":" + fileops::opName(p_stSeen.op);
    if (!p_stSeen.path.empty())
        str += "(" + p_stSeen.path + ")";
    return str;
}

}  // namespace filefaults
