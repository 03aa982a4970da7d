// Machine information and module configuration parsing, and the guarded XML entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "SafeXml.h"
#include "Sandbox.h"
#include "XmlRoundTrip.h"

namespace {

// Feeds texts to the machine information parser, the module configuration parser and the guarded
// XML entry, and checks what comes out and what a refusal leaves behind. The first two read
// sandbox files, the XML tests pass memory buffers with a length. The XML tests compare the guard
// with TinyXML itself: plain TinyXML shows how deep a text nests, then the guard must refuse it.
// The later ones ask that an accepted document print to a text that is accepted again, first on
// chosen texts and then on generated ones.
const char kMachineInfo[] = "/mnt/mtd/code/factory_setting/machineinfo.ini";
const char kModuleConfig[] = "/hd1/moduleConfig/moduleConfig.xml";

// The three expected values hold for a failed parse too, so a case with bOk false also says what
// was read before the failure.
struct MachineCase {
    const char* szName;
    const char* szText;  // nullptr: no file
    bool bOk;
    int nType;
    const char* szModel;
    const char* szCode;
};

void PrintTo(const MachineCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.szName;
}

class MachineInfoParse : public ::testing::TestWithParam<MachineCase> {};

TEST_P(MachineInfoParse, Parses) {
    const MachineCase& stCase = GetParam();
    // Without a text the file is not written, so the parser meets a missing path.
    if (stCase.szText) {
        ASSERT_TRUE(sandbox::writeFile(kMachineInfo, stCase.szText));
    }
    MachineInfo objInfo;
    EXPECT_EQ(SystemInfoParser::parseMachineInfo(kMachineInfo, objInfo), stCase.bOk);
    EXPECT_EQ(objInfo.getDeviceType(), stCase.nType);
    EXPECT_EQ(objInfo.getHardwareModel(), stCase.szModel);
    EXPECT_EQ(objInfo.getHardwareCode(), stCase.szCode);
}

// A line is split at its first '=', so "hardwareCode=a=b" gives "a=b", and blanks around key and
// value are dropped. A bad deviceType ends the parse: in DeviceTypeNotANumber the model before it
// stays "M" and the code after it is not taken. Without any deviceType the parse fails as well,
// although the model is kept. 99999999999 does not fit a 32-bit int and is refused, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Files, MachineInfoParse,
    ::testing::Values(
        MachineCase{"Plain", "deviceType=1\nhardwareModel=Hi3516AV200\nhardwareCode=IPC-1\n", true,
                    1, "Hi3516AV200", "IPC-1"},
        MachineCase{"CommentsBlanksUnknown",
                    "# factory\n\n  deviceType =  13 \r\nfoo=bar\nnoequals\n"
                    "\thardwareModel\t= Hi3519 V101 \n#hardwareCode=hidden\n",
                    true, 13, "Hi3519 V101", ""},
        MachineCase{"LastValueWins", "deviceType=1\ndeviceType=4\nhardwareCode=a=b\n", true, 4, "",
                    "a=b"},
        MachineCase{"NoFile", nullptr, false, 0, "", ""},
        MachineCase{"EmptyFile", "", false, 0, "", ""},
        MachineCase{"NoDeviceType", "hardwareModel=Hi3516AV200\n", false, 0, "Hi3516AV200", ""},
        MachineCase{"DeviceTypeNotANumber", "hardwareModel=M\ndeviceType=abc\nhardwareCode=C\n",
                    false, 0, "M", ""},
        MachineCase{"DeviceTypeTrailingText", "deviceType=12x\n", false, 0, "", ""},
        MachineCase{"DeviceTypeEmpty", "deviceType=\n", false, 0, "", ""},
        MachineCase{"DeviceTypeOverflow", "deviceType=99999999999\n", false, 0, "", ""}),
    [](const ::testing::TestParamInfo<MachineCase>& p_info) { return p_info.param.szName; });

