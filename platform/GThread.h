// Threads. GThread calls its body again and again on a std::thread until stop().
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A copyable, reference-counted callable returning R, built from a plain function or from an
// object and one of its member functions.
template <typename R>
class function {
public:
    function() = default;
    function(R (*p_pFun)()) : m_pFun(std::make_shared<std::function<R()>>(p_pFun)) {}
    template <typename T>
    function(T* p_pObj, R (T::*p_pMember)())
        : m_pFun(std::make_shared<std::function<R()>>(
              [p_pObj, p_pMember]() { return (p_pObj->*p_pMember)(); })) {}

    R operator()() const { return (*m_pFun)(); }
    explicit operator bool() const { return m_pFun && *m_pFun; }

private:
    std::shared_ptr<std::function<R()>> m_pFun;
};

class GThread {
public:
    // p_funBody is called repeatedly until stop(); p_funOnStart runs once on the new thread before
    // the first body call, p_funOnStop once after the last.
    GThread(const function<int>& p_funBody, const std::string& p_strName,
            const function<int>& p_funOnStart = function<int>(&GThread::emptyFun),
            const function<int>& p_funOnStop = function<int>(&GThread::emptyFun));
    // Stops and joins a running thread. A body may delete its own GThread once start() has
    // returned in the owner: the loop then ends after that call, and the thread touches nothing
    // of the deleted object.
    ~GThread();

    GThread(const GThread&) = delete;
    GThread& operator=(const GThread&) = delete;

    // Starts the thread. Non-zero on success; zero when already running or on failure.
    int start();
    // Asks the body loop to end and joins the thread. Non-zero on success; a stop on a thread
    // that is not running is harmless and also returns non-zero.
    int stop();
    bool isRunning() const;
    const std::string& getName() const { return m_pShared->name; }

    // The empty callback: does nothing, returns 0.
    static int emptyFun();

private:
    // What the running thread uses. The thread holds a reference of its own, so this outlives a
    // GThread that its body deletes.
    struct Shared {
        function<int> body;
        function<int> onStart;
        function<int> onStop;
        std::string name;
        std::atomic<bool> stopRequested{false};
        std::atomic<bool> running{false};
    };
    static void run(std::shared_ptr<Shared> p_pShared);

    std::shared_ptr<Shared> m_pShared;
    std::mutex m_objCtlMutex;  // serialises start and stop
    std::thread m_objThread;
};
