// The ranged keys' allowed values as text (listed and unlisted keys, range kinds, item counts,
// the zoom/focus lock, ISP failures) and the sensor check (query, set, refusal).
#include "ControllerTestSupport.h"
#include "Reports.h"
#include "TextTestSupport.h"
#include "ia_ioctrl.h"

namespace {

// These texts are looked up in the captured reports, so they have to follow the controller's
// conditions to the letter, spelling included.
const char kListCond[] =
    "QXS_SUCCESS == ia_ioctrl_v2(m_nCameraID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, "
    "(void*)(&dnaCmdList))";
const char kRangeCond[] =
    "QXS_SUCCESS == doIaCmd(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&stDynamicParam))";

// Sets only the default and the items. A case that needs another kind or a false item count
// overwrites those fields afterwards.
ispsim::Range listRange(int32_t p_nDefault, std::vector<int32_t> p_vecItems) {
    ispsim::Range range;
    range.defaultValue = p_nDefault;
    range.items = std::move(p_vecItems);
    return range;
}

// A sensor listing brightness (not a ranged key), the two shutters and the focus near limit;
// the iris position is not listed.
ispsim::SensorModel rangeModel() {
    // Brightness and the iris position get ranges although both must be refused. Their refusal
    // therefore comes from the key rules and not from a lack of range data.
    ispsim::SensorModel model;
    model.dynamicCmds = {KEY_BRIGHTNESS, KEY_MAX_SHUTTER, KEY_FIX_SHUTTER,
                         KEY_AUTO_FOCUS_NEAR_LIMIT};
    model.ranges[KEY_BRIGHTNESS] = listRange(50, {1, 2});
    model.ranges[KEY_MAX_SHUTTER] = listRange(8, {1, 2, 4, 8});
    model.ranges[KEY_FIX_SHUTTER] = listRange(6, {});
    ispsim::Range kind1 = listRange(3, {});
    kind1.type = 1;
    kind1.maxValue = 9;
    model.ranges[KEY_AUTO_FOCUS_NEAR_LIMIT] = kind1;
    model.ranges[KEY_IRIS_POSITION] = listRange(5, {5, 6});
    return model;
}

class RangeTest : public ControllerTest {
protected:
    void SetUp() override {
        // The base set-up runs first, so nothing it does to the simulator can replace the model
        // given here.
        ControllerTest::SetUp();
        ispsim::setModel(rangeModel());
    }
    // getSensorParamRange from a default of -7 and the given text, with the captured output.
    bool range(int p_nCmd, const std::string& p_strBefore) {
        // No range in the model has -7 as its default, so finding it afterwards proves that the
        // call left the default alone.
        nDefault = -7;
        strRange = p_strBefore;
        testing::internal::CaptureStdout();
        const bool bOk = ctrl->getSensorParamRange(p_nCmd, nDefault, strRange);
        printed = testing::internal::GetCapturedStdout();
        return bOk;
    }
    // The text goes in as the request and may come back as the answer, hence the non-const
    // reference.
    int sensorCheck(std::string& p_strText) {
        testing::internal::CaptureStdout();
        const int nRet = ctrl->SensorCheck(p_strText);
        printed = testing::internal::GetCapturedStdout();
        return nRet;
    }
    int nDefault = 0;
    std::string strRange;
    std::string printed;
};

struct RangeCase {
    const char* name;
    int cmd;
    const char* before;
    bool result;
    int defaultValue;
    const char* text;
    const char* printed;
    // Whether a second ISP call, for the range itself, is expected after the list query.
    bool rangeAsked;
};

TEST_F(RangeTest, AnswersTheFourKeysTheIspLists) {
    // A key has to be in the ISP's list and also be one of the ranged keys, otherwise the result
    // is false. Values are appended without a leading separator, so "5" becomes "51 2 4 8". A kind
    // other than zero still gives true, but leaves default and text alone and prints nothing.
    const RangeCase cases[] = {
        {"ListedMaxShutter", KEY_MAX_SHUTTER, "", true, 8, "1 2 4 8",
         "cmd=49 DefaltParam=8 strParamRange=1 2 4 8\n", true},
        {"AppendedToTheText", KEY_MAX_SHUTTER, "5", true, 8, "51 2 4 8",
         "cmd=49 DefaltParam=8 strParamRange=51 2 4 8\n", true},
        {"NoItems", KEY_FIX_SHUTTER, "x", true, 6, "x", "cmd=50 DefaltParam=6 strParamRange=x\n",
         true},
        {"KindNotZero", KEY_AUTO_FOCUS_NEAR_LIMIT, "x", true, -7, "x", "", true},
        {"ListedButNoRangedKey", KEY_BRIGHTNESS, "x", false, -7, "x", "", false},
        {"RangedKeyNotListed", KEY_IRIS_POSITION, "x", false, -7, "x", "", false},
        {"Neither", 9999, "", false, -7, "", "", false},
    };
    for (const RangeCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Clearing the journal for each row makes calls[0] the list query of this row.
        ispsim::clearJournal();
        EXPECT_EQ(tc.result, range(tc.cmd, tc.before));
        EXPECT_EQ(tc.defaultValue, nDefault);
        EXPECT_EQ(tc.text, strRange);
        EXPECT_EQ(tc.printed, printed);
        const std::vector<ispsim::Call> calls = ispCalls();
        // The list is queried in every row; the range is asked for only once both key rules hold,
        // so listed brightness stops after one call.
        ASSERT_EQ(tc.rangeAsked ? 2u : 1u, calls.size());
        EXPECT_EQ(static_cast<uint32_t>(IA_CMD_DYNAMIC_PARAMS_CMDS_GET), calls[0].cmd);
        EXPECT_EQ(static_cast<uint32_t>(IA_CMD_OPT_GET), calls[0].opt);
        EXPECT_EQ(0, calls[0].channel);
        if (tc.rangeAsked) {
            EXPECT_EQ(static_cast<uint32_t>(tc.cmd), calls[1].cmd);
            EXPECT_EQ(static_cast<uint32_t>(IA_CMD_OPT_GET_PARAM_RNAGE), calls[1].opt);
            EXPECT_EQ(0, calls[1].channel);
        }
    }
}

// At most the 64 values the record holds, whatever count the ISP reports; a separator follows
// every value below the reported count.
TEST_F(RangeTest, ItemsStopAtTheRecordsSixtyFour) {
    struct ItemCase {
        const char* name;
        int items;
        int32_t reported;
        int values;
        bool trailingSpace;
    };
    // A reported count of -1 leaves the count to the simulator, which gives 64 for 64 items and
    // also for 70. The -3 is passed on as it is and yields no values.
    const ItemCase cases[] = {
        {"SixtyFour", 64, -1, 64, false},       {"MoreGivenSixtyFourReported", 70, -1, 64, false},
        {"MoreReported", 64, 100, 64, true},    {"FewerReported", 10, 3, 3, false},
        {"NegativeReported", 10, -3, 0, false},
    };
    for (const ItemCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        ispsim::SensorModel model = rangeModel();
        std::vector<int32_t> vecItems;
        for (int i = 1; i <= tc.items; ++i)
            vecItems.push_back(i);
        model.ranges[KEY_MAX_SHUTTER] = listRange(8, vecItems);
        model.ranges[KEY_MAX_SHUTTER].reportedItemCount = tc.reported;
        ispsim::setModel(model);
        std::string strExpected;
        for (int i = 1; i <= tc.values; ++i)
            strExpected += (i > 1 ? " " : "") + std::to_string(i);
        // A space follows a value when another is still expected by the reported count. After the
        // 64th value 64 < 100 holds and leaves a trailing space; with a count of 64 it does not.
        if (tc.trailingSpace)
            strExpected += " ";
        EXPECT_TRUE(range(KEY_MAX_SHUTTER, ""));
        EXPECT_EQ(8, nDefault);
        EXPECT_EQ(strExpected, strRange);
        EXPECT_EQ("cmd=49 DefaltParam=8 strParamRange=" + strExpected + "\n", printed);
    }
}

// The list is walked while below its reported count and below the 16 entries it holds.
TEST_F(RangeTest, ListIsWalkedWithinItsCountAndItsSixteenEntries) {
    ispsim::SensorModel model = rangeModel();
    model.dynamicCmds = {KEY_BRIGHTNESS, KEY_MAX_SHUTTER};
    // With a count of 1 the walk ends before the shutter at index 1, and a negative count lets it
    // read no entry. A count of 40 reaches index 1 normally.
    model.reportedCmdCount = 1;
    ispsim::setModel(model);
    EXPECT_FALSE(range(KEY_MAX_SHUTTER, ""));

    model.reportedCmdCount = -3;
    ispsim::setModel(model);
    EXPECT_FALSE(range(KEY_MAX_SHUTTER, ""));

    model.reportedCmdCount = 40;
    ispsim::setModel(model);
    EXPECT_TRUE(range(KEY_MAX_SHUTTER, ""));
    EXPECT_EQ("1 2 4 8", strRange);

    // A seventeenth entry is beyond the record.
    model.dynamicCmds.assign(16, KEY_BRIGHTNESS);
    // The reported count is still 40 here, so only the limit of 16 entries keeps index 16 out of
    // reach. Moving the key to index 15, the last entry, makes it found again.
    model.dynamicCmds.push_back(KEY_MAX_SHUTTER);
    ispsim::setModel(model);
    EXPECT_FALSE(range(KEY_MAX_SHUTTER, ""));
    model.dynamicCmds[15] = KEY_MAX_SHUTTER;
    ispsim::setModel(model);
    EXPECT_TRUE(range(KEY_MAX_SHUTTER, ""));
}

// Unlocked, this key's kind 1 range would leave the default at -7 and print nothing. The 0 and the
// printed line therefore come from the lock, which is applied after the list query and in place of
// the range query.
TEST_F(RangeTest, HeldBackFocusLimitGivesAnEmptyList) {
    Access::setLockZoomFocus(*ctrl, true);
    ispsim::clearJournal();
    EXPECT_TRUE(range(KEY_AUTO_FOCUS_NEAR_LIMIT, ""));
    EXPECT_EQ(0, nDefault);
    EXPECT_EQ("", strRange);
    EXPECT_EQ("cmd=1537 DefaltParam=0 strParamRange=\n", printed);
    ASSERT_EQ(1u, ispCalls().size());
    EXPECT_EQ(static_cast<uint32_t>(IA_CMD_DYNAMIC_PARAMS_CMDS_GET), ispCalls()[0].cmd);
    // The shutters are not held back.
    EXPECT_TRUE(range(KEY_MAX_SHUTTER, ""));
    EXPECT_EQ("1 2 4 8", strRange);
}

TEST_F(RangeTest, IspFailuresAreReportedAndTheRecordsReadAsTheyAre) {
    // A failed list query ends the call: false, one report, and both outputs as they were.
    ispsim::injectFault(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, -1);
    EXPECT_FALSE(range(KEY_MAX_SHUTTER, "x"));
    EXPECT_EQ(-7, nDefault);
    EXPECT_EQ("x", strRange);
    EXPECT_EQ(1, testreports::reports(printed)) << printed;
    EXPECT_TRUE(testreports::reported(printed, kListCond)) << printed;

    // The list fault has to go first, or the call would never reach the range query.
    ispsim::clearFaults();
    ispsim::injectFault(KEY_MAX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE, -4);
    // A failed range query is reported but does not end the call. The unfilled record reads as
    // kind 0, default 0 and no items, so the result is true with an empty text.
    EXPECT_TRUE(range(KEY_MAX_SHUTTER, ""));
    EXPECT_EQ(0, nDefault);
    EXPECT_EQ("", strRange);
    EXPECT_EQ(1, testreports::reports(printed)) << printed;
    EXPECT_TRUE(testreports::reported(printed, kRangeCond)) << printed;
    // The report shares the captured output with this line, so the line is searched for instead of
    // compared whole.
    EXPECT_NE(std::string::npos, printed.find("cmd=49 DefaltParam=0 strParamRange=\n")) << printed;
}

// ---- SensorCheck ------------------------------------------------------------------------------

TEST_F(RangeTest, SensorCheckQueryAnswersInTheText) {
    // A second item of 2 makes the check a query. The return value is the ISP's result, while the
    // answer replaces the request in the text.
    ispsim::setStoredValue(0, IA_CMD_SENSOR_CHECK, 1);
    ispsim::clearJournal();
    std::string strText = "(7,2,0)";
    EXPECT_EQ(0, sensorCheck(strText));
    EXPECT_EQ("1", strText);
    EXPECT_EQ("", printed);
    ASSERT_EQ(1u, ispCalls().size());
    const ispsim::Call call = ispCalls()[0];
    EXPECT_EQ(0, call.channel);
    EXPECT_EQ(static_cast<uint32_t>(IA_CMD_SENSOR_CHECK), call.cmd);
    EXPECT_EQ(static_cast<uint32_t>(IA_CMD_OPT_GET), call.opt);
    // The record is the three numbers of the request followed by the answer.
    EXPECT_EQ((std::vector<uint32_t>{7, 2, 0, 1}), call.record);

    // Items read as atoi reads them; items after the third are not used.
    ispsim::setStoredValue(0, IA_CMD_SENSOR_CHECK, -12);
    // The leading space and the plus sign are accepted, "x" reads as 0 and the 5 is dropped. The
    // answer -12 appears in the record as its unsigned 32-bit pattern.
    strText = "( 9,+2,x,5)";
    EXPECT_EQ(0, sensorCheck(strText));
    EXPECT_EQ("-12", strText);
    EXPECT_EQ((std::vector<uint32_t>{9, 2, 0, static_cast<uint32_t>(-12)}), ispCalls()[1].record);
}

TEST_F(RangeTest, SensorCheckSetLeavesTheText) {
    // A second item of 1 sends a set: the text stays as it was and the answer word of the record
    // remains 0.
    std::string strText = "(7,1,3)";
    EXPECT_EQ(0, sensorCheck(strText));
    EXPECT_EQ("(7,1,3)", strText);
    ASSERT_EQ(1u, ispCalls().size());
    EXPECT_EQ(static_cast<uint32_t>(IA_CMD_OPT_SET), ispCalls()[0].opt);
    EXPECT_EQ((std::vector<uint32_t>{7, 1, 3, 0}), ispsim::storedRecord(0, IA_CMD_SENSOR_CHECK));

    // Three empty items count as three zeros, so the list is long enough and is sent. A second
    // item of 0 goes out as a set, just like 1.
    strText = "(,,)";
    EXPECT_EQ(0, sensorCheck(strText));
    EXPECT_EQ(static_cast<uint32_t>(IA_CMD_OPT_SET), ispCalls()[1].opt);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0}), ispsim::storedRecord(0, IA_CMD_SENSOR_CHECK));
}

