// Restore and reset on a booted controller: one key, the focus and exposure modes, the last
// saved scheme, and the factory reset: under a running scheduler, the files it removes, and a
// style larger than the key table.
#include <atomic>
#include <thread>

#include "BoardFixture.h"
#include "Reports.h"
#include "ia_ioctrl.h"

namespace {

using testreports::reported;

using RestoreTest = BoardTest;

// The values sent for a key since the last clear.
std::vector<int32_t> sentValues(uint32_t p_nCmd) {
    std::vector<int32_t> vec;
    for (const ispsim::Call& c : ispsim::journal()) {
        if (c.cmd == p_nCmd && c.opt == IA_CMD_OPT_SET)
            vec.push_back(c.valueIn);
    }
    return vec;
}

TEST_F(RestoreTest, RestoreSendsTheStoredValueEvenWhenUnchanged) {
    boot();
    ispsim::clearJournal();
    EXPECT_EQ(0, ctrl->restore(KEY_BRIGHTNESS));
    EXPECT_EQ((std::vector<int32_t>{55}), sentValues(KEY_BRIGHTNESS));

    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ctrl->restore(KEY_GAMMA));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reported(out, "-1 != nPos"));
    EXPECT_NE(std::string::npos, out.find("restore key(" + std::to_string(KEY_GAMMA) +
                                          ") failed! make sure it is sensor ui key \n"));

    // A failed application is its result.
    ispsim::injectFault(KEY_BRIGHTNESS, IA_CMD_OPT_SET, -4);
    EXPECT_EQ(-KEY_BRIGHTNESS, ctrl->restore(KEY_BRIGHTNESS));
}

TEST_F(RestoreTest, RestoreWithoutACurrentSchemeIndexesNothing) {
    ISensorController c;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, c.restore(KEY_BRIGHTNESS));
    EXPECT_TRUE(reported(testing::internal::GetCapturedStdout(), "-1 != nPos"));
    boot();
    ctrl->uinit();
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ctrl->restore(KEY_BRIGHTNESS));
    testing::internal::GetCapturedStdout();
}

TEST_F(RestoreTest, RestoreAeModeRestoresFocusAndExposureModes) {
    boot();
    ispsim::clearJournal();
    EXPECT_TRUE(ctrl->restoreAeMode());
    EXPECT_EQ((std::vector<uint32_t>{KEY_AUTO_FOCUS_MODE, KEY_EXPOSE_MODE}), ispSetCmds());

    // Without a lens only the exposure mode; a failed restore is false.
    boot(1, "(max_scheme=4)(lensId=0)");
    ispsim::clearJournal();
    EXPECT_TRUE(ctrl->restoreAeMode());
    EXPECT_EQ((std::vector<uint32_t>{KEY_EXPOSE_MODE}), ispSetCmds());
    ispsim::injectFault(KEY_EXPOSE_MODE, IA_CMD_OPT_SET, -1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ctrl->restoreAeMode());
    testing::internal::GetCapturedStdout();
    ispsim::clearFaults();

    // A thermal channel: the focus mode with a lens, nothing without one.
    ASSERT_TRUE(sandbox::writeFile(board::kMachineInfo, "deviceType=13\nhardwareModel=X\n"));
    ASSERT_TRUE(sandbox::writeFile("/hd1/moduleConfig/sensorConfig/style/Style_Thermal.xml",
                                   sandbox::dataFile("board/Style.xml")));
    ASSERT_TRUE(sandbox::writeFile(
        "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity_Thermal.xml", "<none/>"));
    boot(2, "(max_scheme=4)(lensId=1)");
    ispsim::clearJournal();
    EXPECT_TRUE(ctrl->restoreAeMode());
    EXPECT_EQ((std::vector<uint32_t>{KEY_AUTO_FOCUS_MODE}), ispSetCmds());
    boot(2, "(max_scheme=4)");
    ispsim::clearJournal();
    EXPECT_TRUE(ctrl->restoreAeMode());
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(RestoreTest, ResetToLastParametersBringsBackTheSavedScheme) {
    boot();
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
    testing::internal::GetCapturedStdout();
    ispsim::clearJournal();
    EXPECT_TRUE(ctrl->resetToLastParameters());
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS}), ispSetCmds());
    EXPECT_EQ((std::vector<int32_t>{55}), sentValues(KEY_BRIGHTNESS));
    EXPECT_EQ(55, cached(0, KEY_BRIGHTNESS));
    EXPECT_FALSE(Access::busy(*ctrl));

    // The factory scheme current: nothing to go back to.
    ASSERT_TRUE(ctrl->setParamScheme(4));
    ispsim::clearJournal();
    EXPECT_TRUE(ctrl->resetToLastParameters());
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(RestoreTest, ResetToLastParametersAppliesNothingOfAnUnreadableFile) {
    boot();
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(sandbox::writeFile(board::schemeFile(1, 0), "short"));
    ispsim::clearJournal();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ctrl->resetToLastParameters());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(
        reported(out, "QXS_SUCCESS == keyValFromFile(szTmp, m_pstKeyValTmp, m_nKeyValSum)"));
    EXPECT_NE(std::string::npos,
              out.find("szTmp(/mnt/mtd/code/config_file/sensor1_0.cfg), m_nKeyValSum(49)\n"));
    EXPECT_TRUE(ispCalls().empty());
    EXPECT_EQ(70, cached(0, KEY_BRIGHTNESS));
    EXPECT_FALSE(Access::busy(*ctrl));
}

