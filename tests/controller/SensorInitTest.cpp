// init and uinit end to end on the test board: first boot, later boots, the version check and the
// stale-file removal, the hardware variants of the detail text, the video module's rules, the
// scheme count's bounds, and repeated cycles.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "BoardFixture.h"
#include "DevicePath.h"
#include "FileFaults.h"
#include "Reports.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"

namespace {

using testreports::reported;

// The board's factory set: every item of the merged and pruned style, in document order. The
// diversity rule replaced the image tab (brightness 55, sharpness 60); the ISP's ranges gave the
// maximum shutter the style's 16 and the fixed shutter the ISP's default 200; the placeholder
// items KEY_EMPTY1 and KEY_EMPTY2 went.
const std::vector<KeyVal> kFactory = {
    {KEY_SCHEME_MODE, 0},
    {KEY_SCHEME_START_HOUR, 8},
    {KEY_SCHEME_START_MIN, 0},
    {KEY_SCHEME_END_HOUR, 18},
    {KEY_SCHEME_END_MIN, 0},
    {KEY_BRIGHTNESS, 55},
    {KEY_SATURATION, 50},
    {KEY_CONTRAST, 50},
    {KEY_SHARPNESS, 60},
    {KEY_EXPOSE_MODE, 0},
    {KEY_MAX_SHUTTER, 16},
    {KEY_FIX_SHUTTER, 200},
    {KEY_MAX_GAIN, 30},
    {KEY_METER_AREA, 0},
    {KEY_DN_MODE, 2},
    {KEY_DTN_THR, 30},
    {KEY_NTD_THR, 70},
    {KEY_DELAY, 5},
    {KEY_DN_SENSITIVITY, 3},
    {KEY_DTN_H, 18},
    {KEY_DTN_M, 0},
    {KEY_NTD_H, 6},
    {KEY_NTD_M, 0},
    {KEY_LIGHT_TYPE, 0},
    {KEY_IR_SWITCH, 0},
    {KEY_IR_MODE, 1},
    {KEY_IR_MANUAL_STRG_NEAR, 50},
    {KEY_IR_MANUAL_STRG_FAR, 50},
    {KEY_IR_MODE_INTELL, 1},
    {KEY_IR_MANUAL_STRG_NEAR_INTELL, 50},
    {KEY_WHITE_SWITCH, 0},
    {KEY_WHITE_MODE, 0},
    {KEY_WHITE_MANUAL_STRG, 50},
    {KEY_WDR_MODE, 0},
    {KEY_WDR_STRG, 50},
    {KEY_HLC_SWITCH, 0},
    {KEY_HLC_STRG, 50},
    {KEY_BLC_SWITCH, 0},
    {KEY_BLC_STRG, 50},
    {KEY_2D_NR_SWITCH, 1},
    {KEY_2D_NR_STRG_A, 50},
    {KEY_3D_NR_SWITCH, 1},
    {KEY_3D_NR_STRG_A, 50},
    {KEY_DEFLG_SWITCH, 0},
    {KEY_DEFLG_STRG, 50},
    {KEY_MIRROR, 0},
    {KEY_BEAWAY, 0},
    {KEY_AUTO_FOCUS_MODE, 0},
    {KEY_AUTO_FOCUS_NEAR_LIMIT, 100},
};

using board::writeScheme;

using InitTest = BoardTest;

TEST_F(InitTest, FirstBootCreatesEverySchemeFileFromTheFactorySet) {
    setDebugLevel(4);
    // Without a version file every scheme file is stale: those of every channel and scheme
    // number go, in every config* folder; other names and folders stay.
    ASSERT_TRUE(sandbox::writeFile(board::schemeFile(1, 3), "stale"));
    ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/code/config_old/sensor1_1.cfg", "stale"));
    ASSERT_TRUE(sandbox::writeFile(board::schemeFile(2, 0), "other channel"));
    ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/code/config_file/sensor1_4.cfg", "scheme 4"));
    ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/code/config_file/sensor1_16.cfg", "not a scheme"));
    ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/code/keep/sensor1_0.cfg", "not a config folder"));
    boot();
    EXPECT_NE(std::string::npos, m_strOut.find("[sensor warn] file:SensorInit.cpp fun:init line:"))
        << m_strOut;
    EXPECT_NE(std::string::npos,
              m_strOut.find("check the sensor version,   local(0) --> libimgctl.so(8), source the "
                            "cmd: rm -rf /mnt/mtd/code/config*/sensor*\n"));
    EXPECT_FALSE(sandbox::exists("/mnt/mtd/code/config_old/sensor1_1.cfg"));
    EXPECT_FALSE(sandbox::exists(board::schemeFile(2, 0)));
    EXPECT_FALSE(sandbox::exists("/mnt/mtd/code/config_file/sensor1_4.cfg"));
    EXPECT_EQ("not a scheme", sandbox::readFile("/mnt/mtd/code/config_file/sensor1_16.cfg"));
    EXPECT_EQ("not a config folder", sandbox::readFile("/mnt/mtd/code/keep/sensor1_0.cfg"));

    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kFactory, fileRecords(board::schemeFile(1, i))) << i;
        EXPECT_EQ(kFactory, slotRecords(static_cast<u32>(i))) << i;
    }
    EXPECT_EQ(kFactory, slotRecords(4));
    EXPECT_EQ(std::string("\x08\x00\x00\x00", 4), sandbox::readFile(board::kVersionFile));

    // Scheme 0 applied, every record; the thread runs.
    EXPECT_EQ(0, current());
    bool bBrightness = false;
    for (const ispsim::Call& c : ispsim::journal()) {
        if (c.cmd == KEY_BRIGHTNESS && c.opt == IA_CMD_OPT_SET)
            bBrightness = (c.valueIn == 55);
    }
    EXPECT_TRUE(bBrightness);
    EXPECT_TRUE(Access::thread(*ctrl)->isRunning());
    EXPECT_TRUE(ctrl->getSensorStatus());
    EXPECT_EQ(3, ctrl->getSensorType());
    EXPECT_EQ(kKeyTableRows, Access::keyCmdSum(*ctrl));
    // At level 4 the success trace (a debug trace) is not shown.
    EXPECT_EQ(std::string::npos, m_strOut.find("initSensor  success"));
}

