// The direct accessors: each one's path and key or command as a table, then the accessors with
// algorithms of their own (light exclusion, iris clamp, mirror save, light-type range, beaway,
// day/night mode, lens gate, zoom/focus lock, flags).
#include <functional>

#include "ControllerTestSupport.h"
#include "ia_ioctrl.h"

namespace {

// Every key of a cached accessor, with a value of its own; scheme keys first, as the style
// lists them.
std::vector<KeyVal> accessorFactorySet() {
    // The scheme-only keys start this list by hand because their values are fixed: mode 0 and a
    // span from 8:00 to 18:00. The keys under test are appended behind them.
    std::vector<KeyVal> vec = {{KEY_SCHEME_MODE, 0},
                               {KEY_SCHEME_START_HOUR, 8},
                               {KEY_SCHEME_START_MIN, 0},
                               {KEY_SCHEME_END_HOUR, 18},
                               {KEY_SCHEME_END_MIN, 0}};
    // Counting up from 11 gives the 23 keys below the values 11 to 33, so KEY_WDR_MODE starts as
    // 11, KEY_MIRROR as 27 and KEY_WHITE_SWITCH as 33. No two are alike, so an accessor that reads
    // the wrong key shows up, and none equals the small values 0 to 3 that the tests set.
    u32 nValue = 11;
    for (u32 nKey :
         {KEY_WDR_MODE,     KEY_WDR_STRG,     KEY_HLC_SWITCH,   KEY_HLC_STRG,     KEY_BLC_SWITCH,
          KEY_BLC_STRG,     KEY_DEFLG_SWITCH, KEY_DEFLG_STRG,   KEY_2D_NR_SWITCH, KEY_2D_NR_MODE,
          KEY_2D_NR_STRG_A, KEY_2D_NR_STRG_M, KEY_3D_NR_SWITCH, KEY_3D_NR_MODE,   KEY_3D_NR_STRG_A,
          KEY_3D_NR_STRG_M, KEY_MIRROR,       KEY_BEAWAY,       KEY_DN_MODE,      KEY_WHITE_MODE,
          KEY_LIGHT_TYPE,   KEY_IR_SWITCH,    KEY_WHITE_SWITCH}) {
        vec.push_back({nKey, nValue++});
    }
    return vec;
}

// Fixture whose factory set holds a record for each cached accessor, so look-ups on its controller
// hit the cache. Tests that need a miss build a second controller with a smaller set.
class AccessorsTest : public ControllerTest {
protected:
    std::vector<KeyVal> factorySet() const override { return accessorFactorySet(); }
};

using Getter = bool (ISensorController::*)(int&);
using Setter = bool (ISensorController::*)(int&);
using ValueSetter = bool (ISensorController::*)(int);

// One row of the cached-getter table. The getter is a member pointer, so the same row can run on
// the fixture's controller and on one without the record; the name only labels failures.
struct GetterCase {
    const char* name;
    Getter get;
    uint32_t key;
};

// Cached getters: the current scheme's value, no ISP call; a key the scheme lacks comes from the
// ISP (a controller without that record).
TEST_F(AccessorsTest, CachedGettersReadTheCurrentScheme) {
    // The getters of white mode, light type and the two light switches are left to the ISP table
    // further down, because they read the ISP even though their keys are cached.
    const GetterCase cases[] = {
        {"getWDRSwitch", &ISensorController::getWDRSwitch, KEY_WDR_MODE},
        {"getWDRStrength", &ISensorController::getWDRStrength, KEY_WDR_STRG},
        {"getHLCSwitch", &ISensorController::getHLCSwitch, KEY_HLC_SWITCH},
        {"getHLCStrength", &ISensorController::getHLCStrength, KEY_HLC_STRG},
        {"getBLCSwitch", &ISensorController::getBLCSwitch, KEY_BLC_SWITCH},
        {"getBLCStrength", &ISensorController::getBLCStrength, KEY_BLC_STRG},
        {"getDefogSwitch", &ISensorController::getDefogSwitch, KEY_DEFLG_SWITCH},
        {"getDefogStrength", &ISensorController::getDefogStrength, KEY_DEFLG_STRG},
        {"get2DSwitch", &ISensorController::get2DSwitch, KEY_2D_NR_SWITCH},
        {"get2DMode", &ISensorController::get2DMode, KEY_2D_NR_MODE},
        {"get2DAutoMaxStrength", &ISensorController::get2DAutoMaxStrength, KEY_2D_NR_STRG_A},
        {"get2DManualMaxStrength", &ISensorController::get2DManualMaxStrength, KEY_2D_NR_STRG_M},
        {"get3DSwitch", &ISensorController::get3DSwitch, KEY_3D_NR_SWITCH},
        {"get3DMode", &ISensorController::get3DMode, KEY_3D_NR_MODE},
        {"get3DAutoMaxStrength", &ISensorController::get3DAutoMaxStrength, KEY_3D_NR_STRG_A},
        {"get3DManualMaxStrength", &ISensorController::get3DManualMaxStrength, KEY_3D_NR_STRG_M},
        {"getMirrorValue", &ISensorController::getMirrorValue, KEY_MIRROR},
        {"getBeaway", &ISensorController::getBeaway, KEY_BEAWAY},
        {"getDNMode", &ISensorController::getDNMode, KEY_DN_MODE},
    };
    for (const GetterCase& tc : cases) {
        // No record holds -5, so a getter that returns true without writing its output fails the
        // comparison below.
        int v = -5;
        EXPECT_TRUE((ctrl.get()->*tc.get)(v)) << tc.name;
        EXPECT_EQ(cached(0, tc.key), v) << tc.name;
    }
    // Checked once after the loop: a call made by any row would still be in the journal here.
    EXPECT_TRUE(ispCalls().empty());

    // This controller's set has a single record, KEY_SCHEME_MODE, so each key in the table misses
    // the cache and the getter has to fall back to the ISP.
    ISensorController c;
    Access::setUpSchemes(c, 4, {{KEY_SCHEME_MODE, 0}});
    Access::makeCurrent(c, 0);
    for (const GetterCase& tc : cases) {
        // The ISP is given its answer before the journal is cleared, which leaves only the
        // getter's own traffic to compare.
        ispsim::setStoredValue(0, tc.key, 77);
        ispsim::clearJournal();
        int v = -5;
        EXPECT_TRUE((c.*tc.get)(v)) << tc.name;
        EXPECT_EQ(77, v) << tc.name;
        // The whole journal must be one read under the key itself. It shows -5 because the
        // caller's initial value travels with the request, while the answer 77 arrives in v.
        EXPECT_EQ((std::vector<Sent>{{static_cast<uint32_t>(tc.key), IA_CMD_OPT_GET, -5}}), sent())
            << tc.name;
    }
    Access::releaseStorage(c);
}

// One row of the cached-setter table. The std::function hides whether the setter takes its value
// by reference or by value, so one loop can drive both kinds.
struct SetterCase {
    const char* name;
    std::function<bool(ISensorController&, int)> set;
    uint32_t key;
};

// Cached setters: a new value is sent under the key's command and stored; the same value again
// sends nothing.
TEST_F(AccessorsTest, CachedSettersApplyAndStore) {
    // The lambda's own parameter v is what binds to the setter's int&, so literals can be passed
    // in; anything the setter writes back to it is dropped.
    const auto ref = [](Setter p_fn) {
        return [p_fn](ISensorController& c, int v) { return (c.*p_fn)(v); };
    };
    const auto val = [](ValueSetter p_fn) {
        return [p_fn](ISensorController& c, int v) { return (c.*p_fn)(v); };
    };
    // The flag is shared by the whole library, so it is put in a known state here instead of
    // depending on which test ran before.
    setshowBeawayFalg(true);
    // Mirror and beaway have tests of their own: setting the mirror also saves the scheme, and
    // setBeaway returns 0 even when it succeeds, which the checks below would take for a failure.
    const SetterCase cases[] = {
        {"setWDRSwitch", ref(&ISensorController::setWDRSwitch), KEY_WDR_MODE},
        {"setWDRStrength", ref(&ISensorController::setWDRStrength), KEY_WDR_STRG},
        {"setHLCSwitch", ref(&ISensorController::setHLCSwitch), KEY_HLC_SWITCH},
        {"setHLCStrength", ref(&ISensorController::setHLCStrength), KEY_HLC_STRG},
        {"setBLCSwitch", ref(&ISensorController::setBLCSwitch), KEY_BLC_SWITCH},
        {"setBLCStrength", ref(&ISensorController::setBLCStrength), KEY_BLC_STRG},
        {"setDefogSwitch", ref(&ISensorController::setDefogSwitch), KEY_DEFLG_SWITCH},
        {"setDefogStrength", ref(&ISensorController::setDefogStrength), KEY_DEFLG_STRG},
        {"set2DSwitch", ref(&ISensorController::set2DSwitch), KEY_2D_NR_SWITCH},
        {"set2DMode", ref(&ISensorController::set2DMode), KEY_2D_NR_MODE},
        {"set2DAutoMaxStrength", ref(&ISensorController::set2DAutoMaxStrength), KEY_2D_NR_STRG_A},
        {"set2DManualMaxStrength", ref(&ISensorController::set2DManualMaxStrength),
         KEY_2D_NR_STRG_M},
        {"set3DSwitch", ref(&ISensorController::set3DSwitch), KEY_3D_NR_SWITCH},
        {"set3DMode", ref(&ISensorController::set3DMode), KEY_3D_NR_MODE},
        {"set3DAutoMaxStrength", ref(&ISensorController::set3DAutoMaxStrength), KEY_3D_NR_STRG_A},
        {"set3DManualMaxStrength", ref(&ISensorController::set3DManualMaxStrength),
         KEY_3D_NR_STRG_M},
        {"setDNMode", val(&ISensorController::setDNMode), KEY_DN_MODE},
        {"setWhiteMode", val(&ISensorController::setWhiteMode), KEY_WHITE_MODE},
        {"setLightType", val(&ISensorController::setLightType), KEY_LIGHT_TYPE},
        {"setIRSwitch", val(&ISensorController::setIRSwitch), KEY_IR_SWITCH},
        {"setWhiteSwitch", val(&ISensorController::setWhiteSwitch), KEY_WHITE_SWITCH},
    };
    for (const SetterCase& tc : cases) {
        // Both values differ from the starting 11 to 33, so the first call is a real change. For
        // the light type 3 is the highest value accepted.
        const int nValue = (tc.key == KEY_LIGHT_TYPE) ? 3 : 2;
        ispsim::clearJournal();
        EXPECT_TRUE(tc.set(*ctrl, nValue)) << tc.name;
        // Only set commands are compared, so a read made on the way, such as one light switch
        // asking for the other, does not matter here.
        EXPECT_EQ((std::vector<uint32_t>{ispCommandOf(tc.key)}), ispSetCmds()) << tc.name;
        EXPECT_EQ(nValue, cached(0, tc.key)) << tc.name;
        ispsim::clearJournal();
        EXPECT_TRUE(tc.set(*ctrl, nValue)) << tc.name;
        EXPECT_TRUE(ispSetCmds().empty()) << tc.name;
        // A failed application gives false. (The WDR mode's result is the video module's.)
        if (tc.key == KEY_WDR_MODE) {
            // The WDR mode is failed through the recording video module, since an ISP fault would
            // not decide its result.
            video.failKey = KEY_WDR_MODE;
            video.result = -1;
        } else {
            ispsim::injectFault(ispCommandOf(tc.key), IA_CMD_OPT_SET, -4);
        }
        testing::internal::CaptureStdout();
        // The value has to differ from the 2 or 3 just stored: an unchanged value sends nothing
        // and would succeed without meeting the fault.
        EXPECT_FALSE(tc.set(*ctrl, 1)) << tc.name;
        testing::internal::GetCapturedStdout();
        // Both kinds of fault are withdrawn whichever was used, so the next row starts with
        // working calls.
        ispsim::clearFaults();
        video.failKey = RecordingVideoModule::kNoKey;
    }
}

// One row of the ISP-getter table. The command is kept apart from the cache key because the two
// need not be equal; the white light's rows translate theirs with ispCommandOf.
struct IspGetterCase {
    const char* name;
    std::function<bool(ISensorController&, int&)> get;
    uint32_t cmd;
};

// ISP getters: the command read from the ISP whatever the cache holds; a failed read gives false
// and leaves the output as it was.
TEST_F(AccessorsTest, IspGettersReadTheIsp) {
    const auto ref = [](Getter p_fn) {
        return [p_fn](ISensorController& c, int& v) { return (c.*p_fn)(v); };
    };
    const IspGetterCase cases[] = {
        {"getIRSwitch", ref(&ISensorController::getIRSwitch), KEY_IR_SWITCH},
        {"getWhiteSwitch", ref(&ISensorController::getWhiteSwitch), ispCommandOf(KEY_WHITE_SWITCH)},
        {"getWhiteMode", ref(&ISensorController::getWhiteMode), ispCommandOf(KEY_WHITE_MODE)},
        {"getLightType", ref(&ISensorController::getLightType), KEY_LIGHT_TYPE},
        {"getIrisValue", ref(&ISensorController::getIrisValue), KEY_IRIS_POSITION},
        {"getWDR", ref(&ISensorController::getWDR), KEY_WDR_MODE},
        {"getDNState", ref(&ISensorController::getDNState), IA_CMD_DN_STATE},
        {"getFocusMode", ref(&ISensorController::getFocusMode), KEY_AUTO_FOCUS_MODE},
        {"getFocusValue", ref(&ISensorController::getFocusValue), KEY_MF_POSITION},
        {"getTempValue", ref(&ISensorController::getTempValue), IA_CMD_TEMPERATURE},
        {"getAFStatistic",
         [](ISensorController& c, int& v) {
             // This getter writes an unsigned int, so the value is converted on the way in and
             // out. The marker -5 goes in as 4294967291 and comes back as -5, which keeps the
             // check for an untouched output valid.
             unsigned int u = static_cast<unsigned int>(v);
             const bool b = c.getAFStatistic(u);
             v = static_cast<int>(u);
             return b;
         },
         IA_CMD_AF_STATISTIC},
        {"getCmdExecStatus",
         [](ISensorController& c, int& v) { return c.getCmdExecStatus(KEY_ZOOM_IN, v); },
         KEY_ZOOM_IN},
    };
    for (const IspGetterCase& tc : cases) {
        // The execution status has its own store in the simulator and its own read option, so this
        // row differs in where 77 is put, in the expected option and in the fault to inject.
        const bool bExec = std::string(tc.name) == "getCmdExecStatus";
        if (bExec)
            ispsim::setExecStatus(0, tc.cmd, 77);
        else
            ispsim::setStoredValue(0, tc.cmd, 77);
        const uint32_t nOpt = bExec ? IA_CMD_OPT_GET_EXEC_STATUS : IA_CMD_OPT_GET;
        ispsim::clearJournal();
        int v = -5;
        EXPECT_TRUE(tc.get(*ctrl, v)) << tc.name;
        // For a key that is also cached this proves the source: KEY_WDR_MODE is 11 in the cache,
        // yet getWDR must give 77.
        EXPECT_EQ(77, v) << tc.name;
        EXPECT_EQ((std::vector<Sent>{{tc.cmd, nOpt, -5}}), sent()) << tc.name;
        // A fault applies to one command with one option, so it has to name the same option the
        // getter uses.
        ispsim::injectFault(tc.cmd, static_cast<int>(nOpt), -1);
        // The marker is set again because v still holds 77 from the successful read.
        v = -5;
        EXPECT_FALSE(tc.get(*ctrl, v)) << tc.name;
        EXPECT_EQ(-5, v) << tc.name;
        ispsim::clearFaults();
    }
    // The heater state is a 32-bit word reported as a bool.
    ispsim::setStoredValue(0, IA_CMD_HEAT_STATUS, 2);
    // The words are chosen against the previous state of bHeat: 2 must turn false into true,
    // showing that a nonzero word other than 1 counts, and 0 must then turn it back.
    bool bHeat = false;
    EXPECT_TRUE(ctrl->getHeatStatus(bHeat));
    EXPECT_TRUE(bHeat);
    ispsim::setStoredValue(0, IA_CMD_HEAT_STATUS, 0);
    EXPECT_TRUE(ctrl->getHeatStatus(bHeat));
    EXPECT_FALSE(bHeat);
}

// One row of the ISP-setter table: the exact command and value expected, and whether a missing
// lens suppresses the call. The setter takes no value because each lambda carries its own.
struct IspSetterCase {
    const char* name;
    std::function<bool(ISensorController&)> set;
    uint32_t cmd;
    int32_t value;
    bool lensGated;
};

// ISP setters: the command sent with the value, nothing stored; lens-gated ones send nothing on a
// module without a lens and report success.
TEST_F(AccessorsTest, IspSettersSendToTheIsp) {
    // The zoom commands take no argument and send a fixed 1. The other rows use 40 to 45, each
    // once, so a value sent under the wrong command is noticed.
    const IspSetterCase cases[] = {
        {"zoomIn", [](ISensorController& c) { return c.zoomIn(); }, KEY_ZOOM_IN, 1, false},
        {"zoomOut", [](ISensorController& c) { return c.zoomOut(); }, KEY_ZOOM_OUT, 1, false},
        {"setZoomValue", [](ISensorController& c) { return c.setZoomValue(40); }, KEY_MZ_POSITION,
         40, true},
        {"setFocusValue", [](ISensorController& c) { return c.setFocusValue(41); }, KEY_MF_POSITION,
         41, true},
        {"setPTZRunState", [](ISensorController& c) { return c.setPTZRunState(42); },
         IA_CMD_PTZ_RUN_STATE, 42, true},
        {"setFocusMode", [](ISensorController& c) { return c.setFocusMode(43); },
         KEY_AUTO_FOCUS_MODE, 43, false},
        {"setDNState", [](ISensorController& c) { return c.setDNState(44); }, IA_CMD_DN_STATE, 44,
         false},
        {"setExposureStrategy",
         [](ISensorController& c) {
             // The setter takes its argument by reference, so it needs a named variable and not a
             // literal.
             int v = 45;
             return c.setExposureStrategy(v);
         },
         IA_CMD_EXPOSURE_STRATEGY, 45, false},
    };
    for (const IspSetterCase& tc : cases) {
        ispsim::clearJournal();
        EXPECT_TRUE(tc.set(*ctrl)) << tc.name;
        // The whole journal is compared, so a setter that also read something or sent a second
        // command would fail.
        EXPECT_EQ((std::vector<Sent>{{tc.cmd, IA_CMD_OPT_SET, tc.value}}), sent()) << tc.name;
        ispsim::injectFault(tc.cmd, IA_CMD_OPT_SET, -1);
        EXPECT_FALSE(tc.set(*ctrl)) << tc.name;
        // The fault has to go before the lens is removed: setters that are not lens-gated still
        // reach the ISP there and must succeed.
        ispsim::clearFaults();
        Access::setHasLens(*ctrl, false);
        ispsim::clearJournal();
        EXPECT_TRUE(tc.set(*ctrl)) << tc.name;
        // One check for both kinds: a gated setter must leave the journal empty, and an ungated
        // one must leave a call in it.
        EXPECT_EQ(tc.lensGated, ispCalls().empty()) << tc.name;
        Access::setHasLens(*ctrl, true);
    }
}

// Switching one light on switches the other off first, through its own setter.
TEST_F(AccessorsTest, InfraredAndWhiteLightExcludeEachOther) {
    // The state is planted in the ISP and not in the cache, because the setter asks the ISP
    // whether the other light is on.
    ispsim::setStoredValue(0, ispCommandOf(KEY_WHITE_SWITCH), 1);
    ispsim::clearJournal();
    EXPECT_TRUE(ctrl->setIRSwitch(1));
    // The order matters: read the other switch, turn it off, then turn the own one on, so the two
    // are not on together. The cached white switch goes from 33 to 0 and the infrared one from 32
    // to 1.
    EXPECT_EQ((std::vector<Sent>{{ispCommandOf(KEY_WHITE_SWITCH), IA_CMD_OPT_GET, 0},
                                 {ispCommandOf(KEY_WHITE_SWITCH), IA_CMD_OPT_SET, 0},
                                 {KEY_IR_SWITCH, IA_CMD_OPT_SET, 1}}),
              sent());
    EXPECT_EQ(0, cached(0, KEY_WHITE_SWITCH));
    EXPECT_EQ(1, cached(0, KEY_IR_SWITCH));

    // The other light off already: only the own key.
    ispsim::setStoredValue(0, KEY_IR_SWITCH, 0);
    ispsim::clearJournal();
    EXPECT_TRUE(ctrl->setWhiteSwitch(1));
    EXPECT_EQ((std::vector<Sent>{{KEY_IR_SWITCH, IA_CMD_OPT_GET, 0},
                                 {ispCommandOf(KEY_WHITE_SWITCH), IA_CMD_OPT_SET, 1}}),
              sent());

    // Switching off reads nothing.
    ispsim::clearJournal();
    // The cache still holds 1 for the infrared switch although the ISP was set to 0 above, so 0
    // counts as a change and is sent.
    EXPECT_TRUE(ctrl->setIRSwitch(0));
    EXPECT_EQ((std::vector<Sent>{{KEY_IR_SWITCH, IA_CMD_OPT_SET, 0}}), sent());

    // A failed read of the other switch changes nothing.
    ispsim::injectFault(ispCommandOf(KEY_WHITE_SWITCH), IA_CMD_OPT_GET, -1);
    ispsim::clearJournal();
    // The read comes before the first set, so its failure leaves both lights and the cached 0 as
    // they were.
    EXPECT_FALSE(ctrl->setIRSwitch(1));
    EXPECT_TRUE(ispSetCmds().empty());
    EXPECT_EQ(0, cached(0, KEY_IR_SWITCH));
    ispsim::clearFaults();

    // A failed switch-off of the other light stops it too.
    ispsim::setStoredValue(0, KEY_IR_SWITCH, 1);
    // The cache must say on as well as the ISP. It holds 0 from the switch-off above, and with
    // that the setter would find 0 unchanged, send nothing and never meet the fault.
    ctrl->setKeyValToCache(0, KEY_IR_SWITCH, 1, false);
    ispsim::injectFault(KEY_IR_SWITCH, IA_CMD_OPT_SET, -4);
    testing::internal::CaptureStdout();
    // The white switch is already cached as 1, yet the result is false: turning the other light
    // off comes before the comparison with the own cached value.
    EXPECT_FALSE(ctrl->setWhiteSwitch(1));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, cached(0, KEY_WHITE_SWITCH));  // unchanged since the case above
}

