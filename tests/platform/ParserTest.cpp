// Machine information and module configuration parsing, and the guarded XML entry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "SafeXml.h"
#include "Sandbox.h"

namespace {

const char kMachineInfo[] = "/mnt/mtd/code/factory_setting/machineinfo.ini";
const char kModuleConfig[] = "/hd1/moduleConfig/moduleConfig.xml";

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
    if (stCase.szText) {
        ASSERT_TRUE(sandbox::writeFile(kMachineInfo, stCase.szText));
    }
    MachineInfo objInfo;
    EXPECT_EQ(SystemInfoParser::parseMachineInfo(kMachineInfo, objInfo), stCase.bOk);
    EXPECT_EQ(objInfo.getDeviceType(), stCase.nType);
    EXPECT_EQ(objInfo.getHardwareModel(), stCase.szModel);
    EXPECT_EQ(objInfo.getHardwareCode(), stCase.szCode);
}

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
    std::vector<ModuleConfigure> vec{ModuleConfigure(99, "stale", "stale")};
    ASSERT_TRUE(ModuleConfigureParser::parse(kModuleConfig, "Hi3516AV200", "IPC-1", vec));
    ASSERT_EQ(idsOf(vec), (std::vector<int>{3, 5, 7}));
    EXPECT_EQ(vec[0].getParameters(), "p1");
    EXPECT_EQ(vec[0].getDetail(), "(max_scheme=4)(lensId=1)");
    EXPECT_EQ(vec[1].getDetail(), "");
    EXPECT_EQ(vec[2].getDetail(), "(max_scheme=2)");

    ASSERT_TRUE(ModuleConfigureParser::parse(kModuleConfig, "Hi3516AV200", "IPC-2", vec));
    EXPECT_EQ(idsOf(vec), (std::vector<int>{7, 8}));
    ASSERT_TRUE(ModuleConfigureParser::parse(kModuleConfig, "Hi3516AV200", "", vec));
    EXPECT_EQ(idsOf(vec), (std::vector<int>{7}));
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
    std::vector<ModuleConfigure> vec{ModuleConfigure(1, "", "")};
    EXPECT_FALSE(ModuleConfigureParser::parse(kModuleConfig, "M", "", vec));
    EXPECT_TRUE(vec.empty());
}

std::string nested(int p_nDepth) {
    std::string str = "<moduleConfig><hardware model=\"M\"><module id=\"1\">";
    for (int i = 3; i < p_nDepth; ++i)
        str += "<x>";
    for (int i = 3; i < p_nDepth; ++i)
        str += "</x>";
    return str + "</module></hardware></moduleConfig>";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ModuleConfigureBad,
    ::testing::Values(BadConfigCase{"Empty", ""}, BadConfigCase{"NotXml", "hello"},
                      BadConfigCase{"Unclosed", "<moduleConfig><hardware model=\"M\">"},
                      BadConfigCase{"WrongRoot", "<config><hardware model=\"M\"/></config>"},
                      BadConfigCase{"Depth33", nested(33)},
                      BadConfigCase{"VeryDeep", nested(100000)},
                      BadConfigCase{"TruncatedUtf8", "<moduleConfig><hardware model=\"\xF0"},
                      BadConfigCase{"TruncatedUtf8Text", "<moduleConfig>\xE4\xB8"}),
    [](const ::testing::TestParamInfo<BadConfigCase>& p_info) { return p_info.param.szName; });

TEST(ModuleConfigureTest, AcceptsNestingUpToTheBound) {
    ASSERT_TRUE(sandbox::writeFile(kModuleConfig, nested(32)));
    std::vector<ModuleConfigure> vec;
    ASSERT_TRUE(ModuleConfigureParser::parse(kModuleConfig, "M", "", vec));
    EXPECT_EQ(idsOf(vec), (std::vector<int>{1}));
    EXPECT_FALSE(ModuleConfigureParser::parse("/hd1/missing.xml", "M", "", vec));
}

TEST(SafeXmlTest, NestingDepthSkipsNonElements) {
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
        std::string strText = std::string(szPrefix) + strDeep + "\"'";
        TiXmlDocument objPlain;
        objPlain.Parse(strText.c_str());
        int nDepth = 0;
        for (const TiXmlElement* p = objPlain.FirstChildElement(); p; p = p->FirstChildElement())
            ++nDepth;
        ASSERT_EQ(nDepth, 100) << "TinyXML itself nests it: " << szPrefix;
        TiXmlDocument objDoc;
        EXPECT_FALSE(safeXmlParse(objDoc, strText.data(), strText.size())) << szPrefix;
    }
}

// The deepest element chain TinyXML built; it keeps what it parsed before an error.
int builtDepth(const TiXmlNode* p_pNode) {
    int nMax = 0;
    for (const TiXmlElement* p = p_pNode->FirstChildElement(); p; p = p->NextSiblingElement()) {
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
        objPlain.Parse(strText.c_str(), nullptr, TIXML_ENCODING_UTF8);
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
    EXPECT_TRUE(safeXmlParse(objDoc, strLeaf.data() + 3, strLeaf.size() - 7));
    EXPECT_EQ(builtDepth(&objDoc), 32);
}

// TinyXML reads comments, CDATA, other "<?...>" nodes, names and bare values byte by byte: any
// bytes may stand there.
TEST(SafeXmlTest, BytesReadOneByOneAreNotRefused) {
    const char kText[] =
        "\xEF\xBB\xBF<a><!-- caf\xE9 &#zz --><![CDATA[\xE9t\xE9]]><?pi \xE9t?>"
        "<b c=\xE9t/></a>";
    TiXmlDocument objDoc;
    ASSERT_TRUE(safeXmlParse(objDoc, kText, sizeof(kText) - 1));
    const TiXmlElement* pRoot = objDoc.RootElement();
    ASSERT_NE(pRoot, nullptr);
    ASSERT_NE(pRoot->FirstChildElement("b"), nullptr);
    EXPECT_STREQ(pRoot->FirstChildElement("b")->Attribute("c"), "\xE9t");
    const TiXmlNode* pCdata = pRoot->FirstChild()->NextSibling();
    ASSERT_NE(pCdata, nullptr);
    EXPECT_STREQ(pCdata->Value(), "\xE9t\xE9");
}

TEST(SafeXmlTest, ParsesAnUnterminatedBufferWithoutOverrun) {
    // An exactly sized heap buffer without a terminating NUL, ending in a truncated sequence:
    // AddressSanitizer catches any read past its end.
    const char kText[] = "<a b=\"\xE4\xB8\xAD\"><c>\xF0\x9F";
    size_t nLen = sizeof(kText) - 1;
    std::unique_ptr<char[]> pBuf(new char[nLen]);
    std::memcpy(pBuf.get(), kText, nLen);
    TiXmlDocument objDoc;
    EXPECT_FALSE(safeXmlParse(objDoc, pBuf.get(), nLen));

    const char kGood[] = "<a b=\"\xE4\xB8\xAD\"><c/></a>";
    nLen = sizeof(kGood) - 1;
    pBuf.reset(new char[nLen]);
    std::memcpy(pBuf.get(), kGood, nLen);
    ASSERT_TRUE(safeXmlParse(objDoc, pBuf.get(), nLen));
    ASSERT_NE(objDoc.RootElement(), nullptr);
    EXPECT_STREQ(objDoc.RootElement()->Attribute("b"), "\xE4\xB8\xAD");
    EXPECT_FALSE(safeXmlParse(objDoc, nullptr, 0));
}

}  // namespace
