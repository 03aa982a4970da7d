// Parameter application: setParameters, setParameter and getParameter.
#include <climits>

#include "ControllerTestSupport.h"
#include "Reports.h"
#include "ia_ioctrl.h"

namespace {

using testreports::reported;

using EngineTest = ControllerTest;

// With the cache flag set, each record is compared with the current scheme before it is sent. The
// first array repeats the stored values and reaches nobody; in the second, 51 and 6 differ and go
// out in array order while saturation 60 is skipped.
TEST_F(EngineTest, CachedApplicationSkipsUnchangedRecordsAndStoresTheOthers) {
    ASSERT_EQ(0, apply({{KEY_BRIGHTNESS, 50}, {KEY_SATURATION, 60}, {KEY_DELAY, 5}}));
    EXPECT_TRUE(ispCalls().empty());

    ASSERT_EQ(0, apply({{KEY_BRIGHTNESS, 51}, {KEY_SATURATION, 60}, {KEY_DELAY, 6}}));
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS, KEY_DELAY}), ispSetCmds());
    EXPECT_EQ(51, cached(0, KEY_BRIGHTNESS));
    EXPECT_EQ(6, cached(0, KEY_DELAY));
    EXPECT_EQ(50, cached(1, KEY_BRIGHTNESS));  // other schemes keep their values
}

TEST_F(EngineTest, UncachedApplicationSendsEverythingAndStoresNothing) {
    // Without the cache flag the comparison is skipped too: brightness 50 equals the stored value
    // and is still sent. Saturation 61 is sent, yet the scheme keeps 60.
    ASSERT_EQ(0, apply({{KEY_BRIGHTNESS, 50}, {KEY_SATURATION, 61}}, false));
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS, KEY_SATURATION}), ispSetCmds());
    EXPECT_EQ(60, cached(0, KEY_SATURATION));
}

TEST_F(EngineTest, SwitchAppliesOnlyTheDifferencesFromThePreviousScheme) {
    // Both values are written to scheme 2 alone, so they are the only differences from scheme 0
    // and therefore the only commands the non-full switch may send.
    ctrl->setKeyValToCache(2, KEY_BRIGHTNESS, 70, false);
    ctrl->setKeyValToCache(2, KEY_DELAY, 9, false);
    ASSERT_EQ(0, ctrl->switch_to(2, false));
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS, KEY_DELAY}), ispSetCmds());
    EXPECT_EQ(2, Access::curScheme(*ctrl));
    EXPECT_EQ(0, Access::prevScheme(*ctrl));
    EXPECT_FALSE(Access::busy(*ctrl));

    // Switching to the current scheme applies nothing.
    ispsim::clearJournal();
    // A switch to the scheme already current still moves the bookkeeping on: the previous scheme
    // becomes 2, equal to the current one, which leaves no difference to send.
    ASSERT_EQ(0, ctrl->switch_to(2, false));
    EXPECT_TRUE(ispCalls().empty());
    EXPECT_EQ(2, Access::prevScheme(*ctrl));

    // A full switch applies every record that has a handler.
    ispsim::clearJournal();
    ASSERT_EQ(0, ctrl->switch_to(0, true));
    EXPECT_EQ(0, Access::curScheme(*ctrl));
    // The full switch ignores the comparison, so it sends far more than the two differing records.
    // The bound is loose so that adding a record to the factory set does not break the test.
    EXPECT_GT(ispSetCmds().size(), 20u);
}

TEST_F(EngineTest, FirstSwitchAppliesEveryRecord) {
    // No scheme is current on this controller, so there is nothing to compare with and every
    // record counts as changed, although the switch is not a full one.
    ISensorController fresh;
    Access::setUpSchemes(fresh, 4, defaultFactorySet());
    ispsim::clearJournal();
    ASSERT_EQ(0, fresh.switch_to(0, false));
    const std::vector<uint32_t> cmds = ispSetCmds();
    EXPECT_NE(cmds.end(), std::find(cmds.begin(), cmds.end(), KEY_BRIGHTNESS));
    EXPECT_NE(cmds.end(), std::find(cmds.begin(), cmds.end(), KEY_SATURATION));
    Access::releaseStorage(fresh);
}

