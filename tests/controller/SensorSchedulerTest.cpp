// One scheduler turn: field-of-view sync, day/night and schedule switching, its lock rule.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "ControllerTestSupport.h"
#include "QXDeviceTime.h"
#include "Reports.h"
#include "TarvikTime.h"
#include "ia_ioctrl.h"

namespace {

using testreports::reported;

std::atomic<int> g_nSleeps{0};
std::atomic<uint64_t> g_nSleptUs{0};

void countSleep(uint64_t p_nUs) {
    ++g_nSleeps;
    g_nSleptUs += p_nUs;
}

class SchedulerTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        g_nSleeps = 0;
        g_nSleptUs = 0;
        platformSetSleepHook(&countSleep);
        // Scheme 1 differs from scheme 0 in two records.
        ctrl->setKeyValToCache(1, KEY_BRIGHTNESS, 70, false);
        ctrl->setKeyValToCache(1, KEY_SATURATION, 80, false);
    }
    void TearDown() override {
        platformSetSleepHook(nullptr);
        QXDeviceTime::unpinTime();
        ControllerTest::TearDown();
    }
    // One turn, its output swallowed: whether it sent the command to the ISP.
    bool turnSends(uint32_t p_nCmd) {
        ispsim::clearJournal();
        testing::internal::CaptureStdout();
        ctrl->sensorThread();
        testing::internal::GetCapturedStdout();
        const std::vector<uint32_t> sets = ispSetCmds();
        return std::find(sets.begin(), sets.end(), p_nCmd) != sets.end();
    }
    // The turns among the next p_nTurns that send the command.
    std::vector<int> turnsSending(uint32_t p_nCmd, int p_nTurns) {
        std::vector<int> vec;
        for (int nTurn = 1; nTurn <= p_nTurns; ++nTurn) {
            if (turnSends(p_nCmd))
                vec.push_back(nTurn);
        }
        return vec;
    }
};

TEST_F(SchedulerTest, DayNightModeFollowsTheDayNightState) {
    Access::setModes(*ctrl, false, true);
    EXPECT_EQ(0, ctrl->sensorThread());
    EXPECT_EQ(1, g_nSleeps.load());
    EXPECT_EQ(1000000u, g_nSleptUs.load());
    EXPECT_EQ(0, Access::curScheme(*ctrl));
    EXPECT_TRUE(ispSetCmds().empty());

    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 3);
    ispsim::clearJournal();
    EXPECT_EQ(0, ctrl->sensorThread());
    EXPECT_EQ(1, Access::curScheme(*ctrl));
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS, KEY_SATURATION}), ispSetCmds());
}

TEST_F(SchedulerTest, TurnNeverSwitchesABusyOrLockedController) {
    Access::setModes(*ctrl, false, true);
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 1);
    Access::setRestoring(*ctrl, true);
    ctrl->sensorThread();
    EXPECT_EQ(0, Access::curScheme(*ctrl));
    Access::setRestoring(*ctrl, false);

    Access::mutex(*ctrl).Lock(__FILE__, __LINE__);
    ctrl->sensorThread();
    Access::mutex(*ctrl).Unlock(__FILE__, __LINE__);
    EXPECT_EQ(0, Access::curScheme(*ctrl));

    ctrl->sensorThread();
    EXPECT_EQ(1, Access::curScheme(*ctrl));
}

TEST_F(SchedulerTest, NoSleepWhileResetting) {
    Access::setResetting(*ctrl, true);
    ctrl->sensorThread();
    EXPECT_EQ(0, g_nSleeps.load());
}

TEST_F(SchedulerTest, ScheduleModeSwitchesToTheSchemeOfTheWindow) {
    Access::setModes(*ctrl, true, false);
    // Scheme 0: 08:00-18:00 (factory), scheme 1: 18:00-23:00.
    ctrl->setKeyValToCache(1, KEY_SCHEME_START_HOUR, 18, false);
    ctrl->setKeyValToCache(1, KEY_SCHEME_END_HOUR, 23, false);
    QXDeviceTime::pinTime(19, 30);
    ctrl->sensorThread();
    EXPECT_EQ(1, Access::curScheme(*ctrl));
    QXDeviceTime::pinTime(23, 30);  // outside every window: scheme 0
    ctrl->sensorThread();
    EXPECT_EQ(0, Access::curScheme(*ctrl));
}

