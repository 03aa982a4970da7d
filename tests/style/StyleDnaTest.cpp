// Style pruning against sensor models of the simulated ISP: defaults, removed comboitems, the
// 100 and 200 + n conventions, the placeholder items KEY_EMPTY1 and KEY_EMPTY2, and failing ISP
// queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "IspSim.h"
#include "Reports.h"
#include "Sandbox.h"
#include "StyleTestSupport.h"
#include "ia_ioctrl.h"
#include "style/StyleXml.h"
#include "tables/KeyTable.h"

namespace {

using styletest::itemOf;
using styletest::range;
using styletest::StyleIspTest;
using testreports::reported;
using testreports::reports;

class StyleDnaTest : public StyleIspTest {
protected:
    // Runs getDnaStyle for channel 1 and returns the resulting text. What was printed goes to
    // m_strOut, replacing the output of the previous run, so a test must check it before it prunes
    // again. Success is expected even in the tests where an ISP query fails or the style cannot be
    // parsed: such failures show as printed reports, not in the return value.
    std::string prune(const std::string& p_strStyle, bool p_bShowWdr = false) {
        // Filled beforehand to show that getDnaStyle replaces the text; appending to it would
        // leave "stale" in the result.
        std::string strOut = "stale";
        testing::internal::CaptureStdout();
        EXPECT_EQ(QXS_SUCCESS, getDnaStyle(1, p_strStyle.c_str(), strOut, p_bShowWdr));
        m_strOut = testing::internal::GetCapturedStdout();
        return strOut;
    }

