// The key handlers: routing to the ISP and the video module, gates, records.
#include <atomic>
#include <thread>

#include "ControllerTestSupport.h"
#include "Reports.h"
#include "ia_ioctrl.h"

namespace {

using testreports::reported;

using HandlersTest = ControllerTest;

// What one key should cause on both sides. The three video lists run in parallel, one entry per
// notification, and ispBefore ties them to the ISP journal: 0 means the notification came before
// the ISP call, 1 that it came after.
struct RouteCase {
    u32 key;
    int value;
    std::vector<uint32_t> ispCmds;  // ISP set commands, in order
    std::vector<int> videoKeys;     // video notifications (key), in order
    std::vector<int> videoValues;   // and their values
    std::vector<size_t> ispBefore;  // ISP calls made before each notification
};

void PrintTo(const RouteCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << "key " << p_stCase.key << " value " << p_stCase.value;
}

class HandlerRouting : public HandlersTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(HandlerRouting, ReachesTheIspAndTheVideoModuleInOrder) {
    const RouteCase& tc = GetParam();
    // The record is applied without the cache flag, so it is routed even when its value equals the
    // stored one.
    ASSERT_EQ(0, apply({{tc.key, static_cast<u32>(tc.value)}}, false));
    EXPECT_EQ(tc.ispCmds, ispSetCmds());
    std::vector<int> keys, values;
    for (const Notice& n : video.notices()) {
        EXPECT_EQ(1, n.channel);
        keys.push_back(n.key);
        values.push_back(n.value);
    }
    EXPECT_EQ(tc.videoKeys, keys);
    EXPECT_EQ(tc.videoValues, values);
    // The ISP and the video module keep separate records, so the order between them is checked
    // through the number of ISP calls noted at each notification.
    EXPECT_EQ(tc.ispBefore, video.ispCallsAt());
}

// The WDR row reads as follows: change notice 0 and the mode itself with no ISP call made yet,
// then the ISP command, then change notice 1 with one call made. The last row stands for a key
// that reaches neither side directly.
INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerRouting,
    ::testing::Values(
        RouteCase{KEY_BRIGHTNESS, 55, {KEY_BRIGHTNESS}, {}, {}, {}},  // doIaCmd
        // doIaCmd_User, with the row's own command
        RouteCase{KEY_IRIS_UP, 1, {ispCommandOf(KEY_IRIS_UP)}, {}, {}, {}},
        RouteCase{KEY_SENSOR_FPS, 25, {ispCommandOf(KEY_SENSOR_FPS)}, {}, {}, {}},
        RouteCase{KEY_ZOOM_IN, 1, {KEY_ZOOM_IN}, {}, {}, {}},
        RouteCase{KEY_SHUTTER_ADJUST, 1, {KEY_SHUTTER_ADJUST}, {}, {}, {}},  // doIaCmdShutter
        // doHwdr: the video module is told before and after
        RouteCase{KEY_WDR_MODE,
                  2,
                  {KEY_WDR_MODE},
                  {KEY_NOTIFY_WDR_CHANGE, KEY_WDR_MODE, KEY_NOTIFY_WDR_CHANGE},
                  {0, 2, 1},
                  {0, 0, 1}},
        // doImageAdjust: ISP first
        RouteCase{KEY_CAP_OFF_ADJ_DIRECTION,
                  3,
                  {KEY_CAP_OFF_ADJ_DIRECTION},
                  {KEY_CAP_OFF_ADJ_DIRECTION},
                  {3},
                  {1}},
        RouteCase{
            KEY_CAP_OFF_ADJ_H_CUR, 4, {KEY_CAP_OFF_ADJ_H_CUR}, {KEY_CAP_OFF_ADJ_H_CUR}, {4}, {1}},
        // doDIS: video first
        RouteCase{
            KEY_ANTI_SHAKE_SWITCH, 1, {KEY_ANTI_SHAKE_SWITCH}, {KEY_ANTI_SHAKE_SWITCH}, {1}, {0}},
        RouteCase{KEY_MIRROR, 1, {KEY_MIRROR}, {KEY_MIRROR}, {1}, {0}},  // doMirror
        RouteCase{KEY_BEAWAY, 1, {KEY_BEAWAY}, {KEY_BEAWAY}, {1}, {0}},  // doBeaway
        RouteCase{KEY_TEST_PARAM1, 9, {}, {KEY_TEST_PARAM1}, {9}, {0}},  // test_debugParam
        // doIaCmd_PanoTuning
        RouteCase{KEY_PANO_STITCH_DIST, 12, {}, {KEY_PANO_STITCH_DIST}, {12}, {0}},
        RouteCase{
            KEY_MIXSTREAM_DISTANCE_Y_OFFSET, -3, {}, {KEY_MIXSTREAM_DISTANCE_Y_OFFSET}, {-3}, {0}},
        RouteCase{KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV, 1, {}, {}, {}, {}}));  // doIoCrtl

