// Stress on the example board (ctest label "stress"): eight host threads make mixed calls on one
// controller while its scheduler switches by day/night state and by schedule, the simulated ISP's
// day/night state and the clock changing under it; and init/resetParameters/uinit cycles. Run
// under ThreadSanitizer for races and deadlocks, under AddressSanitizer for leaks. The run time
// is IMGCTL_STRESS_SECONDS (default 2), the cycle count IMGCTL_STRESS_CYCLES (default 100). Every
// call is timed and the longest is reported, never asserted on.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "FileFaults.h"
#include "QXDeviceTime.h"

namespace {

using Clock = std::chrono::steady_clock;

// An unset, empty, non-numeric, zero or negative variable gives the default, so the callers here
// get a number above zero. strtol stops at the first character that is no digit: "5s" gives 5,
// while "abc" gives 0 and so the default.
long envNumber(const char* p_szName, long p_nDefault) {
    const char* sz = std::getenv(p_szName);
    if (sz == nullptr || *sz == '\0')
        return p_nDefault;
    const long n = std::strtol(sz, nullptr, 10);
    return n > 0 ? n : p_nDefault;
}

// Calls made and the longest one, over all threads.
class CallTimes {
public:
    // Runs and times one call.
    void time(const char* p_szName, const std::function<void()>& p_fnCall) {
        // A steady clock never runs backwards, so a duration cannot come out negative, whatever
        // happens to the time of day.
        const Clock::time_point tStart = Clock::now();
        // The call runs before the lock is taken. Holding the lock around it would let just one
        // thread at a time into the controller and hide the races the test looks for.
        p_fnCall();
        const double dMs = std::chrono::duration<double, std::milli>(Clock::now() - tStart).count();
        std::lock_guard<std::mutex> objLock(m_objLock);
        ++m_nCalls;
        // The name is stored together with the time, under the same lock, so the two describe the
        // same call. On a tie the earlier call stays.
        if (dMs > m_dLongestMs) {
            m_dLongestMs = dMs;
            m_strLongest = p_szName;
        }
    }
    // Takes the lock once for all three values, so the count, the time and the name belong to one
    // moment even while threads are still adding calls.
    std::string summary() const {
        std::lock_guard<std::mutex> objLock(m_objLock);
        return std::to_string(m_nCalls) + " calls, longest call " + std::to_string(m_dLongestMs) +
               " ms (" + m_strLongest + ")";
    }
    unsigned long calls() const {
        std::lock_guard<std::mutex> objLock(m_objLock);
        return m_nCalls;
    }

private:
    // Mutable, so that the const readers can take it too. It guards the three fields below.
    mutable std::mutex m_objLock;
    unsigned long m_nCalls = 0;
    double m_dLongestMs = 0;
    std::string m_strLongest;
};

// The ordinary keys the threads set and read.
const u32 kKeys[] = {KEY_BRIGHTNESS, KEY_SATURATION, KEY_CONTRAST,
                     KEY_SHARPNESS,  KEY_WDR_STRG,   KEY_2D_NR_STRG_A};

class StressTest : public ExampleBoardTest {
protected:
    // With the defaults the alarm is set to 2 + 100 + 240 = 342 seconds. Both numbers are added
    // whichever test runs, so raising either variable also lengthens the limit. SIGALRM is not
    // handled here, and its default action ends the process.
    void SetUp() override {
        ExampleBoardTest::SetUp();
        // A deadlock ends the test process instead of stalling the run (a cycle takes well under
        // a second, even under a sanitizer or an emulator).
        alarm(static_cast<unsigned>(envNumber("IMGCTL_STRESS_SECONDS", 2) +
                                    envNumber("IMGCTL_STRESS_CYCLES", 100) + 240));
    }
    void TearDown() override {
        // Cancels the pending alarm, which would otherwise go on counting and could end the
        // process in the middle of a later test.
        alarm(0);
        // The clock is pinned through a static call, not through the controller, so it has to be
        // released here or the next test would start at a random time of day.
        QXDeviceTime::unpinTime();
        ExampleBoardTest::TearDown();
    }
    // After the controller is gone: every scheme file whole, no temporary file left.
    void expectFilesWhole(u32 p_nRecords) {
        // Compares sizes only: after random calls the values are unpredictable, but a file cut
        // short or written twice over would have another length than p_nRecords whole records.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p_nRecords * sizeof(KeyVal),
                      sandbox::readFile(board::schemeFile(1, i)).size())
                << i;
        }
        EXPECT_TRUE(filefaults::hiddenEntries(board::kConfigFolder).empty());
        EXPECT_TRUE(filefaults::hiddenEntries("/tmp").empty());
    }
};

