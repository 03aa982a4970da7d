// The scheme operations: selecting a scheme and the switching permission, the schedule window
// check and arithmetic, and saving the current scheme.
#include <atomic>
#include <cerrno>
#include <thread>

#include "BoardFixture.h"
#include "FileFaults.h"
#include "QXDeviceTime.h"
#include "Reports.h"
#include "TarvikTime.h"
#include "ia_ioctrl.h"

namespace {

using testreports::reported;

const char* const kScheme0File = "/mnt/mtd/code/config_file/sensor1_0.cfg";

class SchemesTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        ASSERT_TRUE(sandbox::makeDirs("/mnt/mtd/code/config_file"));
    }
    void TearDown() override {
        QXDeviceTime::unpinTime();
        platformSetSleepHook(nullptr);
        ControllerTest::TearDown();
    }
    // The schedule window of a scheme.
    void window(u32 p_nScheme, u32 p_nStartH, u32 p_nStartM, u32 p_nEndH, u32 p_nEndM) {
        ctrl->setKeyValToCache(p_nScheme, KEY_SCHEME_START_HOUR, p_nStartH, false);
        ctrl->setKeyValToCache(p_nScheme, KEY_SCHEME_START_MIN, p_nStartM, false);
        ctrl->setKeyValToCache(p_nScheme, KEY_SCHEME_END_HOUR, p_nEndH, false);
        ctrl->setKeyValToCache(p_nScheme, KEY_SCHEME_END_MIN, p_nEndM, false);
    }
};

TEST_F(SchemesTest, ParamCheckValidatesTheCurrentWindow) {
    const struct {
        u32 startH, startM, endH, endM;
        int result;
    } cases[] = {
        {24, 1, 25, 0, 505},
        {7, 0, 24, 1, 506},
        {18, 0, 8, 0, 507},
        {8, 0, 8, 0, 507},
        {8, 0, 18, 0, 0},
        {0, 0, 24, 0, 0},
        // Absurd stored hours do not wrap into a valid window.
        {42949673, 0, 42949673, 1, 505},
    };
    for (const auto& tc : cases) {
        window(0, tc.startH, tc.startM, tc.endH, tc.endM);
        EXPECT_EQ(tc.result, ctrl->paramCheck())
            << tc.startH << ":" << tc.startM << "-" << tc.endH << ":" << tc.endM;
    }
}

TEST(SchemeCheck, NoValidWindowWithoutACurrentSchemeOrItsPositions) {
    ISensorController c;
    EXPECT_EQ(507, c.paramCheck());  // nothing allocated
    Access::setUpSchemes(c, 4, {{KEY_SCHEME_MODE, 0}, {KEY_SCHEME_START_HOUR, 8}});
    EXPECT_EQ(507, c.paramCheck());  // no scheme current
    Access::makeCurrent(c, 0);
    EXPECT_EQ(507, c.paramCheck());  // fewer than five records
    Access::releaseStorage(c);
}

TEST_F(SchemesTest, JudgeCurSchemeTakesTheFirstWindowHoldingThePresentTime) {
    window(0, 8, 0, 18, 0);
    window(1, 12, 0, 20, 0);
    window(2, 0, 0, 0, 0);
    window(3, 0, 0, 0, 0);
    const struct {
        int hour, minute, scheme, schedule;
    } cases[] = {{12, 30, 0, 1}, {18, 0, 1, 1}, {20, 0, 0, 0}, {7, 59, 0, 0}, {8, 0, 0, 1}};
    for (const auto& tc : cases) {
        QXDeviceTime::pinTime(tc.hour, tc.minute);
        int nScheme = -7;
        int nSchedule = -7;
        EXPECT_EQ(0, ctrl->judgeCurScheme(nScheme, nSchedule));
        EXPECT_EQ(tc.scheme, nScheme) << tc.hour << ":" << tc.minute;
        EXPECT_EQ(tc.schedule, nSchedule) << tc.hour << ":" << tc.minute;
    }
}