// Covers the ways a hardware block can match: model with code, model without code, another code,
// another model and no model at all. The module ids differ from block to block, so the ids in a
// result tell which blocks were taken.
const char kConfig[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<moduleConfig>\n"
    "  <!-- <hardware model=\"Hi3516AV200\"> in a comment -->\n"
    "  <hardware model=\"Hi3516AV200\" code=\"IPC-1\">\n"
    "    <module id=\"3\" parameters=\"p1\" detail=\"(max_scheme=4)(lensId=1)\"/>\n"
    "    <module id=\"5\"/>\n"
    "    <module detail=\"no id: skipped\"/>\n"
    "  </hardware>\n"
    "  <hardware model=\"Hi3516AV200\">\n"
    "    <module id=\"7\" detail=\"(max_scheme=2)\"/>\n"
    "  </hardware>\n"
    "  <hardware model=\"Hi3516AV200\" code=\"IPC-2\"><module id=\"8\"/></hardware>\n"
    "  <hardware model=\"Hi3519\"><module id=\"9\"/></hardware>\n"
    "  <hardware><module id=\"10\"/></hardware>\n"
    "</moduleConfig>\n";

std::vector<int> idsOf(const std::vector<ModuleConfigure>& p_vec) {
    std::vector<int> vec;
    for (const ModuleConfigure& m : p_vec)
        vec.push_back(m.getModuleId());
    return vec;
}

TEST(ModuleConfigureTest, SelectsTheHardwareByModelAndCode) {
    ASSERT_TRUE(sandbox::writeFile(kModuleConfig, kConfig));
    // The list starts with an entry of its own, so the exact comparison below also shows that
    // parse() replaces the content and does not append.
    std::vector<ModuleConfigure> vec{ModuleConfigure(99, "stale", "stale")};
    // Two blocks apply: the one with code IPC-1 gives 3 and 5, and the one without a code fits any
    // code and gives 7. The module without an id is skipped, and the tag inside the comment opens
    // nothing.
    ASSERT_TRUE(ModuleConfigureParser::parse(kModuleConfig, "Hi3516AV200", "IPC-1", vec));
    ASSERT_EQ(idsOf(vec), (std::vector<int>{3, 5, 7}));
    EXPECT_EQ(vec[0].getParameters(), "p1");
    EXPECT_EQ(vec[0].getDetail(), "(max_scheme=4)(lensId=1)");
    EXPECT_EQ(vec[1].getDetail(), "");
    EXPECT_EQ(vec[2].getDetail(), "(max_scheme=2)");

    // The result follows the order of the file: 7 from the block without a code stands before 8.
    ASSERT_TRUE(ModuleConfigureParser::parse(kModuleConfig, "Hi3516AV200", "IPC-2", vec));
    EXPECT_EQ(idsOf(vec), (std::vector<int>{7, 8}));
    // An empty code matches only the block that has none, not every block of the model.
    ASSERT_TRUE(ModuleConfigureParser::parse(kModuleConfig, "Hi3516AV200", "", vec));
    EXPECT_EQ(idsOf(vec), (std::vector<int>{7}));
    // A model that is not listed is no error: the call succeeds with an empty list.
    ASSERT_TRUE(ModuleConfigureParser::parse(kModuleConfig, "Other", "IPC-1", vec));
    EXPECT_TRUE(vec.empty());
}

struct BadConfigCase {
    const char* szName;
    std::string strText;
};

void PrintTo(const BadConfigCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.szName;
}

class ModuleConfigureBad : public ::testing::TestWithParam<BadConfigCase> {};

TEST_P(ModuleConfigureBad, FailsAndClearsTheList) {
    ASSERT_TRUE(sandbox::writeFile(kModuleConfig, GetParam().strText));
    // The entry has to be gone after the failure, so a caller never goes on with modules from an
    // earlier parse.
    std::vector<ModuleConfigure> vec{ModuleConfigure(1, "", "")};
    EXPECT_FALSE(ModuleConfigureParser::parse(kModuleConfig, "M", "", vec));
    EXPECT_TRUE(vec.empty());
}

std::string nested(int p_nDepth) {
    // Root, hardware and module are levels 1 to 3, so the loops start at 3: nested(33) adds 30
    // inner elements and is 33 levels deep. A depth below 3 still gives these three.
    std::string str = "<moduleConfig><hardware model=\"M\"><module id=\"1\">";
    for (int i = 3; i < p_nDepth; ++i)
        str += "<x>";
    for (int i = 3; i < p_nDepth; ++i)
        str += "</x>";
    return str + "</module></hardware></moduleConfig>";
}

// Depth33 is one level past what is accepted, while VeryDeep would cost a recursive parser a call
// per level. The UTF-8 cases end inside a character: F0 announces four bytes and E4 three, but the
// text stops before they are complete. E9 in the bare value also announces three and would take
// the "/>" after it along.
INSTANTIATE_TEST_SUITE_P(
    Files, ModuleConfigureBad,
    ::testing::Values(BadConfigCase{"Empty", ""}, BadConfigCase{"NotXml", "hello"},
                      BadConfigCase{"Unclosed", "<moduleConfig><hardware model=\"M\">"},
                      BadConfigCase{"WrongRoot", "<config><hardware model=\"M\"/></config>"},
                      BadConfigCase{"Depth33", nested(33)},
                      BadConfigCase{"VeryDeep", nested(100000)},
                      BadConfigCase{"TruncatedUtf8", "<moduleConfig><hardware model=\"\xF0"},
                      BadConfigCase{"TruncatedUtf8Text", "<moduleConfig>\xE4\xB8"},
                      BadConfigCase{"BareLatin1Value",
                                    "<moduleConfig><hardware model=M\xE9/></moduleConfig>"}),
    [](const ::testing::TestParamInfo<BadConfigCase>& p_info) { return p_info.param.szName; });

TEST(ModuleConfigureTest, AcceptsNestingUpToTheBound) {
    // 32 levels are still accepted, and Depth33 above is the first depth refused, so the two
    // together pin the bound.
    ASSERT_TRUE(sandbox::writeFile(kModuleConfig, nested(32)));
    std::vector<ModuleConfigure> vec;
    ASSERT_TRUE(ModuleConfigureParser::parse(kModuleConfig, "M", "", vec));
    EXPECT_EQ(idsOf(vec), (std::vector<int>{1}));
    // A missing file fails, unlike a file that merely lists no matching hardware.
    EXPECT_FALSE(ModuleConfigureParser::parse("/hd1/missing.xml", "M", "", vec));
}

TEST(SafeXmlTest, NestingDepthSkipsNonElements) {
    // Each text comes with the depth of its deepest element. In the third, b and c are on level 2
    // and d on level 3, so siblings do not add up. Tags inside comments, CDATA and quoted
    // attribute values count for nothing, and elements left open count like closed ones.
    struct {
        const char* szText;
        int nDepth;
    } aCases[] = {
        {"", 0},
        {"<a/>", 1},
        {"<a><b/><c><d/></c></a>", 3},
        {"<?xml version=\"1.0\"?><a><!-- <b><c><d> --></a>", 1},
        {"<a><![CDATA[<b><c>]]></a>", 1},
        {"<a x=\"<b><c>\" y='/>'><b/></a>", 2},
        {"<!DOCTYPE a><a></a>", 1},
        {"<a><b><c>", 3},
        // TinyXML ends these at the first '>', whatever quotes they hold.
        {"<?xml ><a><b/></a>", 2},
        {"<?pi ><a><b/></a>?>", 2},
        {"<1 \"><a><b/></a>\"", 2},
        {"<!x '><a><b/></a>'", 2},
        // The declaration's own attributes may quote a '>'.
        {"<?xml version=\"a><b 'c\" ?><a><b/></a>'", 2},
    };
    for (const auto& c : aCases) {
        EXPECT_EQ(xmlNestingDepth(c.szText, std::strlen(c.szText), 32), c.nDepth) << c.szText;
    }
    std::string strDeep;
    for (int i = 0; i < 100000; ++i)
        strDeep += "<a>";
    // The count ends at 33, one past the limit, so the result tells only that the text is too
    // deep, not how deep.
    EXPECT_EQ(xmlNestingDepth(strDeep.data(), strDeep.size(), 32), 33) << "stops at the limit";
}

// Whatever precedes it, a document TinyXML would nest deeper than the bound is refused.
TEST(SafeXmlTest, NoPrefixHidesDeepNesting) {
    std::string strDeep;
    for (int i = 0; i < 100; ++i)
        strDeep += "<a>";
    for (int i = 0; i < 100; ++i)
        strDeep += "</a>";
    const char* aPrefixes[] = {"",       "<?xml ?>", "<?xml >", "<?XML >",
                               "<?pi >", "<1 \">",   "<!x '>",  "<?xml version=\"a><b 'c\" ?>"};
    for (const char* szPrefix : aPrefixes) {
        // The quotes at the end match those left open by some prefixes. A scan that paired them
        // would take the whole nest for one quoted value and count no level in it.
        std::string strText = std::string(szPrefix) + strDeep + "\"'";
        TiXmlDocument objPlain;
        objPlain.Parse(strText.c_str());
        int nDepth = 0;
        // Going from first child to first child is enough here, as each element has at most one
        // child element. builtDepth() below also looks at siblings.
        for (const TiXmlElement* p = objPlain.FirstChildElement(); p; p = p->FirstChildElement())
            ++nDepth;
        // Checked before the guard: if TinyXML did not build the nest, a refusal would prove
        // nothing about depth.
        ASSERT_EQ(nDepth, 100) << "TinyXML itself nests it: " << szPrefix;
        TiXmlDocument objDoc;
        EXPECT_FALSE(safeXmlParse(objDoc, strText.data(), strText.size())) << szPrefix;
    }
}

// The deepest element chain TinyXML built; it keeps what it parsed before an error.
int builtDepth(const TiXmlNode* p_pNode) {
    int nMax = 0;
    for (const TiXmlElement* p = p_pNode->FirstChildElement(); p; p = p->NextSiblingElement()) {
        // One for the element itself plus the deepest chain below it. A node without child
        // elements gives 0, so a document holding only a root gives 1. The recursion goes as deep
        // as the nesting does.
        const int n = 1 + builtDepth(p);
        if (n > nMax)
            nMax = n;
    }
    return nMax;
}

// Markup TinyXML reads differently from a byte-wise scan: where it reads characters (text, quoted
// values) a UTF-8 lead takes the bytes it announces along and "&#" jumps to the next ';'; in a
// declaration it skips EF BB BF / EF BF BE / EF BF BF as blanks; a bare attribute value may hold
// a '<'. Each text nests 100 elements deep in TinyXML.
TEST(SafeXmlTest, NestingDisguisedFromAByteWiseScanIsRefused) {
    // In the first case E4 announces three bytes and takes the "</" along, so the end tag turns
    // into text and each unit opens one more level. In the second, "&#" runs on to the ';' and
    // swallows the end tag in the same way. In the cases with "<!--" that mark sits inside a
    // value, so a scan that saw a comment there would skip the elements after it.
    struct {
        const char* szPrefix;
        const char* szUnit;  // repeated 100 times
        const char* szSuffix;
    } aCases[] = {
        {"<r>", "<a>\xE4</a>", ""},
        {"<r>", "<a>&#x</a>x41;", ""},
        {"<r>", "<a>&#</a>#65;", ""},
        {"<r b=\"\xE4\"><!--\">", "<a>", "-->"},
        {"<?xml version=\"\xE4\"><!--\" ?>", "<a>", "-->"},
        {"<?xml version=\"&#x\"><!--x41;\" ?>", "<a>", "-->"},
        {"<?xml \xEF\xBB\xBFversion=\"><!--\" ?>", "<a>", "-->"},
        {"<?xml version=\xEF\xBF\xBF\"x\" ?>", "<a>", ""},
        {"<r b=x<!--y>", "<a>", "-->"},
    };
    for (const auto& c : aCases) {
        std::string strText = c.szPrefix;
        for (int i = 0; i < 100; ++i)
            strText += c.szUnit;
        strText += c.szSuffix;
        TiXmlDocument objPlain;
        // Lead bytes take others along only when TinyXML reads the text as UTF-8, so the encoding
        // is given outright.
        objPlain.Parse(strText.c_str(), nullptr, TIXML_ENCODING_UTF8);
        // At least 100, because some prefixes open an element of their own and make it 101.
        ASSERT_GE(builtDepth(&objPlain), 100) << "TinyXML itself nests it: " << c.szPrefix;
        EXPECT_GT(xmlNestingDepth(strText.data(), strText.size(), 32), 32) << c.szPrefix;
        TiXmlDocument objDoc;
        EXPECT_FALSE(safeXmlParse(objDoc, strText.data(), strText.size())) << c.szPrefix;
    }
    // A self-closed element counts at its level: 32 open elements and a leaf are 33 levels.
    std::string strLeaf;
    for (int i = 0; i < 32; ++i)
        strLeaf += "<a>";
    strLeaf += "<b/>";
    for (int i = 0; i < 32; ++i)
        strLeaf += "</a>";
    TiXmlDocument objDoc;
    EXPECT_FALSE(safeXmlParse(objDoc, strLeaf.data(), strLeaf.size()));
    // Skipping 3 bytes drops the first "<a>", and a length shorter by 7 also drops the last "</a>"
    // with its 4 bytes. That leaves 31 open elements and the leaf, which is 32 levels and
    // accepted.
    EXPECT_TRUE(safeXmlParse(objDoc, strLeaf.data() + 3, strLeaf.size() - 7));
    EXPECT_EQ(builtDepth(&objDoc), 32);
}

// TinyXML reads comments, CDATA, other "<?...>" nodes, names and bare values byte by byte, and
// prints all but bare values as they are: any bytes may stand there. A bare value is printed
// between quotes, where its multi-byte leads must be followed by their continuation bytes.
TEST(SafeXmlTest, BytesReadOneByOneAreNotRefused) {
    // Odd bytes stand in the comment, the CDATA, the unknown node and an attribute name. The
    // "&#zz" is no reference inside a comment. Only the bare value needs whole characters, and C3
    // A9 is one.
    const char kText[] =
        "\xEF\xBB\xBF<a><!-- caf\xE9 &#zz --><![CDATA[\xE9t\xE9]]><?pi \xE9t?>"
        "<b c\xE9=\xC3\xA9t/></a>";
    TiXmlDocument objDoc;
    // The size of the array includes the closing NUL, which is not part of the text, hence the 1
    // taken off.
    ASSERT_TRUE(safeXmlParse(objDoc, kText, sizeof(kText) - 1));
    const TiXmlElement* pRoot = objDoc.RootElement();
    ASSERT_NE(pRoot, nullptr);
    ASSERT_NE(pRoot->FirstChildElement("b"), nullptr);
    EXPECT_STREQ(pRoot->FirstChildElement("b")->Attribute("c\xE9"), "\xC3\xA9t");
    // The comment is the first child, so its next sibling is the CDATA node.
    const TiXmlNode* pCdata = pRoot->FirstChild()->NextSibling();
    ASSERT_NE(pCdata, nullptr);
    EXPECT_STREQ(pCdata->Value(), "\xE9t\xE9");
}

TEST(SafeXmlTest, ParsesAnUnterminatedBufferWithoutOverrun) {
    // An exactly sized heap buffer without a terminating NUL, ending in a truncated sequence:
    // AddressSanitizer catches any read past its end.
    const char kText[] = "<a b=\"\xE4\xB8\xAD\"><c>\xF0\x9F";
    // Without the closing NUL the copy ends in F0 9F, two bytes of a character that announces
    // four. A reader trusting the lead byte would go two bytes past the buffer.
    size_t nLen = sizeof(kText) - 1;
    std::unique_ptr<char[]> pBuf(new char[nLen]);
    std::memcpy(pBuf.get(), kText, nLen);
    TiXmlDocument objDoc;
    EXPECT_FALSE(safeXmlParse(objDoc, pBuf.get(), nLen));

    const char kGood[] = "<a b=\"\xE4\xB8\xAD\"><c/></a>";
    nLen = sizeof(kGood) - 1;
    pBuf.reset(new char[nLen]);
    std::memcpy(pBuf.get(), kGood, nLen);
    // The same document object is used again after the failure, so a refusal must leave it fit for
    // another parse.
    ASSERT_TRUE(safeXmlParse(objDoc, pBuf.get(), nLen));
    ASSERT_NE(objDoc.RootElement(), nullptr);
    EXPECT_STREQ(objDoc.RootElement()->Attribute("b"), "\xE4\xB8\xAD");
    // No buffer and no length is refused like any text without a root, and the pointer must not be
    // read.
    EXPECT_FALSE(safeXmlParse(objDoc, nullptr, 0));
}

// A document the guard accepts prints to a text it accepts again, which prints to itself. Where
// TinyXML's printer cannot write what the parse read (a bare value's Latin-1 byte ends up before
// the closing quote, a declaration value is printed unescaped, a reference left white space the
// next parse condenses), the document is refused instead.
struct RoundTripCase {
    const char* szName;
    std::string strText;
    bool bAccepted;
};

void PrintTo(const RoundTripCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.szName;
}

class SafeXmlRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SafeXmlRoundTrip, PrintIsAcceptedAndPrintsToItself) {
    const RoundTripCase& stCase = GetParam();
    TiXmlDocument objDoc;
    // Compared with the expected verdict, so a guard that refuses too much fails here just like
    // one that lets too much through.
    EXPECT_EQ(safeXmlParse(objDoc, stCase.strText.data(), stCase.strText.size()), stCase.bAccepted);
    // An empty string means no fault. The check also runs on texts that are refused, and they must
    // not count as a fault either.
    EXPECT_EQ(xmlRoundTripFault(stCase.strText.data(), stCase.strText.size(), kXmlMaxDepth), "");
}