TEST_F(EngineTest, SchemeModeFromSchemeZeroSetsTheFlagsAndEveryUserScheme) {
    struct {
        u32 mode;
        bool schedule;
        bool dayNight;
    } cases[] = {{1, true, false}, {2, false, true}, {0, false, false}, {7, false, false}};
    // The order of the modes matters: each differs from the one stored before it (0, then 1, 2, 0,
    // 7), otherwise the record would be skipped as unchanged and the flags would not be evaluated.
    // Mode 7 is stored as it is but turns on neither flag.
    for (const auto& tc : cases) {
        ASSERT_EQ(0, apply({{KEY_SCHEME_MODE, tc.mode}}));
        EXPECT_EQ(tc.schedule, Access::scheduleMode(*ctrl)) << tc.mode;
        EXPECT_EQ(tc.dayNight, Access::dayNightMode(*ctrl)) << tc.mode;
        for (u32 s = 0; s < 4; ++s)
            EXPECT_EQ(static_cast<int>(tc.mode), cached(s, KEY_SCHEME_MODE));
        EXPECT_EQ(0, cached(4, KEY_SCHEME_MODE));  // the factory set keeps its mode
    }
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(EngineTest, SchemeModeWithoutTheCacheFlagSetsTheFlagsButStoresOnlyInTheOtherSchemes) {
    // The cache flag governs only the record of the current scheme. The copy into the other user
    // schemes happens regardless, so scheme 0 stays at 0 while schemes 1 and 3 take 1.
    ASSERT_EQ(0, apply({{KEY_SCHEME_MODE, 1}}, false));
    EXPECT_TRUE(Access::scheduleMode(*ctrl));
    EXPECT_EQ(0, cached(0, KEY_SCHEME_MODE));
    EXPECT_EQ(1, cached(1, KEY_SCHEME_MODE));
    EXPECT_EQ(1, cached(3, KEY_SCHEME_MODE));
    EXPECT_EQ(0, cached(4, KEY_SCHEME_MODE));
}

TEST_F(EngineTest, SchemeModeFromAnotherSchemeOnlyStoresIt) {
    // Only scheme 0 decides the mode for the device. Set from scheme 2, the value stays in that
    // scheme, and neither the flags nor the neighbouring schemes change.
    Access::makeCurrent(*ctrl, 2);
    ASSERT_EQ(0, apply({{KEY_SCHEME_MODE, 2}}));
    EXPECT_FALSE(Access::dayNightMode(*ctrl));
    EXPECT_FALSE(Access::scheduleMode(*ctrl));
    EXPECT_EQ(2, cached(2, KEY_SCHEME_MODE));
    EXPECT_EQ(0, cached(1, KEY_SCHEME_MODE));
    EXPECT_EQ(0, cached(3, KEY_SCHEME_MODE));
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(EngineTest, StoreOnlyKeysAreNeverSent) {
    // These keys are data for the cache and have no effect on the ISP, so success is judged by the
    // stored values and an empty journal.
    ASSERT_EQ(0, apply({{KEY_SCHEME_START_HOUR, 9},
                        {KEY_SCHEME_START_MIN, 30},
                        {KEY_SCHEME_END_HOUR, 17},
                        {KEY_SCHEME_END_MIN, 15},
                        {KEY_EMPTY1, 1},
                        {KEY_EMPTY2, 1}}));
    EXPECT_TRUE(ispCalls().empty());
    EXPECT_EQ(9, cached(0, KEY_SCHEME_START_HOUR));
    EXPECT_EQ(15, cached(0, KEY_SCHEME_END_MIN));
    EXPECT_EQ(1, cached(0, KEY_EMPTY2));
}

TEST_F(EngineTest, DayNightModeSharesTheDayNightKeysThroughSchemeZero) {
    // With day-night mode on, scheme 0 owns the shared day-night keys: setting them there sends
    // them and also copies them into scheme 1. Scheme 2 is left out, and its threshold stays at
    // 30.
    Access::setModes(*ctrl, false, true);
    ASSERT_EQ(
        0, apply({{KEY_DTN_THR, 40}, {KEY_DN_MODE, 2}, {KEY_DELAY, 9}, {KEY_DN_SENSITIVITY, 4}}));
    EXPECT_EQ((std::vector<uint32_t>{KEY_DTN_THR, KEY_DN_MODE, KEY_DELAY, KEY_DN_SENSITIVITY}),
              ispSetCmds());
    EXPECT_EQ(40, cached(1, KEY_DTN_THR));
    EXPECT_EQ(2, cached(1, KEY_DN_MODE));
    EXPECT_EQ(5, cached(1, KEY_DELAY));           // not shared
    EXPECT_EQ(3, cached(1, KEY_DN_SENSITIVITY));  // not shared
    EXPECT_EQ(30, cached(2, KEY_DTN_THR));

    // From scheme 1 the shared threshold is stored but held back from the ISP, and it is not
    // copied back to scheme 0, which keeps 40. KEY_DELAY is not shared, so it is still sent.
    Access::makeCurrent(*ctrl, 1);
    ispsim::clearJournal();
    ASSERT_EQ(0, apply({{KEY_DTN_THR, 50}, {KEY_DELAY, 8}}));
    EXPECT_EQ((std::vector<uint32_t>{KEY_DELAY}), ispSetCmds());
    EXPECT_EQ(50, cached(1, KEY_DTN_THR));  // stored, not sent
    EXPECT_EQ(40, cached(0, KEY_DTN_THR));
}

TEST_F(EngineTest, WithoutDayNightModeTheKeysAreNotShared) {
    ASSERT_EQ(0, apply({{KEY_DTN_THR, 40}}));
    EXPECT_EQ(30, cached(1, KEY_DTN_THR));
    // The same step as in day-night mode, with the opposite outcome: scheme 1 sends its own
    // threshold when the mode is off.
    Access::makeCurrent(*ctrl, 1);
    ispsim::clearJournal();
    ASSERT_EQ(0, apply({{KEY_DTN_THR, 41}}));
    EXPECT_EQ((std::vector<uint32_t>{KEY_DTN_THR}), ispSetCmds());
}

TEST_F(EngineTest, LightTypeSelectsWhichIlluminationKeyIsLive) {
    // Normal light type: the normal key is live and mirrored into its twin; the twin is dropped.
    ASSERT_EQ(0, apply({{KEY_IR_MODE, 2}, {KEY_IR_MODE_INTELL, 3}, {KEY_WHITE_MANUAL_STRG, 44}}));
    EXPECT_EQ((std::vector<uint32_t>{KEY_IR_MODE, ispCommandOf(KEY_WHITE_MANUAL_STRG)}),
              ispSetCmds());
    EXPECT_EQ(2, cached(0, KEY_IR_MODE));
    EXPECT_EQ(2, cached(0, KEY_IR_MODE_INTELL));
    EXPECT_EQ(44, cached(0, KEY_WHITE_MANUAL_STRG_INTELL));

    // Intelligent light type: twins are live, sent under the normal key, stored under both.
    ASSERT_EQ(0, apply({{KEY_LIGHT_TYPE, 2}}));
    ispsim::clearJournal();
    // The roles are now reversed. KEY_IR_MODE=1 is dropped, and the twin's 0 goes out under
    // KEY_IR_MODE, since the ISP is addressed by the normal key. That makes two calls for three
    // records.
    ASSERT_EQ(
        0, apply({{KEY_IR_MODE, 1}, {KEY_IR_MODE_INTELL, 0}, {KEY_WHITE_MANUAL_STRG_INTELL, 45}}));
    const std::vector<ispsim::Call> calls = ispCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(KEY_IR_MODE, calls[0].cmd);
    EXPECT_EQ(0, calls[0].valueIn);
    EXPECT_EQ(ispCommandOf(KEY_WHITE_MANUAL_STRG), calls[1].cmd);
    EXPECT_EQ(45, calls[1].valueIn);
    EXPECT_EQ(0, cached(0, KEY_IR_MODE_INTELL));
    EXPECT_EQ(0, cached(0, KEY_IR_MODE));  // the dropped record KEY_IR_MODE=1 left no trace
    EXPECT_EQ(45, cached(0, KEY_WHITE_MANUAL_STRG_INTELL));
    EXPECT_EQ(45, cached(0, KEY_WHITE_MANUAL_STRG));
}

TEST_F(EngineTest, TwinsWithoutTableRowsAreSentUnderTheNormalKey) {
    ASSERT_EQ(0, apply({{KEY_LIGHT_TYPE, 2}}));
    ispsim::clearJournal();
    // The twin has no row of its own in the key table, so it must be translated to the normal key
    // before the handler is looked up. Both cache entries end at 25.
    ASSERT_EQ(0, apply({{KEY_IR_MANUAL_STRG_MEDIUM_INTELL, 25}}));
    EXPECT_EQ((std::vector<uint32_t>{KEY_IR_MANUAL_STRG_MEDIUM}), ispSetCmds());
    EXPECT_EQ(25, cached(0, KEY_IR_MANUAL_STRG_MEDIUM));
    EXPECT_EQ(25, cached(0, KEY_IR_MANUAL_STRG_MEDIUM_INTELL));
}

TEST_F(EngineTest, TwinsAreMirroredEvenWithoutTheCacheFlag) {
    // The cache flag covers only the record that was passed in. Its twin is written anyway, so the
    // two entries differ afterwards: 12 in the twin and 10 in the normal key.
    ASSERT_EQ(0, apply({{KEY_IR_MANUAL_STRG_NEAR, 12}}, false));
    EXPECT_EQ(12, cached(0, KEY_IR_MANUAL_STRG_NEAR_INTELL));
    EXPECT_EQ(10, cached(0, KEY_IR_MANUAL_STRG_NEAR));  // the record itself is not stored
}

// One array handed to setParameters while the power limit is on, with the return value and the ISP
// set commands that should have gone out before the call ended.
struct PowerCase {
    std::vector<KeyVal> records;
    int expected;
    std::vector<uint32_t> sent;
};

void PrintTo(const PowerCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.records.size() << " records, result " << p_stCase.expected;
}

class IrPowerLimit : public EngineTest, public ::testing::WithParamInterface<PowerCase> {};

// Near and far strength together may reach 100 but not exceed it. Far is cached as 60, so near
// passes at 40 and is refused at 41. A refusal ends the call at that record, and later records are
// not looked at.
TEST_P(IrPowerLimit, RefusesStrengthsAbove100) {
    Access::setLimitedIrPower(*ctrl, true);
    ctrl->setKeyValToCache(0, KEY_IR_MANUAL_STRG_FAR, 60, false);
    const PowerCase& tc = GetParam();
    EXPECT_EQ(tc.expected, apply(tc.records));
    EXPECT_EQ(tc.sent, ispSetCmds());
}

// In 32-bit arithmetic -20 would be 4294967276, and adding 60 would wrap to 40 and pass. Likewise
// all bits set plus 60 would wrap to 59. These two cases hold the sum to a wider calculation.
INSTANTIATE_TEST_SUITE_P(
    Cases, IrPowerLimit,
    ::testing::Values(
        PowerCase{{{KEY_IR_MANUAL_STRG_NEAR, 41}}, -KEY_IR_MANUAL_STRG_NEAR, {}},
        PowerCase{{{KEY_IR_MANUAL_STRG_NEAR, 40}}, 0, {KEY_IR_MANUAL_STRG_NEAR}},
        // The result names the array's first record; earlier records stay applied.
        PowerCase{{{KEY_BRIGHTNESS, 51}, {KEY_IR_MANUAL_STRG_NEAR, 41}, {KEY_SATURATION, 1}},
                  -KEY_BRIGHTNESS,
                  {KEY_BRIGHTNESS}},
        // Far strength checked against the cached near strength (10).
        PowerCase{{{KEY_IR_MANUAL_STRG_FAR, 90}}, 0, {KEY_IR_MANUAL_STRG_FAR}},
        PowerCase{{{KEY_IR_MANUAL_STRG_FAR, 91}}, -KEY_IR_MANUAL_STRG_FAR, {}},
        // The sum is taken without wrapping: a negative strength (all bits
        // set, or -20 beside the far strength 60) is far above the limit.
        PowerCase{{{KEY_IR_MANUAL_STRG_NEAR, 0xffffffffu}}, -KEY_IR_MANUAL_STRG_NEAR, {}},
        PowerCase{
            {{KEY_IR_MANUAL_STRG_NEAR, static_cast<u32>(-20)}}, -KEY_IR_MANUAL_STRG_NEAR, {}}));

TEST_F(EngineTest, PowerLimitComesBeforeTheLightTypeTest) {
    // With the intelligent light type the normal strength keys are dropped, but only after the
    // limit has been checked: an excessive one still stops the call.
    Access::setLimitedIrPower(*ctrl, true);
    // Far strength 60 is placed first, so near strength 41 exceeds the limit by one and 40 meets
    // it exactly.
    ctrl->setKeyValToCache(0, KEY_IR_MANUAL_STRG_FAR, 60, false);
    ASSERT_EQ(0, apply({{KEY_LIGHT_TYPE, 2}}));
    ispsim::clearJournal();
    // The refused record would have been dropped for its light type anyway, yet the call fails and
    // returns the negated key of the first record, while brightness, applied before it, stays
    // sent.
    EXPECT_EQ(-KEY_BRIGHTNESS, apply({{KEY_BRIGHTNESS, 51}, {KEY_IR_MANUAL_STRG_NEAR, 41}}));
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS}), ispSetCmds());
    // At 60 + 40 = 100 the limit is satisfied, so the record reaches the light type test and is
    // dropped there. The call succeeds, and the journal still shows only the earlier brightness
    // command.
    EXPECT_EQ(0, apply({{KEY_IR_MANUAL_STRG_NEAR, 40}}));
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS}), ispSetCmds());
    EXPECT_EQ(10, cached(0, KEY_IR_MANUAL_STRG_NEAR));  // dropped: not stored
}