TEST_F(SchemesTest, FlushSavesTheCurrentUserSchemeOnly) {
    ctrl->setKeyValToCache(0, KEY_BRIGHTNESS, 77, false);
    EXPECT_EQ(0, ctrl->flush());
    const std::string strFile = sandbox::readFile(kScheme0File);
    ASSERT_EQ(8u * Access::keyValSum(*ctrl), strFile.size());
    EXPECT_EQ(0, std::memcmp(strFile.data(), Access::slot(*ctrl, 0), strFile.size()));

    // The factory scheme current: nothing written.
    ASSERT_TRUE(ctrl->setParamScheme(4));
    EXPECT_EQ(0, ctrl->flush());
    EXPECT_FALSE(sandbox::exists("/mnt/mtd/code/config_file/sensor1_4.cfg"));

    // An invalid window: its check result, nothing written.
    ASSERT_TRUE(ctrl->setParamScheme(1));
    window(1, 18, 0, 8, 0);
    EXPECT_EQ(507, ctrl->flush());
    EXPECT_FALSE(sandbox::exists("/mnt/mtd/code/config_file/sensor1_1.cfg"));

    // A failed save is a failure, not 0.
    window(1, 8, 0, 18, 0);
    ASSERT_TRUE(sandbox::makeDirs("/mnt/mtd/code/config_file/sensor1_1.cfg"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ctrl->flush());
    testing::internal::GetCapturedStdout();
}

// The point (1-based, among all calls of the seam) of the first write into the version file's
// temporary file, in calls recorded by a fault plan; 0 when there is none.
unsigned versionWriteAt(const std::vector<filefaults::Seen>& p_vecSeen) {
    bool bVersionOpen = false;
    for (size_t i = 0; i < p_vecSeen.size(); ++i) {
        if (fileops::Op::Open == p_vecSeen[i].op) {
            bVersionOpen = std::string::npos != p_vecSeen[i].path.find("/.qxsversion.cfg.");
        } else if (fileops::Op::Write == p_vecSeen[i].op && bVersionOpen) {
            return static_cast<unsigned>(i + 1);
        }
    }
    return 0;
}

// A first boot on a full flash writes the scheme files but not the version file, and the next
// boot would remove every scheme file. A save does not report success while the version file
// that protects it is missing: it writes the file, or fails (reported) when it cannot.
using FlushVersionTest = BoardTest;

TEST_F(FlushVersionTest, SaveWritesTheMissingVersionFileOrFails) {
    // The first boot's calls, to find its version write; then the same boot on an empty flash
    // with that write failing for lack of space.
    const std::vector<filefaults::Seen> vecBoot = filefaults::record([this] { boot(); });
    shutdown();
    const unsigned nBootWrite = versionWriteAt(vecBoot);
    ASSERT_NE(0u, nBootWrite);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(0, ::unlink(sandbox::path(board::schemeFile(1, i)).c_str()));
    ASSERT_EQ(0, ::unlink(sandbox::path(board::kVersionFile).c_str()));
    ASSERT_EQ(0, ::unlink(sandbox::path("/tmp/merge_style_ch1.xml").c_str()));
    {
        filefaults::FaultPlan objPlan;
        objPlan.at(nBootWrite, filefaults::fail(ENOSPC));
        boot();
        EXPECT_EQ(1u, objPlan.faultsGiven());
        EXPECT_EQ(nBootWrite, versionWriteAt(objPlan.seen()));
    }
    EXPECT_TRUE(reported(m_strOut, "QXS_SUCCESS == setVersion(m_nVersion)")) << m_strOut;
    ASSERT_TRUE(sandbox::exists(board::schemeFile(1, 0)));
    ASSERT_FALSE(sandbox::exists(board::kVersionFile));

    // Space free again: the save writes the version file too, and the next boot keeps the
    // saved value.
    testing::internal::CaptureStdout();
    const int nSet = ctrl->setParameter(KEY_BRIGHTNESS, 70, true);
    int nFlush = -1;
    std::vector<filefaults::Seen> vecFlush;
    {
        filefaults::FaultPlan objPlan;
        nFlush = ctrl->flush();
        vecFlush = objPlan.seen();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, nSet);
    EXPECT_EQ(0, nFlush);
    EXPECT_EQ(std::string("\x08\x00\x00\x00", 4), sandbox::readFile(board::kVersionFile));
    boot();
    EXPECT_EQ(std::string::npos, m_strOut.find("check the sensor version"));
    EXPECT_EQ(70, cached(0, KEY_BRIGHTNESS));

    // Still no space for the version file at the save: the save fails and says why.
    const unsigned nFlushWrite = versionWriteAt(vecFlush);
    ASSERT_NE(0u, nFlushWrite);
    ASSERT_EQ(0, ::unlink(sandbox::path(board::kVersionFile).c_str()));
    testing::internal::CaptureStdout();
    const int nSetAgain = ctrl->setParameter(KEY_BRIGHTNESS, 72, true);
    unsigned nFaults = 0;
    {
        filefaults::FaultPlan objPlan;
        objPlan.at(nFlushWrite, filefaults::fail(ENOSPC));
        nFlush = ctrl->flush();
        nFaults = objPlan.faultsGiven();
    }
    const std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, nSetAgain);
    EXPECT_EQ(1u, nFaults);
    EXPECT_NE(0, nFlush);
    EXPECT_TRUE(reported(strOut, "QXS_SUCCESS == setVersion(m_nVersion)")) << strOut;
    EXPECT_FALSE(sandbox::exists(board::kVersionFile));
}

