// Lens, iris and shutter steps: the commands the focus and iris steps send, the lens gate and the
// zoom/focus lock, the zoom ratio table, the version text, and the maximum shutter stepped through
// the values the ISP allows.
#include "ControllerTestSupport.h"
#include "controller/ShutterValues.h"
#include "ia_ioctrl.h"

namespace {

// Brightness 50 serves as a witness that lens and iris steps leave the scheme values alone, and
// the maximum shutter of 4 is one of the values in the list that shutterModel offers.
std::vector<KeyVal> lensFactorySet() {
    return {{KEY_SCHEME_MODE, 0},      {KEY_SCHEME_START_HOUR, 8}, {KEY_SCHEME_START_MIN, 0},
            {KEY_SCHEME_END_HOUR, 18}, {KEY_SCHEME_END_MIN, 0},    {KEY_BRIGHTNESS, 50},
            {KEY_MAX_SHUTTER, 4}};
}

class LensTest : public ControllerTest {
protected:
    std::vector<KeyVal> factorySet() const override { return lensFactorySet(); }
};

using Step = bool (ISensorController::*)();

struct StepCase {
    const char* name;
    // A member function pointer, so one loop can run all four steps on the fixture's controller
    // with the ->* operator.
    Step step;
    // The mode command that has to come before the move: auto focus mode for the focus steps,
    // exposure mode for the iris steps.
    uint32_t first;
    int32_t firstValue;
    // The ISP command of the move. The iris keys are sent under another command than their key, so
    // their rows go through ispCommandOf, while the focus keys stand for themselves.
    uint32_t second;
};

const StepCase kSteps[] = {
    {"focusFar", &ISensorController::focusFar, KEY_AUTO_FOCUS_MODE, 1, KEY_FOCUS_FAR},
    {"focusNear", &ISensorController::focusNear, KEY_AUTO_FOCUS_MODE, 1, KEY_FOCUS_NEAR},
    {"irisUp", &ISensorController::irisUp, KEY_EXPOSE_MODE, 3, ispCommandOf(KEY_IRIS_UP)},
    {"irisDown", &ISensorController::irisDown, KEY_EXPOSE_MODE, 3, ispCommandOf(KEY_IRIS_DOWN)},
};

TEST_F(LensTest, StepsSendTheModeThenTheMove) {
    for (const StepCase& tc : kSteps) {
        SCOPED_TRACE(tc.name);
        ispsim::clearJournal();
        EXPECT_TRUE((ctrl.get()->*tc.step)());
        // The whole list is compared, so a swapped order, a missing mode or an extra command fails
        // as well as a wrong value.
        EXPECT_EQ((std::vector<Sent>{{tc.first, IA_CMD_OPT_SET, tc.firstValue},
                                     {tc.second, IA_CMD_OPT_SET, 1}}),
                  sent());
        EXPECT_EQ(0, ispCalls()[0].channel);
        // The move's failure is the step's.
        ispsim::injectFault(tc.second, IA_CMD_OPT_SET, -4);
        EXPECT_FALSE((ctrl.get()->*tc.step)());
        ispsim::clearFaults();
    }
    // The schemes are not touched.
    EXPECT_EQ(50, cached(0, KEY_BRIGHTNESS));
}

// A failed focus mode is ignored; a failed exposure mode stops the iris step.
TEST_F(LensTest, ModeFailureStopsOnlyTheIrisSteps) {
    ispsim::injectFault(KEY_AUTO_FOCUS_MODE, IA_CMD_OPT_SET, -4);
    ispsim::injectFault(KEY_EXPOSE_MODE, IA_CMD_OPT_SET, -4);
    for (const StepCase& tc : kSteps) {
        SCOPED_TRACE(tc.name);
        ispsim::clearJournal();
        // This flag is also the expected result: a focus step carries on after the failed mode,
        // sends two commands and succeeds, while an iris step gives up after one and returns
        // false.
        const bool bFocus = (KEY_AUTO_FOCUS_MODE == tc.first);
        EXPECT_EQ(bFocus, (ctrl.get()->*tc.step)());
        EXPECT_EQ(bFocus ? 2u : 1u, ispCalls().size());
    }
}

// A missing lens is not an error for the caller: the focus steps return true although nothing was
// sent.
TEST_F(LensTest, WithoutLensTheFocusStepsSendNothing) {
    Access::setHasLens(*ctrl, false);
    EXPECT_TRUE(ctrl->focusFar());
    EXPECT_TRUE(ctrl->focusNear());
    EXPECT_TRUE(ispCalls().empty());
    // The iris is no lens function.
    EXPECT_TRUE(ctrl->irisUp());
    EXPECT_EQ(2u, ispCalls().size());
}

TEST_F(LensTest, ZoomFocusLockHoldsTheFocusStepsBack) {
    Access::setLockZoomFocus(*ctrl, true);
    // Were focusFar to reach the ISP, this fault would make it return false. The true result shows
    // that the lock holds the command back before it is sent.
    ispsim::injectFault(KEY_FOCUS_FAR, IA_CMD_OPT_SET, -4);
    EXPECT_TRUE(ctrl->focusFar());
    EXPECT_TRUE(ctrl->focusNear());
    EXPECT_TRUE(ispCalls().empty());
    EXPECT_TRUE(ctrl->irisDown());
    EXPECT_EQ(2u, ispCalls().size());
}

// ---- Zoom ratio ---------------------------------------------------------------------------------

TEST_F(LensTest, ZoomRatioInterpolatesTheTable) {
    struct ZoomCase {
        int32_t position;
        // The preset -5 doubles as the expected value for positions outside the table, where the
        // ratio is not written.
        int ratio;  // -5: left as it was
    };
    // Positions up to 16384 give 1000. From there to 24576 the ratio grows by 1000 over 8192
    // steps, so 20480, halfway, gives 1500. One step adds only about 0.12, yet 16385 gives 1001:
    // fractions are rounded up. The last position with a ratio is 31424.
    const ZoomCase cases[] = {
        {0, 1000},      {16384, 1000}, {16385, 1001}, {20480, 1500},  {24576, 2000},
        {24577, 2001},  {27264, 3000}, {30000, 7945}, {31232, 15000}, {31328, 15500},
        {31424, 16000}, {31425, -5},   {1 << 30, -5}, {-1, -5},       {-16384, -5},
    };
    for (const ZoomCase& tc : cases) {
        ispsim::setStoredValue(0, KEY_MZ_POSITION, tc.position);
        int nPos = 12345;
        int nRatio = -5;
        // The result tells only whether the position could be read. It is true for positions
        // outside the table as well, so a caller has to preset the ratio to notice that none was
        // found.
        EXPECT_TRUE(ctrl->getZoomValue(nPos, nRatio)) << tc.position;
        EXPECT_EQ(tc.position, nPos);
        EXPECT_EQ(tc.ratio, nRatio) << tc.position;
    }
    for (const ispsim::Call& call : ispCalls()) {
        EXPECT_EQ(static_cast<uint32_t>(KEY_MZ_POSITION), call.cmd);
        EXPECT_EQ(static_cast<uint32_t>(IA_CMD_OPT_GET), call.opt);
    }
}

// Three ways of getting no fresh position, each with its own outcome: without a lens the position
// becomes 0 and the ratio is left alone, under the lock the caller's position is used, and after a
// failed read both stay as they were.
TEST_F(LensTest, ZoomValueWithoutLensHeldBackOrFailed) {
    ispsim::setStoredValue(0, KEY_MZ_POSITION, 24576);
    int nPos = 7;
    int nRatio = -5;
    Access::setHasLens(*ctrl, false);
    EXPECT_TRUE(ctrl->getZoomValue(nPos, nRatio));
    EXPECT_EQ(0, nPos);
    EXPECT_EQ(-5, nRatio);
    EXPECT_TRUE(ispCalls().empty());

    // Held back: the position stays, and its ratio is given.
    Access::setHasLens(*ctrl, true);
    Access::setLockZoomFocus(*ctrl, true);
    // Under the lock nPos acts as an input: the ratio is worked out from whatever the caller
    // passed in, here 20480, and not from the 24576 stored in the ISP.
    nPos = 20480;
    EXPECT_TRUE(ctrl->getZoomValue(nPos, nRatio));
    EXPECT_EQ(20480, nPos);
    EXPECT_EQ(1500, nRatio);
    EXPECT_TRUE(ispCalls().empty());

    Access::setLockZoomFocus(*ctrl, false);
    ispsim::injectFault(KEY_MZ_POSITION, IA_CMD_OPT_GET, -4);
    // Reset because the locked call has just written 1500. Otherwise an untouched ratio could not
    // be told from one computed again for the same position.
    nRatio = -5;
    EXPECT_FALSE(ctrl->getZoomValue(nPos, nRatio));
    EXPECT_EQ(20480, nPos);
    EXPECT_EQ(-5, nRatio);
}

// ---- Version text ------------------------------------------------------------------------------

TEST_F(LensTest, VersionTextHasAtMostFortyNineCharacters) {
    // Holds sixty letters, A to Z repeated, so a text cut at the wrong place differs from the
    // expected one. The 49th and last letter kept is W.
    std::string strFifty;
    for (int i = 0; i < 60; ++i)
        strFifty += static_cast<char>('A' + i % 26);
    struct VersionCase {
        std::string text;
        bool fillsBuffer;
        std::string answer;
    };
    // The cases lie around the limit: 49 characters pass whole, and longer texts are cut to 49
    // with or without a terminator in the buffer.
    const VersionCase cases[] = {
        {"MOD-1.2.3", false, "MOD-1.2.3"},
        {"", false, ""},
        {strFifty.substr(0, 49), false, strFifty.substr(0, 49)},
        {strFifty, false, strFifty.substr(0, 49)},
        // The whole buffer filled, without a terminator.
        {strFifty.substr(0, 50), true, strFifty.substr(0, 49)},
        {strFifty, true, strFifty.substr(0, 49)},
    };
    for (const VersionCase& tc : cases) {
        ispsim::SensorModel model;
        model.versionText = tc.text;
        model.versionFillsBuffer = tc.fillsBuffer;
        ispsim::setModel(model);
        // The old text has to be replaced on success, even by an empty version, and kept on
        // failure.
        std::string strVer = "old";
        EXPECT_TRUE(ctrl->getCameraVerInf(strVer));
        EXPECT_EQ(tc.answer, strVer);
    }
    // Guards the back() calls below, which are undefined on an empty list.
    ASSERT_FALSE(ispCalls().empty());
    EXPECT_EQ(static_cast<uint32_t>(IA_CMD_VERSION_TEXT), ispCalls().back().cmd);
    EXPECT_EQ(static_cast<uint32_t>(IA_CMD_OPT_GET), ispCalls().back().opt);
    ispsim::injectFault(IA_CMD_VERSION_TEXT, IA_CMD_OPT_GET, -1);
    std::string strVer = "old";
    EXPECT_FALSE(ctrl->getCameraVerInf(strVer));
    EXPECT_EQ("old", strVer);
}

// ---- Maximum shutter ---------------------------------------------------------------------------

// A sensor whose maximum shutter allows 1, 2, 4 and 8.
ispsim::SensorModel shutterModel(std::vector<int32_t> p_vecItems = {1, 2, 4, 8}) {
    ispsim::SensorModel model;
    model.dynamicCmds = {KEY_MAX_SHUTTER};
    ispsim::Range range;
    range.defaultValue = 8;
    range.items = std::move(p_vecItems);
    model.ranges[KEY_MAX_SHUTTER] = range;
    return model;
}

class ShutterTest : public LensTest {
protected:
    // The base set-up runs first, and the model with the shutter list is put in place after it, so
    // each test starts from the list 1, 2, 4, 8.
    void SetUp() override {
        LensTest::SetUp();
        ispsim::setModel(shutterModel());
    }
    // The ISP's current maximum shutter, and the scheme's cached one.
    void current(int32_t p_nValue) {
        // ISP and cache get the same value because a step works from both: it finds its place in
        // the list by the ISP's value, but sends the new one only if it differs from the cached
        // one.
        ispsim::setStoredValue(0, KEY_MAX_SHUTTER, p_nValue);
        ASSERT_LE(0, ctrl->setKeyValToCache(0, KEY_MAX_SHUTTER, static_cast<u32>(p_nValue), false));
        // Clearing comes last so that nothing recorded during preparation counts as sent by the
        // step under test.
        ispsim::clearJournal();
    }
    // The maximum-shutter values set on the ISP since the last clear.
    std::vector<int32_t> shutterSets() {
        std::vector<int32_t> vec;
        for (const ispsim::Call& call : ispCalls()) {
            // The steps also read the ISP, so reads and other commands are filtered out and only
            // the values actually set remain.
            if (KEY_MAX_SHUTTER == call.cmd && IA_CMD_OPT_SET == call.opt)
                vec.push_back(call.valueIn);
        }
        return vec;
    }
};

TEST_F(ShutterTest, IndexOfTheCurrentValue) {
    struct IndexCase {
        int32_t current;
        bool found;
        int index;
    };
    // The value 3 lies between two entries but is not one of them. No nearest entry is chosen, and
    // the index keeps its preset -9.
    for (const IndexCase& tc : {IndexCase{1, true, 0}, IndexCase{4, true, 2}, IndexCase{8, true, 3},
                                IndexCase{3, false, -9}}) {
        current(tc.current);
        int nIndex = -9;
        EXPECT_EQ(tc.found, ctrl->getShutterValue(nIndex)) << tc.current;
        EXPECT_EQ(tc.index, nIndex) << tc.current;
        EXPECT_TRUE(shutterSets().empty());
    }
}

TEST_F(ShutterTest, StepsMoveAlongTheList) {
    struct MoveCase {
        int32_t current;
        bool up;
        int32_t applied;  // 0: nothing sent (the value equals the cached one)
    };
    // At either end the step stays on the last entry reached. From 8 upwards the target is 8
    // again, which equals the cached value, so nothing is sent and the step still succeeds.
    const MoveCase cases[] = {
        {4, true, 8}, {4, false, 2}, {1, true, 2}, {2, false, 1}, {8, true, 0}, {1, false, 0},
    };
    for (const MoveCase& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.current) + (tc.up ? " up" : " down"));
        current(tc.current);
        EXPECT_TRUE(tc.up ? ctrl->shutterUp() : ctrl->shutterDown());
        EXPECT_EQ(tc.applied ? std::vector<int32_t>{tc.applied} : std::vector<int32_t>{},
                  shutterSets());
        // Applied through the cache.
        EXPECT_EQ(tc.applied ? tc.applied : tc.current, cached(0, KEY_MAX_SHUTTER));
    }
    // At the end of the list with the cache holding another value the current one is sent again.
    current(8);
    // With 5 in the cache, the 8 at the end of the list counts as a change. What suppresses a
    // command is the comparison with the cache, not the end of the list.
    ASSERT_LE(0, ctrl->setKeyValToCache(0, KEY_MAX_SHUTTER, 5, false));
    EXPECT_TRUE(ctrl->shutterUp());
    EXPECT_EQ((std::vector<int32_t>{8}), shutterSets());
}