TEST_F(EngineTest, PowerLimitAsksTheIspWhenTheOtherStrengthIsNotCached) {
    ISensorController c;
    // This factory set has no far strength, so the cache lookup for the other half of the sum
    // fails and the value must be read from the ISP.
    Access::setUpSchemes(c, 4, {{KEY_SCHEME_MODE, 0}, {KEY_IR_MANUAL_STRG_NEAR, 10}});
    Access::makeCurrent(c, 0);
    Access::setLimitedIrPower(c, true);
    // The ISP answers 70, and 70 + 31 = 101 is just over the limit. The single journal entry is
    // then the read itself, and the refused near strength never goes out.
    ispsim::setStoredValue(0, KEY_IR_MANUAL_STRG_FAR, 70);
    ispsim::clearJournal();
    testing::internal::CaptureStdout();
    EXPECT_EQ(-KEY_IR_MANUAL_STRG_NEAR,
              c.setParameters(std::vector<KeyVal>{{KEY_IR_MANUAL_STRG_NEAR, 31}}.data(), 1, true));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("### KEY_IR_MANUAL_STRG_FAR doIaCmd sucess\n")) << out;
    ASSERT_EQ(1u, ispCalls().size());
    EXPECT_EQ(KEY_IR_MANUAL_STRG_FAR, ispCalls()[0].cmd);
    EXPECT_EQ(1u, ispCalls()[0].opt);

    // A failed read is reported and does not block the value.
    ispsim::injectFault(KEY_IR_MANUAL_STRG_FAR, 1, -1);
    testing::internal::CaptureStdout();
    KeyVal rec = {KEY_IR_MANUAL_STRG_NEAR, 31};
    EXPECT_EQ(0, c.setParameters(&rec, 1, true));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              out.find("get key(" + std::to_string(KEY_IR_MANUAL_STRG_FAR) + ") val from 2a err"))
        << out;
    EXPECT_NE(std::string::npos, out.find("### KEY_IR_MANUAL_STRG_FAR doIaCmd error\n")) << out;
    EXPECT_NE(std::string::npos,
              out.find("[sensor assert] file:SensorEngine.cpp fun:setParameters line:"))
        << out;
    Access::releaseStorage(c);
}