// Nesting p_nDepth deep, with an attribute and a text at every level.
std::string nestedDocument(int p_nDepth) {
    // For a depth of 2 this gives <e k='0'>t<e k='1'>t</e></e>. The attribute and the text make
    // the print write more than bare tags at each level.
    std::string str;
    for (int i = 0; i < p_nDepth; ++i)
        str += "<e k='" + std::to_string(i) + "'>t";
    for (int i = 0; i < p_nDepth; ++i)
        str += "</e>";
    return str;
}

// Pairs of cases show where the line runs. CD announces two bytes, so printed as a bare value it
// would swallow the closing quote, while C3 A9 is complete and passes. 80, BF, F5 and FF announce
// nothing and stand alone. &#xFEFF; at the start of a text prints as EF BB BF, which the next
// parse skips as a blank, but between letters it stays. The literal after \xBE is split because
// the c that follows would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, SafeXmlRoundTrip,
    ::testing::Values(
        // Bare attribute values: printed between double quotes.
        RoundTripCase{"BareLatin1Value", "<l e=\xCD/>", false},
        RoundTripCase{"BareLatin1BeforeAscii", "<l e=caf\xE9t/>", false},
        RoundTripCase{"BareLoneLeadBeforeTagEnd", "<l e=\xE4\xB8>x</l>", false},
        RoundTripCase{"BareUtf8Value", "<l e=\xC3\xA9t\xF0\x9F\x98\x80/>", true},
        RoundTripCase{"BareContinuationBytes", "<l e=\x80\xBF\xF5\xFF/>", true},
        RoundTripCase{"BareValueWithMarkup", "<l e=a<b&c;d f=\x01/>", true},
        RoundTripCase{"BareEmptyValue", "<l e=/>", true},
        RoundTripCase{"QuoteInBareValue", "<l e=a\"b/>", false},
        // Quotes of both kinds.
        RoundTripCase{"DoubleQuotesInSingle", "<l e='say \"hi\"' f=\"it's\"/>", true},
        RoundTripCase{"QuotedMarkup", "<l e=\"a>b</l>\" f='<x/>'>y</l>", true},
        RoundTripCase{"QuotedLatin1", "<l e=\"\xE9t\"/>", false},
        RoundTripCase{"QuotedBlanksKept", "<l e=\" a\tb\r\n \"/>", true},
        // Entities and references.
        RoundTripCase{"NamedEntities",
                      "<l e=\"&amp;&lt;&gt;&quot;&apos;\">&amp;&lt;&gt;&quot;&apos;</l>", true},
        RoundTripCase{"References", "<l e=\"&#x41;&#66;&#xE9;&#x1F600;\">&#x41;&#66;&#10;</l>",
                      true},
        RoundTripCase{"ReferencesToNul", "<l e=\"a&#0;b&#x;\">a&#;b</l>", true},
        RoundTripCase{"ReferenceNoCharacter", "<l>a&#x200000;b</l>", true},
        RoundTripCase{"NoPlainReference", "<l>&#x4G;</l>", false},
        RoundTripCase{"SpaceReferenceInside", "<l>a&#32;b</l>", true},
        RoundTripCase{"SpaceReferenceAtStart", "<l>&#32;a</l>", false},
        RoundTripCase{"SpaceReferenceAtEnd", "<l>a&#x20;</l>", false},
        RoundTripCase{"SpaceReferenceBesideSpace", "<l>a &#32;b</l>", false},
        RoundTripCase{"SpaceReferencesInValue", "<l e=\"&#32;a&#32;&#32;\"/>", true},
        RoundTripCase{"ControlReferencesAtEnds", "<l>&#9;a&#10;</l>", true},
        RoundTripCase{"MarkReferenceAtStart", "<l>&#xFEFF;a</l>", false},
        RoundTripCase{"OtherMarkReferenceAtStart", "<l>x<b/>&#xFFFE;</l>", false},
        RoundTripCase{"MarkReferencesInside", "<l>a&#xFEFF;b&#xFFFF;</l>", true},
        RoundTripCase{"BareAmpersandInWord", "<l>a&b</l>", true},
        RoundTripCase{"BareAmpersandBetweenWords", "<l>Day & Night</l>", false},
        RoundTripCase{"BareAmpersandInValue", "<l e=\"a & b\"/>", true},
        // CDATA, comments, unknown nodes.
        RoundTripCase{"Cdata", "<l><![CDATA[ <a> & \xE9 ]]]]></l>", true},
        RoundTripCase{"UnterminatedCdataAfterRoot", "<l/><![CDATA[a]", true},
        RoundTripCase{"Comment", "<l><!-- <a> & \xE9 --->x</l>", true},
        RoundTripCase{"UnterminatedCommentAfterRoot", "<l/><!--a--", true},
        RoundTripCase{"UnknownNodes", "<l><!DOCTYPE x '>'><?pi \xE9?></l>< 1></x>", true},
        // Declarations: their values are printed unescaped between double quotes.
        RoundTripCase{"Declaration",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><l/>", true},
        RoundTripCase{"DeclarationSingleQuotes", "<?xml version='1<0>' encoding='\xC3\xA9'?><l/>",
                      true},
        RoundTripCase{"DeclarationBareValues", "<?xml version=1.0 standalone=yes?><l/>", true},
        RoundTripCase{"DeclarationOddAttributes",
                      "<?xml foo=\"x y\" VERSION=\"2\" versionx=3 encoding =\r\n'e'?><l/>", true},
        RoundTripCase{"DeclarationBareLatin1", "<?xml standalone=\xCD?><l/>", false},
        RoundTripCase{"DeclarationBareAmpersand", "<?xml standalone=a&b?><l/>", false},
        RoundTripCase{"DeclarationQuoteInValue", "<?xml version='1\"0'?><l/>", false},
        RoundTripCase{"DeclarationEntity", "<?xml encoding=\"&amp;\"?><l/>", false},
        RoundTripCase{"DeclarationNulReference", "<?xml version=\"1&#0;&\"?><l/>", true},
        RoundTripCase{"DeclarationInElement", "<l><?XML version=\"1\" ?></l>", true},
        // TinyXML stops at a quote in a bare declaration value, and at a text after the root.
        RoundTripCase{"QuoteEndsTheDocument", "<?xml version=1\"0?><l/>", true},
        RoundTripCase{"TextEndsTheDocument", "<l/>text<b><b>", true},
        // Names: read and printed byte by byte.
        RoundTripCase{"Latin1Names", "<caf\xE9 n\xE9=\"1\"><\xFF\xCD/></caf\xE9>", true},
        RoundTripCase{"Utf8Names", "<\xE5\x9B\xBE \xE5\x83\x8F=\"\xE6\x9B\x9D\"/>", true},
        RoundTripCase{"MarksInNameAndBetweenAttributes",
                      "<a\xEF\xBB\xBF b=\"1\"\xEF\xBF\xBE"
                      "c='2'/>",
                      true},
        // White space TinyXML condenses or skips itself.
        RoundTripCase{"CondensedText", "<l>\n  a \t\r\n b  </l>", true},
        RoundTripCase{"MarkBeforeText", "<l>\xEF\xBB\xBF\xEF\xBF\xBF a</l>", true},
        RoundTripCase{"MixedContent", "<l>a<b/>c<!--d-->e<![CDATA[f]]>g</l>", true},
        // Nesting at the bound and one level past it.
        RoundTripCase{"DeepAtTheBound", nestedDocument(kXmlMaxDepth), true},
        RoundTripCase{"DeepPastTheBound", nestedDocument(kXmlMaxDepth + 1), false},
        RoundTripCase{"TruncatedUtf8", "<l>a\xE4", false}),
    [](const ::testing::TestParamInfo<RoundTripCase>& p_info) { return p_info.param.szName; });