TEST_F(ShutterTest, SetsTheValueAtTheIndex) {
    current(1);
    EXPECT_TRUE(ctrl->setShutterValue(3));
    EXPECT_EQ((std::vector<int32_t>{8}), shutterSets());
    EXPECT_EQ(8, cached(0, KEY_MAX_SHUTTER));
    // An index outside the list is refused and not moved to the nearest end, unlike the up and
    // down steps. 4 is the first index past the four values.
    for (int nIndex : {4, -1, 1000}) {
        ispsim::clearJournal();
        EXPECT_FALSE(ctrl->setShutterValue(nIndex)) << nIndex;
        EXPECT_TRUE(shutterSets().empty());
    }
}

// Without a place in the list there is no neighbour to step to, so both directions fail and leave
// the index and the ISP as they were.
TEST_F(ShutterTest, ValueOutsideTheListFailsEveryStep) {
    current(3);
    int nIndex = -9;
    EXPECT_FALSE(ctrl->getShutterValue(nIndex));
    EXPECT_FALSE(ctrl->shutterUp());
    EXPECT_FALSE(ctrl->shutterDown());
    EXPECT_EQ(-9, nIndex);
    EXPECT_TRUE(shutterSets().empty());
}

TEST_F(ShutterTest, NoListOrNoCurrentValueFails) {
    current(4);
    ispsim::injectFault(KEY_MAX_SHUTTER, IA_CMD_OPT_GET, -4);
    int nIndex = -9;
    EXPECT_FALSE(ctrl->getShutterValue(nIndex));
    EXPECT_FALSE(ctrl->shutterUp());
    EXPECT_FALSE(ctrl->shutterDown());
    EXPECT_TRUE(ctrl->setShutterValue(0));  // reads no current value
    ispsim::clearFaults();

    // A sensor without a list for the maximum shutter.
    ispsim::setModel(ispsim::SensorModel());
    // The successful setShutterValue(0) above changed the cached value and left a set command in
    // the journal. This call resets both, so the empty list at the end speaks for the model
    // without a range alone.
    current(4);
    EXPECT_FALSE(ctrl->getShutterValue(nIndex));
    EXPECT_FALSE(ctrl->setShutterValue(0));
    EXPECT_FALSE(ctrl->shutterUp());
    EXPECT_FALSE(ctrl->shutterDown());
    EXPECT_EQ(-9, nIndex);
    EXPECT_TRUE(shutterSets().empty());
}