// A setter for one state flag of the controller, and whether a user action is still sent while
// that flag is set.
struct GateCase {
    void (*set)(ISensorController&, bool);
    bool sent;
};

void PrintTo(const GateCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << (p_stCase.sent ? "a flag that lets user actions pass"
                              : "a flag that holds user actions back");
}

class UserGate : public HandlersTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(UserGate, UserActionsWaitWhileBusyOrInitialising) {
    GetParam().set(*ctrl, true);
    int value = 1;
    // A held-back action returns 0 just like a sent one, so the caller cannot tell them apart and
    // the journal has to be consulted.
    EXPECT_EQ(0, ctrl->doIaCmd_User(KEY_ZOOM_IN, 0, &value));
    EXPECT_EQ(GetParam().sent ? 1u : 0u, ispSetCmds().size());
    GetParam().set(*ctrl, false);
    EXPECT_EQ(0, ctrl->doIaCmd_User(KEY_ZOOM_IN, 0, &value));
    // The journal is not cleared in between, so the count is a running total: a gated flag gives 0
    // and then 1, a passing one 1 and then 2.
    EXPECT_EQ(GetParam().sent ? 2u : 1u, ispSetCmds().size());
}

INSTANTIATE_TEST_SUITE_P(Flags, UserGate,
                         ::testing::Values(GateCase{&Access::setSwitching, false},
                                           GateCase{&Access::setResetting, false},
                                           GateCase{&Access::setRestoring, false},
                                           GateCase{&Access::setIniting, false},
                                           GateCase{&Access::setUniniting, true}));

TEST_F(HandlersTest, AutoFocusOnceNeedsALens) {
    int value = 1;
    // Without a lens the one-time focus is skipped and reported as success, while KEY_LENS_RESET
    // still passes through the same handler. The final journal therefore lists the reset before
    // the focus command sent once a lens is present.
    Access::setHasLens(*ctrl, false);
    EXPECT_EQ(0, ctrl->doIaCmd_User(KEY_AUTO_FOCUS_ONCE, 0, &value));
    EXPECT_TRUE(ispSetCmds().empty());
    EXPECT_EQ(0,
              ctrl->doIaCmd_User(KEY_LENS_RESET, 0, &value));  // other user keys are not lens-gated
    Access::setHasLens(*ctrl, true);
    EXPECT_EQ(0, ctrl->doIaCmd_User(KEY_AUTO_FOCUS_ONCE, 0, &value));
    EXPECT_EQ((std::vector<uint32_t>{KEY_LENS_RESET, KEY_AUTO_FOCUS_ONCE}), ispSetCmds());
}

TEST_F(HandlersTest, ShutterAdjustPassesOnceWhileInitialising) {
    int value = 1;
    Access::setIniting(*ctrl, true);
    EXPECT_EQ(0, ctrl->doIaCmdShutter(KEY_SHUTTER_ADJUST, 0, &value));
    EXPECT_TRUE(ispSetCmds().empty());

    // The permission is used up by the call it lets through: the flag is cleared, and the next
    // call during initialisation is held back again with result 0.
    Access::setShutterOnce(*ctrl, true);  // as left by uinit
    EXPECT_EQ(0, ctrl->doIaCmdShutter(KEY_SHUTTER_ADJUST, 0, &value));
    EXPECT_EQ(1u, ispSetCmds().size());
    EXPECT_FALSE(Access::shutterOnce(*ctrl));
    EXPECT_EQ(0, ctrl->doIaCmdShutter(KEY_SHUTTER_ADJUST, 0, &value));
    EXPECT_EQ(1u, ispSetCmds().size());

    // Once initialisation is over no permission is needed, and the ISP's result is passed on
    // unchanged.
    Access::setIniting(*ctrl, false);
    ispsim::injectFault(KEY_SHUTTER_ADJUST, 0, -5);
    EXPECT_EQ(-5, ctrl->doIaCmdShutter(KEY_SHUTTER_ADJUST, 0, &value));
}