// One call of a host thread, picked at random.
void mixedCall(ISensorController& p_objCtrl, std::mt19937& p_objGen, CallTimes& p_objTimes) {
    // The key, the value (0 to 100), the scheme (0 to 3) and the case below are drawn on each
    // call, even where a case ignores some of them. A thread's sequence of calls thus depends on
    // its seed alone; how the threads interleave does not.
    const u32 nKey = kKeys[p_objGen() % (sizeof(kKeys) / sizeof(kKeys[0]))];
    const int nValue = static_cast<int>(p_objGen() % 101);
    const int nScheme = static_cast<int>(p_objGen() % 4);
    // Twenty equally likely cases, 19 falling to the default. Other threads may change the
    // controller between two calls, so the checks cover only what must hold in whatever order the
    // calls land, never that a value just set is read back.
    switch (p_objGen() % 20) {
        case 0:
            p_objTimes.time("setParameter", [&] {
                const int nRet = p_objCtrl.setParameter(static_cast<int>(nKey), nValue, true);
                // A refused call is accepted, as a zero or negative result; only a positive one
                // fails.
                EXPECT_LE(nRet, 0);
            });
            break;
        case 1:
            p_objTimes.time("getParameter", [&] {
                int n = 0;
                p_objCtrl.getParameter(static_cast<int>(nKey), n);
            });
            break;
        case 2:
            p_objTimes.time("setParameters(text)", [&] {
                // Two keys in one text, with values that mirror each other: 30 for brightness goes
                // with 70 for contrast, so both stay within 0 to 100.
                const std::string strText =
                    "(" + std::to_string(KEY_BRIGHTNESS) + "," + std::to_string(nValue) + ")(" +
                    std::to_string(KEY_CONTRAST) + "," + std::to_string(100 - nValue) + ")";
                EXPECT_LE(p_objCtrl.setParameters(strText, true), 0);
            });
            break;
        case 3:
            p_objTimes.time("getParameters(text)", [&] {
                std::string strOut;
                // nKey may itself be KEY_BRIGHTNESS, so the text sometimes asks for the same key
                // twice, and that must succeed as well.
                EXPECT_TRUE(p_objCtrl.getParameters(
                    "(" + std::to_string(KEY_BRIGHTNESS) + "," + std::to_string(nKey) + ")",
                    strOut));
            });
            break;
        case 4:
            p_objTimes.time("setParamScheme", [&] { p_objCtrl.setParamScheme(nScheme); });
            break;
        case 5:
            p_objTimes.time("getParamScheme", [&] {
                // Starts outside the accepted range of -1 to 4, so a call that returns true
                // without writing the number fails the check.
                int n = -2;
                EXPECT_TRUE(p_objCtrl.getParamScheme(n));
                EXPECT_GE(n, -1);
                EXPECT_LE(n, 4);
            });
            break;
        case 6:
            p_objTimes.time("setParamMode", [&] { p_objCtrl.setParamMode(nValue % 2); });
            break;
        case 7:
            p_objTimes.time("getParamMode", [&] {
                int n = -1;
                EXPECT_TRUE(p_objCtrl.getParamMode(n));
            });
            break;
        case 8:
            p_objTimes.time("flush", [&] { p_objCtrl.flush(); });
            break;
        case 9:
            p_objTimes.time("restore", [&] { p_objCtrl.restore(static_cast<int>(nKey)); });
            break;
        case 10:
            p_objTimes.time("resetToLastParameters", [&] { p_objCtrl.resetToLastParameters(); });
            break;
        case 11:
            p_objTimes.time("restoreAeMode", [&] { p_objCtrl.restoreAeMode(); });
            break;
        case 12:
            // Schedule (1), day/night (2) or no switching (0), when scheme 0 is current.
            p_objTimes.time("scheme mode",
                            [&] { p_objCtrl.setParameter(KEY_SCHEME_MODE, nValue % 3, true); });
            break;
        case 13:
            p_objTimes.time("accessors", [&] {
                // One variable passes through all the calls, so setWDRStrength gets whatever
                // getWDRSwitch left in it. The whole group is timed and counted as a single call.
                int n = nValue;
                p_objCtrl.getWDRSwitch(n);
                p_objCtrl.setWDRStrength(n);
                p_objCtrl.get2DSwitch(n);
                p_objCtrl.getDNMode(n);
                p_objCtrl.getDNState(n);
                p_objCtrl.getIrisValue(n);
                bool b = false;
                p_objCtrl.getShowWDRFalg(b);
            });
            break;
        case 14:
            p_objTimes.time("lens", [&] {
                int nPos = 0;
                int nRatio = 0;
                p_objCtrl.getZoomValue(nPos, nRatio);
                // Zoom targets run from 1000 to 11000 in steps of 100.
                p_objCtrl.setZoomValue(1000 + nValue * 100);
                p_objCtrl.focusFar();
                p_objCtrl.setFocusValue(nValue);
            });
            break;
        case 15:
            p_objTimes.time("zoom/focus lock", [&] {
                // An even value asks for the lock, an odd one releases it. The object is then
                // reused for reading; the result is not compared, as another thread may have set
                // its own choice in between.
                SensorZoomFocusParam objParam;
                objParam.setLockZoomFocusEnable(nValue % 2 == 0);
                p_objCtrl.setSensorZoomFocusParam(objParam);
                p_objCtrl.getSensorZoomFocusParam(objParam);
            });
            break;
        case 16:
            p_objTimes.time("shutter", [&] {
                if (nValue % 2)
                    p_objCtrl.shutterUp();
                else
                    p_objCtrl.shutterDown();
                int n = 0;
                p_objCtrl.getShutterValue(n);
            });
            break;
        case 17:
            p_objTimes.time("getAllParameters", [&] {
                std::string strOut;
                EXPECT_TRUE(p_objCtrl.getAllParameters(strOut));
            });
            break;
        case 18:
            p_objTimes.time("getUIStyleFile", [&] { p_objCtrl.getUIStyleFile(); });
            break;
        default:
            p_objTimes.time("getCameraVerInf", [&] {
                std::string str;
                p_objCtrl.getCameraVerInf(str);
            });
            break;
    }
}