// A document refused because it would not print back leaves nothing behind.
TEST(SafeXmlTest, RefusalForThePrintLeavesTheDocumentEmpty) {
    TiXmlDocument objDoc;
    for (const char* szText : {"<l e=\xCD/>", "<l>Day & Night</l>", "<?xml version='\"'?><l/>"}) {
        // Each round begins with a filled document, so the null first child below shows that the
        // refusal removed the old content as well. The 6 is the length of "<old/>".
        ASSERT_TRUE(safeXmlParse(objDoc, "<old/>", 6));
        EXPECT_FALSE(safeXmlParse(objDoc, szText, std::strlen(szText))) << szText;
        // The first child may be of any kind, so a declaration left behind would be found as well
        // as an element.
        EXPECT_EQ(objDoc.FirstChild(), nullptr) << szText;
    }
}

// Small XML-ish texts from a fixed seed: elements with attributes quoted either way or bare,
// texts, references, comments, CDATA, declarations and unknown nodes, built from fragments that
// TinyXML reads in odd ways, a few of their bytes changed; now and then a plain soup of markup
// bytes.
class XmlishTexts {
public:
    // The seed is the whole starting state: the same seed gives the same run of random numbers.
    explicit XmlishTexts(uint64_t p_nSeed) : m_nState(p_nSeed) {}