TEST_F(AccessorsTest, IrisValueIsClampedAndSetInExposureModeThree) {
    // The limits are 256 and 25600, both included. Lower values, negative ones too, are raised to
    // 256, but a value above the top is not cut to 25600: 25601 becomes 1048576.
    const struct {
        int in;
        int sent;
    } cases[] = {{100, 256}, {255, 256}, {256, 256}, {25600, 25600}, {25601, 1048576}, {-3, 256}};
    for (const auto& tc : cases) {
        ispsim::clearJournal();
        EXPECT_TRUE(ctrl->setIrisValue(tc.in)) << tc.in;
        // The exposure mode is sent before the position each time, even when the previous row
        // already set it to 3.
        EXPECT_EQ((std::vector<Sent>{{KEY_EXPOSE_MODE, IA_CMD_OPT_SET, 3},
                                     {KEY_IRIS_POSITION, IA_CMD_OPT_SET, tc.sent}}),
                  sent())
            << tc.in;
    }
    ispsim::injectFault(KEY_EXPOSE_MODE, IA_CMD_OPT_SET, -1);
    ispsim::clearJournal();
    // 300 is within the limits, so only the failed mode change can stop it; the single call in the
    // journal shows that the iris position was not sent after it.
    EXPECT_FALSE(ctrl->setIrisValue(300));
    EXPECT_EQ(1u, ispCalls().size());
}