// The factory reset holds the lock across uinit and init while the scheduler runs (it only tries
// the lock, so stopping it cannot deadlock): the files come back with factory values.
TEST_F(RestoreTest, ResetParametersUnderARunningScheduler) {
    boot();
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
    ASSERT_EQ(0, ctrl->setParameter(KEY_SCHEME_MODE, 1, true));
    ASSERT_EQ(0, ctrl->flush());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(Access::thread(*ctrl)->isRunning());
    std::atomic<bool> bStop{false};
    std::thread objHost([&] {
        while (!bStop) {
            int v = 0;
            ctrl->getParameter(KEY_SATURATION, v);
            ctrl->getParamScheme(v);
        }
    });
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ctrl->resetParameters());
    testing::internal::GetCapturedStdout();
    bStop = true;
    objHost.join();
    EXPECT_EQ(0, current());
    EXPECT_FALSE(Access::busy(*ctrl));
    EXPECT_TRUE(Access::thread(*ctrl)->isRunning());
    EXPECT_FALSE(Access::scheduleMode(*ctrl));
    const std::vector<KeyVal> vecFile = fileRecords(board::schemeFile(1, 0));
    ASSERT_FALSE(vecFile.empty());
    EXPECT_EQ(KEY_SCHEME_MODE, static_cast<int>(vecFile[0].key));
    EXPECT_EQ(0u, vecFile[0].value);
    EXPECT_EQ(55, cached(0, KEY_BRIGHTNESS));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fileRecords(board::schemeFile(1, 0)), fileRecords(board::schemeFile(1, i)));
}

// Host threads that read without the lock keep running through factory resets: getSensorType
// answers the module id throughout, never the zeroed record of a configuration being built,
// and resetToLastParameters and the lens-gated calls (on a module without a lens, whose flag
// every init writes) never read the configuration half-written. Under ThreadSanitizer this also
// shows that nothing they read is written meanwhile without being published atomically.
TEST_F(RestoreTest, ResetParametersKeepsTheUnlockedReadersOnTheOldOrTheNewConfiguration) {
    boot(1, "(max_scheme=4)(isInfrared=1)");
    ASSERT_EQ(3, ctrl->getSensorType());
    std::atomic<bool> bStop{false};
    std::atomic<unsigned long> nTypeReads{0};
    std::atomic<unsigned long> nOtherAnswers{0};
    std::atomic<int> nFirstOther{3};
    std::atomic<unsigned long> nOtherCalls{0};
    std::thread objType([&] {
        while (!bStop) {
            const int nType = ctrl->getSensorType();
            if (3 != nType && 0 == nOtherAnswers++)
                nFirstOther = nType;
            ++nTypeReads;
        }
    });
    std::thread objOther([&] {
        while (!bStop) {
            ctrl->resetToLastParameters();
            EXPECT_TRUE(ctrl->setFocusValue(10));
            ++nOtherCalls;
            // A pause between the locked calls lets the resets take the lock on a scheduler
            // that runs one thread at a time (valgrind), where a thread that takes the lock
            // again at once could hold it through every turn of the others.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    while (0 == nTypeReads || 0 == nOtherCalls)
        std::this_thread::yield();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(ctrl->resetParameters());
    testing::internal::GetCapturedStdout();
    bStop = true;
    objType.join();
    objOther.join();
    EXPECT_EQ(0u, nOtherAnswers.load()) << "getSensorType answered " << nFirstOther;
    EXPECT_EQ(3, ctrl->getSensorType());
    EXPECT_EQ(4u, Access::schemeSum(*ctrl));
    EXPECT_EQ(0, current());
}

// Above debug level 5 (as last read by a report) the reset takes the module configuration
// file's first entry for this hardware; without one it keeps the configuration it had.
TEST_F(RestoreTest, ResetParametersAtAHighDebugLevelReadsTheModuleConfiguration) {
    boot(1, "(max_scheme=2)(lensId=1)");
    EXPECT_EQ(2u, Access::schemeSum(*ctrl));
    setDebugLevel(6);
    updateDebugLevel();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ctrl->resetParameters());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(4u, Access::schemeSum(*ctrl));  // the file's "(max_scheme=4)..."
    EXPECT_EQ(3, ctrl->getSensorType());

    ASSERT_EQ(0, std::remove(sandbox::path(board::kModuleConfig).c_str()));
    boot(1, "(max_scheme=2)(lensId=1)");
    setDebugLevel(6);
    updateDebugLevel();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ctrl->resetParameters());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(2u, Access::schemeSum(*ctrl));

    setDebugLevel(1);
    updateDebugLevel();
    boot(1, "(max_scheme=3)(lensId=1)");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ctrl->resetParameters());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(3u, Access::schemeSum(*ctrl));
}

