// The scheduler's repair of a scheme the ISP did not take whole, through the public API on the
// example board, with the scheduler thread running: it sends what the failed apply did not bring
// the ISP and nothing else, never undoes what the host set since, and a value the zoom/focus lock
// held back reaches the ISP once the lock is gone.
#include <chrono>
#include <functional>
#include <thread>

#include "ApiBoard.h"

namespace {

using apiboard::ispValue;
using apiboard::sentTo;

// The example board (its lens, its full style) relative to the test data folder.
const std::string kExampleBoard = "../../examples/board/";

// The example board's files at their device paths, its sensor model in the simulated ISP.
class ApiRepair : public ApiBoardTest {
protected:
    void SetUp() override {
        ApiBoardTest::SetUp();
        ASSERT_TRUE(ispsim::loadModel(std::string(IMGCTL_TEST_DATA_DIR) + "/" + kExampleBoard +
                                      "sensor.model"));
        const struct {
            const char* device;
            const char* file;
        } kFiles[] = {
            {apiboard::kMachineInfo, "machineinfo.ini"},
            {apiboard::kModuleConfig, "moduleConfig.xml"},
            {apiboard::kStyle, "Style.xml"},
            {apiboard::kDiversity, "StyleDiversity.xml"},
        };
        for (const auto& stFile : kFiles) {
            ASSERT_TRUE(
                sandbox::writeFile(stFile.device, sandbox::dataFile(kExampleBoard + stFile.file)));
        }
    }
    void bootExample() {
        boot("(max_scheme=4)(lensId=1)(isInfrared=1)(sensor=imx385)(panorama=0)");
    }

    // Waits (up to two minutes) until the condition holds; whether it did.
    static bool eventually(const std::function<bool()>& p_funDone) {
        const auto tmDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!p_funDone()) {
            if (std::chrono::steady_clock::now() > tmDeadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    void lockLens(bool p_bLock) {
        SensorZoomFocusParam objParam;
        objParam.setLockZoomFocusEnable(p_bLock);
        ASSERT_EQ(0, ctrl->setSensorZoomFocusParam(objParam));
    }
};

// Scheme 1 differs from scheme 0 before the failing KEY_SATURATION (KEY_BRIGHTNESS) and after it
// (KEY_CONTRAST, KEY_SHARPNESS, the exposure and focus modes, the iris, focus and zoom positions).
// The switch stops at KEY_SATURATION; the host then moves the lens, the iris and the focus mode
// and sets the contrast without the cache. The repair sends KEY_SATURATION and KEY_SHARPNESS
// only: nothing the ISP had, nothing the host set since.
TEST_F(ApiRepair, RepairSendsOnlyWhatWasMissingAndKeepsWhatTheHostSetSince) {
    bootExample();
    ASSERT_TRUE(ctrl->setParamScheme(1));
    const KeyVal kScheme1[] = {
        {KEY_BRIGHTNESS, 70},     {KEY_SATURATION, 40},    {KEY_CONTRAST, 60},
        {KEY_SHARPNESS, 33},      {KEY_EXPOSE_MODE, 1},    {KEY_IRIS_POSITION, 5000},
        {KEY_AUTO_FOCUS_MODE, 1}, {KEY_MF_POSITION, 3000}, {KEY_MZ_POSITION, 25000}};
    for (const KeyVal& stRecord : kScheme1) {
        ASSERT_EQ(0, ctrl->setParameter(static_cast<int>(stRecord.key),
                                        static_cast<int>(stRecord.value), true));
    }
    ASSERT_TRUE(ctrl->setParamScheme(0));

    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    ispsim::clearJournal();
    ASSERT_TRUE(ctrl->setParamScheme(1));  // stops at KEY_SATURATION
    EXPECT_EQ(std::vector<int32_t>{70}, sentTo(KEY_BRIGHTNESS));
    EXPECT_TRUE(sentTo(KEY_SHARPNESS).empty());

    const size_t nNoticesBefore = video.notices().size();
    EXPECT_TRUE(ctrl->setZoomValue(20000));
    EXPECT_TRUE(ctrl->setFocusValue(1234));
    EXPECT_TRUE(ctrl->setIrisValue(2560));
    EXPECT_TRUE(ctrl->focusNear());
    EXPECT_EQ(0, ctrl->setParameter(KEY_CONTRAST, 77, false));
    const int nFocusMode = ispValue(KEY_AUTO_FOCUS_MODE);
    const int nFocus = ispValue(KEY_MF_POSITION);

    ispsim::clearFaults();
    ispsim::clearJournal();
    ASSERT_TRUE(eventually([] { return 40 == ispValue(KEY_SATURATION); }));
    // One more turn's worth of time: the repair is done, nothing more goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    EXPECT_EQ(std::vector<int32_t>{40}, sentTo(KEY_SATURATION));
    EXPECT_EQ(std::vector<int32_t>{33}, sentTo(KEY_SHARPNESS));
    for (u32 nKey : {KEY_BRIGHTNESS, KEY_CONTRAST, KEY_EXPOSE_MODE, KEY_IRIS_POSITION,
                     KEY_AUTO_FOCUS_MODE, KEY_MF_POSITION, KEY_MZ_POSITION}) {
        EXPECT_TRUE(sentTo(nKey).empty()) << nKey;
    }
    EXPECT_EQ(20000, ispValue(KEY_MZ_POSITION));
    EXPECT_EQ(nFocus, ispValue(KEY_MF_POSITION));
    EXPECT_EQ(nFocusMode, ispValue(KEY_AUTO_FOCUS_MODE));
    EXPECT_EQ(2560, ispValue(KEY_IRIS_POSITION));
    EXPECT_EQ(77, ispValue(KEY_CONTRAST));
    EXPECT_EQ(70, ispValue(KEY_BRIGHTNESS));
    // No video-module notice either (the WDR bracket of a whole apply).
    EXPECT_EQ(nNoticesBefore, video.notices().size());
}

// A value the zoom/focus lock held back is answered 0, and reaches the ISP once the lock is gone:
// one the host set with the cache, and ones a scheme switch sent.
TEST_F(ApiRepair, ValueHeldBackByTheLensLockIsSentOnceTheLockIsGone) {
    bootExample();
    ASSERT_TRUE(ctrl->setParamScheme(1));
    ASSERT_EQ(0, ctrl->setParameter(KEY_MF_POSITION, 3000, true));
    ASSERT_TRUE(ctrl->setParamScheme(0));

    lockLens(true);
    ispsim::clearJournal();
    EXPECT_EQ(0, ctrl->setParameter(KEY_MZ_POSITION, 24000, true));
    EXPECT_EQ(24000, value(KEY_MZ_POSITION));
    // While the lock holds, the repair keeps it back too.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(sentTo(KEY_MZ_POSITION).empty());
    lockLens(false);
    EXPECT_TRUE(eventually([] { return 24000 == ispValue(KEY_MZ_POSITION); }));

    // Within a switch: scheme 1's focus (3000) and zoom (the factory 16384) are held back.
    lockLens(true);
    ispsim::clearJournal();
    ASSERT_TRUE(ctrl->setParamScheme(1));
    EXPECT_TRUE(sentTo(KEY_MF_POSITION).empty());
    EXPECT_TRUE(sentTo(KEY_MZ_POSITION).empty());
    lockLens(false);
    EXPECT_TRUE(eventually(
        [] { return 3000 == ispValue(KEY_MF_POSITION) && 16384 == ispValue(KEY_MZ_POSITION); }));
    EXPECT_EQ(3000, value(KEY_MF_POSITION));
}

}  // namespace