TEST_F(AccessorsTest, MirrorModeIsAppliedAndTheSchemeSaved) {
    const std::string strFile = "/mnt/mtd/code/config_file/sensor1_0.cfg";
    // The folder must exist in the sandbox first, since the save is checked by the file it leaves
    // there.
    ASSERT_TRUE(sandbox::makeDirs("/mnt/mtd/code/config_file"));
    // The cached value again: nothing sent, the scheme still saved.
    EXPECT_TRUE(ctrl->setMirrorMode(cached(0, KEY_MIRROR)));
    EXPECT_TRUE(ispSetCmds().empty());
    // A record is written as 8 bytes, two 32-bit words for key and value, with nothing around it,
    // so 28 records make a file of 224 bytes.
    EXPECT_EQ(8u * Access::keyValSum(*ctrl), sandbox::readFile(strFile).size());
    // A new value: sent, stored and saved; a failed save does not change the result.
    ASSERT_EQ(0, std::remove(sandbox::path(strFile).c_str()));
    ASSERT_TRUE(sandbox::makeDirs(strFile));  // a folder in the way: the save fails
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ctrl->setMirrorMode(1));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ((std::vector<uint32_t>{KEY_MIRROR}), ispSetCmds());
    EXPECT_EQ(1, cached(0, KEY_MIRROR));
    // A failed application is false.
    ispsim::injectFault(KEY_MIRROR, IA_CMD_OPT_SET, -4);
    testing::internal::CaptureStdout();
    // 0 differs from the 1 stored above, so it is sent and meets the fault. Unlike the failed
    // save, this failure reaches the caller.
    EXPECT_FALSE(ctrl->setMirrorMode(0));
    testing::internal::GetCapturedStdout();
}