TEST_F(SchedulerTest, ParamModeZeroOnlyRunsTheFieldOfViewSync) {
    ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/hd1/program/config/sync_fov.ini",
                                   "zoom1=300,focus1=200,\nzoom1=999,\n"));
    Access::setModes(*ctrl, false, true);
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 1);
    Access::setParamMode(*ctrl, 0);
    int value = 0;
    ctrl->doIoCrtl(KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV, 0, &value);
    testing::internal::CaptureStdout();
    ctrl->sensorThread();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, Access::curScheme(*ctrl));
    EXPECT_EQ(-1, Access::fovChannel());
    EXPECT_EQ(-1, Access::fovKeyCmd());
    EXPECT_EQ("zoom= 300,focus= 200 \n", out);
    std::vector<ispsim::Call> sets;
    for (const ispsim::Call& c : ispCalls())
        if (c.opt == 0)
            sets.push_back(c);
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(KEY_MZ_POSITION, sets[0].cmd);
    EXPECT_EQ(300, sets[0].valueIn);
}

TEST_F(SchedulerTest, OnlyChannelOneCarriesOutTheFieldOfViewSync) {
    ASSERT_TRUE(
        sandbox::writeFile("/mnt/mtd/hd1/program/config/sync_fov.ini", "zoom2=300,focus2=200,\n"));
    ctrl->setChannelID(2);
    int value = 0;
    ctrl->doIoCrtl(KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV, 0, &value);
    ctrl->sensorThread();
    EXPECT_EQ(1, Access::fovChannel());
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(SchedulerTest, SyncFileEntriesNeedTheirComma) {
    ASSERT_TRUE(
        sandbox::writeFile("/mnt/mtd/hd1/program/config/sync_fov.ini", "zoom1=300\nfocus1=5,\n"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, ctrl->sync_fov());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ispCalls().empty());
}

// The sync file's numbers are read whole and must fit an int; an entry is found by its whole
// name. A refused entry counts as missing, like one without its ",".
TEST_F(SchedulerTest, SyncFileEntriesAreReadByWholeNameAndWithBounds) {
    struct {
        const char* file;
        const char* printed;  // the lines sync_fov prints
        int zoomSent;         // the zoom position sent, -1 for none
    } cases[] = {
        {"zoom1=300,focus1=200,\n", "zoom= 300,focus= 200 \n", 300},
        {"zoom1=0300,focus1=+200,\n", "zoom= 300,focus= 200 \n", 300},
        {"zoom1=2147483647,\n", "zoom= 2147483647,focus= -1 \n", 2147483647},
        // Numbers that do not fit an int.
        {"zoom1=4294967297,focus1=5,\n", "zoom= -1,focus= 5 \n", -1},
        {"zoom1=2147483648,\n", "zoom= -1,focus= -1 \n", -1},
        {"zoom1=99999999999999999999999,\n", "zoom= -1,focus= -1 \n", -1},
        {"zoom1=300,focus1=-2147483649,\n", "zoom= 300,focus= -1 \n", 300},
        // A negative number is read, and not applied.
        {"zoom1=-5,focus1=7,\n", "zoom= -5,focus= 7 \n", -1},
        // No number, or one with other characters in it.
        {"zoom1=abc,focus1=7,\n", "zoom= -1,focus= 7 \n", -1},
        {"zoom1=,focus1=7,\n", "zoom= -1,focus= 7 \n", -1},
        {"zoom1=12ab,\n", "zoom= -1,focus= -1 \n", -1},
        {"zoom1=- 5,\n", "zoom= -1,focus= -1 \n", -1},
        // Whole names only.
        {"zoom12=300,focus12=200,\n", "zoom= -1,focus= -1 \n", -1},
        {"zoom12=300,zoom1=400,\n", "zoom= 400,focus= -1 \n", 400},
        {"xzoom1=300,autofocus1=9,\n", "zoom= -1,focus= -1 \n", -1},
        // The "," may come anywhere after the number; without one the entry is missing.
        {"zoom1=300 focus1=200,\n", "zoom= 300,focus= 200 \n", 300},
        {"zoom1=300\nfocus1=200,\n", "zoom= -1,focus= -1 \nzoom= -1,focus= 200 \n", -1},
        // Blanks around "=" and the number, CR LF line ends, entries on separate lines.
        {"zoom1 = 300 , focus1\t=\t200\t,\r\n", "zoom= 300,focus= 200 \n", 300},
        {"zoom1=300,\r\nfocus1=200,\r\n", "zoom= 300,focus= -1 \nzoom= 300,focus= 200 \n", 300},
        // A later refused entry leaves the earlier one; the scan ends once both are above 0.
        {"zoom1=300,\nzoom1=x,focus1=2,\nzoom1=9,\n", "zoom= 300,focus= -1 \nzoom= 300,focus= 2 \n",
         300},
    };
    for (const auto& tc : cases) {
        ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/hd1/program/config/sync_fov.ini", tc.file));
        ispsim::clearJournal();
        testing::internal::CaptureStdout();
        const int result = ctrl->sync_fov();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(1, result);
        EXPECT_EQ(tc.printed, out) << tc.file;
        const std::vector<Sent> expected =
            tc.zoomSent < 0 ? std::vector<Sent>{}
                            : std::vector<Sent>{{KEY_MZ_POSITION, IA_CMD_OPT_SET, tc.zoomSent}};
        EXPECT_EQ(expected, sent()) << tc.file;
    }
}

}  // namespace

