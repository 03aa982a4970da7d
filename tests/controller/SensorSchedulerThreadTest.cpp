// The scheduler on its own thread: it follows the day/night state and the schedule in the plain
// and the LPR variant, host threads use the controller meanwhile, and the field-of-view sync file
// is read with bounds.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "ControllerTestSupport.h"
#include "QXDeviceTime.h"
#include "TarvikTime.h"
#include "ia_ioctrl.h"

namespace {

// Turns of the running thread take a millisecond instead of a second.
void shortSleep(uint64_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Waits until the condition holds; false after a generous bound (never a timing assertion: the
// bound only keeps a broken build from hanging).
bool eventually(const std::function<bool()>& p_fnCondition) {
    for (int i = 0; i < 20000; ++i) {
        if (p_fnCondition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return p_fnCondition();
}

class SchedulerThreadTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        platformSetSleepHook(&shortSleep);
        // Scheme 1 differs from scheme 0 in two records; scheme 1's window is 18:00 to 23:00.
        ctrl->setKeyValToCache(1, KEY_BRIGHTNESS, 70, false);
        ctrl->setKeyValToCache(1, KEY_SATURATION, 80, false);
        ctrl->setKeyValToCache(1, KEY_SCHEME_START_HOUR, 18, false);
        ctrl->setKeyValToCache(1, KEY_SCHEME_END_HOUR, 23, false);
    }
    void TearDown() override {
        if (ctrl)
            Access::thread(*ctrl)->stop();
        platformSetSleepHook(nullptr);
        QXDeviceTime::unpinTime();
        ControllerTest::TearDown();
    }
    int current() {
        int n = -1;
        ctrl->getParamScheme(n);
        return n;
    }
    // The day/night mode value the ISP received last, or -1.
    int lastDnModeSent() {
        int nValue = -1;
        for (const ispsim::Call& c : ispCalls()) {
            if (c.cmd == KEY_DN_MODE && c.opt == IA_CMD_OPT_SET)
                nValue = c.valueIn;
        }
        return nValue;
    }
};

TEST_F(SchedulerThreadTest, FollowsTheDayNightStateOnItsOwnThread) {
    Access::setModes(*ctrl, false, true);
    ASSERT_NE(0, Access::thread(*ctrl)->start());
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 3);
    EXPECT_TRUE(eventually([&] { return current() == 1; }));
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 0);
    EXPECT_TRUE(eventually([&] { return current() == 0; }));
    ASSERT_NE(0, Access::thread(*ctrl)->stop());
    int v = 0;
    EXPECT_TRUE(ctrl->getParameter(KEY_BRIGHTNESS, v));
    EXPECT_EQ(50, v);
}

TEST_F(SchedulerThreadTest, FollowsTheScheduleOnItsOwnThread) {
    Access::setModes(*ctrl, true, false);
    QXDeviceTime::pinTime(19, 0);
    ASSERT_NE(0, Access::thread(*ctrl)->start());
    EXPECT_TRUE(eventually([&] { return current() == 1; }));
    QXDeviceTime::pinTime(23, 30);
    EXPECT_TRUE(eventually([&] { return current() == 0; }));
}

TEST_F(SchedulerThreadTest, LprVariantOnItsOwnThread) {
    Access::setModes(*ctrl, true, false);
    Access::setLprMode(*ctrl, true);
    ctrl->setKeyValToCache(0, KEY_DN_MODE, 2, false);
    ctrl->setKeyValToCache(1, KEY_DN_MODE, 2, false);
    QXDeviceTime::pinTime(19, 0);
    ASSERT_NE(0, Access::thread(*ctrl)->start());
    EXPECT_TRUE(eventually([&] { return current() == 1 && Access::lastSchedule(*ctrl) == 1; }));
    // Leaving every window by night: scheme 1 through the LPR switch, day/night mode sent as 0.
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 1);
    QXDeviceTime::pinTime(23, 30);
    EXPECT_TRUE(eventually([&] { return Access::lastSchedule(*ctrl) == 0; }));
    ASSERT_NE(0, Access::thread(*ctrl)->stop());
    EXPECT_EQ(1, current());
    EXPECT_EQ(0, lastDnModeSent());
    // By day: scheme 0, its stored day/night mode unchanged.
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 0);
    ctrl->sensorThread();
    EXPECT_EQ(0, current());
    EXPECT_EQ(0, lastDnModeSent());
    EXPECT_EQ(2, cached(0, KEY_DN_MODE));
    EXPECT_EQ(2, cached(1, KEY_DN_MODE));
}

