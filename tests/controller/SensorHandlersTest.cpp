// The key handlers: routing to the ISP and the video module, gates, records.
#include <atomic>
#include <thread>

#include "ControllerTestSupport.h"
#include "Reports.h"
#include "ia_ioctrl.h"

namespace {

using testreports::reported;

using HandlersTest = ControllerTest;

struct RouteCase {
    u32 key;
    int value;
    std::vector<uint32_t> ispCmds;  // ISP set commands, in order
    std::vector<int> videoKeys;     // video notifications (key), in order
    std::vector<int> videoValues;   // and their values
    std::vector<size_t> ispBefore;  // ISP calls made before each notification
};

class HandlerRouting : public HandlersTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(HandlerRouting, ReachesTheIspAndTheVideoModuleInOrder) {
    const RouteCase& tc = GetParam();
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
    EXPECT_EQ(tc.ispBefore, video.ispCallsAt());
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerRouting,
    ::testing::Values(RouteCase{34, 55, {34}, {}, {}, {}},      // doIaCmd
                      RouteCase{17, 1, {83}, {}, {}, {}},       // doIaCmd_User, own command
                      RouteCase{2497, 25, {2464}, {}, {}, {}},  // doIaCmd_User
                      RouteCase{1569, 1, {1569}, {}, {}, {}},   // zoom in
                      RouteCase{8211, 1, {8211}, {}, {}, {}},   // doIaCmdShutter
                      RouteCase{
                          2368, 2, {2368}, {2370, 2368, 2370}, {0, 2, 1}, {0, 0, 1}},  // doHwdr
                      RouteCase{2432, 3, {2432}, {2432}, {3}, {1}},  // doImageAdjust: ISP first
                      RouteCase{2436, 4, {2436}, {2436}, {4}, {1}},
                      RouteCase{2416, 1, {2416}, {2416}, {1}, {0}},  // doDIS: video first
                      RouteCase{2384, 1, {2384}, {2384}, {1}, {0}},  // doMirror
                      RouteCase{2385, 1, {2385}, {2385}, {1}, {0}},  // doBeaway
                      RouteCase{190, 9, {}, {190}, {9}, {0}},        // test_debugParam
                      RouteCase{9000, 12, {}, {9000}, {12}, {0}},    // doIaCmd_PanoTuning
                      RouteCase{8101, -3, {}, {8101}, {-3}, {0}},
                      RouteCase{8104, 1, {}, {}, {}, {}}));  // doIoCrtl

struct GateCase {
    void (*set)(ISensorController&, bool);
    bool sent;
};

class UserGate : public HandlersTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(UserGate, UserActionsWaitWhileBusyOrInitialising) {
    GetParam().set(*ctrl, true);
    int value = 1;
    EXPECT_EQ(0, ctrl->doIaCmd_User(1569, 0, &value));
    EXPECT_EQ(GetParam().sent ? 1u : 0u, ispSetCmds().size());
    GetParam().set(*ctrl, false);
    EXPECT_EQ(0, ctrl->doIaCmd_User(1569, 0, &value));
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
    Access::setHasLens(*ctrl, false);
    EXPECT_EQ(0, ctrl->doIaCmd_User(1539, 0, &value));
    EXPECT_TRUE(ispSetCmds().empty());
    EXPECT_EQ(0, ctrl->doIaCmd_User(1616, 0, &value));  // other user keys are not lens-gated
    Access::setHasLens(*ctrl, true);
    EXPECT_EQ(0, ctrl->doIaCmd_User(1539, 0, &value));
    EXPECT_EQ((std::vector<uint32_t>{1616, 1539}), ispSetCmds());
}

TEST_F(HandlersTest, ShutterAdjustPassesOnceWhileInitialising) {
    int value = 1;
    Access::setIniting(*ctrl, true);
    EXPECT_EQ(0, ctrl->doIaCmdShutter(8211, 0, &value));
    EXPECT_TRUE(ispSetCmds().empty());

    Access::setShutterOnce(*ctrl, true);  // as left by uinit
    EXPECT_EQ(0, ctrl->doIaCmdShutter(8211, 0, &value));
    EXPECT_EQ(1u, ispSetCmds().size());
    EXPECT_FALSE(Access::shutterOnce(*ctrl));
    EXPECT_EQ(0, ctrl->doIaCmdShutter(8211, 0, &value));
    EXPECT_EQ(1u, ispSetCmds().size());

    Access::setIniting(*ctrl, false);
    ispsim::injectFault(8211, 0, -5);
    EXPECT_EQ(-5, ctrl->doIaCmdShutter(8211, 0, &value));
}

// uinit grants the one-time permission on the host's thread while the scheduler's apply may take
// it: each grant lets exactly one command through, without a data race (TSan).
TEST_F(HandlersTest, ShutterPermissionIsTakenOncePerGrant) {
    Access::setIniting(*ctrl, true);
    constexpr int kGrants = 200;
    std::atomic<int> nSent{0};
    std::atomic<bool> bDone{false};
    std::thread objApplier([&] {
        int value = 1;
        while (!bDone.load()) {
            const size_t nBefore = ispSetCmds().size();
            ctrl->doIaCmdShutter(KEY_SHUTTER_ADJUST, IA_CMD_OPT_SET, &value);
            nSent += static_cast<int>(ispSetCmds().size() - nBefore);
        }
    });
    for (int i = 0; i < kGrants; ++i) {
        Access::setShutterOnce(*ctrl, true);
        while (Access::shutterOnce(*ctrl))
            std::this_thread::yield();
    }
    bDone = true;
    objApplier.join();
    EXPECT_EQ(kGrants, nSent.load());
}

TEST_F(HandlersTest, WdrModeWithoutTheWdrFunctionIsStoredAsZero) {
    Access::setShowWDR(*ctrl, false);
    ASSERT_EQ(0, apply({{2368, 2}}));
    EXPECT_TRUE(ispCalls().empty());
    EXPECT_TRUE(video.notices().empty());
    EXPECT_EQ(0, cached(0, 2368));
}

TEST_F(HandlersTest, WdrModeReturnsTheVideoResultNotTheIsps) {
    ispsim::injectFault(2368, 0, -4);
    int value = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, ctrl->doHwdr(2368, 0, &value));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reported(out, "QXS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)")) << out;
    EXPECT_EQ(3u, video.notices().size());

    video.failKey = 2368;
    video.result = 7;
    EXPECT_EQ(7, ctrl->doHwdr(2368, 0, &value));
    EXPECT_EQ(6u, video.notices().size());  // the closing notification is still sent
}

