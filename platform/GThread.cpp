// Threads: the body runs again and again on a std::thread until stop().
#include "GThread.h"

#include <pthread.h>

#include <cstring>
#include <system_error>

namespace {
// The GThread whose body runs on the calling thread, if any.
thread_local const GThread* t_pCurrentThread = nullptr;
}  // namespace

GThread::GThread(const function<int>& p_funBody, const std::string& p_strName,
                 const function<int>& p_funOnStart, const function<int>& p_funOnStop)
    : m_funBody(p_funBody),
      m_funOnStart(p_funOnStart),
      m_funOnStop(p_funOnStop),
      m_strName(p_strName) {}

GThread::~GThread() {
    stop();
    // Only a body that deletes its own GThread leaves the thread joinable here.
    if (m_objThread.joinable())
        m_objThread.detach();
}

int GThread::emptyFun() {
    return 0;
}

bool GThread::isRunning() const {
    return m_bRunning.load();
}

int GThread::start() {
    if (t_pCurrentThread == this)
        return 0;
    std::lock_guard<std::mutex> objLock(m_objCtlMutex);
    if (m_bRunning.load())
        return 0;
    // A body loop that ended on a stop from its own thread is joined before restarting.
    if (m_objThread.joinable())
        m_objThread.join();
    m_bStopRequested.store(false);
    m_bRunning.store(true);
    try {
        m_objThread = std::thread(&GThread::run, this);
    } catch (...) {
        m_bRunning.store(false);
        return 0;
    }
    return 1;
}

int GThread::stop() {
    // Called from the body itself: the loop ends after this turn; the owner joins later.
    // (Taking the control lock here could deadlock against an owner joining in stop.)
    if (t_pCurrentThread == this) {
        m_bStopRequested.store(true);
        return 1;
    }
    std::lock_guard<std::mutex> objLock(m_objCtlMutex);
    m_bStopRequested.store(true);
    if (!m_objThread.joinable())
        return 1;
    try {
        m_objThread.join();
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

void GThread::run() {
    // Thread names are limited to 15 characters and a terminating NUL.
    char szName[16];
    std::strncpy(szName, m_strName.c_str(), sizeof(szName) - 1);
    szName[sizeof(szName) - 1] = '\0';
    if (szName[0] != '\0')
        pthread_setname_np(pthread_self(), szName);
    t_pCurrentThread = this;

    // A callback that throws must not take the process down with std::terminate.
    auto call = [](const function<int>& p_fun) {
        if (!p_fun)
            return;
        try {
            p_fun();
        } catch (...) {
        }
    };
    call(m_funOnStart);
    while (!m_bStopRequested.load())
        call(m_funBody);
    call(m_funOnStop);
    t_pCurrentThread = nullptr;
    m_bRunning.store(false);
}