// uinit grants the one-time permission on the host's thread while the scheduler's apply may take
// it: each grant lets exactly one command through, without a data race (TSan).
TEST_F(HandlersTest, ShutterPermissionIsTakenOncePerGrant) {
    // Initialisation stays on for the whole test, so a command can get through only by using up a
    // grant.
    Access::setIniting(*ctrl, true);
    constexpr int kGrants = 200;
    std::atomic<int> nSent{0};
    std::atomic<bool> bDone{false};
    std::thread objApplier([&] {
        int value = 1;
        while (!bDone.load()) {
            // The growth of the journal shows whether this call sent anything. That holds because
            // this thread is the only one sending while the test runs.
            const size_t nBefore = ispSetCmds().size();
            ctrl->doIaCmdShutter(KEY_SHUTTER_ADJUST, IA_CMD_OPT_SET, &value);
            nSent += static_cast<int>(ispSetCmds().size() - nBefore);
        }
    });
    for (int i = 0; i < kGrants; ++i) {
        Access::setShutterOnce(*ctrl, true);
        // Each grant must be taken before the next is given. The permission is a flag and not a
        // counter, so two grants in a row would merge into one and the total would fall short of
        // 200.
        while (Access::shutterOnce(*ctrl))
            std::this_thread::yield();
    }
    bDone = true;
    // The flag is cleared inside the handler, before the applier adds to its count. Joining the
    // thread makes sure the last command has been counted before the total is read.
    objApplier.join();
    EXPECT_EQ(kGrants, nSent.load());
}

TEST_F(HandlersTest, WdrModeWithoutTheWdrFunctionIsStoredAsZero) {
    Access::setShowWDR(*ctrl, false);
    // The request for mode 2 succeeds, but neither side is told and the scheme holds 0 and not 2,
    // so the cache does not claim a mode that was never applied.
    ASSERT_EQ(0, apply({{KEY_WDR_MODE, 2}}));
    EXPECT_TRUE(ispCalls().empty());
    EXPECT_TRUE(video.notices().empty());
    EXPECT_EQ(0, cached(0, KEY_WDR_MODE));
}

// The handlers that tell the video module as well as the ISP: a failed ISP call fails the key,
// so the cache does not claim the value and the same set later reaches the ISP.
class VideoAndIspKeys : public HandlersTest, public ::testing::WithParamInterface<u32> {
protected:
    // The vertical offset is added to the schemes so that this key too has a cached record to
    // compare with, store into and read back.
    std::vector<KeyVal> factorySet() const override {
        std::vector<KeyVal> vec = defaultFactorySet();
        vec.push_back({KEY_CAP_OFF_ADJ_V_CUR, 0});
        return vec;
    }
};

TEST_P(VideoAndIspKeys, FailedIspCallFailsTheKeyUntilTheIspTakesIt) {
    const u32 key = GetParam();
    ispsim::injectFault(key, IA_CMD_OPT_SET, -4);
    testing::internal::CaptureStdout();
    // The handler returns the ISP's failure, so the single-key call ends with the negated key and
    // leaves the cached 0 in place.
    const int result = ctrl->setParameter(static_cast<int>(key), 2, true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-static_cast<int>(key), result);
    EXPECT_TRUE(reported(out, "QXS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)")) << out;
    int value = -1;
    EXPECT_TRUE(ctrl->getParameter(static_cast<int>(key), value));
    EXPECT_EQ(0, value);  // the value the ISP holds

    ispsim::clearFaults();
    ispsim::clearJournal();
    // The same value is set again. Had the failed attempt stored 2, this call would be skipped as
    // unchanged and the ISP would never receive it.
    EXPECT_EQ(0, ctrl->setParameter(static_cast<int>(key), 2, true));
    EXPECT_EQ((std::vector<Sent>{{key, IA_CMD_OPT_SET, 2}}), sent());
    EXPECT_TRUE(ctrl->getParameter(static_cast<int>(key), value));
    EXPECT_EQ(2, value);
}