TEST_F(EngineTest, PowerLimitIsOffOnOtherMachines) {
    // The fixture leaves the limit off, so a sum of 60 + 90 = 150 goes through.
    ctrl->setKeyValToCache(0, KEY_IR_MANUAL_STRG_FAR, 60, false);
    EXPECT_EQ(0, apply({{KEY_IR_MANUAL_STRG_NEAR, 90}}));
}

TEST_F(EngineTest, UnknownKeyIsReportedAndSentAsItsOwnCommand) {
    setDebugLevel(6);
    testing::internal::CaptureStdout();
    // Key 7 has no row in the key table. It is still sent, with the key itself as the command, and
    // the call returns 0. Storing it fails as well, since no scheme holds the key, but that too is
    // only reported and does not change the result.
    EXPECT_EQ(0, apply({{7, 3}}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ((std::vector<uint32_t>{7}), ispSetCmds());
    EXPECT_TRUE(reported(out, "-1 != findFromKeyCmdMap(m_pKeyCmdMap, nKey, stKeyCmdTmp)")) << out;
    // The report names the operation applied, also where a step of it makes the report.
    EXPECT_NE(std::string::npos,
              out.find("[sensor assert] file:SensorEngine.cpp fun:setParameters line:"))
        << out;
    EXPECT_NE(std::string::npos, out.find("p_pKeyval[0].key(7)")) << out;
    EXPECT_NE(std::string::npos, out.find("not find (7) \n")) << out;
    EXPECT_NE(std::string::npos, out.find("====================== set unknow key (7,3) "
                                          "func:ISensorController::doIaCmd ia_cmd:7 "
                                          "=====================\n"))
        << out;
    EXPECT_NE(std::string::npos,
              out.find("SET_KEY_VAL FAILED, m_nCurScheme(0), p_pKeyval[0].key(7), "
                       "p_pKeyval[0].value(3),  maybe jixin\n"))
        << out;
}

// Any nonzero ISP result stops the call; the flag only says whether the failure is also printed.
// In these cases -1, -4 and -5 are printed, while 3 and -2 stop the call without a line.
struct FailCase {
    int ispResult;
    bool reported;
};

void PrintTo(const FailCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << "ISP result " << p_stCase.ispResult;
}

class HandlerFailure : public EngineTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(HandlerFailure, StopsWithTheNegatedRowKey) {
    setDebugLevel(6);
    // The fault is set on the ISP command of the row, while the return value names the key. The
    // two are looked up separately because a row may map a key to a different command.
    ispsim::injectFault(ispCommandOf(KEY_WHITE_MANUAL_STRG), 0, GetParam().ispResult);
    testing::internal::CaptureStdout();
    EXPECT_EQ(-KEY_WHITE_MANUAL_STRG,
              apply({{KEY_BRIGHTNESS, 51}, {KEY_WHITE_MANUAL_STRG, 45}, {KEY_SATURATION, 61}}));
    const std::string out = testing::internal::GetCapturedStdout();
    // The record after the failed one is neither sent nor stored, and the one before it stays
    // applied and stored. A failed call can therefore leave an array half applied.
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS, ispCommandOf(KEY_WHITE_MANUAL_STRG)}),
              ispSetCmds());
    EXPECT_EQ(51, cached(0, KEY_BRIGHTNESS));
    EXPECT_EQ(40, cached(0, KEY_WHITE_MANUAL_STRG));  // the failed record is not stored
    EXPECT_EQ(60, cached(0, KEY_SATURATION));
    const std::string failLine = "set KEY_WHITE_MANUAL_STRG (" +
                                 std::to_string(KEY_WHITE_MANUAL_STRG) +
                                 ",45) func:&ISensorController::doIaCmd ia_cmd:" +
                                 std::to_string(ispCommandOf(KEY_WHITE_MANUAL_STRG)) +
                                 " ~~~failed ia_ret=" + std::to_string(GetParam().ispResult) + "\n";
    EXPECT_EQ(GetParam().reported, out.find(failLine) != std::string::npos) << out;
    EXPECT_EQ(
        GetParam().reported,
        out.find("[sensor err] file:SensorEngine.cpp fun:setParameters line:") != std::string::npos)
        << out;
}