TEST_F(InitTest, LaterBootsRewriteNoSchemeFile) {
    boot();
    shutdown();
    writeScheme(board::schemeFile(1, 1), kFactory, KEY_BRIGHTNESS, 77);
    std::vector<board::Stamp> vecStamps;
    std::vector<std::string> vecContents;
    for (int i = 0; i < 4; ++i) {
        vecStamps.push_back(board::stamp(board::schemeFile(1, i)));
        vecContents.push_back(sandbox::readFile(board::schemeFile(1, i)));
    }
    setDebugLevel(6);
    boot();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(vecStamps[i] == board::stamp(board::schemeFile(1, i))) << i;
        EXPECT_EQ(vecContents[i], sandbox::readFile(board::schemeFile(1, i))) << i;
    }
    EXPECT_EQ(77, cached(1, KEY_BRIGHTNESS));
    EXPECT_EQ(std::string::npos, m_strOut.find("check the sensor version"));
    EXPECT_NE(std::string::npos, m_strOut.find("[sensor dbg] file:SensorInit.cpp fun:init line:"));
    EXPECT_NE(std::string::npos, m_strOut.find("ISensorController::initSensor  success\n"));
}

// Temporary files that cut writes of this channel's files left are removed at init; other hidden
// names, other channels' temporaries and a scheme file's folder of that name stay.
TEST_F(InitTest, BootRemovesTheLeftoversOfCutWritesOnly) {
    boot();
    shutdown();
    const std::vector<std::string> vecGone = {
        "/mnt/mtd/code/config_file/.sensor1_0.cfg.a1B2c3",
        "/mnt/mtd/code/config_file/.sensor1_3.cfg.ZZZZZZ",
        "/mnt/mtd/code/config_file/.sensor1_15.cfg.000000",
        "/mnt/mtd/code/config_file/.qxsversion.cfg.x9y8z7",
        "/tmp/.merge_style_ch1.xml.QwErTy",
    };
    const std::vector<std::string> vecKept = {
        "/mnt/mtd/code/config_file/.sensor2_0.cfg.a1B2c3",
        "/mnt/mtd/code/config_file/.sensor1_0.cfg.a1B2c",
        "/mnt/mtd/code/config_file/.profile",
        "/mnt/mtd/code/config_old/.sensor1_0.cfg.a1B2c3",
        "/tmp/.merge_style_ch2.xml.QwErTy",
        "/tmp/.sensor1_0.cfg.a1B2c3",
    };
    for (const std::string& str : vecGone)
        ASSERT_TRUE(sandbox::writeFile(str, "left"));
    for (const std::string& str : vecKept)
        ASSERT_TRUE(sandbox::writeFile(str, "keep"));
    ASSERT_TRUE(sandbox::makeDirs("/mnt/mtd/code/config_file/.sensor1_1.cfg.FOLDER"));
    boot();
    for (const std::string& str : vecGone)
        EXPECT_FALSE(sandbox::exists(str)) << str;
    for (const std::string& str : vecKept)
        EXPECT_EQ("keep", sandbox::readFile(str)) << str;
    EXPECT_TRUE(sandbox::exists("/mnt/mtd/code/config_file/.sensor1_1.cfg.FOLDER"));
    EXPECT_EQ(kFactory, slotRecords(0));
}

