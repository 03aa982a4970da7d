// The UI files: the pruned style handed to the web interface, the wait for a busy video module,
// and the UI file table's texts.
#include <gtest/gtest.h>

#include <atomic>

#include "ControllerTestSupport.h"
#include "TarvikTime.h"

namespace {

// Runs the controller's UI getters against a simulated sensor and compares the texts they return.
// The fixture installs the sensor model, this merged style and a counting sleep hook; the style
// getter asks the video module, if one is set, whether it is busy, queries the sensor's ranges and
// returns a pruned style. The outcome is read from the returned text, the simulator's call journal
// and the sleep counters, so set-up has to reset those before the getter runs.
const char kStyle[] =
    "<style><tab key=\"image\">"
    "<item id=\"50\" value=\"3\"><comboitem index=\"1\"/><comboitem index=\"2\"/>"
    "<comboitem index=\"3\"/><comboitem index=\"4\"/></item>"
    "<item id=\"34\" value=\"50\"/>"
    "</tab></style>";

// A sensor whose fixed shutter allows 1, 2, 4 and 8 with default 8.
ispsim::SensorModel shutterModel() {
    ispsim::SensorModel model;
    model.dynamicCmds = {KEY_FIX_SHUTTER};
    ispsim::Range range;
    range.defaultValue = 8;
    range.minValue = 1;
    range.maxValue = 8;
    range.items = {1, 2, 4, 8};
    model.ranges[KEY_FIX_SHUTTER] = range;
    return model;
}

// These outlive a test, so SetUp zeroes them; otherwise the waits of one case would be added to
// the next.
std::atomic<int> g_nSleeps{0};
std::atomic<uint64_t> g_nSleptUs{0};
void countSleep(uint64_t p_nUs) {
    ++g_nSleeps;
    g_nSleptUs += p_nUs;
}

// A video module that answers busy a given number of times (-1: always), and checks on every
// question that the controller lock is free.
class BusyVideoModule : public RecordingVideoModule {
public:
    // The count rises before the comparison, so busyAnswers 2 gives busy, busy, free on questions
    // 1 to 3. A lock taken by the try is given back at once; a failed try sets the flag, which
    // then stays set for the test to read.
    int isBusy() const override {
        ++questions;
        if (lock != nullptr && lock->TryLock(__FILE__, __LINE__)) {
            lock->Unlock(__FILE__, __LINE__);
        } else if (lock != nullptr) {
            lockHeldWhileAsked = true;
        }
        return busyAnswers < 0 || questions <= busyAnswers;
    }
    int busyAnswers = 0;
    QXMutex* lock = nullptr;
    mutable int questions = 0;
    mutable bool lockHeldWhileAsked = false;
};

class UIFilesTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        g_nSleeps = 0;
        g_nSleptUs = 0;
        platformSetSleepHook(countSleep);
        ispsim::setModel(shutterModel());
        Access::setStyle(*ctrl, kStyle);
        // The tests compare exact journal lengths, so calls recorded during set-up are dropped
        // here.
        ispsim::clearJournal();
    }
    void TearDown() override {
        platformSetSleepHook(nullptr);
        Access::setUIFiles(*ctrl, nullptr, 0);
        // Still uses ctrl, so it comes before the base class's tear-down.
        uinitSysConf(&Access::sysConf(*ctrl));
        ControllerTest::TearDown();
    }
};