TEST_F(AccessorsTest, LightTypeAboveThreeIsRefusedWithoutACall) {
    // A negative type is refused like one that is too high, so the accepted range is bounded at
    // both ends.
    for (int v : {4, -1, 1000}) {
        EXPECT_FALSE(ctrl->setLightType(v)) << v;
    }
    EXPECT_TRUE(ispCalls().empty());
    // 3 is the last accepted value and differs from the starting 31, so it has to produce a
    // command.
    EXPECT_TRUE(ctrl->setLightType(3));
    EXPECT_EQ((std::vector<uint32_t>{KEY_LIGHT_TYPE}), ispSetCmds());
}

TEST_F(AccessorsTest, BeawayReturnsZeroAndDayNightModeTrueWhateverHappened) {
    setshowBeawayFalg(true);
    int v = 1;
    EXPECT_EQ(0, ctrl->setBeaway(v));
    EXPECT_EQ((std::vector<uint32_t>{KEY_BEAWAY}), ispSetCmds());
    EXPECT_EQ(1, cached(0, KEY_BEAWAY));
    ispsim::injectFault(KEY_BEAWAY, IA_CMD_OPT_SET, -4);
    v = 0;
    testing::internal::CaptureStdout();
    // 0 differs from the stored 1, so the set is attempted and fails, yet the result is the same
    // as before: a caller cannot learn of the failure from it.
    EXPECT_EQ(0, ctrl->setBeaway(v));
    testing::internal::GetCapturedStdout();

    // Neither cached nor readable: still true.
    ISensorController c;
    // The set lacks KEY_DN_MODE, so getDNMode has to ask the ISP, where the fault below waits for
    // it.
    Access::setUpSchemes(c, 4, {{KEY_SCHEME_MODE, 0}});
    Access::makeCurrent(c, 0);
    ispsim::injectFault(KEY_DN_MODE, IA_CMD_OPT_GET, -1);
    v = 9;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(c.getDNMode(v));
    testing::internal::GetCapturedStdout();
    // The output keeps the caller's 9, so a true result from this getter does not prove that a
    // mode was read.
    EXPECT_EQ(9, v);
    Access::releaseStorage(c);
}