TEST_F(HandlersTest, BeawayWithoutTheDisplayFlagIsStoredAsZero) {
    setshowBeawayFalg(false);
    ASSERT_EQ(0, apply({{2385, 1}}));
    EXPECT_TRUE(ispCalls().empty());
    EXPECT_TRUE(video.notices().empty());
    EXPECT_EQ(0, cached(0, 2385));
}

TEST_F(HandlersTest, FailedNotificationsAreReportedAndTheIspStillCalled) {
    video.failKey = RecordingVideoModule::kAllKeys;
    video.result = -1;
    struct {
        u32 key;
        int expected;
        const char* cond;
        size_t ispCalls;
    } cases[] = {
        {2416, 0, "QXS_SUCCESS == notifyToVideo(p_nKey, *(u32*)p_pVal)", 1},
        {2384, 0, "QXS_SUCCESS == notifyToVideo(p_nKey, nMirror)", 1},
        {2385, 0, "QXS_SUCCESS == notifyToVideo(p_nKey, nBeaway)", 1},
        {9000, 0, "QXS_SUCCESS == notifyToVideo(nKey, nVal)", 0},
    };
    for (const auto& tc : cases) {
        ispsim::clearJournal();
        int value = 1;
        testing::internal::CaptureStdout();
        keycmd stRow;
        ASSERT_GE(ctrl->findFromKeyCmdMap(Access::keyCmdMap(*ctrl), tc.key, stRow), 0);
        EXPECT_EQ(tc.expected, (ctrl.get()->*stRow.handler)(stRow.ia_cmd, 0, &value)) << tc.key;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(reported(out, tc.cond)) << out;
        EXPECT_EQ(tc.ispCalls, ispCalls().size()) << tc.key;
    }
    // The image-offset handler passes the video module's result on.
    int value = 1;
    EXPECT_EQ(-1, ctrl->doImageAdjust(2432, 0, &value));
}

