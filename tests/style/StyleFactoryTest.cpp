// Factory defaults from the pruned style: document order, nested and duplicate items, the
// placeholder flags, an empty style and the array's capacity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ISensorController.h"
#include "IspSim.h"
#include "Reports.h"
#include "Sandbox.h"
#include "StyleTestSupport.h"
#include "style/StyleXml.h"
#include "tables/KeyTable.h"

namespace {

using styletest::range;
using styletest::records;
using styletest::StyleIspTest;

using StyleFactoryTest = StyleIspTest;

// An item gives a record only when it has both an id and a value, so item 4, the item without an
// id and the comboitem give none. Item 2 is found inside item 1 and follows it. Id 1 occurs in
// both tabs and keeps both records, because duplicates are not merged.
TEST_F(StyleFactoryTest, EveryItemWithIdAndValueGivesOneRecordInDocumentOrder) {
    const char* szStyle =
        "<page><tab key=\"a\"><item id=\"1\" value=\"-1\"><item id=\"2\" value=\"20\"/>"
        "<comboitem index=\"3\"/></item><item id=\"4\"/><item value=\"5\"/></tab>"
        "<tab key=\"b\"><item id=\"1\" value=\"7\"/><item id=\"10\" value=\"0\"/></tab></page>";
    std::vector<KeyVal> arr(8, KeyVal{0xAA, 0xAA});
    // The count starts at a wrong value on purpose: the call must set it, not add to it.
    // style2KeyValCap, tested below, does add to it.
    u32 nSum = 99;
    EXPECT_EQ(0, getFctDataCap(1, szStyle, arr.data(), &nSum, false, 8));
    EXPECT_EQ(records({{1, static_cast<u32>(-1)}, {2, 20}, {1, 7}, {KEY_EMPTY1, 0}}),
              records(arr.data(), nSum));
    // The WDR flag removes the placeholder KEY_EMPTY1.
    EXPECT_EQ(0, getFctDataCap(1, szStyle, arr.data(), &nSum, true, 8));
    // Only the first nSum entries count, since both calls fill the same array. records() prints
    // signed numbers, so the stored unsigned value shows as -1.
    EXPECT_EQ("{1,-1}{2,20}{1,7}", records(arr.data(), nSum));
}

TEST_F(StyleFactoryTest, PrunedDefaultsBecomeTheFactoryValues) {
    // The simulated ISP gives brightness the default 66, which must turn up as that key's record.
    // With an empty item list, range() leaves the bounds as ispsim::Range sets them.
    model({KEY_BRIGHTNESS}, {{KEY_BRIGHTNESS, range(66, {})}});
    std::vector<KeyVal> arr(160);
    u32 nSum = 0;
    const std::string strStyle = sandbox::dataFile("style/dna_style.xml");
    getFctDataCap(1, strStyle.c_str(), arr.data(), &nSum, false, 160);
    EXPECT_EQ(records({{KEY_MAX_SHUTTER, 4},
                       {KEY_FIX_SHUTTER, 3},
                       {KEY_BRIGHTNESS, 66},
                       {KEY_EMPTY1, 0},
                       {KEY_EMPTY2, 1},
                       {KEY_HLC_SWITCH, 0}}),
              records(arr.data(), nSum));
}

TEST_F(StyleFactoryTest, EmptyStyleGivesAnEmptySetWithAReport) {
    KeyVal arr[2];
    // The start value 5 shows that the count is cleared even when the style cannot be loaded. The
    // return value is 0 here too, so a caller learns of the empty set from the count.
    u32 nSum = 5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, getFctDataCap(1, "", arr, &nSum, false, 2));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, nSum);
    EXPECT_TRUE(testreports::reported(
        out, "objDnaStyleDoc.LoadMem(strDnaStyle.c_str(), TIXML_ENCODING_UTF8)"))
        << out;
}

TEST_F(StyleFactoryTest, RecordsStopAtTheArraysCapacity) {
    std::string strStyle = "<page><tab key=\"a\">";
    for (int i = 0; i < 10; ++i) {
        strStyle += "<item id=\"" + std::to_string(100 + i) + "\" value=\"1\"/>";
    }
    strStyle += "</tab></page>";
    // The array has four entries but the call is told three. The last one keeps its 0xAA fill, so
    // a write past the stated capacity would show.
    std::vector<KeyVal> arr(4, KeyVal{0xAA, 0xAA});
    u32 nSum = 0;
    testing::internal::CaptureStdout();
    getFctDataCap(1, strStyle.c_str(), arr.data(), &nSum, false, 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(3u, nSum);
    EXPECT_EQ("{100,1}{101,1}{102,1}", records(arr.data(), nSum));
    EXPECT_EQ(0xAAu, arr[3].key);
}

// The system's forms write at most the 160 records of the controller's factory array, and their
// reports name them (not the capacity forms behind them).
TEST_F(StyleFactoryTest, SystemFormsStopAtTheFactoryCapacityAndNameThemselves) {
    std::string strStyle = "<page><tab key=\"a\">";
    // Two items more than fit, so stopping one record late would also be noticed.
    for (u32 i = 0; i < IMGCTL_FACTORY_CAPACITY + 2; ++i) {
        strStyle += "<item id=\"" + std::to_string(1000 + i) + "\" value=\"1\"/>";
    }
    strStyle += "</tab></page>";
    // One spare entry behind the capacity serves as the guard that is checked after the call.
    std::vector<KeyVal> arr(IMGCTL_FACTORY_CAPACITY + 1, KeyVal{0xAA, 0xAA});
    u32 nSum = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, getFctData(1, &strStyle[0], arr.data(), &nSum, false));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(IMGCTL_FACTORY_CAPACITY, nSum);
    EXPECT_EQ(0xAAu, arr[IMGCTL_FACTORY_CAPACITY].key);
    EXPECT_NE(std::string::npos, out.find("file:StyleFactory.cpp fun:style2KeyVal line:")) << out;

    // For an empty std::string, &strEmpty[0] points at its terminator, so the function gets an
    // empty text and not a null pointer.
    std::string strEmpty;
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, getFctData(1, &strEmpty[0], arr.data(), &nSum, false));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("file:StyleFactory.cpp fun:getFctData line:")) << out;
}

TEST_F(StyleFactoryTest, Style2KeyValAppendsFromTheCurrentCount) {
    TiXmlDocument doc;
    ASSERT_TRUE(
        LoadMem(doc, "<i id=\"3\" value=\"4\"/><i id=\"5\" value=\"6\"/>", TIXML_ENCODING_UTF8));
    // The count of 1 marks the first record as already present. The new one goes to index 1, and
    // {1,2} stays in front of it.
    KeyVal arr[3] = {{1, 2}, {0, 0}, {0, 0}};
    u32 nSum = 1;
    EXPECT_EQ(0, style2KeyValCap(doc.RootElement(), arr, &nSum, 3));
    // The root's following top-level siblings are not visited.
    EXPECT_EQ("{1,2}{3,4}", records(arr, nSum));
    // A null element is accepted: it returns 0 and leaves the two records and the count as they
    // are.
    EXPECT_EQ(0, style2KeyValCap(nullptr, arr, &nSum, 3));
    EXPECT_EQ(2u, nSum);
}

}  // namespace
