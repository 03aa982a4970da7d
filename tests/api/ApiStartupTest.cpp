// Start-up through the public API: init on the board creates or reads the scheme files, applies
// the first scheme and starts the scheduler; the module configuration given to init decides what
// the controller offers.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ApiBoard.h"
// The layout checks of the platform types, in one source file after the platform headers, as a
// host includes them.
#include "PlatformLayout.h"

namespace {

using apiboard::records;
using apiboard::schemeFile;
using apiboard::sentTo;
using apiboard::valueOf;

using ApiStartup = ApiBoardTest;

// Values of the factory set the board's documents give: the diversity rule's image tab for the
// module's sensor, the maximum shutter the style names (the ISP allows it), the fixed shutter the
// ISP's default (the style's value is not allowed), the rest as the style has them.
struct FactoryValue {
    u32 key;
    int value;
};
const FactoryValue kFactoryValues[] = {
    {KEY_BRIGHTNESS, 55},  {KEY_SATURATION, 50},   {KEY_SHARPNESS, 60},
    {KEY_MAX_SHUTTER, 16}, {KEY_FIX_SHUTTER, 200}, {KEY_MAX_GAIN, 30},
};

TEST_F(ApiStartup, FirstBootWritesEverySchemeFileAndAppliesSchemeZero) {
    {
        ISensorController objFresh;
        EXPECT_FALSE(objFresh.getSensorStatus());
    }
    boot();
    EXPECT_TRUE(ctrl->getSensorStatus());
    EXPECT_EQ(apiboard::kModuleId, ctrl->getSensorType());
    EXPECT_EQ(0, current());
    EXPECT_TRUE(sandbox::exists(apiboard::kVersionFile));

    const std::vector<KeyVal> vecScheme0 = records(schemeFile(0));
    ASSERT_FALSE(vecScheme0.empty());
    for (int i = 1; i < apiboard::kSchemes; ++i)
        EXPECT_EQ(vecScheme0, records(schemeFile(i))) << "scheme " << i;
    EXPECT_FALSE(sandbox::exists(schemeFile(apiboard::kSchemes)));
    // First-boot files switch no scheme on their own.
    EXPECT_EQ(0, valueOf(vecScheme0, KEY_SCHEME_MODE));
    for (const FactoryValue& stCase : kFactoryValues) {
        EXPECT_EQ(stCase.value, valueOf(vecScheme0, stCase.key)) << stCase.key;
        EXPECT_EQ(std::vector<int32_t>{stCase.value}, sentTo(commandOf(stCase.key))) << stCase.key;
    }
    EXPECT_TRUE(sentTo(KEY_SCHEME_MODE).empty());  // a key without ISP command

    // Every record is answered from the scheme in memory, without asking the ISP.
    ispsim::clearJournal();
    for (const KeyVal& stRecord : vecScheme0)
        EXPECT_EQ(static_cast<int>(stRecord.value), value(stRecord.key)) << stRecord;
    for (const ispsim::Call& stCall : ispsim::journal())
        EXPECT_NE(static_cast<uint32_t>(IA_CMD_OPT_GET), stCall.opt) << "read of " << stCall.cmd;
}

TEST_F(ApiStartup, LaterBootReadsTheSavedSchemesAndRewritesNone) {
    boot();
    ASSERT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
    ASSERT_EQ(0, ctrl->flush());
    shutdown();
    std::vector<std::vector<KeyVal>> vecFiles;
    std::vector<apiboard::Stamp> vecStamps;
    for (int i = 0; i < apiboard::kSchemes; ++i) {
        vecFiles.push_back(records(schemeFile(i)));
        vecStamps.push_back(apiboard::stamp(schemeFile(i)));
    }
    // The camera restarts: the ISP too.
    ispsim::reset();
    ASSERT_TRUE(ispsim::loadModel(std::string(IMGCTL_TEST_DATA_DIR) + "/board/sensor.model"));

    boot();
    EXPECT_EQ(70, value(KEY_BRIGHTNESS));
    EXPECT_EQ(std::vector<int32_t>{70}, sentTo(KEY_BRIGHTNESS));
    for (int i = 0; i < apiboard::kSchemes; ++i) {
        EXPECT_EQ(vecFiles[i], records(schemeFile(i))) << "scheme " << i;
        EXPECT_TRUE(vecStamps[i] == apiboard::stamp(schemeFile(i))) << "scheme " << i;
    }

    // uinit and init again on the same controller: the same schemes.
    ctrl->uinit();
    ASSERT_TRUE(ctrl->init(ModuleConfigure(apiboard::kModuleId, "p=1", apiboard::kDetail)));
    EXPECT_EQ(0, current());
    EXPECT_EQ(70, value(KEY_BRIGHTNESS));
}

// Firmware images ship the board's files read-only and link them from the writable folders: a
// boot through links to identical copies of the style documents, the machine information and the
// version file is the boot on the files themselves (the style page, the factory set, the saved
// scheme), and the field-of-view sync reads its file through a link too.
TEST_F(ApiStartup, BoardFilesReachedThroughLinksAreTheFilesThemselves) {
    boot();
    ASSERT_TRUE(ctrl->setParamScheme(1));
    ASSERT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
    ASSERT_EQ(0, ctrl->flush());
    const std::string strPage = ctrl->getUIStyleFile();
    std::string strFactory;
    ASSERT_TRUE(ctrl->setParamScheme(apiboard::kSchemes));
    ASSERT_TRUE(ctrl->getAllParameters(strFactory));
    shutdown();
    ASSERT_FALSE(strPage.empty());
    const std::vector<KeyVal> vecSaved = records(schemeFile(1));

    for (const char* szFile :
         {apiboard::kStyle, apiboard::kDiversity, apiboard::kMachineInfo, apiboard::kVersionFile}) {
        const std::string strCopy = std::string("/rom") + szFile;
        ASSERT_TRUE(sandbox::writeFile(strCopy, sandbox::readFile(szFile)));
        ASSERT_EQ(0, ::unlink(sandbox::path(szFile).c_str()));
        ASSERT_EQ(0, ::symlink(sandbox::path(strCopy).c_str(), sandbox::path(szFile).c_str()));
    }
    const std::string strSync = "/mnt/mtd/hd1/program/config/sync_fov.ini";
    ASSERT_TRUE(sandbox::writeFile("/rom/sync_fov.ini", "zoom1=20000,focus1=1200,\n"));
    ASSERT_TRUE(sandbox::makeDirs("/mnt/mtd/hd1/program/config"));
    ASSERT_EQ(
        0, ::symlink(sandbox::path("/rom/sync_fov.ini").c_str(), sandbox::path(strSync).c_str()));

    boot();
    EXPECT_EQ(strPage, ctrl->getUIStyleFile());
    EXPECT_EQ(vecSaved, records(schemeFile(1)));
    ASSERT_TRUE(ctrl->setParamScheme(1));
    EXPECT_EQ(70, value(KEY_BRIGHTNESS));
    std::string strFactoryNow;
    ASSERT_TRUE(ctrl->setParamScheme(apiboard::kSchemes));
    ASSERT_TRUE(ctrl->getAllParameters(strFactoryNow));
    EXPECT_EQ(strFactory, strFactoryNow);

    // The sync is asked for as the thermal channel asks, and carried out by the scheduler.
    ispsim::clearJournal();
    EXPECT_EQ(0, ctrl->setParameter(KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV, 1, false));
    const auto tmDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (sentTo(KEY_MZ_POSITION).empty() && std::chrono::steady_clock::now() < tmDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(std::vector<int32_t>{20000}, sentTo(KEY_MZ_POSITION));
}

// Scheme mode 2 in scheme 0 switches by day and night: scheme 0 by day, scheme 1 by night. init's
// own turn picks the first scheme; the scheduler thread follows the ISP's state afterwards.
TEST_F(ApiStartup, DayNightModeLeavesTheSchemeToTheScheduler) {
    boot();
    ASSERT_EQ(0, ctrl->setParameter(KEY_SCHEME_MODE, 2, true));
    ASSERT_EQ(0, ctrl->flush());
    shutdown();
    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 1);  // night
    boot();
    EXPECT_EQ(1, current());

    ispsim::setStoredValue(0, IA_CMD_DN_STATE, 0);  // day
    const auto tmDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (current() != 0 && std::chrono::steady_clock::now() < tmDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, current());
}

// The module configuration given to init: its module id, and whether the module has a lens. A
// lens-gated getter on a module without a lens asks nothing and gives 0.
TEST_F(ApiStartup, ModuleConfigurationDecidesTheLens) {
    const struct {
        int moduleId;
        const char* detail;
        bool lens;
    } cases[] = {
        {3, "(max_scheme=4)(lensId=1)(isInfrared=1)(sensor=imx385)", true},
        {7, "(max_scheme=4)(lensId=0)(isInfrared=1)(sensor=imx385)", false},
        {9, "(max_scheme=4)(isInfrared=1)", false},
    };
    for (const auto& stCase : cases) {
        SCOPED_TRACE(stCase.detail);
        boot(stCase.detail, stCase.moduleId);
        EXPECT_EQ(stCase.moduleId, ctrl->getSensorType());
        ispsim::setStoredValue(0, KEY_MF_POSITION, 12);
        ispsim::clearJournal();
        int nFocus = -1;
        EXPECT_TRUE(ctrl->getFocusValue(nFocus));
        EXPECT_EQ(stCase.lens ? 12 : 0, nFocus);
        EXPECT_EQ(stCase.lens, !ispsim::journal().empty());
    }
}

}  // namespace