// Without a lens the focus value reads 0; while the zoom/focus lock is on it reads nothing and
// leaves the output, and lens commands are not sent.
TEST_F(AccessorsTest, LensGateAndZoomFocusLock) {
    ispsim::setStoredValue(0, KEY_MF_POSITION, 12);
    Access::setHasLens(*ctrl, false);
    // The start value 7 separates the cases that follow: 0 means no lens, 7 means locked and left
    // alone, and 12 means read from the ISP.
    int v = 7;
    EXPECT_TRUE(ctrl->getFocusValue(v));
    EXPECT_EQ(0, v);
    EXPECT_TRUE(ispCalls().empty());
    Access::setHasLens(*ctrl, true);

    SensorZoomFocusParam objLock;
    objLock.setLockZoomFocusEnable(true);
    EXPECT_EQ(0, ctrl->setSensorZoomFocusParam(objLock));
    // Reading back into a fresh object shows that the controller kept the setting, and not just
    // that the call returned 0.
    SensorZoomFocusParam objOut;
    EXPECT_EQ(0, ctrl->getSensorZoomFocusParam(objOut));
    EXPECT_TRUE(objOut.getLockZoomFocusEnable());
    v = 7;
    EXPECT_TRUE(ctrl->getFocusValue(v));
    EXPECT_EQ(7, v);
    EXPECT_TRUE(ctrl->zoomIn());
    EXPECT_TRUE(ctrl->setFocusMode(1));
    bool bHeat = true;
    // The heater state falls under the lock too: bHeat keeps its initial true and no call is made.
    EXPECT_TRUE(ctrl->getHeatStatus(bHeat));
    EXPECT_TRUE(bHeat);
    EXPECT_TRUE(ispCalls().empty());
    // Outside the lens commands the ISP is called as usual.
    EXPECT_TRUE(ctrl->setPTZRunState(1));
    EXPECT_EQ((std::vector<uint32_t>{IA_CMD_PTZ_RUN_STATE}), ispSetCmds());

    objLock.setLockZoomFocusEnable(false);
    ctrl->setSensorZoomFocusParam(objLock);
    // With the lens present and the lock off, v changes from 7 to the 12 stored at the start, so
    // neither gate leaves anything behind.
    EXPECT_TRUE(ctrl->getFocusValue(v));
    EXPECT_EQ(12, v);
}

TEST_F(AccessorsTest, DisplayFlags) {
    bool b = false;
    // The WDR flag is set and read through the same controller; both states are checked so that a
    // constant answer cannot pass.
    ctrl->setShowWDRFalg(false);
    EXPECT_TRUE(ctrl->getShowWDRFalg(b));
    EXPECT_FALSE(b);
    ctrl->setShowWDRFalg(true);
    EXPECT_TRUE(ctrl->getShowWDRFalg(b));
    EXPECT_TRUE(b);

    // The beaway flag is the library's, shared by all controllers.
    ISensorController other;
    ctrl->setShowBeawayFalg(false);
    EXPECT_FALSE(getshowBeawayFalg());
    EXPECT_TRUE(other.getShowBeawayFalg(b));
    EXPECT_FALSE(b);
    // The other direction: a change made through the free function must be visible through the
    // controller's getter.
    setshowBeawayFalg(true);
    EXPECT_TRUE(ctrl->getShowBeawayFalg(b));
    EXPECT_TRUE(b);
}

}  // namespace