INSTANTIATE_TEST_SUITE_P(Results, HandlerFailure,
                         ::testing::Values(FailCase{-1, true}, FailCase{-4, true},
                                           FailCase{-5, true}, FailCase{3, false},
                                           FailCase{-2, false}));

TEST_F(EngineTest, FactorySetCurrentAppliesWithoutStoring) {
    setDebugLevel(6);
    // The factory set can be the current scheme, but an unforced store into it is refused. The
    // value is sent, the set keeps 50, and this refusal is not printed as a failed store.
    Access::makeCurrent(*ctrl, 4);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, apply({{KEY_BRIGHTNESS, 51}}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS}), ispSetCmds());
    EXPECT_EQ(50, cached(4, KEY_BRIGHTNESS));
    EXPECT_EQ(std::string::npos, out.find("SET_KEY_VAL FAILED")) << out;
}

TEST_F(EngineTest, ThermalChannelDivertsFourKeys) {
    // The machine file is written before the controller is constructed, so that the controller
    // describes this device however early it reads the file.
    ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/code/factory_setting/machineinfo.ini",
                                   "deviceType=14\nhardwareModel=Hi3516AV200\n"));
    ISensorController c;
    c.setChannelID(2);
    c.setVideoStreamModule(&video);
    Access::setUpSchemes(c, 4, defaultFactorySet());
    Access::makeCurrent(c, 0);
    ispsim::clearJournal();
    // The mirror and anti-shake results are ignored on this path.
    ispsim::injectFault(KEY_MIRROR, 0, -4);
    std::vector<KeyVal> recs = {{KEY_MIRROR, 1},
                                {KEY_ANTI_SHAKE_SWITCH, 1},
                                {KEY_NONE_COLOR_MODE, 2},
                                {KEY_TEMPERATURE_STRIP_SWITCH, 1}};
    EXPECT_EQ(0, c.setParameters(recs.data(), 4, true));
    // Mirror and anti-shake go to the ISP as well as to the video module; the other two keys only
    // notify the video module. The injected mirror failure leaves the result at 0, and the value
    // is stored all the same.
    EXPECT_EQ((std::vector<uint32_t>{KEY_MIRROR, KEY_ANTI_SHAKE_SWITCH}), ispSetCmds());
    EXPECT_EQ((std::vector<Notice>{{2, KEY_MIRROR, 1},
                                   {2, KEY_ANTI_SHAKE_SWITCH, 1},
                                   {2, KEY_NONE_COLOR_MODE, 2},
                                   {2, KEY_TEMPERATURE_STRIP_SWITCH, 1}}),
              video.notices());
    u32 v = 0;
    c.getKeyValFromCache(0, KEY_MIRROR, v);
    EXPECT_EQ(1u, v);
    c.getKeyValFromCache(0, KEY_NONE_COLOR_MODE, v);
    EXPECT_EQ(2u, v);
    Access::releaseStorage(c);
}