    std::string m_strOut;
};

// A style whose fixed-shutter item offers 1, 2, 4 and 8; its value is filled in.
const char* const kFixShutter =
    "<page><tab key=\"t\"><item id=\"50\" value=\"%s\"><c index=\"1\"/><c index=\"2\"/>"
    "<c index=\"4\"/><c index=\"8\"/></item></tab></page>";

// The value goes into the text unescaped, so it must be plain. The template is far shorter than
// the buffer, and snprintf would cut off an overlong value rather than write past the end.
std::string shutterStyle(const char* p_szValue) {
    char buf[512];
    std::snprintf(buf, sizeof(buf), kFixShutter, p_szValue);
    return buf;
}

TEST_F(StyleDnaTest, ListedCommandsTakeTheIspDefaultAndAllowedComboitems) {
    // Brightness has a default and no list of allowed values, max shutter has both, and the fixed
    // shutter is left out so that the test also covers an item the sensor does not list.
    model({KEY_BRIGHTNESS, KEY_MAX_SHUTTER},
          {{KEY_BRIGHTNESS, range(40, {})}, {KEY_MAX_SHUTTER, range(2, {2, 4})}});
    const std::string strOut = prune(sandbox::dataFile("style/dna_style.xml"));
    // itemOf gives the item's value followed by the indexes of its comboitems, so the "4 2 4"
    // below means value 4 with comboitems 2 and 4.
    EXPECT_EQ("40", itemOf(strOut, KEY_BRIGHTNESS));
    // The style's value 4 is allowed, so it overrides the default.
    EXPECT_EQ("4 2 4", itemOf(strOut, KEY_MAX_SHUTTER));
    // Not listed: exactly as in the style.
    EXPECT_EQ("3 1 2 4 8", itemOf(strOut, KEY_FIX_SHUTTER));
    EXPECT_EQ(0, reports(m_strOut));
    // The ISP was asked for the list once and for each listed command's range once, on channel 0.
    int nList = 0, nRange = 0;
    for (const ispsim::Call& c : ispsim::journal()) {
        // The page is asked for channel 1, while the ISP counts from 0.
        EXPECT_EQ(0, c.channel);
        if (c.cmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET && c.opt == IA_CMD_OPT_GET)
            ++nList;
        if (c.opt == IA_CMD_OPT_GET_PARAM_RNAGE)
            ++nRange;
    }
    EXPECT_EQ(1, nList);
    EXPECT_EQ(2, nRange);
}

// One item value set against one sensor range. Only the value that results is compared, not the
// comboitems that remain.
struct OverrideCase {
    const char* styleValue;  // nullptr: the item has no "value"
    std::vector<int32_t> allowed;
    int32_t ispDefault;
    const char* expected;
};

// googletest finds this function by the type of its argument and uses it to name the case in
// messages. The null value is replaced by text because streaming a null char pointer is undefined.
void PrintTo(const OverrideCase& c, std::ostream* os) {
    *os << "value " << (c.styleValue ? c.styleValue : "(none)") << " default " << c.ispDefault;
}

// The parameter comes through WithParamInterface because StyleDnaTest already derives from a test
// class; TestWithParam would bring in a second ::testing::Test base.
class StyleOverrideTest : public StyleDnaTest,
                          public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(StyleOverrideTest, StyleValueOverridesOnlyWhenAllowed) {
    const OverrideCase& c = GetParam();
    model({KEY_FIX_SHUTTER}, {{KEY_FIX_SHUTTER, range(c.ispDefault, c.allowed)}});
    std::string strStyle = shutterStyle(c.styleValue ? c.styleValue : "");
    // The template always writes a value attribute, so for a null styleValue it is filled with ""
    // and the whole attribute is then cut out. A missing attribute is thus tested, not an empty
    // one.
    if (!c.styleValue) {
        const std::string strAttr = " value=\"\"";
        strStyle.erase(strStyle.find(strAttr), strAttr.size());
    }
    const std::string strOut = prune(strStyle);
    const std::string strItem = itemOf(strOut, KEY_FIX_SHUTTER);
    // Keeps the part before the first space, which is the value. With no space, find gives npos
    // and the whole text is compared.
    EXPECT_EQ(c.expected, strItem.substr(0, strItem.find(' ')));
}

// 4 is allowed and beats the default 8; 3 is not allowed, so 8 stays. 100 means "take the default"
// even where the sensor allows 100, so the result is 50. A missing value counts as 0: it beats the
// default 1 when 0 is allowed, and otherwise the default 2 stays.
INSTANTIATE_TEST_SUITE_P(Cases, StyleOverrideTest,
                         ::testing::Values(OverrideCase{"4", {1, 2, 4, 8}, 8, "4"},
                                           OverrideCase{"3", {1, 2, 4, 8}, 8, "8"},
                                           OverrideCase{"100", {50, 100, 200}, 50, "50"},
                                           OverrideCase{nullptr, {0, 1}, 1, "0"},
                                           OverrideCase{nullptr, {1, 2}, 2, "2"}));

TEST_F(StyleDnaTest, OverrideLinesGoToStandardOutputWhateverTheLevel) {
    model({KEY_FIX_SHUTTER}, {{KEY_FIX_SHUTTER, range(8, {1, 2, 4, 8})}});
    prune(shutterStyle("4"));
    // The lines end at the first allowed value that equals the style's, here 4, so there is none
    // for the fourth value, 8, although the count says 4.
    EXPECT_EQ(
        "dnaCmdList.cmd_list[0] = dnaParamList.items_cnt(4)\n"
        " dnaParamList.item[0] = 1 nVal = 4 \n"
        " dnaParamList.item[1] = 2 nVal = 4 \n"
        " dnaParamList.item[2] = 4 nVal = 4 \n",
        m_strOut);
    // A style value of 100 prints nothing.
    prune(shutterStyle("100"));
    EXPECT_EQ("", m_strOut);
}

// 203 is 200 + 3: the default becomes 3 and the allowed values are taken from the item itself.
// Comboitems 5, 6 and 7 therefore stay, though the sensor allows only 1 and 2, and 3 need not be
// among them.
TEST_F(StyleDnaTest, MaxShutterOf200PlusNUsesTheItemsOwnList) {
    model({KEY_MAX_SHUTTER}, {{KEY_MAX_SHUTTER, range(1, {1, 2})}});
    const std::string strOut = prune(
        "<page><tab key=\"t\"><item id=\"49\" value=\"203\"><c index=\"5\"/><c index=\"6\"/>"
        "<c index=\"7\"/></item></tab></page>");
    EXPECT_EQ("3 5 6 7", itemOf(strOut, KEY_MAX_SHUTTER));
    EXPECT_EQ(0, reports(m_strOut));
}

// The 200 + n form is resolved only while a listed command is handled. Here the sensor lists
// brightness alone, so 203 stays in the text as it is.
TEST_F(StyleDnaTest, UnlistedMaxShutterKeepsItsOwnList) {
    model({KEY_BRIGHTNESS}, {{KEY_BRIGHTNESS, range(1, {})}});
    const std::string strStyle =
        "<page><tab key=\"t\"><item id=\"49\" value=\"203\"><c index=\"5\"/></item></tab></page>";
    EXPECT_EQ("203 5", itemOf(prune(strStyle), KEY_MAX_SHUTTER));
}

// With 2 and 8 allowed, comboitem 1 goes from the front and 4 from between two that stay. The walk
// must find the next comboitem before it removes the current one, or it would lose its place.
TEST_F(StyleDnaTest, ComboitemsOutsideTheRangeGoInAnyPosition) {
    model({KEY_FIX_SHUTTER}, {{KEY_FIX_SHUTTER, range(2, {2, 8})}});
    const std::string strOut = prune(shutterStyle("100"));
    EXPECT_EQ("2 2 8", itemOf(strOut, KEY_FIX_SHUTTER));
    // The first run checks the result; the second, with this file in place, is made for the trace
    // lines.
    ASSERT_TRUE(sandbox::writeFile("/tmp/Debug.sign", "6\n0\n"));
    prune(shutterStyle("100"));
    EXPECT_NE(std::string::npos, m_strOut.find("dnaCmdList.cmd_cnt(1)\n"));
    const std::string strCmd = std::to_string(KEY_FIX_SHUTTER);
    EXPECT_NE(std::string::npos, m_strOut.find("dnaCmdList.cmd_list[0] = cmd(" + strCmd + ")\n"));
    EXPECT_NE(std::string::npos,
              m_strOut.find("_________________cmd(" + strCmd + ") default(2)__________________\n"));
    EXPECT_NE(std::string::npos,
              m_strOut.find("_________________delete comboitem(1)__________________\n"));
    EXPECT_NE(std::string::npos,
              m_strOut.find("_________________delete comboitem(4)__________________\n"));
    // The reports name the library function they belong to.
    EXPECT_NE(std::string::npos, m_strOut.find("[sensor dbg] file:StyleDna.cpp fun:doDnaStyle "));
    // "operator()" is the function name a report would carry if it were written from inside a
    // lambda.
    EXPECT_EQ(std::string::npos, m_strOut.find("fun:operator()"));
}

// In tab a the value goes from 0 to 1 and comboitem 2 is removed; in tab b, one level deeper, 9
// becomes 1 and comboitem 3 goes.
TEST_F(StyleDnaTest, EveryItemOfTheIdIsAdjustedButNotOnesNestedInAMatch) {
    model({7}, {{7, range(1, {1})}});
    const std::string strOut = prune(
        "<page><tab key=\"a\"><item id=\"7\" value=\"0\"><c index=\"1\"/><c index=\"2\"/></item>"
        "</tab><tab key=\"b\"><g><item id=\"7\" value=\"9\"><c index=\"3\"/></item></g></tab>"
        "</page>");
    TiXmlDocument doc;
    ASSERT_TRUE(LoadMem(doc, strOut.c_str(), TIXML_ENCODING_UTF8));
    // itemOf reports the later of two items with the same id, so the first one has to be reached
    // through the tree.
    TiXmlElement* pTabA = doc.RootElement()->FirstChildElement();
    TiXmlElement* pItemA = pTabA->FirstChildElement();
    EXPECT_STREQ("1", pItemA->Attribute("value"));
    // Fatal if the comboitem is missing, because the next line calls a method on it.
    ASSERT_NE(nullptr, pItemA->FirstChildElement());
    EXPECT_EQ(nullptr, pItemA->FirstChildElement()->NextSiblingElement());
    EXPECT_EQ("1", itemOf(strOut, 7));  // the later one: value 1, comboitem 3 removed
}

TEST_F(StyleDnaTest, NestedItemInsideAMatchIsLeftAlone) {
    // The nested item is no comboitem: it carries no "index", which ends the walk reported.
    model({7}, {{7, range(1, {1})}});
    const std::string strOut = prune(
        "<page><tab key=\"a\"><item id=\"7\" value=\"0\"><c index=\"2\"/>"
        "<item id=\"7\" value=\"5\"/><c index=\"3\"/></item></tab></page>");
    // The failure comes after part of the work is done, and nothing is rolled back: the checks
    // below find the new value and the removal of comboitem 2 still in the text, while comboitem
    // 3, though not allowed, was never reached.
    EXPECT_TRUE(reported(m_strOut,
                         "QXS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), "
                         "dnaCmdList.cmd_list[i], &dnaParamList)"));
    // "value" set, the comboitem before the nested item gone, the rest untouched.
    EXPECT_NE(std::string::npos, strOut.find("<item id=\"7\" value=\"1\">"));
    EXPECT_EQ(std::string::npos, strOut.find("index=\"2\""));
    EXPECT_NE(std::string::npos, strOut.find("<item id=\"7\" value=\"5\" />"));
    EXPECT_NE(std::string::npos, strOut.find("index=\"3\""));
}

TEST_F(StyleDnaTest, PlaceholderItemsFollowTheirFlags) {
    // With no listed commands, the placeholder step is the only one that can change the style.
    model({}, {});
    const std::string strStyle =
        "<page><tab key=\"a\"><item id=\"10\" value=\"1\"/><item id=\"11\" value=\"1\"/></tab>"
        "<tab key=\"b\"><item id=\"10\" value=\"2\"/></tab></page>";
    g_bShoWBeawayFalg = true;
    // The global flag controls item 11 and the argument controls item 10. Here only 11 is removed,
    // and itemOf shows the later item 10, with value 2.
    std::string strOut = prune(strStyle, false);
    EXPECT_EQ("<none>", itemOf(strOut, KEY_EMPTY2));
    EXPECT_EQ("2", itemOf(strOut, KEY_EMPTY1));
    // Only the later of the two items of KEY_EMPTY1 goes.
    g_bShoWBeawayFalg = false;
    // Starts again from the same style with both flags turned round: 11 stays, the item 10 in tab
    // b goes, and the one in tab a, with value 1, is left.
    strOut = prune(strStyle, true);
    EXPECT_EQ("1", itemOf(strOut, KEY_EMPTY2));
    EXPECT_EQ("1", itemOf(strOut, KEY_EMPTY1));
}

// The root carries id 10 and that placeholder is to be removed, yet it stays, while item 11 inside
// it goes. The second top-level element has the listed id 5 but keeps its value 9, as the work
// starts from the first root and stays below it.
TEST_F(StyleDnaTest, RootIsNeverRemovedAndLaterTopLevelElementsAreNotVisited) {
    model({5}, {{5, range(1, {1})}});
    g_bShoWBeawayFalg = true;
    const std::string strOut = prune(
        "<page id=\"10\"><item id=\"11\" value=\"0\"/></page><more id=\"5\" value=\"9\"/>", true);
    EXPECT_EQ("<page id=\"10\" />\n<more id=\"5\" value=\"9\" />\n", strOut);
}

// Max shutter is handled as usual: 100 gives the default 2, and comboitem 3 goes. The fixed
// shutter, whose query fails, keeps its literal 100 and comboitem 2, which its range of 1 and 8
// would have removed.
TEST_F(StyleDnaTest, FailedRangeQuerySkipsOnlyThatCommand) {
    model({KEY_MAX_SHUTTER, KEY_FIX_SHUTTER},
          {{KEY_MAX_SHUTTER, range(2, {2})}, {KEY_FIX_SHUTTER, range(1, {1, 8})}});
    ispsim::injectFault(KEY_FIX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE, -5);
    const std::string strStyle =
        "<page><tab key=\"t\"><item id=\"49\" value=\"100\"><c index=\"2\"/><c index=\"3\"/>"
        "</item><item id=\"50\" value=\"100\"><c index=\"1\"/><c index=\"2\"/></item></tab>"
        "</page>";
    const std::string strOut = prune(strStyle);
    // A single report also shows that the failed query is not followed by a second complaint from
    // the adjusting step.
    EXPECT_EQ(1, reports(m_strOut));
    EXPECT_TRUE(reported(m_strOut,
                         "QXS_SUCCESS == ia_ioctrl_v2(p_channelID-1, "
                         "(ia_cmd_e)dnaCmdList.cmd_list[i], IA_CMD_OPT_GET_PARAM_RNAGE, "
                         "(void*)(&dnaParamList))"));
    EXPECT_EQ("2 2", itemOf(strOut, KEY_MAX_SHUTTER));
    EXPECT_EQ("100 1 2", itemOf(strOut, KEY_FIX_SHUTTER));
}

// A failed query counts as an empty list, so brightness keeps 7 instead of taking the default 1.
// Item 10 is still removed, because that step needs nothing from the ISP.
TEST_F(StyleDnaTest, FailedListQueryOnlyRemovesPlaceholders) {
    model({KEY_BRIGHTNESS}, {{KEY_BRIGHTNESS, range(1, {})}});
    ispsim::injectFault(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, -1, -3);
    const std::string strOut = prune(
        "<page><tab key=\"t\"><item id=\"34\" value=\"7\"/><item id=\"10\"/></tab></page>", true);
    EXPECT_TRUE(reported(m_strOut,
                         "QXS_SUCCESS == ia_ioctrl_v2(p_channelID-1, "
                         "IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, (void*)(&dnaCmdList))"));
    EXPECT_EQ("7", itemOf(strOut, KEY_BRIGHTNESS));
    EXPECT_EQ("<none>", itemOf(strOut, KEY_EMPTY1));
}

TEST_F(StyleDnaTest, AtMostSixteenListedCommandsAreTaken) {
    ispsim::SensorModel stModel;
    for (uint32_t c = 1; c <= 16; ++c) {
        stModel.dynamicCmds.push_back(c);
        stModel.ranges[c] = range(0, {0});
    }
    // The sensor claims 1000 commands while the list holds 16. Trusting that count would read far
    // past the end of the array.
    stModel.reportedCmdCount = 1000;
    ispsim::setModel(stModel);
    // The page has no items to adjust; the range of each listed command is asked for all the same,
    // and that is what is counted.
    prune("<page/>");
    int nRange = 0;
    for (const ispsim::Call& c : ispsim::journal()) {
        if (c.opt == IA_CMD_OPT_GET_PARAM_RNAGE)
            ++nRange;
    }
    EXPECT_EQ(16, nRange);
}

TEST_F(StyleDnaTest, UnparsableStylePrintsAnEmptyDocument) {
    model({}, {});
    // Whatever the XML library kept of the text is printed; a text without elements gives "".
    EXPECT_EQ("<page />\n", prune("<page>"));
    EXPECT_TRUE(reported(m_strOut, "objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)"));
    // This run has replaced m_strOut, so the one report counted below belongs to the plain text
    // alone.
    EXPECT_EQ("", prune("plain text"));
    EXPECT_EQ(1, reports(m_strOut));
}

// The count claims 100000 values, far more than the record can hold. Only the last slot is set to
// 3, so comboitem 3 survives only if the search goes right up to that slot, and comboitem 64,
// which is in no slot, must go. A limit set one too low would remove both.
TEST(StyleTreeTest, RecordCountsBeyondTheArraysAreNotRead) {
    TiXmlDocument doc;
    ASSERT_TRUE(LoadMem(doc, "<i id=\"1\" value=\"0\"><c index=\"64\"/><c index=\"3\"/></i>",
                        TIXML_ENCODING_UTF8));
    ia_dynamic_params_attr_st st;
    std::memset(&st, 0, sizeof(st));
    st.items_cnt = 100000;
    st.item[IA_DNA_ITEM_MAX - 1] = 3;
    EXPECT_EQ(0, doDnaStyle(doc.RootElement(), 1, &st));
    EXPECT_EQ(nullptr, doc.RootElement()->FirstChildElement()->NextSiblingElement());
    EXPECT_STREQ("3", doc.RootElement()->FirstChildElement()->Attribute("index"));
}

// The indexes run from 10 to 79. The first 64 are 10 to 73, which gives the smallest and largest
// values checked below. The leading element without an index is passed over: it neither takes a
// place nor ends the collection, unlike in doDnaStyle, where a missing index stops the walk.
TEST(StyleTreeTest, CustomizeCollectsAtMostSixtyFourIndexes) {
    std::string strStyle = "<i id=\"49\"><x/>";
    for (int i = 0; i < 70; ++i)
        strStyle += "<c index=\"" + std::to_string(i + 10) + "\"/>";
    strStyle += "</i>";
    TiXmlDocument doc;
    ASSERT_TRUE(LoadMem(doc, strStyle.c_str(), TIXML_ENCODING_UTF8));
    ia_dynamic_params_attr_st st;
    std::memset(&st, 0, sizeof(st));
    EXPECT_EQ(0, doCustomizeStyle(doc.RootElement(), KEY_MAX_SHUTTER, &st));
    EXPECT_EQ(64, st.items_cnt);
    EXPECT_EQ(10, st.min_value);
    EXPECT_EQ(73, st.max_value);
}

TEST(StyleTreeTest, LookupsTakeTheLastMatchAndModifySetsTheEnableLists) {
    TiXmlDocument doc;
    ASSERT_TRUE(LoadMem(doc,
                        "<p><i id=\"5\" value=\"1\"/><i id=\"5\"/><t><i id=\"5\" value=\"3\"/></t>"
                        "<i id=\"112\"/><i id=\"128\"/><i id=\"34\"/></p>",
                        TIXML_ENCODING_UTF8));
    // -9 occurs nowhere in the document, so it shows whether the lookup wrote anything.
    int nVal = -9;
    EXPECT_EQ(0, getDnaValbyCmdId(doc.RootElement(), 5, &nVal));
    // Three elements have id 5, and the last one in document order decides, although it lies a
    // level deeper than the others.
    EXPECT_EQ(3, nVal);
    nVal = -9;
    getDnaValbyCmdId(doc.RootElement(), 6, &nVal);
    // An id that is not found leaves the caller's variable untouched, so the caller has to set it
    // beforehand.
    EXPECT_EQ(-9, nVal);
    TiXmlElement* pNode = nullptr;
    // A null root is accepted and finds nothing; the pointer stays null. DeleteNode likewise takes
    // a null in either argument and answers -1, so the result of a failed lookup can be passed
    // straight to it.
    getNodebyCmdId(nullptr, 5, &pNode);
    EXPECT_EQ(nullptr, pNode);
    EXPECT_EQ(-1, DeleteNode(doc.RootElement(), nullptr));
    EXPECT_EQ(-1, DeleteNode(nullptr, doc.RootElement()));
    // The items with ids 112 and 128 each get an enable_list naming the other. Brightness, id 34,
    // goes through the same call and must come out without one.
    for (int id : {KEY_HLC_SWITCH, KEY_BLC_SWITCH, KEY_BRIGHTNESS})
        ModifyNodebyCmdId(doc.RootElement(), id);
    std::string out;
    getXmlString(doc, out);
    EXPECT_NE(std::string::npos, out.find("<i id=\"112\" enable_list=\"128\" />"));
    EXPECT_NE(std::string::npos, out.find("<i id=\"128\" enable_list=\"112\" />"));
    EXPECT_NE(std::string::npos, out.find("<i id=\"34\" />"));
}

}  // namespace