namespace {

void noSleep(uint64_t) {
    std::this_thread::yield();
}

// The running thread and host calls share the controller: the thread only switches when it gets
// the lock, the host's applications never overlap a switch.
TEST_F(SchedulerTest, RunningThreadAndHostCallsDoNotOverlap) {
    platformSetSleepHook(&noSleep);
    Access::setModes(*ctrl, false, true);
    ASSERT_NE(0, Access::thread(*ctrl)->start());
    for (int i = 0; i < 200; ++i) {
        ispsim::setStoredValue(0, IA_CMD_DN_STATE, i % 2);
        EXPECT_EQ(0, ctrl->setParameter(KEY_SATURATION, 60 + i % 7, true));
        int v = 0;
        EXPECT_TRUE(ctrl->getParameter(KEY_BRIGHTNESS, v));
        EXPECT_TRUE(v == 50 || v == 70) << v;
    }
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 1);
    ASSERT_NE(0, Access::thread(*ctrl)->stop());
    ctrl->sensorThread();
    EXPECT_EQ(1, Access::curScheme(*ctrl));
    EXPECT_FALSE(Access::busy(*ctrl));
}

}  // namespace

namespace {

TEST_F(SchedulerTest, LprSwitchSendsDayNightModeZeroAndKeepsTheScheme) {
    ctrl->setKeyValToCache(1, KEY_DN_MODE, 2, false);
    EXPECT_EQ(0, ctrl->LPR_switch_to(1));
    EXPECT_EQ(1, Access::curScheme(*ctrl));
    EXPECT_EQ(0, Access::prevScheme(*ctrl));
    EXPECT_FALSE(Access::busy(*ctrl));
    EXPECT_EQ(2, cached(1, KEY_DN_MODE));
    bool found = false;
    for (const ispsim::Call& c : ispCalls()) {
        if (c.cmd == KEY_DN_MODE && c.opt == 0) {
            EXPECT_EQ(0, c.valueIn);
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(SchedulerTest, LprScheduleSwitchesFullyOnEnteringAWindowAndByDayNightOutside) {
    Access::setModes(*ctrl, true, false);
    Access::setLprMode(*ctrl, true);
    // Scheme 1: 18:00-23:00; scheme 0 keeps 08:00-18:00.
    ctrl->setKeyValToCache(1, KEY_SCHEME_START_HOUR, 18, false);
    ctrl->setKeyValToCache(1, KEY_SCHEME_END_HOUR, 23, false);

    QXDeviceTime::pinTime(19, 0);
    ctrl->sensorThread();  // entering a window: every record
    EXPECT_EQ(1, Access::curScheme(*ctrl));
    EXPECT_EQ(1u, Access::lastSchedule(*ctrl));
    EXPECT_GT(ispSetCmds().size(), 20u);

    ispsim::clearJournal();
    ctrl->sensorThread();  // same window: nothing
    EXPECT_TRUE(ispCalls().empty());

    QXDeviceTime::pinTime(23, 30);  // outside every window, by day: scheme 0 through LPR
    ctrl->setKeyValToCache(0, KEY_DN_MODE, 2, false);
    ctrl->sensorThread();
    EXPECT_EQ(0, Access::curScheme(*ctrl));
    EXPECT_EQ(0u, Access::lastSchedule(*ctrl));
    bool dnModeZero = false;
    for (const ispsim::Call& c : ispCalls()) {
        if (c.cmd == KEY_DN_MODE && c.opt == 0)
            dnModeZero = (c.valueIn == 0);
    }
    EXPECT_TRUE(dnModeZero);

    ispsim::clearJournal();
    ctrl->sensorThread();  // still outside, still day: nothing
    std::vector<uint32_t> sets = ispSetCmds();
    EXPECT_TRUE(sets.empty());
}

TEST_F(SchedulerTest, SwitchReportsAFailedApplication) {
    ctrl->setKeyValToCache(2, KEY_BRIGHTNESS, 70, false);
    ispsim::injectFault(KEY_BRIGHTNESS, 0, -4);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, ctrl->switch_to(2, false));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reported(out,
                         "QXS_SUCCESS == setParameters(m_ppUserKeyVal[m_nCurScheme], "
                         "m_nKeyValSum, true)"))
        << out;
    EXPECT_NE(std::string::npos, out.find("m_nCurScheme(2) m_nKeyValSum(46)\n")) << out;
    EXPECT_FALSE(Access::busy(*ctrl));
    // A scheme outside the table changes nothing.
    EXPECT_EQ(0, ctrl->switch_to(5, false));
    EXPECT_EQ(0, ctrl->switch_to(-1, true));
    EXPECT_EQ(2, Access::curScheme(*ctrl));
}

// A switch that stops at a failed record leaves the ISP short of the rest of the scheme: the
// next switch sends every record, so the ISP converges once the fault is gone.
TEST_F(SchedulerTest, SwitchAfterAFailedSwitchSendsEveryRecord) {
    // Scheme 2 differs from scheme 0 in KEY_BRIGHTNESS, KEY_SATURATION and KEY_DELAY, in that
    // order; KEY_DTN_THR is the same in both.
    ctrl->setKeyValToCache(2, KEY_BRIGHTNESS, 70, false);
    ctrl->setKeyValToCache(2, KEY_SATURATION, 80, false);
    ctrl->setKeyValToCache(2, KEY_DELAY, 9, false);
    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    testing::internal::CaptureStdout();
    ctrl->switch_to(2, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS, KEY_SATURATION}), ispSetCmds());