INSTANTIATE_TEST_SUITE_P(Handlers, VideoAndIspKeys,
                         ::testing::Values(KEY_WDR_MODE, KEY_CAP_OFF_ADJ_DIRECTION,
                                           KEY_CAP_OFF_ADJ_H_CUR, KEY_CAP_OFF_ADJ_V_CUR));

// A failed ISP call or a failed notification fails the WDR key; the video module is told in the
// same order either way, the WDR change bracketed by 0 and 1.
TEST_F(HandlersTest, WdrModeFailsWithTheIspOrTheVideoModule) {
    // The closing notice with 1 has to follow even after a failure; without it the video module
    // would be left in the middle of a WDR change.
    const std::vector<Notice> bracket = {
        {1, KEY_NOTIFY_WDR_CHANGE, 0}, {1, KEY_WDR_MODE, 1}, {1, KEY_NOTIFY_WDR_CHANGE, 1}};
    ispsim::injectFault(KEY_WDR_MODE, IA_CMD_OPT_SET, -4);
    int value = 1;
    testing::internal::CaptureStdout();
    int result = ctrl->doHwdr(KEY_WDR_MODE, IA_CMD_OPT_SET, &value);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(-4, result);
    EXPECT_EQ(bracket, video.notices());
    // The failed command is still counted, so the third notification sees one ISP call made.
    EXPECT_EQ((std::vector<size_t>{0, 0, 1}), video.ispCallsAt());

    // The video module's failure is the key's result, also when the ISP failed as well.
    video.clear();
    video.failKey = KEY_WDR_MODE;
    // The value 7 cannot be confused with the ISP's -4, so the result shows which of the two
    // failures was returned.
    video.result = 7;
    testing::internal::CaptureStdout();
    result = ctrl->doHwdr(KEY_WDR_MODE, IA_CMD_OPT_SET, &value);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(7, result);
    EXPECT_EQ(bracket, video.notices());  // the closing notification is still sent
    ispsim::clearFaults();
    // With the ISP working again the video module's failure alone still fails the key.
    EXPECT_EQ(7, ctrl->doHwdr(KEY_WDR_MODE, IA_CMD_OPT_SET, &value));

    video.failKey = RecordingVideoModule::kNoKey;
    EXPECT_EQ(0, ctrl->doHwdr(KEY_WDR_MODE, IA_CMD_OPT_SET, &value));
}

TEST_F(HandlersTest, BeawayWithoutTheDisplayFlagIsStoredAsZero) {
    setshowBeawayFalg(false);
    // As with WDR, the value is replaced by 0 in the cache when the function is switched off, and
    // the call still succeeds.
    ASSERT_EQ(0, apply({{KEY_BEAWAY, 1}}));
    EXPECT_TRUE(ispCalls().empty());
    EXPECT_TRUE(video.notices().empty());
    EXPECT_EQ(0, cached(0, KEY_BEAWAY));
}