// A firmware update on a camera of two channels, booted as its host boots them: channel 1, then
// channel 2. Both channels' files are of the old layout (here: a user's brightness in every one of
// the 16 schemes) and the shared version file is stale. The first boot removes the scheme files of
// every channel, where the library reads them (through the configuration folder's link, too),
// before any is loaded; the second finds the version current and its own files gone. Names that
// are not scheme files of the library stay.
class InitVersionTest : public BoardTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InitVersionTest, AnotherVersionRemovesEveryChannelsSchemesBeforeAnyIsLoaded) {
    const char* const kDetail16 = "(max_scheme=16)(lensId=1)(isInfrared=1)(sensor=imx385)";
    const int kSchemes = 16;
    board::layConfigFolder(GetParam());
    for (int nChannel : {1, 2}) {
        for (int i = 0; i < kSchemes; ++i)
            writeScheme(board::schemeFile(nChannel, i), kFactory, KEY_BRIGHTNESS, 77);
    }
    const std::vector<std::string> vecKept = {
        "/mnt/mtd/code/config_file/sensor1_16.cfg",    "/mnt/mtd/code/config_file/sensor1_03.cfg",
        "/mnt/mtd/code/config_file/sensor1_0.cfg.bak", "/mnt/mtd/code/config_file/sensor.ini",
        "/mnt/mtd/code/config_file/sensor1_x.cfg",
    };
    for (const std::string& str : vecKept)
        ASSERT_TRUE(sandbox::writeFile(str, "keep"));
    ASSERT_TRUE(sandbox::writeFile(board::kVersionFile, std::string("\x07\x00\x00\x00", 4)));