    const auto sent = [](uint32_t p_nCmd) {
        const std::vector<uint32_t> sets = ispSetCmds();
        return std::find(sets.begin(), sets.end(), p_nCmd) != sets.end();
    };
    ispsim::clearFaults();
    ispsim::clearJournal();
    ctrl->switch_to(2, false);  // the same scheme again: every record now
    EXPECT_TRUE(sent(KEY_SATURATION));
    EXPECT_TRUE(sent(KEY_DELAY));
    EXPECT_TRUE(sent(KEY_DTN_THR));
    ispsim::clearJournal();
    ctrl->switch_to(2, false);  // complete now: nothing differs
    EXPECT_TRUE(ispSetCmds().empty());

    // Likewise a switch to another scheme after a failed one.
    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    testing::internal::CaptureStdout();
    ctrl->switch_to(0, false);
    testing::internal::GetCapturedStdout();
    ispsim::clearFaults();
    ispsim::clearJournal();
    ctrl->switch_to(2, false);
    EXPECT_TRUE(sent(KEY_DTN_THR));
}

// A scheme left incomplete by a failed record is completed by the turns, backing off: 1, 3, 7,
// 15, 31 and 63 turns after the failure, then every 60 turns. Each attempt sends what is missing
// only: the failed record, never the one before it that reached the ISP.
TEST_F(SchedulerTest, IncompleteSchemeIsRetriedWithABackOff) {
    Access::setModes(*ctrl, false, true);
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 3);
    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    EXPECT_TRUE(turnSends(KEY_SATURATION));  // the switch to scheme 1 stops there
    EXPECT_EQ((std::vector<int>{1, 3, 7, 15, 31, 63, 123, 183, 243}),
              turnsSending(KEY_SATURATION, 250));
    EXPECT_TRUE(turnsSending(KEY_BRIGHTNESS, 250).empty());
    EXPECT_EQ(1, Access::curScheme(*ctrl));
}

