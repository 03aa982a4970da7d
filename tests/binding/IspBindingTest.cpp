// libimgctl.so binds ia_ioctrl_v2 when it is loaded. This executable links libimgctl.so (which
// names its ISP library, by default the simulator, as NEEDED) and the recording ISP library: the
// loader finds the recorder's ia_ioctrl_v2 first, so every call a controller makes must reach the
// recorder, made from the code inside libimgctl.so. A library with the ISP linked in would never
// call it. The controllers are not initialised: without a key table a key goes to the ISP as its
// own command, which for brightness is also the command of its table row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ISensorController.h"
#include "IspRecorder.h"
#include "KeyTable.h"

namespace {

bool fromLibimgctl(const isprecorder::Call& p_stCall) {
    const std::string strSoname = IMGCTL_SONAME;
    const std::string& strFile = p_stCall.caller;
    return strFile.size() >= strSoname.size() &&
           strFile.compare(strFile.size() - strSoname.size(), strSoname.size(), strSoname) == 0 &&
           (strFile.size() == strSoname.size() ||
            strFile[strFile.size() - strSoname.size() - 1] == '/');
}

class IspBindingTest : public ::testing::Test {
protected:
    void SetUp() override { isprecorder::reset(); }
    void TearDown() override { isprecorder::reset(); }
};

struct SetCase {
    int channelId;  // 1-based, as the host gives it
    int value;
};

void PrintTo(const SetCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << "channel " << p_stCase.channelId << " value " << p_stCase.value;
}

class IspBindingSetTest : public IspBindingTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(IspBindingSetTest, SetParameterReachesTheLoadedIspLibrary) {
    const SetCase& stCase = GetParam();
    ISensorController objCtrl;
    objCtrl.setChannelID(stCase.channelId);

    EXPECT_EQ(0, objCtrl.setParameter(KEY_BRIGHTNESS, stCase.value, true));

    const std::vector<isprecorder::Call> vecCalls = isprecorder::calls();
    ASSERT_EQ(1u, vecCalls.size());
    EXPECT_EQ(stCase.channelId - 1, vecCalls[0].channel);
    EXPECT_EQ(static_cast<uint32_t>(KEY_BRIGHTNESS), vecCalls[0].cmd);
    EXPECT_EQ(static_cast<uint32_t>(IA_CMD_OPT_SET), vecCalls[0].opt);
    EXPECT_EQ(stCase.value, vecCalls[0].value);
    EXPECT_TRUE(fromLibimgctl(vecCalls[0])) << "called from '" << vecCalls[0].caller << "'";
}

INSTANTIATE_TEST_SUITE_P(Channels, IspBindingSetTest,
                         ::testing::Values(SetCase{1, 50}, SetCase{2, -7}),
                         [](const ::testing::TestParamInfo<SetCase>& p_stInfo) {
                             return "Channel" + std::to_string(p_stInfo.param.channelId);
                         });

TEST_F(IspBindingTest, FailureOfTheLoadedIspLibraryReachesTheCaller) {
    ISensorController objCtrl;
    objCtrl.setChannelID(1);
    isprecorder::setResult(-1);

    EXPECT_EQ(-KEY_BRIGHTNESS, objCtrl.setParameter(KEY_BRIGHTNESS, 50, true));

    const std::vector<isprecorder::Call> vecCalls = isprecorder::calls();
    ASSERT_EQ(1u, vecCalls.size());
    EXPECT_EQ(static_cast<uint32_t>(IA_CMD_OPT_SET), vecCalls[0].opt);
    EXPECT_TRUE(fromLibimgctl(vecCalls[0])) << "called from '" << vecCalls[0].caller << "'";
}

TEST_F(IspBindingTest, GetParameterReadsFromTheLoadedIspLibrary) {
    ISensorController objCtrl;
    objCtrl.setChannelID(1);
    isprecorder::setReadValue(77);

    int nValue = 0;
    EXPECT_TRUE(objCtrl.getParameter(KEY_BRIGHTNESS, nValue));
    EXPECT_EQ(77, nValue);

    const std::vector<isprecorder::Call> vecCalls = isprecorder::calls();
    ASSERT_EQ(1u, vecCalls.size());
    EXPECT_EQ(0, vecCalls[0].channel);
    EXPECT_EQ(static_cast<uint32_t>(KEY_BRIGHTNESS), vecCalls[0].cmd);
    EXPECT_EQ(static_cast<uint32_t>(IA_CMD_OPT_GET), vecCalls[0].opt);
    EXPECT_TRUE(fromLibimgctl(vecCalls[0])) << "called from '" << vecCalls[0].caller << "'";
}

}  // namespace