TEST_F(HandlersTest, FailedNotificationsAreReportedAndTheIspStillCalled) {
    // Every notification fails from here on. These handlers only report it and return 0, so the
    // value still counts as applied; KEY_PANO_STITCH_DIST has no ISP call to make in the first
    // place.
    video.failKey = RecordingVideoModule::kAllKeys;
    video.result = -1;
    struct {
        u32 key;
        int expected;
        const char* cond;
        size_t ispCalls;
    } cases[] = {
        {KEY_ANTI_SHAKE_SWITCH, 0, "QXS_SUCCESS == notifyToVideo(p_nKey, *(u32*)p_pVal)", 1},
        {KEY_MIRROR, 0, "QXS_SUCCESS == notifyToVideo(p_nKey, nMirror)", 1},
        {KEY_BEAWAY, 0, "QXS_SUCCESS == notifyToVideo(p_nKey, nBeaway)", 1},
        {KEY_PANO_STITCH_DIST, 0, "QXS_SUCCESS == notifyToVideo(nKey, nVal)", 0},
    };
    for (const auto& tc : cases) {
        ispsim::clearJournal();
        int value = 1;
        testing::internal::CaptureStdout();
        keycmd stRow;
        ASSERT_GE(ctrl->findFromKeyCmdMap(Access::keyCmdMap(*ctrl), tc.key, stRow), 0);
        // The handler is called directly through its table row, because setParameters would turn a
        // failure into the negated key. The raw pointer is needed since standard smart pointers
        // offer no member-pointer operator.
        EXPECT_EQ(tc.expected, (ctrl.get()->*stRow.handler)(stRow.ia_cmd, 0, &value)) << tc.key;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(reported(out, tc.cond)) << out;
        EXPECT_EQ(tc.ispCalls, ispCalls().size()) << tc.key;
    }
    // The image-offset handler passes the video module's result on, also when the ISP failed.
    int value = 1;
    // The image-offset handler differs from the ones above: a failed notification is its result.
    // When the ISP fails with -4 as well, the video module's -1 still wins.
    EXPECT_EQ(-1, ctrl->doImageAdjust(KEY_CAP_OFF_ADJ_DIRECTION, 0, &value));
    ispsim::injectFault(KEY_CAP_OFF_ADJ_DIRECTION, IA_CMD_OPT_SET, -4);
    testing::internal::CaptureStdout();
    const int result = ctrl->doImageAdjust(KEY_CAP_OFF_ADJ_DIRECTION, 0, &value);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, result);
}

TEST_F(HandlersTest, DayNightThresholdRecordTakesTheOtherThresholdFromTheCache) {
    // Cached: d2n 30, n2d 70, sensitivity 3.
    struct {
        u32 key;
        u32 value;
        std::vector<uint32_t> record;
    } cases[] = {
        {KEY_DTN_THR, 40, {40, 70, 3}},
        {KEY_NTD_THR, 80, {30, 80, 3}},
        {KEY_DN_SENSITIVITY, 5, {30, 70, 5}},
    };
    for (const auto& tc : cases) {
        ispsim::clearJournal();
        u32 value = tc.value;
        // The ISP takes the three values as one record, so the handler puts the new value in its
        // place and fills the rest from the current scheme. It does not store the new value
        // itself: the second case still shows 30, not the 40 sent in the first.
        EXPECT_EQ(0, ctrl->doDNThr(tc.key, 0, &value));
        const std::vector<ispsim::Call> calls = ispCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(tc.key, calls[0].cmd);
        EXPECT_EQ(tc.record, calls[0].record);
    }
}

TEST_F(HandlersTest, DayNightThresholdFailureIsHiddenWhileRestoring) {
    ispsim::injectFault(KEY_DTN_THR, -1, -4);
    u32 value = 40;
    EXPECT_EQ(-4, ctrl->doDNThr(KEY_DTN_THR, 0, &value));
    // While restoring, the command is still allowed to fail, but the handler turns -4 into 0, so
    // the failure does not stop the remaining records.
    Access::setRestoring(*ctrl, true);
    EXPECT_EQ(0, ctrl->doDNThr(KEY_DTN_THR, 0, &value));
}

TEST_F(HandlersTest, DayNightThresholdPrintShowsTheRecord) {
    setDebugLevel(6);
    // The print shows the completed record: 40 from the caller beside the cached 70 and 3.
    u32 value = 40;
    testing::internal::CaptureStdout();
    ctrl->doDNThr(KEY_DTN_THR, 0, &value);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              out.find("m_nCurScheme(0) dn_thr_st.d2n_thr(40) dn_thr_st.n2d_thr(70)  "
                       "dn_thr_st.dn_sensitivity(3)\n"))
        << out;
}