// A fault for a few turns, then gone: the next retry brings the ISP what the failed switch did
// not, the failed record and those behind it that differ from the scheme before, and nothing
// the ISP already had; from then on the turns send nothing.
TEST_F(SchedulerTest, RetryAfterATransientFaultCompletesTheScheme) {
    ctrl->setKeyValToCache(1, KEY_DELAY, 9, false);  // behind KEY_SATURATION in the scheme
    Access::setModes(*ctrl, false, true);
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 3);
    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    EXPECT_TRUE(turnSends(KEY_SATURATION));
    EXPECT_EQ((std::vector<int>{1, 3}), turnsSending(KEY_SATURATION, 4));
    ispsim::clearFaults();
    EXPECT_FALSE(turnSends(KEY_SATURATION));  // turn 5
    EXPECT_FALSE(turnSends(KEY_SATURATION));  // turn 6
    EXPECT_TRUE(turnSends(KEY_SATURATION));   // turn 7
    EXPECT_EQ((std::vector<uint32_t>{KEY_SATURATION, KEY_DELAY}), ispSetCmds());
    for (u32 key : {KEY_BRIGHTNESS, KEY_SATURATION, KEY_DELAY}) {
        int32_t value = -1;
        EXPECT_TRUE(ispsim::storedValue(0, key, value)) << key;
        EXPECT_EQ(cached(1, key), value) << key;
    }
    int nSets = 0;
    for (int i = 0; i < 200; ++i) {
        turnSends(KEY_SATURATION);
        nSets += static_cast<int>(ispSetCmds().size());
    }
    EXPECT_EQ(0, nSets);
    EXPECT_EQ(1, Access::curScheme(*ctrl));
}