    // One text in six is soup of up to 23 fragments and may be empty. The others are a declaration
    // in one case of three, one root element with its content, and a tail in one case of four. The
    // changes come last, so they can hit any part of the text.
    std::string next() {
        std::string str;
        if (below(6) == 0) {
            const size_t nLen = below(24);
            for (size_t i = 0; i < nLen; ++i)
                str += pick(kSoup);
            return str;
        }
        if (below(3) == 0)
            str += declaration();
        element(str, 0);
        if (below(4) == 0)
            str += pick(kTail);
        // A quarter of the texts get one or two bytes changed.
        for (size_t n = below(4) == 0 ? 1 + below(2) : 0; n > 0; --n) {
            // The position may equal the length, one past the last byte: inserting there appends
            // and erasing there removes nothing, so even an empty text is handled.
            const size_t nPos = below(str.size() + 1);
            const size_t nHow = below(3);
            if (nHow == 0)
                str.insert(nPos, pick(kChars));
            else if (nHow == 1)
                str.erase(nPos, 1);
            else
                str.insert(nPos, 1, static_cast<char>(below(256)));
        }
        return str;
    }

private:
    static constexpr const char* kNames[] = {
        "a", "b", "item", "tab", "caf\xE9", "\xE5\x9B\xBE", "_x", "a:b", "x-1.2", "\xCD", "\xFF"};
    // Used for texts, values, comments and CDATA alike, so a fragment such as "]]>", "-->" or a
    // quote can end the construct it is put into too early. Several references lack their digits
    // or their ';', and some bytes are leads without what should follow.
    static constexpr const char* kChars[] = {"a",
                                             "b",
                                             " ",
                                             "  ",
                                             "\n",
                                             "\t",
                                             "&amp;",
                                             "&lt;",
                                             "&gt;",
                                             "&quot;",
                                             "&apos;",
                                             "&",
                                             "&#32;",
                                             "&#x20;",
                                             "&#9;",
                                             "&#x41;",
                                             "&#0;",
                                             "&#x;",
                                             "&#xFEFF;",
                                             "&#xFFFE;",
                                             "&#x",
                                             "&#1",
                                             ";",
                                             "\xC3\xA9",
                                             "\xE4\xB8\xAD",
                                             "\xF0\x9F\x98\x80",
                                             "\xCD",
                                             "\xE9",
                                             "\x80",
                                             "\xFF",
                                             "\x7F",
                                             "\x01",
                                             "\xEF\xBB\xBF",
                                             "<",
                                             ">",
                                             "'",
                                             "\"",
                                             "=",
                                             "/",
                                             "?",
                                             "]]>",
                                             "-->"};
    // Single markup characters and loose bytes next to whole openers and closers, so that chance
    // can join them into tags, references or characters that are only half there.
    static constexpr const char* kSoup[] = {
        "<",    ">",    "/",  "=",  "\"",    "'",    " ",   "&",         "#",    "x",    ";",
        "!",    "?",    "-",  "[",  "]",     "a",    "1",   "\xC3",      "\xA9", "\xE9", "\xEF",
        "\xBB", "\xBF", "<a", "/>", "<?xml", "<!--", "-->", "<![CDATA[", "]]>"};
    // Content after the root. Two of these open a comment or a CDATA that is not closed.
    static constexpr const char* kTail[] = {"<!--c-->", "<![CDATA[d", "</x>", "<?pi>",
                                            " e",       "<b/>",       "<!--"};
    // Each name brings its own separator, a space or EF BB BF, so declaration() puts none between
    // attributes.
    static constexpr const char* kDeclNames[] = {" version", " encoding", " standalone",
                                                 " VERSION", " foo",      "\xEF\xBB\xBF version"};

