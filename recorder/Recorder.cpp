// The recorder (Recorder.h).
#include "Recorder.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "ia_ioctrl.h"

namespace isprec {
namespace {

// Raised in the child of every fork, so that each thread's id is looked up again there.
std::atomic<uint32_t> g_nForks{0};
thread_local uint32_t t_nThread = 0;
thread_local uint32_t t_nThreadForks = 0;

void countFork() {
    g_nForks.fetch_add(1, std::memory_order_relaxed);
}

uint64_t nowNs(clockid_t p_nClock) {
    struct timespec stNow;
    ::clock_gettime(p_nClock, &stNow);
    return uint64_t(stNow.tv_sec) * 1000000000u + uint64_t(stNow.tv_nsec);
}

}  // namespace

IspFunction findIsp(const std::string& p_strLibrary, IspFunction p_pSelf, std::string& p_strWhy) {
    void* pSymbol = nullptr;
    if (p_strLibrary.empty()) {
        pSymbol = ::dlsym(RTLD_NEXT, "ia_ioctrl_v2");
        if (pSymbol == nullptr) {
            p_strWhy =
                "no ia_ioctrl_v2 after the recorder in the load order (load the recorder in front "
                "of the ISP library, or name that library in IMGCTL_ISPREC_TARGET)";
            return nullptr;
        }
    } else {
        void* pLibrary = ::dlopen(p_strLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (pLibrary == nullptr) {
            const char* szError = ::dlerror();
            p_strWhy = "cannot load " + p_strLibrary + ": " + (szError ? szError : "unknown error");
            return nullptr;
        }
        pSymbol = ::dlsym(pLibrary, "ia_ioctrl_v2");
        if (pSymbol == nullptr) {
            p_strWhy = p_strLibrary + " has no ia_ioctrl_v2";
            return nullptr;
        }
    }
    IspFunction pIsp = reinterpret_cast<IspFunction>(pSymbol);
    if (pIsp == p_pSelf) {
        p_strWhy = "the ia_ioctrl_v2 found is the recorder's own";
        return nullptr;
    }
    return pIsp;
}

void say(const std::string& p_strText) {
    const std::string strLine = "imgctl-isprec: " + p_strText + "\n";
    size_t nDone = 0;
    while (nDone < strLine.size()) {
        const ssize_t n = ::write(STDERR_FILENO, strLine.data() + nDone, strLine.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        nDone += size_t(n);
    }
}

uint32_t threadId() {
    const uint32_t nForks = g_nForks.load(std::memory_order_relaxed);
    if (t_nThread == 0 || t_nThreadForks != nForks) {
        t_nThread = uint32_t(::gettid());
        t_nThreadForks = nForks;
    }
    return t_nThread;
}

void Recorder::start(const Settings& p_stSettings, IspFunction p_pIsp,
                     const std::string& p_strIspWhy) {
    static const int s_nAtFork = ::pthread_atfork(nullptr, nullptr, &countFork);
    (void)s_nAtFork;
    m_pIsp = p_pIsp;
    if (!p_stSettings.note.empty())
        say(p_stSettings.note);
    std::string strWhy;
    if (!m_objRing.open(p_stSettings.journalPath.c_str(), p_stSettings.capacity, strWhy)) {
        say("journal " + p_stSettings.journalName + " not written: " + strWhy +
            "; the ISP calls go on unrecorded");
    }
    if (m_pIsp == nullptr)
        say("no ISP library to forward to: " + p_strIspWhy + "; every call fails (" +
            std::to_string(kNoIspResult) + ")");
}

int Recorder::call(int p_nChannel, uint32_t p_nCmd, uint32_t p_nOpt, void* p_pVal) {
    if (!m_objRing.isOpen())
        return m_pIsp != nullptr ? m_pIsp(p_nChannel, p_nCmd, p_nOpt, p_pVal) : kNoIspResult;
    CallStart stCall;
    stCall.channel = p_nChannel;
    stCall.cmd = p_nCmd;
    stCall.opt = p_nOpt;
    stCall.thread = threadId();
    stCall.flags = uint16_t((p_pVal == nullptr ? ispjournal::kFlagNullValue : 0) |
                            (m_pIsp == nullptr ? ispjournal::kFlagNotForwarded : 0));
    stCall.value = p_pVal;
    stCall.valueSize = uint16_t(ia_value_size(p_nCmd, p_nOpt));
    // The wall clock at the kernel's tick (a few ms) costs a fraction of the precise one; the
    // monotonic clock gives the order and the durations precisely.
    stCall.wallNs = int64_t(nowNs(CLOCK_REALTIME_COARSE));
    stCall.monoNs = nowNs(CLOCK_MONOTONIC);
    Draft stDraft;
    m_objRing.begin(stCall, stDraft);
    const int nResult =
        m_pIsp != nullptr ? m_pIsp(p_nChannel, p_nCmd, p_nOpt, p_pVal) : kNoIspResult;
    const uint64_t nEnd = nowNs(CLOCK_MONOTONIC);
    m_objRing.finish(stDraft, nResult, nEnd - stCall.monoNs, p_pVal);
    return nResult;
}

}  // namespace isprec
