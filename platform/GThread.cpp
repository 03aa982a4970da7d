// Threads: the body runs again and again on a std::thread until stop().
#include "GThread.h"

#include <pthread.h>

#include <cstring>
#include <system_error>

namespace {
// The shared state of the GThread whose body runs on the calling thread, if any.
thread_local const void* t_pCurrentThread = nullptr;
}  // namespace

GThread::GThread(const function<int>& p_funBody, const std::string& p_strName,
                 const function<int>& p_funOnStart, const function<int>& p_funOnStop)
    : m_pShared(std::make_shared<Shared>()) {
    m_pShared->body = p_funBody;
    m_pShared->onStart = p_funOnStart;
    m_pShared->onStop = p_funOnStop;
    m_pShared->name = p_strName;
}

GThread::~GThread() {
    stop();
    // Only a body that deletes its own GThread leaves the thread joinable here; it ends on its
    // own, holding its reference to the shared state.
    if (m_objThread.joinable())
        m_objThread.detach();
}

int GThread::emptyFun() {
    return 0;
}

bool GThread::isRunning() const {
    return m_pShared->running.load();
}

int GThread::start() {
    if (t_pCurrentThread == m_pShared.get())
        return 0;
    std::lock_guard<std::mutex> objLock(m_objCtlMutex);
    if (m_pShared->running.load())
        return 0;
    // A body loop that ended on a stop from its own thread is joined before restarting.
    if (m_objThread.joinable())
        m_objThread.join();
    m_pShared->stopRequested.store(false);
    m_pShared->running.store(true);
    try {
        m_objThread = std::thread(&GThread::run, m_pShared);
    } catch (...) {
        m_pShared->running.store(false);
        return 0;
    }
    return 1;
}

int GThread::stop() {
    // Called from the body itself: the loop ends after this turn; the owner joins later.
    // (Taking the control lock here could deadlock against an owner joining in stop.)
    if (t_pCurrentThread == m_pShared.get()) {
        m_pShared->stopRequested.store(true);
        return 1;
    }
    std::lock_guard<std::mutex> objLock(m_objCtlMutex);
    m_pShared->stopRequested.store(true);
    if (!m_objThread.joinable())
        return 1;
    try {
        m_objThread.join();
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

void GThread::run(std::shared_ptr<Shared> p_pShared) {
    Shared& objShared = *p_pShared;
    // Thread names are limited to 15 characters and a terminating NUL.
    char szName[16];
    std::strncpy(szName, objShared.name.c_str(), sizeof(szName) - 1);
    szName[sizeof(szName) - 1] = '\0';
    if (szName[0] != '\0')
        pthread_setname_np(pthread_self(), szName);
    t_pCurrentThread = &objShared;

    // A callback that throws must not take the process down with std::terminate.
    auto call = [](const function<int>& p_fun) {
        if (!p_fun)
            return;
        try {
            p_fun();
        } catch (...) {
        }
    };
    call(objShared.onStart);
    while (!objShared.stopRequested.load())
        call(objShared.body);
    call(objShared.onStop);
    t_pCurrentThread = nullptr;
    objShared.running.store(false);
}
