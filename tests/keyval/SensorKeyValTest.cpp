// Value correction against the ISP's dynamic ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ISensorController.h"
#include "IspSim.h"
#include "Reports.h"
#include "Sandbox.h"
#include "ia_ioctrl.h"
#include "tables/KeyTable.h"

namespace {

using testreports::reported;

// Each test runs on a freshly built object of this fixture, so corrections made in place to array
// never carry over into the next test. Tests that need other ranges replace the whole model with
// setModel.
class KeyValCorrect : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the model is set: the tests count journal entries and inject faults on the
        // assumption that nothing is left from an earlier test.
        ispsim::reset();
        ispsim::SensorModel model;
        // The expected calls follow this order. Brightness and metering area are left out, so
        // their array entries must come back unchanged.
        model.dynamicCmds = {KEY_MAX_SHUTTER, KEY_IRIS_POSITION};
        ispsim::Range shutter;
        // The expected results agree with the nearest item: 7 becomes 8 (distance 1, against 3 for
        // 4), not the default 4, and 300 becomes 256 (distance 44, against 212).
        shutter.items = {1, 2, 4, 8, 16};
        shutter.defaultValue = 4;
        model.ranges[KEY_MAX_SHUTTER] = shutter;
        ispsim::Range iris;
        iris.items = {256, 512};
        model.ranges[KEY_IRIS_POSITION] = iris;
        ispsim::setModel(model);
    }
    std::vector<KeyVal> array = {
        {KEY_BRIGHTNESS, 50}, {KEY_MAX_SHUTTER, 7}, {KEY_IRIS_POSITION, 300}, {KEY_METER_AREA, 1}};
};

TEST_F(KeyValCorrect, CorrectsListedKeysInPlaceInListOrder) {
    // Channel 2 rather than 0, so that the loop at the end can tell a channel that was passed on
    // from a zeroed one.
    EXPECT_EQ(0, keyval_correct(2, array.data(), static_cast<u32>(array.size())));
    EXPECT_EQ(50u, array[0].value);
    EXPECT_EQ(8u, array[1].value);
    EXPECT_EQ(256u, array[2].value);
    EXPECT_EQ(1u, array[3].value);
    const std::vector<ispsim::Call> calls = ispsim::journal();
    // One call fetches the list and one follows for each listed key. The ASSERT ends the test
    // before calls[2] could be read out of bounds.
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, calls[0].cmd);
    EXPECT_EQ(1u, calls[0].opt);
    EXPECT_EQ(KEY_MAX_SHUTTER, calls[1].cmd);
    EXPECT_EQ(3u, calls[1].opt);
    // The journal holds the value as it was sent, so it shows 7 although the array now holds 8.
    EXPECT_EQ(7, calls[1].valueIn);
    EXPECT_EQ(KEY_IRIS_POSITION, calls[2].cmd);
    for (const ispsim::Call& c : calls)
        EXPECT_EQ(2, c.channel);
}

TEST_F(KeyValCorrect, EmptyListLeavesTheArrayAlone) {
    ispsim::setModel(ispsim::SensorModel());
    const std::vector<KeyVal> before = array;
    EXPECT_EQ(0, keyval_correct(0, array.data(), static_cast<u32>(array.size())));
    EXPECT_EQ(1u, ispsim::journal().size());
    for (size_t i = 0; i < array.size(); ++i)
        EXPECT_EQ(before[i].value, array[i].value);
}

TEST_F(KeyValCorrect, ReportedCountIsBoundedByTheList) {
    // The expected calls are one list fetch plus one correction per listed key found in the array.
    // A count of 1 stops after the shutter, giving 2, and -5 has to act like 0 rather than turn
    // into a huge unsigned count.
    struct {
        int32_t reported;
        size_t calls;
    } cases[] = {{0, 1}, {-5, 1}, {1, 2}, {40, 3}};
    for (const auto& tc : cases) {
        ispsim::SensorModel model;
        model.dynamicCmds = {KEY_MAX_SHUTTER, KEY_IRIS_POSITION};
        model.ranges[KEY_MAX_SHUTTER].items = {1, 2};
        model.ranges[KEY_IRIS_POSITION].items = {256};
        model.reportedCmdCount = tc.reported;
        ispsim::setModel(model);
        // Keeps the count per case; entries from the previous case would add to the size.
        ispsim::clearJournal();
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, keyval_correct(0, array.data(), static_cast<u32>(array.size())));
        testing::internal::GetCapturedStdout();
        // With 40 reported, the 14 zero entries behind the two listed commands name key 0,
        // which the array does not hold; nothing is read beyond the 16 entries.
        EXPECT_EQ(tc.calls, ispsim::journal().size()) << tc.reported;
    }
}