TEST_F(UIFilesTest, StyleIsPrunedByTheChannelsRangesWithoutWaitingWhenNoModule) {
    ctrl->setVideoStreamModule(nullptr);
    std::string strStyle = ctrl->getUIStyleFile();

    // Value 3 is not among 1, 2, 4 and 8, so the default 8 replaces it. The entry with index 3
    // goes for the same reason, while item 34, which has no range in the model, keeps its 50.
    EXPECT_NE(strStyle.find("id=\"50\" value=\"8\""), std::string::npos) << strStyle;
    EXPECT_EQ(strStyle.find("index=\"3\""), std::string::npos) << strStyle;
    EXPECT_NE(strStyle.find("index=\"4\""), std::string::npos) << strStyle;
    EXPECT_NE(strStyle.find("id=\"34\" value=\"50\""), std::string::npos) << strStyle;
    std::vector<ispsim::Call> calls = ispsim::journal();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].cmd, static_cast<uint32_t>(IA_CMD_DYNAMIC_PARAMS_CMDS_GET));
    EXPECT_EQ(calls[0].channel, 0);
    EXPECT_EQ(calls[1].cmd, KEY_FIX_SHUTTER);
    EXPECT_EQ(calls[1].opt, static_cast<uint32_t>(IA_CMD_OPT_GET_PARAM_RNAGE));
    EXPECT_EQ(g_nSleeps, 0);
    // Nothing is cached: the merged style itself is unchanged and a second call asks again.
    EXPECT_STREQ(Access::sysConf(*ctrl).szUIStyle, kStyle);
    EXPECT_EQ(ctrl->getUIStyleFile(), strStyle);
    EXPECT_EQ(ispsim::journal().size(), 4u);
}

struct BusyCase {
    int busyAnswers;  // -1: always busy
    int questions;
    int waits;
};

void PrintTo(const BusyCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << "busy answers " << p_stCase.busyAnswers;
}

class UIStyleBusyTest : public UIFilesTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(UIStyleBusyTest, AsksABusyModuleAtMostThirtyTimesWithoutHoldingTheLock) {
    BusyVideoModule module;
    module.busyAnswers = GetParam().busyAnswers;
    module.lock = &Access::mutex(*ctrl);
    ctrl->setVideoStreamModule(&module);

    std::string strStyle = ctrl->getUIStyleFile();

    EXPECT_EQ(module.questions, GetParam().questions);
    EXPECT_EQ(g_nSleeps, GetParam().waits);
    EXPECT_EQ(g_nSleptUs, GetParam().waits * 50000ull);
    EXPECT_FALSE(module.lockHeldWhileAsked);
    EXPECT_NE(strStyle.find("id=\"50\" value=\"8\""), std::string::npos);
}

// With 29 busy answers the 30th question is answered free, so there are 29 waits. A module that
// stays busy gets a wait after its 30th question too: 30 waits of 50000 us, 1.5 s in all, and the
// style is still returned.
INSTANTIATE_TEST_SUITE_P(Cases, UIStyleBusyTest,
                         ::testing::Values(BusyCase{0, 1, 0}, BusyCase{2, 3, 2},
                                           BusyCase{29, 30, 29}, BusyCase{-1, 30, 30}));

TEST_F(UIFilesTest, TableTextsByIdWithTheFirstRecordAsFallback) {
    char szCommon3[] = "common-3", szLang3[] = "lang-3", szCommon7[] = "common-7";
    UIFile files[2] = {};
    files[0].nId = 3;
    files[0].szUICommon = szCommon3;
    files[0].szUILanguage = szLang3;
    files[1].nId = 7;
    files[1].szUICommon = szCommon7;  // no language text
    Access::setUIFiles(*ctrl, files, 2);

    EXPECT_EQ(ctrl->getUICommonFile(7), "common-7");
    // Id 7 has a record, so its null text gives an empty string instead of the first record's
    // language text.
    EXPECT_EQ(ctrl->getUILanguageFile(7), "");
    EXPECT_EQ(ctrl->getUICommonFile(3), "common-3");
    EXPECT_EQ(ctrl->getUILanguageFile(3), "lang-3");
    EXPECT_EQ(ctrl->getUICommonFile(99), "common-3");
    EXPECT_EQ(ctrl->getUILanguageFile(-1), "lang-3");
    // The records and their texts are locals of this test, so the table is emptied before they go
    // out of scope.
    Access::setUIFiles(*ctrl, nullptr, 0);
}

TEST_F(UIFilesTest, EmptyTableGivesEmptyTexts) {
    EXPECT_EQ(ctrl->getUICommonFile(1), "");
    EXPECT_EQ(ctrl->getUILanguageFile(1), "");
    UIFile files[1] = {};
    Access::setUIFiles(*ctrl, files, 0);  // an array but no records
    EXPECT_EQ(ctrl->getUICommonFile(0), "");
}

}  // namespace