TEST(SchemeFlush, NothingIsWrittenWithoutACurrentScheme) {
    ISensorController c;
    EXPECT_EQ(0, c.flush());
    int nScheme = 5;
    int nMode = 5;
    EXPECT_TRUE(c.getParamScheme(nScheme));
    EXPECT_TRUE(c.getParamMode(nMode));
    EXPECT_EQ(-1, nScheme);
    EXPECT_EQ(1, nMode);
    EXPECT_FALSE(sandbox::exists("/mnt/mtd/code/config_file"));
}

TEST_F(SchemesTest, SetParamSchemeAppliesTheDifferences) {
    ctrl->setKeyValToCache(2, KEY_BRIGHTNESS, 70, false);
    // The current scheme again: every record equals its cached value.
    EXPECT_TRUE(ctrl->setParamScheme(0));
    EXPECT_TRUE(ispCalls().empty());
    EXPECT_EQ(0, Access::curScheme(*ctrl));
    EXPECT_EQ(0, Access::prevScheme(*ctrl));

    EXPECT_TRUE(ctrl->setParamScheme(2));
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS}), ispSetCmds());
    int nScheme = -1;
    EXPECT_TRUE(ctrl->getParamScheme(nScheme));
    EXPECT_EQ(2, nScheme);
    EXPECT_EQ(0, Access::prevScheme(*ctrl));

    // The factory scheme is a valid target.
    ispsim::clearJournal();
    EXPECT_TRUE(ctrl->setParamScheme(4));
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS}), ispSetCmds());
    EXPECT_EQ(4, Access::curScheme(*ctrl));
}

TEST_F(SchemesTest, SetParamSchemeOutsideTheTableTouchesNothing) {
    const int nPrev = Access::prevScheme(*ctrl);
    for (int nScheme : {-1, 5, 1000}) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(ctrl->setParamScheme(nScheme));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(reported(out, "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum"));
        EXPECT_NE(std::string::npos, out.find("p_nScheme(" + std::to_string(nScheme) + ")\n"));
    }
    EXPECT_EQ(0, Access::curScheme(*ctrl));
    EXPECT_EQ(nPrev, Access::prevScheme(*ctrl));
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(SchemesTest, SetParamModeStoresEvenAValueItReports) {
    EXPECT_TRUE(ctrl->setParamMode(0));
    int nMode = -1;
    EXPECT_TRUE(ctrl->getParamMode(nMode));
    EXPECT_EQ(0, nMode);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ctrl->setParamMode(2));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reported(out, "0 == p_nMode || 1 == p_nMode"));
    EXPECT_NE(std::string::npos, out.find("p_nMode(2)\n"));
    EXPECT_TRUE(ctrl->getParamMode(nMode));
    EXPECT_EQ(2, nMode);
    // Automatic switching stays on with any value but 0.
    platformSetSleepHook([](uint64_t) {});
    Access::setModes(*ctrl, false, true);
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 1);
    ctrl->sensorThread();
    EXPECT_EQ(1, Access::curScheme(*ctrl));
}

// The setters wait, polling every 0.5 s with the lock held, until the controller is not busy.
std::atomic<int> g_nPolls{0};
ISensorController* g_pBusy = nullptr;
void pollThenClear(uint64_t p_nUs) {
    EXPECT_EQ(500000u, p_nUs);
    if (++g_nPolls == 3)
        Access::setRestoring(*g_pBusy, false);
}

TEST_F(SchemesTest, SettersWaitWhileBusy) {
    g_nPolls = 0;
    g_pBusy = ctrl.get();
    platformSetSleepHook(&pollThenClear);
    ctrl->setKeyValToCache(1, KEY_BRIGHTNESS, 70, false);
    Access::setRestoring(*ctrl, true);
    EXPECT_TRUE(ctrl->setParamScheme(1));
    EXPECT_EQ(3, g_nPolls.load());
    EXPECT_EQ(1, Access::curScheme(*ctrl));

    g_nPolls = 0;
    Access::setRestoring(*ctrl, true);
    EXPECT_TRUE(ctrl->setParamMode(0));
    EXPECT_EQ(3, g_nPolls.load());
    EXPECT_EQ(0, Access::paramMode(*ctrl));
}

}  // namespace