// A factory reset removes every scheme file of its channel where the library stores it (through
// the configuration folder's link, too), and nothing else: the user's values do not come back.
// A link planted at a scheme file's name goes, what it points at stays; no folder is entered
// below the configuration folders.
class ResetFilesTest : public BoardTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ResetFilesTest, ResetParametersRemovesEverySchemeOfItsChannelOnly) {
    const char* const kDetail16 = "(max_scheme=16)(lensId=1)(isInfrared=1)(sensor=imx385)";
    const int kSchemes = 16;
    board::layConfigFolder(GetParam());
    boot(1, kDetail16);
    ASSERT_EQ(static_cast<u32>(kSchemes), Access::schemeSum(*ctrl));
    const std::vector<KeyVal> vecFactory = slotRecords(kSchemes);
    for (int i : {0, 3, 4, 15}) {
        testing::internal::CaptureStdout();
        const bool bSelected = ctrl->setParamScheme(i);
        const int nSet = ctrl->setParameter(KEY_BRIGHTNESS, 70 + i, true);
        const int nFlush = ctrl->flush();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(bSelected);
        ASSERT_EQ(0, nSet);
        ASSERT_EQ(0, nFlush);
    }
    ASSERT_EQ(85, cached(15, KEY_BRIGHTNESS));
    const std::vector<std::string> vecKept = {
        board::schemeFile(2, 0),
        board::schemeFile(11, 0),
        board::schemeFile(11, 15),
        "/mnt/mtd/code/config_file/sensor1_16.cfg",
        "/mnt/mtd/code/config_file/sensor1_01.cfg",
        "/mnt/mtd/code/config_file/sub/sensor1_0.cfg",
    };
    for (const std::string& str : vecKept)
        ASSERT_TRUE(sandbox::writeFile(str, "keep"));
    const char* const kTarget = "/mnt/mtd/keep/target.cfg";
    ASSERT_TRUE(sandbox::writeFile(kTarget, "target"));
    const std::string strLink = sandbox::path(board::schemeFile(1, 5));
    ASSERT_EQ(0, ::unlink(strLink.c_str()));
    ASSERT_EQ(0, ::symlink(sandbox::path(kTarget).c_str(), strLink.c_str()));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(ctrl->resetParameters());
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < kSchemes; ++i) {
        SCOPED_TRACE("scheme " + std::to_string(i));
        EXPECT_EQ(vecFactory, slotRecords(static_cast<u32>(i)));
        EXPECT_EQ(vecFactory, fileRecords(board::schemeFile(1, i)));
    }
    for (const std::string& str : vecKept)
        EXPECT_EQ("keep", sandbox::readFile(str)) << str;
    EXPECT_EQ("target", sandbox::readFile(kTarget));
    struct stat st;
    ASSERT_EQ(0, lstat(strLink.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(ConfigFolder, ResetFilesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p_info) {
                             return p_info.param ? "Link" : "Folder";
                         });

// A style that gives more factory records than the key table has rows (a style may list a key
// more than once): 157 and 160, the factory capacity. A reset keeps every record, so the files it
// writes are the ones the next boot accepts, and a save made after the reset survives the next
// power-up.
TEST_F(RestoreTest, ResetParametersKeepsEveryFactoryRecordOfALargeStyle) {
    boot();
    const u32 nBoardRecords = Access::keyValSum(*ctrl);
    shutdown();
    const std::string strStyle = sandbox::dataFile("board/Style.xml");
    for (u32 nRecords : {157u, IMGCTL_FACTORY_CAPACITY}) {
        SCOPED_TRACE(std::to_string(nRecords) + " factory records");
        for (int i = 0; i < 4; ++i)
            ::unlink(sandbox::path(board::schemeFile(1, i)).c_str());
        ::unlink(sandbox::path(board::kVersionFile).c_str());
        std::string strTab = "<tab key=\"extra\">";
        for (u32 n = nBoardRecords; n < nRecords; ++n)
            strTab += "<item id=\"" + std::to_string(KEY_SATURATION) + "\" value=\"50\"/>";
        strTab += "</tab>";
        std::string strLarge = strStyle;
        strLarge.insert(strLarge.rfind("</style>"), strTab);
        ASSERT_TRUE(sandbox::writeFile(board::kStyle, strLarge));

        boot();
        ASSERT_EQ(nRecords, Access::keyValSum(*ctrl));
        const std::vector<KeyVal> vecFactory = slotRecords(4);
        testing::internal::CaptureStdout();
        const bool bReset = ctrl->resetParameters();
        const int nSet = ctrl->setParameter(KEY_BRIGHTNESS, 70, true);
        const int nFlush = ctrl->flush();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(bReset);
        EXPECT_EQ(0, nSet);
        EXPECT_EQ(0, nFlush);
        EXPECT_EQ(nRecords, Access::keyValSum(*ctrl));
        EXPECT_EQ(vecFactory, slotRecords(4));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(nRecords, fileRecords(board::schemeFile(1, i)).size()) << i;
        boot();
        EXPECT_EQ(nRecords, Access::keyValSum(*ctrl));
        EXPECT_EQ(70, cached(0, KEY_BRIGHTNESS));
    }
}

}  // namespace