TEST_F(KeyValCorrect, ListedCommandMissingFromTheArrayIsReported) {
    ispsim::SensorModel model;
    // The missing key stands first, so the shutter's correction checked below also shows that the
    // walk continues past it.
    model.dynamicCmds = {KEY_AUTO_FOCUS_NEAR_LIMIT, KEY_MAX_SHUTTER};
    model.ranges[KEY_MAX_SHUTTER].items = {1, 2};
    ispsim::setModel(model);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, keyval_correct(0, array.data(), static_cast<u32>(array.size())));
    const std::string out = testing::internal::GetCapturedStdout();
    // The index counts in the command list, not in the array, hence 0 for the first listed
    // command.
    const std::string strListed = "cmd_list[0]=" + std::to_string(KEY_AUTO_FOCUS_NEAR_LIMIT);
    EXPECT_NE(std::string::npos, out.find(strListed + "\n")) << out;
    EXPECT_NE(std::string::npos, out.find("[sensor assert] file:SensorKeyVal.cpp")) << out;
    EXPECT_EQ(2u, array[1].value);
    EXPECT_NE(std::string::npos, sandbox::readFile("/mnt/mtd/log/SensorError.log").find(strListed));
}

TEST_F(KeyValCorrect, FailuresAreReportedAndTheWalkGoesOn) {
    ispsim::injectFault(KEY_MAX_SHUTTER, 3, -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, keyval_correct(0, array.data(), static_cast<u32>(array.size())));
    std::string out = testing::internal::GetCapturedStdout();
    // The report quotes the failed condition as source text, so rewording that condition in
    // keyval_correct requires the same change here.
    EXPECT_TRUE(
        reported(out,
                 "QXS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, (ia_cmd_e)p_pKeyval[index].key, "
                 "IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value)"))
        << out;
    // The failed call leaves 7 in place, and the iris after it is still corrected.
    EXPECT_EQ(7u, array[1].value);
    EXPECT_EQ(256u, array[2].value);

    ispsim::clearFaults();
    ispsim::injectFault(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, 1, -1);
    testing::internal::CaptureStdout();
    // A failed list fetch is reported too, but the return value stays 0.
    EXPECT_EQ(0, keyval_correct(0, array.data(), static_cast<u32>(array.size())));
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(
        reported(out,
                 "QXS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
                 "IA_CMD_OPT_GET, (void*)(&dnaCmdList))"))
        << out;
}

TEST_F(KeyValCorrect, NullArrayIsRefusedWithoutIspCall) {
    testing::internal::CaptureStdout();
    // The count of 4 is not zero, so the refusal comes from the null pointer, and it comes before
    // the list is fetched.
    EXPECT_EQ(-1, keyval_correct(0, nullptr, 4));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reported(out, "NULL != p_pKeyval")) << out;
    EXPECT_TRUE(ispsim::journal().empty());
}

TEST_F(KeyValCorrect, TracesShowTheValuesAtLevelSix) {
    sandbox::writeFile("/tmp/Debug.sign", "6\n0\n");
    testing::internal::CaptureStdout();
    keyval_correct(0, array.data(), static_cast<u32>(array.size()));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string strKey = std::to_string(KEY_MAX_SHUTTER);
    EXPECT_NE(std::string::npos, out.find("before correct: (" + strKey + ",7)\n")) << out;
    EXPECT_NE(std::string::npos, out.find("after correct: (" + strKey + ",8)\n")) << out;
}

}  // namespace
