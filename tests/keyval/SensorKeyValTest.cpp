// Value correction against the ISP's dynamic ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ISensorController.h"
#include "IspSim.h"
#include "Reports.h"
#include "Sandbox.h"

namespace {

using testreports::reported;

class KeyValCorrect : public ::testing::Test {
protected:
    void SetUp() override {
        ispsim::reset();
        ispsim::SensorModel model;
        model.dynamicCmds = {49, 82};
        ispsim::Range shutter;
        shutter.items = {1, 2, 4, 8, 16};
        shutter.defaultValue = 4;
        model.ranges[49] = shutter;
        ispsim::Range iris;
        iris.items = {256, 512};
        model.ranges[82] = iris;
        ispsim::setModel(model);
    }
    std::vector<KeyVal> array = {{34, 50}, {49, 7}, {82, 300}, {96, 1}};
};

TEST_F(KeyValCorrect, CorrectsListedKeysInPlaceInListOrder) {
    EXPECT_EQ(0, keyval_correct(2, array.data(), static_cast<u32>(array.size())));
    EXPECT_EQ(50u, array[0].value);
    EXPECT_EQ(8u, array[1].value);
    EXPECT_EQ(256u, array[2].value);
    EXPECT_EQ(1u, array[3].value);
    const std::vector<ispsim::Call> calls = ispsim::journal();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(4112u, calls[0].cmd);
    EXPECT_EQ(1u, calls[0].opt);
    EXPECT_EQ(49u, calls[1].cmd);
    EXPECT_EQ(3u, calls[1].opt);
    EXPECT_EQ(7, calls[1].valueIn);
    EXPECT_EQ(82u, calls[2].cmd);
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
    struct {
        int32_t reported;
        size_t calls;
    } cases[] = {{0, 1}, {-5, 1}, {1, 2}, {40, 3}};
    for (const auto& tc : cases) {
        ispsim::SensorModel model;
        model.dynamicCmds = {49, 82};
        model.ranges[49].items = {1, 2};
        model.ranges[82].items = {256};
        model.reportedCmdCount = tc.reported;
        ispsim::setModel(model);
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
    model.dynamicCmds = {1537, 49};
    model.ranges[49].items = {1, 2};
    ispsim::setModel(model);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, keyval_correct(0, array.data(), static_cast<u32>(array.size())));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("cmd_list[0]=1537\n")) << out;
    EXPECT_NE(std::string::npos, out.find("[sensor assert] file:SensorKeyVal.cpp")) << out;
    EXPECT_EQ(2u, array[1].value);
    EXPECT_NE(std::string::npos,
              sandbox::readFile("/mnt/mtd/log/SensorError.log").find("cmd_list[0]=1537"));
}

TEST_F(KeyValCorrect, FailuresAreReportedAndTheWalkGoesOn) {
    ispsim::injectFault(49, 3, -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, keyval_correct(0, array.data(), static_cast<u32>(array.size())));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(
        reported(out,
                 "QXS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, (ia_cmd_e)p_pKeyval[index].key, "
                 "IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value)"))
        << out;
    EXPECT_EQ(7u, array[1].value);
    EXPECT_EQ(256u, array[2].value);

    ispsim::clearFaults();
    ispsim::injectFault(4112, 1, -1);
    testing::internal::CaptureStdout();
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
    EXPECT_NE(std::string::npos, out.find("before correct: (49,7)\n")) << out;
    EXPECT_NE(std::string::npos, out.find("after correct: (49,8)\n")) << out;
}

}  // namespace
