// LoadMem and getXmlString: the guard against deep nesting and against reads past a text that
// ends in a truncated UTF-8 sequence.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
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

// Nesting that a byte-wise scan would miss because TinyXML reads the markup differently: a
// multi-byte lead takes a closing tag along, an "&#x...x;" jumps over it, a declaration's quoted
// value holds a '>', an unknown "<1 ..." node ends at its first '>'.
std::string disguised(int p_nKind, int p_nDepth) {
    std::string s = "<r>";
    if (p_nKind == 2)
        s += "<?xml version=\"><!--\"?>";
    if (p_nKind == 3)
        s += "<1 \">";
    for (int i = 0; i < p_nDepth; ++i) {
        if (p_nKind == 0)
            s += "<a>\xE4</a>";
        else if (p_nKind == 1)
            s += "<a>&#x</a>x41;";
        else
            s += "<a>";
    }
    if (p_nKind == 2)
        s += "-->";
    if (p_nKind == 3)
        s += "\">";
    return s;
}

TEST(StyleXmlTest, NestingDisguisedFromAByteWiseScanIsRefused) {
    for (int nKind = 0; nKind < 4; ++nKind) {
        const std::string strText = disguised(nKind, 4 * stylexml::kMaxDepth);
        EXPECT_GT(xmlNestingDepth(strText.data(), strText.size(), stylexml::kMaxDepth),
                  stylexml::kMaxDepth)
            << nKind;
        TiXmlDocument doc;
        EXPECT_FALSE(LoadMem(doc, strText.c_str(), TIXML_ENCODING_UTF8)) << nKind;
        EXPECT_EQ(nullptr, doc.FirstChild()) << nKind;
    }
}

TEST(StyleXmlTest, UsualTextsAndReferencesStillParse) {
    TiXmlDocument doc;
    ASSERT_TRUE(LoadMem(doc,
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!-- \xE5\x9B\xBE -->"
                        "<r name=\"\xE6\x9B\x9D\xE5\x85\x89 &amp; &#x41;&#66;\">"
                        "\xE5\x9B\xBE\xE5\x83\x8F<t/></r>",
                        TIXML_ENCODING_UTF8));
    EXPECT_STREQ("\xE6\x9B\x9D\xE5\x85\x89 & AB", doc.RootElement()->Attribute("name"));
    EXPECT_NE(nullptr, doc.RootElement()->FirstChildElement("t"));
}

struct DepthCase {
    const char* text;
    int depth;
};

void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class NestingDepthTest : public ::testing::TestWithParam<DepthCase> {};

// Every element counts at its own level, also one that closes itself: TinyXML recurses into it.
TEST_P(NestingDepthTest, CountsOnlyOpenElements) {
    const char* szText = GetParam().text;
    EXPECT_EQ(GetParam().depth, xmlNestingDepth(szText, std::strlen(szText), stylexml::kMaxDepth));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NestingDepthTest,
    ::testing::Values(DepthCase{"", 0}, DepthCase{"<r/>", 1}, DepthCase{"<r><a/><b/></r>", 2},
                      DepthCase{"<?xml version=\"1.0\"?><r><a><b/></a></r>", 3},
                      DepthCase{"<r x='>' y=\"/>\"><a/></r>", 2},
                      DepthCase{"<r><!-- <a><b> --><![CDATA[<c><d>]]></r>", 1},
                      DepthCase{"<r><a>", 2}, DepthCase{"<r", 1}));

// A self-closed element below kMaxDepth open elements is one level too deep.
TEST(StyleXmlTest, SelfClosedLeafBelowTheBoundIsRefused) {
    const auto leafBelow = [](int p_nOpen) {
        std::string s = nested(p_nOpen);
        s.insert(3 * static_cast<size_t>(p_nOpen), "<b/>");
        return s;
    };
    TiXmlDocument doc;
    EXPECT_FALSE(LoadMem(doc, leafBelow(stylexml::kMaxDepth).c_str(), TIXML_ENCODING_UTF8));
    EXPECT_EQ(nullptr, doc.FirstChild());
    EXPECT_TRUE(LoadMem(doc, leafBelow(stylexml::kMaxDepth - 1).c_str(), TIXML_ENCODING_UTF8));
}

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

