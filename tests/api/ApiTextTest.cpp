// The text interface through the public API: pair texts applied, id lists answered, the whole
// current scheme as pairs, and the range text of a dynamic key.
#include "ApiBoard.h"

namespace {

using apiboard::pairs;
using apiboard::records;
using apiboard::schemeFile;
using apiboard::sets;

using ApiText = ApiBoardTest;

// An id list text of keys.
std::string idList(const std::vector<u32>& p_vecKeys) {
    std::string strText;
    for (u32 nKey : p_vecKeys)
        strText += (strText.empty() ? "(" : ",") + std::to_string(nKey);
    return strText + ")";
}

// getParameters, with what it printed.
bool ask(ISensorController& p_objCtrl, const std::string& p_strIds, std::string& p_strAnswer,
         std::string& p_strPrinted) {
    testing::internal::CaptureStdout();
    const bool bAnswered = p_objCtrl.getParameters(p_strIds, p_strAnswer);
    p_strPrinted = testing::internal::GetCapturedStdout();
    return bAnswered;
}

TEST_F(ApiText, PairsAreAppliedAndAnsweredInListOrder) {
    boot();
    const std::string strBrightness52 = pairs({{KEY_BRIGHTNESS, 52}});
    const std::string strSaturation61 = pairs({{KEY_SATURATION, 61}});
    const struct {
        std::string text;
        bool cache;
        std::vector<KeyVal> sent;
        std::vector<u32> ids;
        std::vector<KeyVal> answer;
    } steps[] = {
        {pairs({{KEY_BRIGHTNESS, 51}, {KEY_SATURATION, 61}}),
         true,
         {{KEY_BRIGHTNESS, 51}, {KEY_SATURATION, 61}},
         {KEY_SATURATION, KEY_BRIGHTNESS, KEY_CONTRAST},
         {{KEY_SATURATION, 61}, {KEY_BRIGHTNESS, 51}, {KEY_CONTRAST, 50}}},
        // Text outside the parentheses is skipped; an unchanged pair is not sent again.
        {"x" + strBrightness52 + "junk" + strSaturation61,
         true,
         {{KEY_BRIGHTNESS, 52}},
         {KEY_BRIGHTNESS, KEY_BRIGHTNESS},
         {{KEY_BRIGHTNESS, 52}, {KEY_BRIGHTNESS, 52}}},
        // Without the cache flag every pair is sent and the scheme keeps its value.
        {pairs({{KEY_BRIGHTNESS, 52}, {KEY_CONTRAST, 30}}),
         false,
         {{KEY_BRIGHTNESS, 52}, {KEY_CONTRAST, 30}},
         {KEY_CONTRAST},
         {{KEY_CONTRAST, 50}}},
        {"no pairs", true, {}, {KEY_BRIGHTNESS}, {{KEY_BRIGHTNESS, 52}}},
    };
    for (const auto& stStep : steps) {
        SCOPED_TRACE(stStep.text);
        ispsim::clearJournal();
        EXPECT_EQ(0, ctrl->setParameters(stStep.text, stStep.cache));
        EXPECT_EQ(stStep.sent, sets());
        std::string strAnswer;
        std::string strPrinted;
        EXPECT_TRUE(ask(*ctrl, idList(stStep.ids), strAnswer, strPrinted));
        EXPECT_EQ(pairs(stStep.answer), strAnswer);
        EXPECT_NE(std::string::npos, strPrinted.find(strAnswer)) << strPrinted;
    }
}

TEST_F(ApiText, FailedPairStopsTheText) {
    boot();
    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    ispsim::clearJournal();
    EXPECT_EQ(-KEY_SATURATION,
              ctrl->setParameters(
                  pairs({{KEY_BRIGHTNESS, 51}, {KEY_SATURATION, 61}, {KEY_CONTRAST, 71}}), true));
    EXPECT_TRUE(apiboard::sentTo(KEY_CONTRAST).empty());
    std::string strAnswer;
    std::string strPrinted;
    EXPECT_TRUE(
        ask(*ctrl, idList({KEY_BRIGHTNESS, KEY_SATURATION, KEY_CONTRAST}), strAnswer, strPrinted));
    EXPECT_EQ(pairs({{KEY_BRIGHTNESS, 51}, {KEY_SATURATION, 50}, {KEY_CONTRAST, 50}}), strAnswer);
}

TEST_F(ApiText, RefusedIdListLeavesTheAnswerAlone) {
    boot();
    const std::string strKey = std::to_string(KEY_BRIGHTNESS);
    const std::string strTwo = strKey + "," + std::to_string(KEY_SATURATION);
    ispsim::clearJournal();
    for (const std::string& strIds : {std::string(), strTwo, std::string("()"), "(" + strTwo,
                                      "(" + strKey + "))", "x(" + strKey + ")"}) {
        std::string strAnswer = "kept";
        std::string strPrinted;
        EXPECT_FALSE(ask(*ctrl, strIds, strAnswer, strPrinted)) << strIds;
        EXPECT_EQ("kept", strAnswer) << strIds;
    }
    EXPECT_TRUE(ispsim::journal().empty());
}

// The board's style keeps the ISP's list of maximum shutters: the answer is the current scheme in
// memory, appended to the text, its values corrected to what the ISP allows.
TEST_F(ApiText, AllParametersAreTheCurrentSchemeAsPairs) {
    boot();
    ASSERT_EQ(0, ctrl->setParameters(pairs({{KEY_BRIGHTNESS, 51}}), true));
    ASSERT_EQ(0, ctrl->flush());
    std::string strAll = "X";
    EXPECT_TRUE(ctrl->getAllParameters(strAll));
    EXPECT_EQ("X" + pairs(records(schemeFile(0))), strAll);

    ASSERT_TRUE(ctrl->setParamScheme(2));
    strAll.clear();
    EXPECT_TRUE(ctrl->getAllParameters(strAll));
    EXPECT_EQ(pairs(records(schemeFile(2))), strAll);

    // 5 is no maximum shutter the ISP allows (1, 2, 4, 8, 16): 4 is the nearest, and stays.
    ASSERT_EQ(0, ctrl->setParameter(KEY_MAX_SHUTTER, 5, true));
    strAll.clear();
    EXPECT_TRUE(ctrl->getAllParameters(strAll));
    std::vector<KeyVal> vecExpected = records(schemeFile(2));
    for (KeyVal& stRecord : vecExpected) {
        if (stRecord.key == KEY_MAX_SHUTTER)
            stRecord.value = 4;
    }
    EXPECT_EQ(pairs(vecExpected), strAll);
    EXPECT_EQ(4, value(KEY_MAX_SHUTTER));
}

TEST_F(ApiText, RangeTextOfADynamicKey) {
    boot();
    int nDefault = -1;
    std::string strRange = "items:";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ctrl->getSensorParamRange(KEY_MAX_SHUTTER, nDefault, strRange));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(8, nDefault);
    EXPECT_EQ("items:1 2 4 8 16", strRange);
    // Not one of the four keys, or not dynamic on this sensor.
    for (int nKey : {KEY_BRIGHTNESS, KEY_IRIS_POSITION}) {
        std::string strNone;
        EXPECT_FALSE(ctrl->getSensorParamRange(nKey, nDefault, strNone)) << nKey;
        EXPECT_EQ("", strNone) << nKey;
    }
}

}  // namespace