    uint64_t random() {
        // splitmix64: the same sequence on every platform.
        uint64_t z = (m_nState += 0x9E3779B97F4A7C15ULL);
        // The products overflow on purpose: unsigned arithmetic wraps at 64 bits, which is defined
        // and part of the mixing.
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to p_nBound - 1, so below(4) == 0 is true about one time in four. The bound must not
    // be 0, which is why next() passes the length plus one.
    size_t below(size_t p_nBound) { return static_cast<size_t>(random() % p_nBound); }
    // The array is taken by reference so that its length is known from its type: a fragment added
    // to a table is picked without any count to update.
    template <size_t N>
    const char* pick(const char* const (&p_aFrom)[N]) {
        return p_aFrom[below(N)];
    }

    std::string characters() {
        std::string str;
        // Zero to four fragments, so a value, a text or a comment can also be empty.
        for (size_t n = below(5); n > 0; --n)
            str += pick(kChars);
        return str;
    }

    std::string value() {
        // Double quotes, single quotes or none, equally often. A bare value can be empty or hold
        // blanks, which then end it early.
        switch (below(3)) {
            case 0:
                return "\"" + characters() + "\"";
            case 1:
                return "'" + characters() + "'";
            default:
                return characters();
        }
    }

    std::string declaration() {
        std::string str = below(4) == 0 ? "<?XML" : "<?xml";
        for (size_t n = below(4); n > 0; --n)
            str += std::string(pick(kDeclNames)) + (below(4) == 0 ? " = " : "=") + value();
        // One time in three the '?' before the '>' is left out, an ending TinyXML accepts too.
        return str + (below(3) == 0 ? ">" : " ?>");
    }

    void element(std::string& p_str, int p_nDepth) {
        // Kept in a variable because the end tag has to repeat it. A second pick would mostly give
        // a tag that does not match.
        const std::string strName = pick(kNames);
        p_str += "<" + strName;
        for (size_t n = below(3); n > 0; --n)
            p_str +=
                std::string(below(5) == 0 ? "\xEF\xBB\xBF" : " ") + pick(kNames) + "=" + value();
        // A third of the elements close themselves and take no content, which also keeps the texts
        // small.
        if (below(3) == 0) {
            p_str += "/>";
            return;
        }
        p_str += ">";
        for (size_t n = below(4); n > 0; --n) {
            const size_t nWhat = below(6);
            // Elements nest only while the depth is below 5, so there are at most six levels and
            // the recursion ends. At depth 5 the draws 0 and 1 fall through to the next branch and
            // give characters. The generated elements therefore stay far from the bound of 32, and
            // refusals come from other causes.
            if (nWhat < 2 && p_nDepth < 5)
                element(p_str, p_nDepth + 1);
            else if (nWhat < 3)
                p_str += characters();
            else if (nWhat == 3)
                p_str += "<!--" + characters() + "-->";
            else if (nWhat == 4)
                p_str += "<![CDATA[" + characters() + "]]>";
            else
                p_str += below(2) == 0 ? "<!x " + characters() + ">" : declaration();
        }
        p_str += "</" + strName + (below(5) == 0 ? " >" : ">");
    }

    // Moved on by each random number drawn, so an added or removed draw changes all texts after
    // it.
    uint64_t m_nState;
};

// The round trip on a few thousand generated texts, through the fuzzing entry point, which
// aborts with the texts involved on a fault.
TEST(SafeXmlTest, GeneratedTextsRoundTrip) {
    // The seed is fixed so that a text that fails comes up again on the next run.
    XmlishTexts objTexts(0x5AFE0C0DEULL);
    int nAccepted = 0;
    const int nTexts = 5000;
    for (int i = 0; i < nTexts; ++i) {
        const std::string strText = objTexts.next();
        TiXmlDocument objDoc;
        // This parse only serves the count of accepted texts. The oracle below is given the raw
        // text, not the document.
        if (safeXmlParse(objDoc, strText.data(), strText.size()))
            ++nAccepted;
        // Called for refused texts too, since a refusal also has to hold up in the check.
        xmlRoundTripOracle(reinterpret_cast<const uint8_t*>(strText.data()), strText.size());
    }
    // Enough of them reach the printer for the round trip to be tried, and not all: the
    // generator reaches the refusals too.
    EXPECT_GT(nAccepted, nTexts / 5);
    EXPECT_LT(nAccepted, nTexts);
}

}  // namespace