TEST_F(EngineTest, OffTheThermalChannelTheFourKeysTakeTheGeneralPath) {
    // On the fixture's own channel the same keys are ordinary records: they go to the ISP and the
    // video module hears nothing.
    ASSERT_EQ(0, apply({{KEY_NONE_COLOR_MODE, 2}, {KEY_TEMPERATURE_STRIP_SWITCH, 1}}));
    EXPECT_EQ((std::vector<uint32_t>{KEY_NONE_COLOR_MODE, KEY_TEMPERATURE_STRIP_SWITCH}),
              ispSetCmds());
    EXPECT_TRUE(video.notices().empty());
}

TEST_F(EngineTest, EmptyArrayWritesTheClosingNewline) {
    testing::internal::CaptureStdout();
    // A null array is accepted when the count is 0, and each empty call prints one newline, hence
    // two in the captured text. A null array with a count of 3 is refused with -1.
    EXPECT_EQ(0, ctrl->setParameters(nullptr, 0, true));
    EXPECT_EQ(0, apply({}));
    EXPECT_EQ("\n\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(-1, ctrl->setParameters(nullptr, 3, true));
}

TEST_F(EngineTest, SetParameterAppliesOneKeyUnderTheLock) {
    setDebugLevel(6);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 77, true));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              out.find("p_Parameters22222222222(" + std::to_string(KEY_BRIGHTNESS) + ", 77)\n"))
        << out;
    EXPECT_EQ(77, cached(0, KEY_BRIGHTNESS));
    // The repeated value matches what the first call stored, so it succeeds without a second
    // command and the count stays at 1.
    EXPECT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 77, true));
    EXPECT_EQ(1u, ispSetCmds().size());
    ispsim::injectFault(KEY_SATURATION, 0, -4);
    // A single key follows the rule for arrays: the ISP's -4 is replaced by the negated key.
    EXPECT_EQ(-KEY_SATURATION, ctrl->setParameter(KEY_SATURATION, 1, false));
}