TEST_F(HandlersTest, DayNightThresholdRecordTakesTheOtherThresholdFromTheCache) {
    // Cached: d2n 30, n2d 70, sensitivity 3.
    struct {
        u32 key;
        u32 value;
        std::vector<uint32_t> record;
    } cases[] = {
        {145, 40, {40, 70, 3}},
        {146, 80, {30, 80, 3}},
        {154, 5, {30, 70, 5}},
    };
    for (const auto& tc : cases) {
        ispsim::clearJournal();
        u32 value = tc.value;
        EXPECT_EQ(0, ctrl->doDNThr(tc.key, 0, &value));
        const std::vector<ispsim::Call> calls = ispCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(tc.key, calls[0].cmd);
        EXPECT_EQ(tc.record, calls[0].record);
    }
}

TEST_F(HandlersTest, DayNightThresholdFailureIsHiddenWhileRestoring) {
    ispsim::injectFault(145, -1, -4);
    u32 value = 40;
    EXPECT_EQ(-4, ctrl->doDNThr(145, 0, &value));
    Access::setRestoring(*ctrl, true);
    EXPECT_EQ(0, ctrl->doDNThr(145, 0, &value));
}

TEST_F(HandlersTest, DayNightThresholdPrintShowsTheRecord) {
    setDebugLevel(6);
    u32 value = 40;
    testing::internal::CaptureStdout();
    ctrl->doDNThr(145, 0, &value);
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
        {149, 7, {7, 0, 18, 0}},   {150, 30, {6, 30, 18, 0}}, {151, 19, {6, 0, 19, 0}},
        {152, 45, {6, 0, 18, 45}}, {153, 15, {6, 0, 18, 15}},  // any other command counts as the
                                                               // last field
    };
    for (const auto& tc : cases) {
        ispsim::clearJournal();
        u32 value = tc.value;
        EXPECT_EQ(0, ctrl->doDNTime(tc.cmd, 0, &value));
        const std::vector<ispsim::Call> calls = ispCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(tc.cmd, calls[0].cmd);
        if (tc.cmd != 153) {
            EXPECT_EQ(tc.record, calls[0].record) << tc.cmd;
        }
    }
    setDebugLevel(6);
    u32 value = 30;
    testing::internal::CaptureStdout();
    ctrl->doDNTime(150, 0, &value);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              out.find("m_nCurScheme(0) dn_time_st.d2n_hour(6) dn_time_st.d2n_min(30) "
                       "dn_time_st.n2d_hour(18) dn_time_st.n2d_min(0) \n"))
        << out;
}

TEST_F(HandlersTest, WithoutAVideoModuleNotificationsSucceedSilently) {
    ctrl->setVideoStreamModule(nullptr);
    EXPECT_EQ(0, ctrl->notifyToVideo(9000, 1));
    ASSERT_EQ(0, apply({{9000, 5}}));
    EXPECT_EQ(5, cached(0, 9000));
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(HandlersTest, ThermalDeviceNotifiesOnChannelOne) {
    ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/code/factory_setting/machineinfo.ini",
                                   "deviceType=13\nhardwareModel=Hi3516AV200\n"));
    ISensorController thermal;
    thermal.setChannelID(2);
    thermal.setVideoStreamModule(&video);
    EXPECT_EQ(0, thermal.notifyToVideo(190, 4));
    ctrl->notifyToVideo(190, 5);
    ctrl->setChannelID(3);
    ctrl->notifyToVideo(190, 6);
    EXPECT_EQ((std::vector<Notice>{{1, 190, 4}, {1, 190, 5}, {3, 190, 6}}), video.notices());
}

TEST_F(HandlersTest, FieldOfViewSyncIsLeftForChannelOne) {
    ctrl->setChannelID(2);
    int value = 0;
    EXPECT_EQ(0, ctrl->doIoCrtl(8100, 0, &value));
    EXPECT_EQ(-1, Access::fovChannel());
    EXPECT_EQ(0, ctrl->doIoCrtl(8104, 0, &value));
    EXPECT_EQ(1, Access::fovChannel());
    EXPECT_EQ(8104, Access::fovKeyCmd());
}

}  // namespace
