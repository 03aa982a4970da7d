// GThread repetition and stop, QXMutex and its guard.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "GThread.h"
#include "QXMutex.h"

namespace {

// A body object with counters for the three callbacks.
struct Counter {
    // The counters are atomic because the worker thread changes them while the test thread polls
    // them.
    std::atomic<int> nStarts{0};
    std::atomic<int> nBodies{0};
    std::atomic<int> nStops{0};
    GThread* pSelf = nullptr;
    // With -1 the body never stops itself, since the first count it compares is 1.
    int nStopAfter = -1;  // body count at which the body stops its own thread
    // A plain string without a lock: onStart writes it on the worker, and the test reads it only
    // after stop() has joined that thread.
    std::string strName;

    int onStart() {
        char sz[32] = {0};
        pthread_getname_np(pthread_self(), sz, sizeof(sz));
        strName = sz;
        ++nStarts;
        return 0;
    }
    int body() {
        // Keeps the value of this very increment, so exactly one call matches nStopAfter.
        int n = ++nBodies;
        if (n == nStopAfter && pSelf != nullptr)
            pSelf->stop();
        std::this_thread::yield();
        return 0;
    }
    int onStop() {
        ++nStops;
        return 0;
    }
};

// Spins without a time limit; if the thread is not running or stops short of p_n bodies, the test
// hangs instead of failing.
void waitForBodies(const Counter& p_obj, int p_n) {
    while (p_obj.nBodies.load() < p_n)
        std::this_thread::yield();
}

TEST(GThreadTest, RunsBodyRepeatedlyUntilStopAndStopJoins) {
    Counter obj;
    GThread objThread(function<int>(&obj, &Counter::body), "SensorThreadWithALongName",
                      function<int>(&obj, &Counter::onStart),
                      function<int>(&obj, &Counter::onStop));
    EXPECT_FALSE(objThread.isRunning());
    // start() returns nonzero for success and 0 for refusal, the reverse of the pthread
    // convention.
    ASSERT_NE(objThread.start(), 0);
    EXPECT_EQ(objThread.start(), 0) << "a running thread cannot be started again";
    waitForBodies(obj, 200);
    EXPECT_NE(objThread.stop(), 0);
    EXPECT_FALSE(objThread.isRunning());
    // Taken after the join. The same number after the second stop() shows that no body ran in
    // between.
    int nAfterStop = obj.nBodies.load();
    EXPECT_EQ(obj.nStarts.load(), 1);
    EXPECT_EQ(obj.nStops.load(), 1) << "stop returned before the thread finished";
    // Linux limits a thread name to 16 bytes including the terminating NUL.
    EXPECT_EQ(obj.strName, "SensorThreadWit") << "name cut to 15 characters";
    EXPECT_NE(objThread.stop(), 0) << "second stop is harmless";
    EXPECT_EQ(obj.nBodies.load(), nAfterStop);

    // Restart after a stop.
    ASSERT_NE(objThread.start(), 0);
    // The counter goes on from the first run, so the target is relative; a fixed 200 would already
    // be met and prove nothing about the restart.
    waitForBodies(obj, nAfterStop + 10);
    EXPECT_NE(objThread.stop(), 0);
    EXPECT_EQ(obj.nStarts.load(), 2);
    EXPECT_EQ(obj.nStops.load(), 2);
}

TEST(GThreadTest, StopOnNeverStartedAndDestructorStops) {
    Counter obj;
    {
        GThread objIdle(function<int>(&obj, &Counter::body), "idle");
        // Stopping a thread that was never started also counts as success.
        EXPECT_NE(objIdle.stop(), 0);
    }
    {
        GThread objThread(function<int>(&obj, &Counter::body), "t",
                          function<int>(&obj, &Counter::onStart),
                          function<int>(&obj, &Counter::onStop));
        ASSERT_NE(objThread.start(), 0);
        waitForBodies(obj, 5);
    }  // the destructor stops and joins
    // Read right after the scope closes, so it is 1 only if the destructor waited for the stop
    // callback. The counter object is declared outside the scope because the callbacks point to
    // it.
    EXPECT_EQ(obj.nStops.load(), 1);
}

TEST(GThreadTest, BodyMayStopItsOwnThread) {
    Counter obj;
    obj.nStopAfter = 3;
    GThread objThread(function<int>(&obj, &Counter::body), "self",
                      function<int>(&obj, &Counter::onStart),
                      function<int>(&obj, &Counter::onStop));
    // Must be set before start(), as the body reads this plain pointer on the other thread.
    obj.pSelf = &objThread;
    ASSERT_NE(objThread.start(), 0);
    // Waits for the stop callback rather than calling stop(), so that the body's own call is what
    // ends the loop.
    while (obj.nStops.load() == 0)
        std::this_thread::yield();
    // The call that asks for the stop is the third and last: the loop starts no fourth.
    EXPECT_EQ(obj.nBodies.load(), 3);
    EXPECT_NE(objThread.stop(), 0);  // joins the finished thread
    EXPECT_FALSE(objThread.isRunning());
}

// A body may delete its own GThread: the loop ends after that call and nothing of the deleted
// object is touched afterwards (ASan would report a use after free).
TEST(GThreadTest, BodyMayDeleteItsOwnThread) {
    struct SelfDeleting {
        GThread* pThread = nullptr;
        // Until this is set the body neither counts nor deletes, so the object cannot vanish while
        // the owner is still inside start().
        std::atomic<bool> bStarted{false};  // start() has returned in the owner
        std::atomic<int> nBodies{0};
        std::atomic<bool> bEnded{false};
        int body() {
            if (bStarted && ++nBodies == 2)
                delete pThread;
            return 0;
        }
        // Runs after the GThread is gone, so it may use only this object, which belongs to the
        // test.
        int onStop() {
            bEnded = true;
            return 0;
        }
    } obj;
    // The pointer is stored before start(), so the body finds it when it deletes.
    obj.pThread =
        new GThread(function<int>(&obj, &SelfDeleting::body), "selfdelete",
                    function<int>(&GThread::emptyFun), function<int>(&obj, &SelfDeleting::onStop));
    ASSERT_NE(obj.pThread->start(), 0);
    obj.bStarted = true;
    while (!obj.bEnded.load())
        std::this_thread::yield();
    EXPECT_EQ(2, obj.nBodies.load());
}

std::atomic<int> g_nPlainCalls{0};
int plainBody() {
    ++g_nPlainCalls;
    // Calls 1 and 2 return normally and each later one throws.
    if (g_nPlainCalls.load() > 2)
        throw std::runtime_error("a throwing body must not end the process");
    return 0;
}

TEST(GThreadTest, PlainFunctionBodyAndThrowingBody) {
    EXPECT_EQ(GThread::emptyFun(), 0);
    function<int> fun(&plainBody);
    function<int> funCopy = fun;  // copies share the callable
    EXPECT_TRUE(static_cast<bool>(funCopy));
    g_nPlainCalls = 0;
    GThread objThread(funCopy, "plain");
    ASSERT_NE(objThread.start(), 0);
    // Reaching 10 means that calls 3 to 9 have thrown and the loop still went on.
    while (g_nPlainCalls < 10)
        std::this_thread::yield();
    EXPECT_NE(objThread.stop(), 0);
}

TEST(QXMutexTest, GuardReleasesOnEveryPath) {
    QXMutex objMutex;
    // Tries the lock from a second thread, so the answer does not depend on how the mutex treats a
    // thread that already holds it. The join comes before the return, so bTaken needs no lock.
    auto tryFromOtherThread = [&objMutex]() {
        bool bTaken = false;
        std::thread([&]() {
            if (objMutex.TryLock(__FILE__, __LINE__)) {
                bTaken = true;
                objMutex.Unlock(__FILE__, __LINE__);
            }
        }).join();
        return bTaken;
    };
    {
        QXMutexManager objGuard(objMutex, __FILE__, __LINE__);
        EXPECT_FALSE(tryFromOtherThread()) << "the guard holds the lock";
        EXPECT_STREQ(objMutex.holderFile(), __FILE__);
    }
    EXPECT_TRUE(tryFromOtherThread());
    // The holder is cleared on unlock, here after both the guard and the helper thread have held
    // the mutex.
    EXPECT_EQ(objMutex.holderFile(), nullptr);

    auto earlyReturn = [&objMutex](bool p_bEarly) {
        QXMutexManager objGuard(objMutex, __FILE__, __LINE__);
        if (p_bEarly)
            return 1;
        return 2;
    };
    EXPECT_EQ(earlyReturn(true), 1);
    EXPECT_TRUE(tryFromOtherThread());

    // Unwinding must run the guard's destructor; otherwise the try below would fail.
    EXPECT_THROW(
        {
            QXMutexManager objGuard(objMutex, __FILE__, __LINE__);
            throw std::runtime_error("x");
        },
        std::runtime_error);
    EXPECT_TRUE(tryFromOtherThread());
}

TEST(QXMutexTest, ExcludesConcurrentIncrements) {
    QXMutex objMutex;
    // Deliberately not atomic: only the guard keeps increments from being lost, and 3 threads *
    // 20000 must give exactly 60000.
    long nTotal = 0;
    auto work = [&]() {
        for (int i = 0; i < 20000; ++i) {
            QXMutexManager objGuard(objMutex, __FILE__, __LINE__);
            ++nTotal;
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(nTotal, 60000);
}

}  // namespace