// One read through getParameter. The preparation sets up the ISP for that key, and the call count
// shows whether the cache answered (0) or the ISP was asked (1).
struct GetCase {
    int key;
    std::function<void()> prepare;
    bool result;
    int value;
    size_t ispCalls;
};

TEST_F(EngineTest, GetParameterReadsTheCacheThenTheIsp) {
    const GetCase cases[] = {
        {KEY_BRIGHTNESS, [] {}, true, 50, 0},
        {KEY_IR_MANUAL_STRG_MEDIUM, [] {}, true, 20, 0},  // cached illumination key
        {KEY_MF_POSITION, [] { ispsim::setStoredValue(0, KEY_MF_POSITION, 321); }, true, 321, 1},
        {KEY_FOCUS_NEAR, [] { ispsim::injectFault(KEY_FOCUS_NEAR, 1, -4); }, false, 999, 1},
    };
    for (const GetCase& tc : cases) {
        ispsim::clearJournal();
        tc.prepare();
        // The marker 999 is also the expected value of the failing case: a read that fails leaves
        // the caller's variable alone.
        int v = 999;
        EXPECT_EQ(tc.result, ctrl->getParameter(tc.key, v)) << tc.key;
        EXPECT_EQ(tc.value, v) << tc.key;
        EXPECT_EQ(tc.ispCalls, ispCalls().size()) << tc.key;
    }
}

TEST_F(EngineTest, GetParameterOfUncachedIlluminationKeysGivesMinusOne) {
    ISensorController c;
    // The schemes hold brightness only, so none of the keys read below can come from the cache.
    Access::setUpSchemes(c, 4, {{KEY_BRIGHTNESS, 50}});
    Access::makeCurrent(c, 0);
    ispsim::clearJournal();
    // For these keys a cache miss is answered with -1 and success, without asking the ISP. Callers
    // must treat -1 as "not known" here, because the return value does not show it.
    for (int key : {KEY_IR_SWITCH, KEY_IR_MODE, KEY_IR_MANUAL_STRG_NEAR, KEY_IR_MANUAL_STRG_MEDIUM,
                    KEY_IR_MANUAL_STRG_FAR}) {
        int v = 5;
        EXPECT_TRUE(c.getParameter(key, v));
        EXPECT_EQ(-1, v);
    }
    EXPECT_TRUE(ispCalls().empty());
    int v = 5;
    testing::internal::CaptureStdout();
    // This illumination key is not one of those given -1 on a miss, so it is read from the ISP,
    // and the failure of that read becomes the result.
    ispsim::injectFault(KEY_IR_AUTO_STRG_NEAR, 1, -1);
    EXPECT_FALSE(c.getParameter(KEY_IR_AUTO_STRG_NEAR, v));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reported(out, "QXS_SUCCESS == doIaCmd(p_nKey, IA_CMD_OPT_GET, &p_nVal)")) << out;
    EXPECT_NE(std::string::npos,
              out.find("get key(" + std::to_string(KEY_IR_AUTO_STRG_NEAR) + ") val from 2a err"))
        << out;
    Access::releaseStorage(c);
}