TEST_F(RangeTest, SensorCheckHandsBackTheIspResult) {
    // Different results for get and set show that each is handed back unchanged, positive or
    // negative. A failed query still overwrites the text, and neither failure prints a report.
    ispsim::injectFault(IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET, -4);
    ispsim::injectFault(IA_CMD_SENSOR_CHECK, IA_CMD_OPT_SET, 3);
    std::string strText = "(7,2,0)";
    EXPECT_EQ(-4, sensorCheck(strText));
    EXPECT_EQ("0", strText);  // the answer the ISP did not fill
    strText = "(7,1,3)";
    EXPECT_EQ(3, sensorCheck(strText));
    EXPECT_EQ("(7,1,3)", strText);
    EXPECT_EQ("", printed);
}

// A malformed list, and one with fewer than the three numbers the check takes, is refused with
// the refusal line: nothing is sent and the text stays.
TEST_F(RangeTest, SensorCheckRefusesShortAndMalformedLists) {
    for (const char* szText : {"7,2,0", "(7,2)", "(7)", "()", "(7,2,0", "(7,2,0))", ""}) {
        std::string strText = szText;
        // A refusal also returns 0, so the return value cannot tell it from success; the printed
        // line and the unchanged text can.
        EXPECT_EQ(0, sensorCheck(strText)) << szText;
        EXPECT_EQ(szText, strText);
        EXPECT_TRUE(isRefusalLine(printed, szText, "src/controller/SensorRange.cpp"));
    }
    // Checked once after the loop, this covers all seven inputs, since the journal is not cleared
    // between them.
    EXPECT_TRUE(ispCalls().empty());
}

}  // namespace