    setDebugLevel(4);
    boot(1, kDetail16);
    EXPECT_NE(std::string::npos,
              m_strOut.find("local(7) --> libimgctl.so(8), source the cmd: rm -rf "
                            "/mnt/mtd/code/config*/sensor*\n"));
    ISensorController objSecond;
    objSecond.setChannelID(2);
    objSecond.setVideoStreamModule(&video);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(objSecond.init(ModuleConfigure(3, "p=1", kDetail16)));
    const std::string strSecondOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, strSecondOut.find("check the sensor version")) << strSecondOut;

    ASSERT_EQ(static_cast<u32>(kSchemes), Access::schemeSum(*ctrl));
    ASSERT_EQ(static_cast<u32>(kSchemes), Access::schemeSum(objSecond));
    for (int i = 0; i < kSchemes; ++i) {
        SCOPED_TRACE("scheme " + std::to_string(i));
        EXPECT_EQ(kFactory, slotRecords(static_cast<u32>(i)));
        EXPECT_EQ(kFactory, fileRecords(board::schemeFile(1, i)));
        const KeyVal* pSecond = Access::slot(objSecond, static_cast<u32>(i));
        const KeyVal* pFactory = Access::factory(objSecond);
        const u32 nCount = Access::keyValSum(objSecond);
        EXPECT_EQ(std::vector<KeyVal>(pFactory, pFactory + nCount),
                  std::vector<KeyVal>(pSecond, pSecond + nCount));
        EXPECT_EQ(std::vector<KeyVal>(pFactory, pFactory + nCount),
                  fileRecords(board::schemeFile(2, i)));
    }
    for (const std::string& str : vecKept)
        EXPECT_EQ("keep", sandbox::readFile(str)) << str;
    EXPECT_EQ(std::string("\x08\x00\x00\x00", 4), sandbox::readFile(board::kVersionFile));
    if (GetParam()) {
        // The files are where the link leads, as regular files; the link stays.
        struct stat st;
        ASSERT_EQ(0, lstat(sandbox::path(board::kConfigFolder).c_str(), &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(
            0,
            lstat(
                sandbox::path(std::string(board::kLinkedConfigFolder) + "/sensor2_15.cfg").c_str(),
                &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
    }
    objSecond.uinit();
}

INSTANTIATE_TEST_SUITE_P(ConfigFolder, InitVersionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p_info) {
                             return p_info.param ? "Link" : "Folder";
                         });

// One read error on the shared version file (a flash hiccup at the open, or a file cut short)
// says nothing of the other channels: channel 2's boot reports it and removes its own files only,
// so channel 1 keeps its saved schemes. A missing version file is a change of layout still.
struct VersionReadRow {
    const char* name;
    std::function<void()> prepare;  // the version file as the second boot finds it
};
void PrintTo(const VersionReadRow& p_stRow, std::ostream* p_pOut) {
    *p_pOut << p_stRow.name;
}
class InitVersionReadTest : public BoardTest,
                            public ::testing::WithParamInterface<VersionReadRow> {};

TEST_P(InitVersionReadTest, AnUnreadableVersionFileRemovesThisChannelsSchemesOnly) {
    boot(1);
    ASSERT_TRUE(ctrl->setParamScheme(1));
    ASSERT_EQ(QXS_SUCCESS, ctrl->setParameter(KEY_BRIGHTNESS, 77, true));
    ASSERT_EQ(QXS_SUCCESS, ctrl->flush());
    shutdown();
    const std::string strSaved = sandbox::readFile(board::schemeFile(1, 1));
    writeScheme(board::schemeFile(2, 1), kFactory, KEY_BRIGHTNESS, 66);

    setDebugLevel(4);
    GetParam().prepare();
    {
        filefaults::FaultPlan objPlan;
        if (std::string("OpenFails") == GetParam().name)
            objPlan.atPath(fileops::Op::Open, "/qxsversion.cfg", 1, filefaults::fail(EIO));
        boot(2);
    }
    EXPECT_NE(std::string::npos, m_strOut.find("/mnt/mtd/code/config_file/qxsversion.cfg is "
                                               "unreadable: "))
        << m_strOut;
    EXPECT_NE(std::string::npos, m_strOut.find("check the sensor version")) << m_strOut;
    EXPECT_EQ(strSaved, sandbox::readFile(board::schemeFile(1, 1)));
    EXPECT_EQ(kFactory, fileRecords(board::schemeFile(2, 1)));
    EXPECT_EQ(std::string("\x08\x00\x00\x00", 4), sandbox::readFile(board::kVersionFile));
    shutdown();
    boot(1);
    EXPECT_EQ(77, cached(1, KEY_BRIGHTNESS));
}

const VersionReadRow kVersionReadRows[] = {
    {"OpenFails", [] {}},
    {"CutShort", [] { ASSERT_TRUE(sandbox::writeFile(board::kVersionFile, "\x08")); }},
};
INSTANTIATE_TEST_SUITE_P(VersionFile, InitVersionReadTest, ::testing::ValuesIn(kVersionReadRows),
                         [](const ::testing::TestParamInfo<VersionReadRow>& p_info) {
                             return std::string(p_info.param.name);
                         });

TEST_F(InitTest, AMissingVersionFileStillRemovesEveryChannelsSchemes) {
    boot(1);
    shutdown();
    writeScheme(board::schemeFile(1, 1), kFactory, KEY_BRIGHTNESS, 77);
    ASSERT_EQ(0, ::unlink(sandbox::path(board::kVersionFile).c_str()));
    boot(2);
    EXPECT_FALSE(sandbox::exists(board::schemeFile(1, 1)));
}

TEST_F(InitTest, UnreadableSchemeFileGivesTheFactorySet) {
    boot();
    shutdown();
    ASSERT_TRUE(sandbox::writeFile(board::schemeFile(1, 2), "short"));
    boot();
    EXPECT_TRUE(reported(m_strOut, "nSize == sizeof(KeyVal)*p_nKeyValNum"));
    EXPECT_EQ(kFactory, slotRecords(2));
    EXPECT_EQ("short", sandbox::readFile(board::schemeFile(1, 2)));  // not rewritten
}

TEST_F(InitTest, LprDeviceWritesItsFirstBootValuesIntoSchemeOne) {
    ASSERT_TRUE(
        sandbox::writeFile(board::kMachineInfo, "deviceType=8\nhardwareModel=Hi3516AV200\n"));
    // The style's scheme mode 1 stays in scheme 0 on an LPR device.
    std::string strStyle = sandbox::dataFile("board/Style.xml");
    strStyle.replace(strStyle.find("<item id=\"8000\" value=\"0\">"), 26,
                     "<item id=\"8000\" value=\"1\">");
    ASSERT_TRUE(sandbox::writeFile(board::kStyle, strStyle));
    boot(1, "(max_scheme=4)(lensId=1)(sensor=imx385)");
    std::vector<KeyVal> vecFactory = kFactory;
    vecFactory[0].value = 1;
    std::vector<KeyVal> vecLpr = vecFactory;
    for (KeyVal& kv : vecLpr) {
        if (kv.key == KEY_DN_MODE)
            kv.value = 0;
        if (kv.key == KEY_MAX_SHUTTER)
            kv.value = 18;
        if (kv.key == KEY_METER_AREA)
            kv.value = 1;
        if (kv.key == KEY_IR_MODE)
            kv.value = 2;
        if (kv.key == KEY_IR_MANUAL_STRG_NEAR)
            kv.value = 40;
    }
    EXPECT_EQ(vecFactory, fileRecords(board::schemeFile(1, 0)));
    EXPECT_EQ(vecLpr, fileRecords(board::schemeFile(1, 1)));
    EXPECT_EQ(vecFactory, fileRecords(board::schemeFile(1, 2)));
    EXPECT_EQ(vecFactory, fileRecords(board::schemeFile(1, 3)));
    EXPECT_TRUE(Access::scheduleMode(*ctrl));

    // An isInfrared marker makes it a plain device.
    shutdown();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(0, std::remove(sandbox::path(board::schemeFile(1, i)).c_str()));
    boot(1, "(max_scheme=4)(lensId=1)(isInfrared=0)(sensor=imx385)");
    // A first boot sets the factory set's scheme mode to 0 before the files are written.
    std::vector<KeyVal> vecPlain = vecFactory;
    vecPlain[0].value = 0;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(vecPlain, fileRecords(board::schemeFile(1, i))) << i;
    EXPECT_FALSE(Access::scheduleMode(*ctrl));
}

TEST_F(InitTest, LensIdInTheDetailText) {
    const struct {
        const char* detail;
        bool lens;
    } cases[] = {
        {"(max_scheme=4)(lensId=2)", true},  {"(max_scheme=4)(lensId=0)", false},
        {"(max_scheme=4)(lensId=3", false},  {"(max_scheme=4)", false},
        {"(lensId=x)(max_scheme=4)", false},
    };
    for (const auto& tc : cases) {
        boot(1, tc.detail);
        ispsim::setStoredValue(0, KEY_MF_POSITION, 12);
        int v = 7;
        EXPECT_TRUE(ctrl->getFocusValue(v)) << tc.detail;
        EXPECT_EQ(tc.lens ? 12 : 0, v) << tc.detail;
    }
}

TEST_F(InitTest, LimitedInfraredPowerFromTheDetailText) {
    boot(1, "(max_scheme=4)(lensId=1)(isInfrared=17)");
    EXPECT_NE(std::string::npos, m_strOut.find("#### m_bisLimitedIrPower is true!"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-KEY_IR_MANUAL_STRG_NEAR, ctrl->setParameter(KEY_IR_MANUAL_STRG_NEAR, 51, true));
    EXPECT_EQ(0, ctrl->setParameter(KEY_IR_MANUAL_STRG_NEAR, 50 - 1, true));
    testing::internal::GetCapturedStdout();
}

TEST_F(InitTest, DayNightModeInSchemeZeroLeavesTheFirstSchemeToTheTurn) {
    boot();
    shutdown();
    writeScheme(board::schemeFile(1, 0), kFactory, KEY_SCHEME_MODE, 2);
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 1);
    boot();
    EXPECT_TRUE(Access::dayNightMode(*ctrl));
    EXPECT_EQ(1, current());
    EXPECT_EQ(-1, Access::prevScheme(*ctrl));  // no switch to scheme 0 before the turn's
}

// Without a switching mode, a first apply that stopped at a failed record is completed by the
// running thread once the fault is gone.
TEST_F(InitTest, FirstApplyLeftIncompleteIsCompletedByTheThread) {
    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    boot();
    EXPECT_FALSE(Access::scheduleMode(*ctrl) || Access::dayNightMode(*ctrl));
    int32_t value = -1;
    EXPECT_FALSE(ispsim::storedValue(0, KEY_AUTO_FOCUS_NEAR_LIMIT, value));
    ispsim::clearFaults();
    const auto whole = [] {
        int32_t nSaturation = -1;
        int32_t nNearLimit = -1;
        return ispsim::storedValue(0, KEY_SATURATION, nSaturation) && 50 == nSaturation &&
               ispsim::storedValue(0, KEY_AUTO_FOCUS_NEAR_LIMIT, nNearLimit) && 100 == nNearLimit;
    };
    // The bound only keeps a broken build from hanging; nothing is timed.
    for (int i = 0; i < 20000 && !whole(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(whole());
    EXPECT_EQ(0, current());
}

TEST_F(InitTest, VideoModuleRulesForBeawayAndWdr) {
    const struct {
        const char* model;
        int encoder;
        int height;
        bool beaway;
    } cases[] = {
        {"Hi3516AV200", 1, 240, false}, {"Hi3516AV200", 1, 256, true},
        {"Hi3516AV200", 2, 240, true},  {"Hi3516AV200Thermal", 1, 100, false},
        {"Hi3519V101", 1, 240, true},
    };
    for (const auto& tc : cases) {
        ASSERT_TRUE(
            sandbox::writeFile(board::kMachineInfo,
                               std::string("deviceType=1\n") + "hardwareModel=" + tc.model + "\n"));
        video.streams = {AVStreamParam(3, 1080), AVStreamParam(tc.encoder, tc.height)};
        boot();
        EXPECT_EQ(tc.beaway, getshowBeawayFalg()) << tc.model << " " << tc.height;
    }
    const struct {
        int modeId;
        int limit;
        bool wdr;
    } wdrCases[] = {{0, 1, false}, {1, 1, true}, {0, 0, true}};
    for (const auto& tc : wdrCases) {
        video.wdrLimit = LimitedFramesWDRModeParam(tc.modeId, tc.limit);
        boot();
        bool b = !tc.wdr;
        EXPECT_TRUE(ctrl->getShowWDRFalg(b));
        EXPECT_EQ(tc.wdr, b) << tc.modeId << " " << tc.limit;
    }
}

TEST_F(InitTest, WithoutAVideoModuleTheModuleQueriesAreSkipped) {
    setDebugLevel(4);
    boot(1, board::kDetail, false);
    EXPECT_NE(std::string::npos,
              m_strOut.find("no video stream module: its stream list and WDR limit are not "
                            "asked\n"));
    EXPECT_TRUE(ctrl->getSensorStatus());
    EXPECT_TRUE(getshowBeawayFalg());
}

TEST_F(InitTest, SchemeCountIsBounded) {
    const struct {
        const char* detail;
        u32 schemes;
        bool reported;
    } cases[] = {
        {"(max_scheme=2)(lensId=1)", 2, false}, {"(max_scheme=16)(lensId=1)", 16, false},
        {"(max_scheme=0)(lensId=1)", 4, true},  {"(max_scheme=17)(lensId=1)", 4, true},
        {"(max_scheme=-1)(lensId=1)", 4, true}, {"(max_scheme=)(lensId=1)", 4, true},
    };
    for (const auto& tc : cases) {
        boot(1, tc.detail);
        EXPECT_EQ(tc.schemes, Access::schemeSum(*ctrl)) << tc.detail;
        EXPECT_EQ(tc.reported,
                  m_strOut.find("is outside 1 to 16, 4 schemes are used\n") != std::string::npos)
            << tc.detail;
        EXPECT_EQ(tc.reported,
                  m_strOut.find("[sensor assert] file:SensorInit.cpp fun:init line:") !=
                      std::string::npos)
            << tc.detail;
        EXPECT_TRUE(sandbox::exists(board::schemeFile(1, static_cast<int>(tc.schemes) - 1)));
    }
}

TEST_F(InitTest, ThermalChannelUsesTheThermalFiles) {
    ASSERT_TRUE(sandbox::writeFile(board::kMachineInfo, "deviceType=13\nhardwareModel=X\n"));
    ASSERT_TRUE(sandbox::writeFile("/hd1/moduleConfig/sensorConfig/style/Style_Thermal.xml",
                                   sandbox::dataFile("board/Style.xml")));
    ASSERT_TRUE(
        sandbox::writeFile("/hd1/moduleConfig/sensorConfig/styleDiversity/"
                           "StyleDiversity_Thermal.xml",
                           sandbox::dataFile("board/StyleDiversity.xml")));
    ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/code/config_file/sensor-thermal7.cfg", "stale"));
    // The version file is shared: without one the visible channels' files are stale too.
    ASSERT_TRUE(sandbox::writeFile(board::schemeFile(2, 0), "visible"));
    boot(1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kFactory, fileRecords("/mnt/mtd/code/config_file/sensor-thermal" +
                                        std::to_string(i) + ".cfg"))
            << i;
    }
    EXPECT_FALSE(sandbox::exists("/mnt/mtd/code/config_file/sensor-thermal7.cfg"));
    EXPECT_FALSE(sandbox::exists(board::schemeFile(2, 0)));
}

TEST_F(InitTest, UinitIsIdempotentAndInitWorksAgain) {
    ISensorController c;
    c.uinit();  // never initialised: nothing
    EXPECT_FALSE(c.getSensorStatus());
    boot();
    ctrl->uinit();
    EXPECT_TRUE(ctrl->getSensorStatus());
    EXPECT_FALSE(Access::thread(*ctrl)->isRunning());
    ctrl->uinit();
    int n = 5;
    EXPECT_TRUE(ctrl->getParamScheme(n));
    EXPECT_EQ(-1, n);
    EXPECT_TRUE(ctrl->getParamMode(n));
    EXPECT_EQ(1, n);
    EXPECT_EQ(0u, Access::keyValSum(*ctrl));
    EXPECT_EQ(nullptr, Access::keyCmdMap(*ctrl));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(ctrl->init(ModuleConfigure(3, "p=1", board::kDetail)));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(kKeyTableRows, Access::keyCmdSum(*ctrl));
    EXPECT_EQ(kFactory, slotRecords(4));
    EXPECT_EQ(0, current());
    EXPECT_TRUE(Access::thread(*ctrl)->isRunning());
}

// Boot cycles release everything (LeakSanitizer in the ASan build).
TEST_F(InitTest, RepeatedCyclesLeakNothing) {
    boot();
    for (int i = 0; i < 100; ++i) {
        ctrl->uinit();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(ctrl->init(ModuleConfigure(3, "p=1", board::kDetail)));
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(kFactory, slotRecords(0));
}

// A host that sets IMGCTL_ROOT itself before init: init resolves the reports' control file under
// that root, so that its own reports and every later one take the debug level found there.
TEST_F(InitTest, InitTakesTheReportsToTheRootOfTheMoment) {
    const std::string strOther = sandbox::root() + "/other";
    ASSERT_EQ(0, ::mkdir(strOther.c_str(), 0755));
    ASSERT_TRUE(sandbox::writeFile("/tmp/Debug.sign", "7\n0\n"));
    platformSetDeviceRoot(strOther.c_str());  // no control file there
    ::setenv("IMGCTL_ROOT", sandbox::root().c_str(), 1);
    EXPECT_FALSE(diag::shownAbove(5));
    boot();
    EXPECT_NE(std::string::npos, m_strOut.find("initSensor  success")) << m_strOut;
    EXPECT_TRUE(diag::shownAbove(6));
    platformSetDeviceRoot(sandbox::root().c_str());
    ASSERT_EQ(0, ::unlink(sandbox::path("/tmp/Debug.sign").c_str()));
    updateDebugLevel();
}

}  // namespace