TEST_F(ShutterTest, FailedApplyFails) {
    current(4);
    ispsim::injectFault(KEY_MAX_SHUTTER, IA_CMD_OPT_SET, -4);
    EXPECT_FALSE(ctrl->shutterUp());
    EXPECT_FALSE(ctrl->setShutterValue(0));
    // The refused values do not stay in the cache. If they did, a second attempt would find its
    // value already cached and be skipped.
    EXPECT_EQ(4, cached(0, KEY_MAX_SHUTTER));
}

// The ISP's order is kept, and at most 30 values are stepped through.
TEST_F(ShutterTest, ListKeepsTheIspOrderUpToThirtyValues) {
    std::vector<int32_t> vecItems;
    // Forty falling values from 100 to 61, so index and value run in opposite directions. Up means
    // the next index, not the larger number: from 99 at index 1 it goes to 98 at index 2.
    for (int32_t i = 0; i < 40; ++i)
        vecItems.push_back(100 - i);
    ispsim::setModel(shutterModel(vecItems));
    current(99);
    EXPECT_TRUE(ctrl->shutterUp());
    EXPECT_EQ((std::vector<int32_t>{98}), shutterSets());
    current(71);  // index 29, the last one
    int nIndex = -1;
    EXPECT_TRUE(ctrl->getShutterValue(nIndex));
    EXPECT_EQ(29, nIndex);
    // The value after 71 in the ISP's list is 70, but it lies at index 30 and was cut off, so 71
    // is the end for the step.
    EXPECT_TRUE(ctrl->shutterUp());
    EXPECT_TRUE(shutterSets().empty());  // 71 again, as cached
    EXPECT_TRUE(ctrl->setShutterValue(29));
    EXPECT_FALSE(ctrl->setShutterValue(30));
    current(70);  // beyond the thirty
    EXPECT_FALSE(ctrl->getShutterValue(nIndex));
}

