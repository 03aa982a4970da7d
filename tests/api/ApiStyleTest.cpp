// The style page through the public API: the board's style merged with its diversity rules for
// the module, pruned by the ranges the ISP reports when the page is asked for.
#include <regex>
#include <set>

#include "ApiBoard.h"

namespace {

using ApiStyle = ApiBoardTest;

// The element of the item with this id in a style text ("" when there is none).
std::string itemOf(const std::string& p_strStyle, u32 p_nId) {
    const std::regex objHead("<item\\s+id=\"" + std::to_string(p_nId) + "\"[^>]*>");
    std::smatch objMatch;
    if (!std::regex_search(p_strStyle, objMatch, objHead))
        return "";
    const std::string strHead = objMatch.str();
    if (strHead.size() >= 2 && '/' == strHead[strHead.size() - 2])
        return strHead;
    const std::string::size_type nStart = static_cast<std::string::size_type>(objMatch.position());
    const std::string::size_type nEnd = p_strStyle.find("</item>", nStart);
    return std::string::npos == nEnd ? "" : p_strStyle.substr(nStart, nEnd - nStart);
}

// The item's "value", or -1000 without one.
int itemValue(const std::string& p_strItem) {
    std::smatch objMatch;
    const std::string strHead = p_strItem.substr(0, p_strItem.find('>'));
    if (!std::regex_search(strHead, objMatch, std::regex("value=\"(-?[0-9]+)\"")))
        return -1000;
    return std::stoi(objMatch[1].str());
}

// The indexes of the item's comboitems.
std::set<int> itemChoices(const std::string& p_strItem) {
    std::set<int> setChoices;
    const std::regex objIndex("<comboitem\\s+index=\"(-?[0-9]+)\"");
    for (std::sregex_iterator it(p_strItem.begin(), p_strItem.end(), objIndex), end; it != end;
         ++it)
        setChoices.insert(std::stoi((*it)[1].str()));
    return setChoices;
}

TEST_F(ApiStyle, PageIsTheMergedStylePrunedByTheIspsRanges) {
    const struct {
        const char* detail;
        bool lensTab;  // the diversity rules delete it on a module without a lens
    } cases[] = {
        {apiboard::kDetail, true},
        {"(max_scheme=4)(lensId=0)(isInfrared=1)(sensor=imx385)", false},
    };
    for (const auto& stCase : cases) {
        SCOPED_TRACE(stCase.detail);
        boot(stCase.detail);
        const std::string strPage = ctrl->getUIStyleFile();
        // The diversity rule's image tab for the module's sensor.
        EXPECT_EQ(55, itemValue(itemOf(strPage, KEY_BRIGHTNESS))) << strPage;
        EXPECT_EQ(60, itemValue(itemOf(strPage, KEY_SHARPNESS)));
        // The choices the ISP does not allow are gone (it allows 1, 2, 4, 8, 16 and 100, 200).
        EXPECT_EQ((std::set<int>{1, 2, 4, 8, 16}), itemChoices(itemOf(strPage, KEY_MAX_SHUTTER)));
        EXPECT_EQ((std::set<int>{100, 200}), itemChoices(itemOf(strPage, KEY_FIX_SHUTTER)));
        EXPECT_EQ(200, itemValue(itemOf(strPage, KEY_FIX_SHUTTER)));
        EXPECT_EQ(stCase.lensTab, std::string::npos != strPage.find("<tab key=\"lens\""));
    }
}

// The page is pruned when it is asked for, by the ranges the ISP reports then.
TEST_F(ApiStyle, PageFollowsTheRangesTheIspReportsNow) {
    boot();
    std::string strModel = sandbox::dataFile("board/sensor.model");
    const std::string strItems = "items=100,200";
    ASSERT_NE(std::string::npos, strModel.find(strItems));
    strModel.replace(strModel.find(strItems), strItems.size(), "items=200,400");
    ispsim::SensorModel stModel;
    std::string strError;
    ASSERT_TRUE(ispsim::parseModel(strModel, stModel, &strError)) << strError;
    ispsim::setModel(stModel);

    const std::string strPage = ctrl->getUIStyleFile();
    EXPECT_EQ((std::set<int>{200, 400}), itemChoices(itemOf(strPage, KEY_FIX_SHUTTER)));
}

// A busy video module is asked again until it is free; the page is the same.
TEST_F(ApiStyle, BusyVideoModuleIsAskedUntilFree) {
    boot();
    const std::string strFree = ctrl->getUIStyleFile();
    const int nAsked = video.questions();
    video.busyUntil(nAsked + 2);
    EXPECT_EQ(strFree, ctrl->getUIStyleFile());
    EXPECT_EQ(nAsked + 3, video.questions());
}

}  // namespace