TEST_F(StressTest, MixedCallsOnOneControllerWhileTheSchedulerSwitches) {
    // Counted before the board boots and compared after shutdown, so a descriptor the controller
    // leaves open shows up as a difference.
    const int nFds = filefaults::openDescriptors();
    bootBoard();
    // Scheme 0 comes first because the switching by KEY_SCHEME_MODE applies while scheme 0 is
    // current; 2 then selects switching by day and night.
    ASSERT_TRUE(ctrl->setParamScheme(0));
    ASSERT_EQ(QXS_SUCCESS, ctrl->setParameter(KEY_SCHEME_MODE, 2, true));
    ASSERT_TRUE(ctrl->setParamMode(1));
    // Has to be read while the controller still exists; the file check after shutdown needs it.
    const u32 nRecords = Access::keyValSum(*ctrl);

    const long nSeconds = envNumber("IMGCTL_STRESS_SECONDS", 2);
    // One end time shared by all the threads, fixed before the first of them starts.
    const Clock::time_point tEnd = Clock::now() + std::chrono::seconds(nSeconds);
    CallTimes objTimes;
    std::atomic<unsigned long> nWorldChanges{0};
    // The world: the sensor sees day or night, the clock jumps about the day.
    std::thread objWorld([&] {
        // Seed 99 differs from the host threads' seeds 1 to 8, so no host thread draws the same
        // sequence as the world.
        std::mt19937 objGen(99);
        while (Clock::now() < tEnd) {
            ispsim::setStoredValue(0, IA_CMD_DN_STATE, static_cast<int32_t>(objGen() % 2));
            QXDeviceTime::pinTime(static_cast<int>(objGen() % 24), static_cast<int>(objGen() % 60));
            ++nWorldChanges;
            // The pause limits the world to roughly 1000 changes in the default two seconds and
            // leaves processor time for the host threads.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> vecHosts;
    // Capturing is process-wide and googletest allows one capture of standard output at a time. It
    // therefore spans all the host threads from here to the last join, and mixedCall must not
    // start one of its own.
    testing::internal::CaptureStdout();
    for (unsigned t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the thread starts. The
        // rest is captured by reference, which holds because each thread is joined before these
        // locals go out of scope.
        vecHosts.emplace_back([&, t] {
            std::mt19937 objGen(t + 1);
            // The time is checked between calls only, so a thread finishes the call it is in. One
            // that never returns blocks the join below until the alarm ends the process.
            while (Clock::now() < tEnd)
                mixedCall(*ctrl, objGen, objTimes);
        });
    }
    for (std::thread& objHost : vecHosts)
        objHost.join();
    objWorld.join();
    testing::internal::GetCapturedStdout();

    // These two checks fail a run in which no call or no change of the world took place, as it
    // would have tested nothing.
    EXPECT_GT(objTimes.calls(), 0u);
    EXPECT_GT(nWorldChanges.load(), 0u);
    // Asked before shutdown, to show that the scheduler thread outlived the mixed calls.
    EXPECT_TRUE(Access::thread(*ctrl)->isRunning());
    shutdown();
    expectFilesWhole(nRecords);
    EXPECT_EQ(nFds, filefaults::openDescriptors());
    // Printed after the capture has ended; before that the line would be swallowed with the rest.
    std::cout << "[ stress   ] mixed calls on 8 threads for " << nSeconds
              << " s: " << objTimes.summary() << "\n";
}

TEST_F(StressTest, InitResetAndUinitCycles) {
    const int nFds = filefaults::openDescriptors();
    const long nCycles = envNumber("IMGCTL_STRESS_CYCLES", 100);
    CallTimes objTimes;
    u32 nRecords = 0;
    std::mt19937 objGen(7);
    for (long i = 0; i < nCycles; ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        objTimes.time("init", [&] { bootBoard(); });
        nRecords = Access::keyValSum(*ctrl);
        // Read before this cycle sets anything; the value found after resetParameters() is
        // compared with it.
        const int nFactory = cached(4, KEY_BRIGHTNESS);
        const int nValue = static_cast<int>(objGen() % 101);
        ASSERT_EQ(QXS_SUCCESS, ctrl->setParameter(KEY_BRIGHTNESS, nValue, true));
        // Flushed first, so that the reset has to undo a value that has already been through
        // flush() and not just one set a moment ago.
        ASSERT_EQ(QXS_SUCCESS, ctrl->flush());
        testing::internal::CaptureStdout();
        objTimes.time("resetParameters", [&] { EXPECT_TRUE(ctrl->resetParameters()); });
        testing::internal::GetCapturedStdout();
        // -1 is outside the 0 to 100 that is set, so a read that writes nothing cannot pass for a
        // real value.
        int nNow = -1;
        EXPECT_TRUE(ctrl->getParameter(KEY_BRIGHTNESS, nNow));
        EXPECT_EQ(nFactory, nNow) << "the reset brings the factory value back";
        EXPECT_TRUE(Access::thread(*ctrl)->isRunning());
        objTimes.time("uinit", [&] { ctrl->uinit(); });
        // The controller object still exists after uinit(), so its thread can be asked whether it
        // stopped. The pointer is cleared only afterwards, before the next cycle boots a new
        // controller.
        EXPECT_FALSE(Access::thread(*ctrl)->isRunning());
        ctrl.reset();
        // The EXPECT checks do not leave the loop by themselves; without this break one fault
        // would be reported again in every remaining cycle.
        if (HasFailure())
            break;
    }
    expectFilesWhole(nRecords);
    // Compared once after all the cycles, so even one descriptor lost in a single cycle shows, and
    // one lost per cycle shows as a difference of nCycles.
    EXPECT_EQ(nFds, filefaults::openDescriptors());
    std::cout << "[ stress   ] " << nCycles
              << " init/resetParameters/uinit cycles: " << objTimes.summary() << "\n";
}

}  // namespace