TEST_F(HandlersTest, DayNightTimeRecordTakesTheOtherFieldsFromTheCache) {
    // Cached: day to night at 6:00, night to day at 18:00.
    struct {
        u32 cmd;
        u32 value;
        std::vector<uint32_t> record;
    } cases[] = {
        {KEY_DTN_H, 7, {7, 0, 18, 0}},         {KEY_DTN_M, 30, {6, 30, 18, 0}},
        {KEY_NTD_H, 19, {6, 0, 19, 0}},        {KEY_NTD_M, 45, {6, 0, 18, 45}},
        {IA_CMD_DN_STATE, 15, {6, 0, 18, 15}},  // any other command counts as the last field
    };
    for (const auto& tc : cases) {
        ispsim::clearJournal();
        u32 value = tc.value;
        // As with the thresholds, one field comes from the caller and three from the cache.
        // Setting the day-to-night minute to 30, for example, gives 6, 30, 18, 0.
        EXPECT_EQ(0, ctrl->doDNTime(tc.cmd, 0, &value));
        const std::vector<ispsim::Call> calls = ispCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(tc.cmd, calls[0].cmd);
        if (tc.cmd != IA_CMD_DN_STATE) {
            EXPECT_EQ(tc.record, calls[0].record) << tc.cmd;
        }
    }
    setDebugLevel(6);
    u32 value = 30;
    testing::internal::CaptureStdout();
    ctrl->doDNTime(KEY_DTN_M, 0, &value);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              out.find("m_nCurScheme(0) dn_time_st.d2n_hour(6) dn_time_st.d2n_min(30) "
                       "dn_time_st.n2d_hour(18) dn_time_st.n2d_min(0) \n"))
        << out;
}

TEST_F(HandlersTest, WithoutAVideoModuleNotificationsSucceedSilently) {
    // A controller without a video module is a valid state: notifying succeeds and does nothing,
    // so a key meant only for the video module is still stored.
    ctrl->setVideoStreamModule(nullptr);
    EXPECT_EQ(0, ctrl->notifyToVideo(KEY_PANO_STITCH_DIST, 1));
    ASSERT_EQ(0, apply({{KEY_PANO_STITCH_DIST, 5}}));
    EXPECT_EQ(5, cached(0, KEY_PANO_STITCH_DIST));
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(HandlersTest, ThermalDeviceNotifiesOnChannelOne) {
    // The device type must be on disk before this controller is constructed, since it decides the
    // channel used for its notifications.
    ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/code/factory_setting/machineinfo.ini",
                                   "deviceType=13\nhardwareModel=Hi3516AV200\n"));
    ISensorController thermal;
    thermal.setChannelID(2);
    thermal.setVideoStreamModule(&video);
    // This controller is set to channel 2 but notifies on channel 1 because of its device type.
    // The fixture's controller uses its own channel, so its notices move from 1 to 3 when the
    // channel changes.
    EXPECT_EQ(0, thermal.notifyToVideo(KEY_TEST_PARAM1, 4));
    ctrl->notifyToVideo(KEY_TEST_PARAM1, 5);
    ctrl->setChannelID(3);
    ctrl->notifyToVideo(KEY_TEST_PARAM1, 6);
    EXPECT_EQ((std::vector<Notice>{
                  {1, KEY_TEST_PARAM1, 4}, {1, KEY_TEST_PARAM1, 5}, {3, KEY_TEST_PARAM1, 6}}),
              video.notices());
}

TEST_F(HandlersTest, FieldOfViewSyncIsLeftForChannelOne) {
    ctrl->setChannelID(2);
    int value = 0;
    EXPECT_EQ(0, ctrl->doIoCrtl(KEY_MIXSTREAM_DISTANCE, 0, &value));
    // KEY_MIXSTREAM_DISTANCE passes through the same handler without leaving a request, so the
    // channel is still -1.
    EXPECT_EQ(-1, Access::fovChannel());
    EXPECT_EQ(0, ctrl->doIoCrtl(KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV, 0, &value));
    // The request is addressed to channel 1 although it was made on channel 2. It is read without
    // naming a controller, so the state is shared between controllers and not held in one of them.
    EXPECT_EQ(1, Access::fovChannel());
    EXPECT_EQ(KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV, Access::fovKeyCmd());
}

}  // namespace