// A switch that failed on the thread is repaired by the thread once the fault is gone.
TEST_F(SchedulerThreadTest, RepairsAnIncompleteSchemeOnItsOwnThread) {
    Access::setModes(*ctrl, false, true);
    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 3);
    ASSERT_NE(0, Access::thread(*ctrl)->start());
    EXPECT_TRUE(eventually([&] {
        for (const ispsim::Call& c : ispCalls())
            if (c.cmd == KEY_SATURATION && c.opt == IA_CMD_OPT_SET && c.result != 0)
                return true;
        return false;
    }));
    ispsim::clearFaults();
    EXPECT_TRUE(eventually([&] {
        int32_t value = -1;
        return ispsim::storedValue(0, KEY_SATURATION, value) && value == 80;
    }));
    ASSERT_NE(0, Access::thread(*ctrl)->stop());
    EXPECT_EQ(1, current());
    EXPECT_FALSE(Access::busy(*ctrl));
}

// Host threads use the controller (accessors, keys, scheme selection, the zoom/focus lock) while
// the scheduler switches by day/night state: no data race (TSan), no overlap, no busy flag left.
TEST_F(SchedulerThreadTest, HostThreadsAndTheSchedulerShareTheController) {
    Access::setModes(*ctrl, false, true);
    ASSERT_NE(0, Access::thread(*ctrl)->start());
    std::atomic<bool> bStop{false};
    std::vector<std::thread> vecHosts;
    vecHosts.emplace_back([&] {
        for (int i = 0; !bStop; ++i) {
            int v = 40 + i % 20;
            ctrl->setHLCStrength(v);
            ctrl->getHLCStrength(v);
            ctrl->setParameter(KEY_SATURATION, 60 + i % 5, true);
            ctrl->getParameter(KEY_BRIGHTNESS, v);
            ctrl->setIRSwitch(i % 2);
            ctrl->getIrisValue(v);
        }
    });
    vecHosts.emplace_back([&] {
        for (int i = 0; !bStop; ++i) {
            ctrl->setParamScheme(i % 4);
            int n = 0;
            ctrl->getParamScheme(n);
            ctrl->setParamMode(1);
            ctrl->getParamMode(n);
        }
    });
    vecHosts.emplace_back([&] {
        for (int i = 0; !bStop; ++i) {
            SensorZoomFocusParam objParam;
            objParam.setLockZoomFocusEnable(i % 2 == 0);
            ctrl->setSensorZoomFocusParam(objParam);
            ctrl->getSensorZoomFocusParam(objParam);
            int v = 0;
            ctrl->getFocusValue(v);
            ctrl->zoomIn();
        }
    });
    for (int i = 0; i < 200; ++i) {
        ispsim::setStoredValue(0, IA_CMD_DN_STATE, i % 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bStop = true;
    for (std::thread& t : vecHosts)
        t.join();
    ASSERT_NE(0, Access::thread(*ctrl)->stop());
    EXPECT_FALSE(Access::busy(*ctrl));
    EXPECT_GE(current(), 0);
    EXPECT_LE(current(), 3);
}

// The field-of-view sync file: entries on one line or on two, and bounds against a hostile file.
class SyncFovTest : public ControllerTest {
protected:
    const char* const kSyncFile = "/mnt/mtd/hd1/program/config/sync_fov.ini";
    // The zoom positions sent, and what was printed.
    std::vector<int32_t> sync(std::string& p_strOut) {
        ispsim::clearJournal();
        testing::internal::CaptureStdout();
        EXPECT_EQ(1, ctrl->sync_fov());
        p_strOut = testing::internal::GetCapturedStdout();
        std::vector<int32_t> vec;
        for (const ispsim::Call& c : ispCalls()) {
            if (c.cmd == KEY_MZ_POSITION && c.opt == IA_CMD_OPT_SET)
                vec.push_back(c.valueIn);
        }
        return vec;
    }
};

TEST_F(SyncFovTest, EntriesOnOneLineOrOnTwo) {
    std::string out;
    // Both on one line: the scan stops there.
    ASSERT_TRUE(sandbox::writeFile(kSyncFile, "zoom1=300,focus1=200,\nzoom1=999,focus1=9,\n"));
    EXPECT_EQ((std::vector<int32_t>{300}), sync(out));
    EXPECT_EQ("zoom= 300,focus= 200 \n", out);
    // On two lines, and read on channel 2 the channel-1 entries are ignored.
    ASSERT_TRUE(sandbox::writeFile(kSyncFile, "x\r\nzoom1=310,\r\nfocus1 = 5 ,\r\n"));
    EXPECT_EQ((std::vector<int32_t>{310}), sync(out));
    EXPECT_EQ("zoom= -1,focus= -1 \nzoom= 310,focus= -1 \nzoom= 310,focus= 5 \n", out);
    // Zoom found, focus missing: applied after every line was read.
    ASSERT_TRUE(sandbox::writeFile(kSyncFile, "zoom1=320,\nfocus2=7,\n"));
    EXPECT_EQ((std::vector<int32_t>{320}), sync(out));
    EXPECT_EQ("zoom= 320,focus= -1 \nzoom= 320,focus= -1 \n", out);
    ctrl->setChannelID(2);
    ASSERT_TRUE(sandbox::writeFile(kSyncFile, "zoom1=330,focus1=4,\n"));
    EXPECT_TRUE(sync(out).empty());
    // Without a lens nothing is sent.
    ctrl->setChannelID(1);
    Access::setHasLens(*ctrl, false);
    EXPECT_TRUE(sync(out).empty());
}

TEST_F(SyncFovTest, HostileFilesDoNotStallTheTurn) {
    std::string out;
    // A huge file without line breaks: one bounded line, nothing found.
    ASSERT_TRUE(sandbox::writeFile(kSyncFile, std::string(4 << 20, 'z')));
    EXPECT_TRUE(sync(out).empty());
    EXPECT_EQ("zoom= -1,focus= -1 \n", out);
    // Many lines: only the first ones are read.
    std::string strMany;
    for (int i = 0; i < 100000; ++i)
        strMany += "noise\n";
    strMany += "zoom1=300,focus1=200,\n";
    ASSERT_TRUE(sandbox::writeFile(kSyncFile, strMany));
    EXPECT_TRUE(sync(out).empty());
    // A FIFO without a writer, and a folder: no lines, and the report says why.
    const std::string strWhy =
        "/mnt/mtd/hd1/program/config/sync_fov.ini is not a regular file: taken as missing\n";
    ASSERT_EQ(0, std::remove(sandbox::path(kSyncFile).c_str()));
    ASSERT_EQ(0, mkfifo(sandbox::path(kSyncFile).c_str(), 0600));
    EXPECT_TRUE(sync(out).empty());
    EXPECT_NE(std::string::npos, out.find(strWhy)) << out;
    ASSERT_EQ(0, std::remove(sandbox::path(kSyncFile).c_str()));
    ASSERT_TRUE(sandbox::makeDirs(kSyncFile));
    EXPECT_TRUE(sync(out).empty());
    EXPECT_NE(std::string::npos, out.find(strWhy)) << out;
}

// Firmware images ship the file read-only and link it from the writable folder: the link is read
// through.
TEST_F(SyncFovTest, ALinkToTheFileIsReadThrough) {
    ASSERT_TRUE(sandbox::writeFile("/rom/sync_fov.ini", "zoom1=300,focus1=200,\n"));
    ASSERT_TRUE(sandbox::makeDirs("/mnt/mtd/hd1/program/config"));
    ::unlink(sandbox::path(kSyncFile).c_str());
    ASSERT_EQ(
        0, symlink(sandbox::path("/rom/sync_fov.ini").c_str(), sandbox::path(kSyncFile).c_str()));
    std::string out;
    EXPECT_EQ((std::vector<int32_t>{300}), sync(out));
    EXPECT_EQ("zoom= 300,focus= 200 \n", out);
}

}  // namespace