// Tabs holding items holding items, p_nDepth levels in all, each with attributes and a text.
std::string styleNested(int p_nDepth) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><page name='\xE5\x9B\xBE'>";
    for (int i = 1; i < p_nDepth; ++i)
        s += (i == 1 ? "<tab key=\"t\">" : "<item id=\"" + std::to_string(i) + "\" value=x>") + "v";
    for (int i = p_nDepth - 1; i > 0; --i)
        s += i == 1 ? "</tab>" : "</item>";
    return s + "</page>";
}

// What LoadMem accepts prints through getXmlString to a text LoadMem accepts again, which prints
// to itself: the merged style, printed and parsed again, keeps its content. A document whose print
// would not load back is refused in the first place.
TEST(StyleXmlTest, PrintOfAnAcceptedDocumentLoadsToTheSamePrint) {
    const std::string aAccepted[] = {
        styleNested(stylexml::kMaxDepth),
        "<l e=\xC3\xA9 f='\"' g=a<b>a&#32;b&amp;<![CDATA[ & ]]><!-- \xE9 --></l>",
        "<caf\xE9 n\xE9=\"1\"><\xFF/></caf\xE9>",
    };
    for (const std::string& strText : aAccepted) {
        TiXmlDocument doc;
        ASSERT_TRUE(LoadMem(doc, strText.c_str(), TIXML_ENCODING_UTF8)) << strText;
        std::string strPrint;
        getXmlString(doc, strPrint);
        TiXmlDocument again;
        ASSERT_TRUE(LoadMem(again, strPrint.c_str(), TIXML_ENCODING_UTF8)) << strPrint;
        std::string strReprint;
        getXmlString(again, strReprint);
        EXPECT_EQ(strPrint, strReprint);
    }
    TiXmlDocument doc;
    EXPECT_FALSE(LoadMem(doc, styleNested(stylexml::kMaxDepth + 1).c_str(), TIXML_ENCODING_UTF8));
    // A bare value with a Latin-1 byte would print as "\xCD\"", which reads as one character.
    for (const char* szText :
         {"<l e=\xCD/>", "<?xml standalone=\xCD?><l/>", "<l>Day & Night</l>"}) {
        EXPECT_FALSE(LoadMem(doc, szText, TIXML_ENCODING_UTF8)) << szText;
        EXPECT_EQ(nullptr, doc.FirstChild()) << szText;
    }
}

TEST(StyleXmlTest, ToIntFollowsAtoiWithoutOverflow) {
    EXPECT_EQ(12, stylexml::toInt(" 12abc"));
    EXPECT_EQ(-7, stylexml::toInt("-7"));
    EXPECT_EQ(0, stylexml::toInt("x1"));
    EXPECT_EQ(0, stylexml::toInt(nullptr));
    EXPECT_EQ(2147483647, stylexml::toInt("99999999999"));
}

// Plain digits are read without strtoll; every text still reads as strtoll reads it, clamped.
TEST(StyleXmlTest, ToIntReadsPlainDigitsAsStrtollDoes) {
    for (const char* szText : {"0",
                               "7",
                               "0007",
                               "123",
                               "123abc",
                               "12 3",
                               "999999999",
                               "1000000000",
                               "2147483647",
                               "2147483648",
                               "4294967296",
                               "99999999999999999999",
                               "000000000012",
                               "-5",
                               "+5",
                               " 5",
                               "\t5",
                               "",
                               "abc",
                               "5-",
                               "255.5",
                               "-2147483649"}) {
        long long nExpected = std::strtoll(szText, nullptr, 10);
        nExpected = std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, nExpected));
        EXPECT_EQ(nExpected, stylexml::toInt(szText)) << "\"" << szText << "\"";
    }
}

}  // namespace