// Reads of commands that fill a record, through the single-key path: the ISP gets storage of
// the whole record (ASan catches an overrun of a single int) and the first word comes back.
TEST_F(EngineTest, GetParameterOfARecordCommandHandsTheIspTheWholeRecord) {
    ispsim::SensorModel model;
    model.dynamicCmds = {KEY_MAX_SHUTTER, KEY_FIX_SHUTTER};
    model.versionText = std::string(60, 'V');  // longer than the 50-byte record
    ispsim::setModel(model);
    // The threshold record is written straight to the ISP with 70 as its first word, which is the
    // word getParameter hands back for KEY_DTN_THR.
    dn_thr_st stThr = {70, 30, 5};
    ASSERT_EQ(0, ia_ioctrl_v2(0, IA_CMD_DTN_THR, IA_CMD_OPT_SET, &stThr));
    // The version text is read through an int, so the expected value is built from the same four
    // bytes with memcpy. That avoids an unaligned or aliased access.
    int32_t nVersionWord = 0;
    std::memcpy(&nVersionWord, "VVVV", 4);
    struct Case {
        int cmd;
        int value;
    } const cases[] = {
        {KEY_DTN_THR, 70},
        {KEY_NTD_H, 0},
        {IA_CMD_DYNAMIC_PARAMS_CMDS_GET, 2},  // cmd_cnt
        {IA_CMD_VERSION_TEXT, nVersionWord},
        {IA_CMD_SENSOR_CHECK, 0},  // a read fills only the answer, the fourth word
    };
    // No scheme current: every key is read from the ISP.
    ISensorController c;
    for (const Case& tc : cases) {
        int v = 0;
        EXPECT_TRUE(c.getParameter(tc.cmd, v)) << tc.cmd;
        EXPECT_EQ(tc.value, v) << tc.cmd;
    }
}

TEST_F(EngineTest, SetParameterOfARecordCommandSendsAWholeRecord) {
    testing::internal::CaptureStdout();  // the key has no row: reported, sent as its own command
    EXPECT_EQ(0, ctrl->setParameter(IA_CMD_SENSOR_CHECK, 7, false));
    testing::internal::GetCapturedStdout();
    // The value fills the first word and the other three are zero, so the ISP never reads past
    // what the caller supplied as a single int.
    EXPECT_EQ((std::vector<uint32_t>{7, 0, 0, 0}), ispsim::storedRecord(0, IA_CMD_SENSOR_CHECK));
}

// A failure is always negative, whatever the key.
TEST_F(EngineTest, FailureResultIsNegativeForEveryKey) {
    // Plain negation does not give a failure for every key: key 0 would give 0, which means
    // success, and 0xFFFFFFFF would give 1. Such keys and 0x80000000 yield INT_MIN instead, while
    // 0x7FFFFFFF can still be negated.
    struct Case {
        u32 key;
        int result;
    } const cases[] = {
        {KEY_BRIGHTNESS, -KEY_BRIGHTNESS},
        {0, INT_MIN},
        {0x7FFFFFFFu, -0x7FFFFFFF},
        {0x80000000u, INT_MIN},
        {0xFFFFFFFFu, INT_MIN},
    };
    for (const Case& tc : cases) {
        ispsim::injectFault(tc.key, IA_CMD_OPT_SET, -4);
        testing::internal::CaptureStdout();
        // The cache flag is off, so the record is sent without being compared and the injected
        // fault is certain to be met.
        EXPECT_EQ(tc.result, apply({{tc.key, 1}}, false)) << tc.key;
        testing::internal::GetCapturedStdout();
        ispsim::clearFaults();
    }
}

TEST_F(EngineTest, TwinIsMirroredOnlyOnceTheSendSucceeded) {
    // If the twin were written before the send, a failure would leave it at 2 beside a normal key
    // still at 1.
    ispsim::injectFault(KEY_IR_MODE, IA_CMD_OPT_SET, -4);
    EXPECT_EQ(-KEY_IR_MODE, apply({{KEY_IR_MODE, 2}}));
    EXPECT_EQ(1, cached(0, KEY_IR_MODE));
    EXPECT_EQ(1, cached(0, KEY_IR_MODE_INTELL));
    ispsim::clearFaults();
    // Because the failed call stored nothing, 2 still differs from the cached 1, and the retry is
    // sent, not skipped.
    EXPECT_EQ(0, apply({{KEY_IR_MODE, 2}}));
    EXPECT_EQ(2, cached(0, KEY_IR_MODE_INTELL));
}

}  // namespace