// The retry also repairs a scheme the host selected without a switching mode; it waits while
// switching is off, the controller is busy or its lock is held, and such turns do not count.
TEST_F(SchedulerTest, RetryWaitsForSwitchingAndAnIdleController) {
    ctrl->setKeyValToCache(2, KEY_SATURATION, 90, false);
    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    testing::internal::CaptureStdout();
    const bool bSelected = ctrl->setParamScheme(2);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(bSelected);
    ispsim::clearFaults();

    EXPECT_TRUE(ctrl->setParamMode(0));
    EXPECT_TRUE(turnsSending(KEY_SATURATION, 5).empty());
    EXPECT_TRUE(ctrl->setParamMode(1));
    Access::setRestoring(*ctrl, true);
    EXPECT_FALSE(turnSends(KEY_SATURATION));
    Access::setRestoring(*ctrl, false);
    Access::mutex(*ctrl).Lock(__FILE__, __LINE__);
    const bool bSentLocked = turnSends(KEY_SATURATION);
    Access::mutex(*ctrl).Unlock(__FILE__, __LINE__);
    EXPECT_FALSE(bSentLocked);

    EXPECT_TRUE(turnSends(KEY_SATURATION));  // the first turn that counts
    int32_t value = -1;
    EXPECT_TRUE(ispsim::storedValue(0, KEY_SATURATION, value));
    EXPECT_EQ(90, value);
    EXPECT_EQ(2, Access::curScheme(*ctrl));
    EXPECT_TRUE(turnsSending(KEY_SATURATION, 70).empty());

    // A new failure starts the back-off again.
    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    testing::internal::CaptureStdout();
    ctrl->setParamScheme(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ((std::vector<int>{1, 3}), turnsSending(KEY_SATURATION, 5));
}

// Outside every window in LPR schedule mode the retry applies what the LPR switch applies: the
// scheme with the day/night mode 0.
TEST_F(SchedulerTest, LprRetryAppliesWhatTheLprSwitchApplies) {
    ctrl->setKeyValToCache(0, KEY_SCHEME_MODE, 1, false);  // the apply keeps schedule mode
    Access::setModes(*ctrl, true, false);
    Access::setLprMode(*ctrl, true);
    ctrl->setKeyValToCache(0, KEY_DN_MODE, 2, false);
    QXDeviceTime::pinTime(23, 30);  // outside every window, by day
    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    EXPECT_TRUE(turnSends(KEY_SATURATION));  // the LPR switch to scheme 0 stops there
    EXPECT_EQ(0u, Access::lastSchedule(*ctrl));
    ispsim::clearFaults();
    EXPECT_TRUE(turnSends(KEY_DN_MODE));
    EXPECT_EQ((std::vector<Sent>{{KEY_DN_MODE, IA_CMD_OPT_SET, 0}}), [] {
        std::vector<Sent> vec;
        for (const Sent& s : sent())
            if (s.cmd == KEY_DN_MODE)
                vec.push_back(s);
        return vec;
    }());
    EXPECT_EQ(0, Access::curScheme(*ctrl));
    EXPECT_EQ(2, cached(0, KEY_DN_MODE));
    EXPECT_TRUE(turnsSending(KEY_DN_MODE, 70).empty());
}

// A request made while sync_fov carries out the previous one stays pending.
TEST_F(SchedulerTest, FieldOfViewRequestMadeDuringTheSyncIsKept) {
    ASSERT_TRUE(
        sandbox::writeFile("/mnt/mtd/hd1/program/config/sync_fov.ini", "zoom1=300,focus1=200,\n"));
    int value = 0;
    ctrl->doIoCrtl(KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV, IA_CMD_OPT_SET, &value);
    ISensorController* pCtrl = ctrl.get();
    ispsim::setCallHook([pCtrl](const ispsim::Call& p_stCall) {
        if (p_stCall.cmd == KEY_MZ_POSITION && p_stCall.opt == IA_CMD_OPT_SET) {
            int nValue = 0;
            pCtrl->doIoCrtl(KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV, IA_CMD_OPT_SET, &nValue);
        }
    });
    testing::internal::CaptureStdout();
    ctrl->sensorThread();
    ispsim::setCallHook(nullptr);
    ctrl->sensorThread();
    testing::internal::GetCapturedStdout();
    int nSyncs = 0;
    for (const ispsim::Call& c : ispCalls())
        nSyncs += (c.cmd == KEY_MZ_POSITION && c.opt == IA_CMD_OPT_SET) ? 1 : 0;
    EXPECT_EQ(2, nSyncs);
    EXPECT_EQ(-1, Access::fovChannel());
}

// Schedules keep working after January 2038 on every target (64-bit time_t).
TEST_F(SchedulerTest, ScheduleModeWorksAfter2038) {
    const char* szTz = getenv("TZ");
    const std::string strTz = szTz ? szTz : "";
    ASSERT_EQ(0, setenv("TZ", "UTC0", 1));
    tzset();
    Access::setModes(*ctrl, true, false);
    ctrl->setKeyValToCache(1, KEY_SCHEME_START_HOUR, 18, false);
    ctrl->setKeyValToCache(1, KEY_SCHEME_END_HOUR, 23, false);
    QXDeviceTime::pinEpoch(2222709000);  // 2040-06-07 19:10:00 UTC
    ctrl->sensorThread();
    QXDeviceTime::unpinEpoch();
    if (szTz)
        setenv("TZ", strTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(1, Access::curScheme(*ctrl));
}

}  // namespace
