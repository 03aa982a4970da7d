// LoadMem and getXmlString: the guard against deep nesting and against reads past a text that
// ends in a truncated UTF-8 sequence.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "style/StyleXml.h"

namespace {

std::string nested(int p_nDepth) {
    std::string s;
    for (int i = 0; i < p_nDepth; ++i)
        s += "<a>";
    for (int i = 0; i < p_nDepth; ++i)
        s += "</a>";
    return s;
}

TEST(StyleXmlTest, NestingUpToTheBoundParses) {
    TiXmlDocument doc;
    EXPECT_TRUE(LoadMem(doc, nested(stylexml::kMaxDepth).c_str(), TIXML_ENCODING_UTF8));
    EXPECT_NE(nullptr, doc.RootElement());
}

TEST(StyleXmlTest, DeeperNestingIsRefusedBeforeParsing) {
    TiXmlDocument doc;
    ASSERT_TRUE(LoadMem(doc, "<old/>", TIXML_ENCODING_UTF8));
    EXPECT_FALSE(LoadMem(doc, nested(stylexml::kMaxDepth + 1).c_str(), TIXML_ENCODING_UTF8));
    EXPECT_EQ(nullptr, doc.FirstChild());
    // Far deeper than any thread stack survives in a recursive parser.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a x='1'>";
    EXPECT_FALSE(LoadMem(doc, deep.c_str(), TIXML_ENCODING_UTF8));
    EXPECT_EQ(nullptr, doc.FirstChild());
}

struct DepthCase {
    const char* text;
    int depth;
};

void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class NestingDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(NestingDepthTest, CountsOnlyOpenElements) {
    EXPECT_EQ(GetParam().depth, stylexml::nestingDepth(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NestingDepthTest,
    ::testing::Values(DepthCase{"", 0}, DepthCase{"<r/>", 0}, DepthCase{"<r><a/><b/></r>", 1},
                      DepthCase{"<?xml version=\"1.0\"?><r><a><b/></a></r>", 2},
                      DepthCase{"<r x='>' y=\"/>\"><a/></r>", 1},
                      DepthCase{"<r><!-- <a><b> --><![CDATA[<c><d>]]></r>", 1},
                      DepthCase{"<r><a>", 2}, DepthCase{"<r", 1}));

// The text's terminator is the last byte before an inaccessible page: any read past it faults.
TEST(StyleXmlTest, TruncatedUtf8AtTheEndIsNotReadPast) {
    const long nPage = sysconf(_SC_PAGESIZE);
    char* pMem = static_cast<char*>(
        mmap(nullptr, 2 * nPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, pMem);
    ASSERT_EQ(0, mprotect(pMem + nPage, nPage, PROT_NONE));
    const char* texts[] = {"<r>ab\xF0", "<r a='\xF0", "<r><i id=\"1\">\xE2\x82", "<\xF4"};
    for (const char* szText : texts) {
        const size_t nLen = std::strlen(szText) + 1;
        char* p = pMem + nPage - nLen;
        std::memcpy(p, szText, nLen);
        TiXmlDocument doc;
        EXPECT_FALSE(LoadMem(doc, p, TIXML_ENCODING_UTF8)) << szText;
    }
    munmap(pMem, 2 * nPage);
}

TEST(StyleXmlTest, UnparsableOrEmptyTextsFail) {
    TiXmlDocument doc;
    EXPECT_FALSE(LoadMem(doc, nullptr, TIXML_ENCODING_UTF8));
    EXPECT_FALSE(LoadMem(doc, "", TIXML_ENCODING_UTF8));
    EXPECT_FALSE(LoadMem(doc, "<?xml version=\"1.0\"?>", TIXML_ENCODING_UTF8));
    EXPECT_FALSE(LoadMem(doc, "<r><a></r>", TIXML_ENCODING_UTF8));
}

TEST(StyleXmlTest, PrintsTheWholeDocument) {
    TiXmlDocument doc;
    ASSERT_TRUE(
        LoadMem(doc, "<r><t key=\"a\"><i id=\"5\" value=\"3\"/></t></r><x/>", TIXML_ENCODING_UTF8));
    std::string out = "old";
    getXmlString(doc, out);
    EXPECT_EQ("<r>\n    <t key=\"a\">\n        <i id=\"5\" value=\"3\" />\n    </t>\n</r>\n<x />\n",
              out);
    TiXmlDocument empty;
    getXmlString(empty, out);
    EXPECT_EQ("", out);
}

TEST(StyleXmlTest, ToIntFollowsAtoiWithoutOverflow) {
    EXPECT_EQ(12, stylexml::toInt(" 12abc"));
    EXPECT_EQ(-7, stylexml::toInt("-7"));
    EXPECT_EQ(0, stylexml::toInt("x1"));
    EXPECT_EQ(0, stylexml::toInt(nullptr));
    EXPECT_EQ(2147483647, stylexml::toInt("99999999999"));
}

}  // namespace