TEST(ShutterValues, ReadsTheRangeText) {
    struct TextCase {
        std::string text;
        std::vector<int> values;
    };
    std::string strThirtyOne;
    std::vector<int> vecThirty;
    for (int i = 1; i <= 31; ++i) {
        strThirtyOne += (i > 1 ? " " : "") + std::to_string(i);
        if (i <= 30)
            vecThirty.push_back(i);
    }
    // Values are separated by single spaces. A space closes a value even if nothing precedes it,
    // so " " gives one 0 and a double space gives a 0 in between, while a trailing space adds
    // nothing. Text that is no number counts as 0, and "5y" keeps its leading 5. With 31 numbers
    // the last is dropped.
    const TextCase cases[] = {
        {"1 2 4 8", {1, 2, 4, 8}},
        {"1 2 4 8 ", {1, 2, 4, 8}},
        {"", {}},
        {"7", {7}},
        {" ", {0}},
        {"1  2", {1, 0, 2}},
        {"-3 x 5y", {-3, 0, 5}},
        {strThirtyOne, vecThirty},
        {strThirtyOne + " ", vecThirty},
    };
    for (const TextCase& tc : cases) {
        int nValues[kShutterValuesMax];
        const int nCount = shutterValuesOf(tc.text, nValues);
        // Only the first nCount elements are compared, because the array is not initialised and
        // the rest holds no defined values.
        EXPECT_EQ(tc.values, std::vector<int>(nValues, nValues + nCount)) << tc.text;
    }
}

}  // namespace
