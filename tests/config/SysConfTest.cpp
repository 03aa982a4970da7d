// System configuration: the detail-field lookup, the device-type check, the choice of style
// documents, the merge into the channel's style and the release of what the record owns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ISensorController.h"
#include "Reports.h"
#include "Sandbox.h"

namespace {

using testreports::reported;
using testreports::reports;

// Runs getDetailFieldTou32, initSysConf and uinitSysConf against files laid in the sandbox. The
// fixture writes style and diversity documents that carry their own names as tab keys, so the
// merged text in szUIStyle shows which pair was chosen. A test calls machine() to set the device
// type, then init(), which releases the record, fills it again and keeps the output of that one
// call in m_strOut, where the tests look for reports.
const char* const kStyleDir = "/hd1/moduleConfig/sensorConfig/style/";
const char* const kDivDir = "/hd1/moduleConfig/sensorConfig/styleDiversity/";
// The condition text expected in the output when the device type is not an accepted one, as with
// type 2 below.
const char* const kDeviceTypeCond =
    "DeviceType::IPCAMERA == p_stSysConf->nDeviceType || DeviceType::FACE_DETECT == "
    "p_stSysConf->nDeviceType || DeviceType::VEHICLE_DETECT == p_stSysConf->nDeviceType || "
    "DeviceType::AIMULTI_OBJECT_DETECT == p_stSysConf->nDeviceType || DeviceType::IPDOME == "
    "p_stSysConf->nDeviceType || DeviceType::LPR == p_stSysConf->nDeviceType || "
    "DeviceType::IPP == p_stSysConf->nDeviceType || DeviceType::HUMAN_TEMPERATURE == "
    "p_stSysConf->nDeviceType || DeviceType::THERMAL_DEVICE == p_stSysConf->nDeviceType || "
    "DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE == p_stSysConf->nDeviceType || "
    "DeviceType::FISHEYE == p_stSysConf->nDeviceType || DeviceType::DOMECORE == "
    "p_stSysConf->nDeviceType || DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE == "
    "p_stSysConf->nDeviceType || DeviceType::BINOCULAR_DEVICE == p_stSysConf->nDeviceType || "
    "DeviceType::THERMAL_IPDOME == p_stSysConf->nDeviceType || "
    "DeviceType::DOMECORE_THERMAL_DEVICE == p_stSysConf->nDeviceType";

struct FieldCase {
    const char* detail;
    int result;
    u32 value;
};

TEST(DetailFieldTou32Test, FindsTheFirstEqualsAndParenthesisAfterTheName) {
    // The search does not stop at the name's own parentheses: "(max_scheme)(a=5)" yields 5 from
    // the next field, and "(xmax_scheme=7)" matches inside a longer name. Without a closing
    // parenthesis the lookup fails, while an empty value counts as found and gives 0.
    const FieldCase cases[] = {
        {"(max_scheme=2)(lensId=1)", 0, 2},
        {"(xmax_scheme=7)", 0, 7},
        {"(max_scheme)(a=5)", 0, 5},
        {"(max_scheme=5", -1, 1234},
        {"(max_scheme", -1, 1234},
        {"(lensId=1)", -1, 1234},
        {"(max_scheme=)", 0, 0},
        {"(max_scheme= 12abc)", 0, 12},
        // Nine characters at most.
        {"(max_scheme=1234567890123)", 0, 123456789},
    };
    for (const FieldCase& c : cases) {
        // A marker value: the failing cases expect 1234 again, which shows that a failed lookup
        // leaves the output untouched.
        u32 nVal = 1234;
        EXPECT_EQ(c.result, getDetailFieldTou32(c.detail, "max_scheme", &nVal)) << c.detail;
        EXPECT_EQ(c.value, nVal) << c.detail;
    }
}

class SysConfTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: init() and TearDown() both pass the record to uinitSysConf, which frees
        // its pointers, and TearDown() runs even when an assertion below fails.
        std::memset(&m_stConf, 0, sizeof(m_stConf));
        ASSERT_TRUE(sandbox::makeDirs("/tmp"));
        // Each document names itself in its tab key.
        for (const char* szName : {"Style", "Style_Thermal", "Style_dome"}) {
            // The "keep" tab is the anchor that the AddAfter rules of the diversity documents
            // refer to.
            ASSERT_TRUE(sandbox::writeFile(
                std::string(kStyleDir) + szName + ".xml",
                std::string("<page><tab key=\"") + szName + "\"/><tab key=\"keep\"/></page>"));
        }
        for (const char* szName :
             {"StyleDiversity", "StyleDiversity_Thermal", "StyleDiversity_dome"}) {
            // The rule is for lensId 1, the value in init()'s default detail text.
            ASSERT_TRUE(sandbox::writeFile(
                std::string(kDivDir) + szName + ".xml",
                std::string("<rule lensId=\"1\"><AddAfter tab_key=\"keep\"><tab key=\"") + szName +
                    "\"/></AddAfter></rule>"));
        }
    }
    void TearDown() override { uinitSysConf(&m_stConf); }

    // A failed write ends only this helper, not the test that called it.
    void machine(int p_nType) {
        ASSERT_TRUE(sandbox::writeFile(
            "/mnt/mtd/code/factory_setting/machineinfo.ini",
            "deviceType=" + std::to_string(p_nType) + "\nhardwareModel=X\nhardwareCode=Y\n"));
    }

    void init(int p_nChannel, const std::string& p_strDetail = "(lensId=1)") {
        // Releases the texts of an earlier run, so a test may call init() repeatedly on the same
        // record.
        uinitSysConf(&m_stConf);
        ModuleConfigure objModule(7, "params", p_strDetail);
        testing::internal::CaptureStdout();
        // EXPECT rather than ASSERT, so the capture started above is ended even on failure.
        // Success is expected here even when documents or the machine information are missing;
        // those show up only as reports.
        EXPECT_EQ(QXS_SUCCESS, initSysConf(p_nChannel, objModule, &m_stConf));
        m_strOut = testing::internal::GetCapturedStdout();
    }

    SysConfig m_stConf;
    std::string m_strOut;
};

struct ChoiceCase {
    int deviceType;
    int channel;
    const char* style;  // name of the chosen documents
    bool reported;
};

// GoogleTest finds this overload by argument lookup and uses it to print the parameter, instead of
// dumping the bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << "type " << c.deviceType << " channel " << c.channel;
}

class DocumentChoiceTest : public SysConfTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(DocumentChoiceTest, ByDeviceTypeAndChannel) {
    const ChoiceCase& c = GetParam();
    machine(c.deviceType);
    init(c.channel);
    EXPECT_EQ(c.deviceType, m_stConf.nDeviceType);
    // A std::string must not be built from a null pointer, so a missing style becomes an empty
    // text and the searches below fail normally.
    const std::string strStyle = m_stConf.szUIStyle ? m_stConf.szUIStyle : "";
    // "Style" has five characters, so "Style_dome" leaves "_dome" and "Style" itself leaves an
    // empty suffix, as substr accepts a position equal to the length.
    const std::string strSuffix = std::string(c.style).substr(5);  // "", "_Thermal", "_dome"
    // The closing quote is part of the search, so "Style" does not match a document named
    // "Style_dome".
    EXPECT_NE(std::string::npos, strStyle.find(std::string("key=\"") + c.style + "\""));
    EXPECT_NE(std::string::npos, strStyle.find("key=\"StyleDiversity" + strSuffix + "\""));
    // Together the two checks demand that the device-type report is the only one, or that there is
    // none.
    EXPECT_EQ(c.reported ? 1 : 0, reports(m_strOut));
    EXPECT_EQ(c.reported, reported(m_strOut, kDeviceTypeCond));
}

// Types 13 and 19 choose by channel as well. Type 2 is not accepted, yet it still gets the dome
// documents along with its report.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentChoiceTest,
    ::testing::Values(ChoiceCase{13, 2, "Style_Thermal", false}, ChoiceCase{13, 1, "Style", false},
                      ChoiceCase{19, 1, "Style_dome", false},
                      ChoiceCase{19, 2, "Style_Thermal", false}, ChoiceCase{1, 2, "Style", false},
                      ChoiceCase{22, 1, "Style", false}, ChoiceCase{104, 1, "Style_dome", false},
                      ChoiceCase{4, 1, "Style_dome", false}, ChoiceCase{2, 1, "Style_dome", true},
                      ChoiceCase{2, 2, "Style_dome", true}));

// Every accepted device type on both channels: the thermal documents for the second channel of
// the thermal pairs, the box documents for the box types, the dome documents for the rest.
TEST_F(SysConfTest, EveryAcceptedDeviceTypeChoosesItsDocuments) {
    const struct {
        int type;
        const char* channel1;
        const char* channel2;
    } table[] = {
        {1, "Style", "Style"},
        {4, "Style_dome", "Style_dome"},
        {8, "Style", "Style"},
        {9, "Style", "Style"},
        {11, "Style", "Style"},
        {13, "Style", "Style_Thermal"},
        {14, "Style", "Style_Thermal"},
        {15, "Style", "Style"},
        {16, "Style", "Style"},
        {17, "Style", "Style_Thermal"},
        {18, "Style", "Style"},
        {19, "Style_dome", "Style_Thermal"},
        {20, "Style_dome", "Style_dome"},
        {22, "Style", "Style"},
        {23, "Style_dome", "Style_Thermal"},
        {104, "Style_dome", "Style_dome"},
    };
    for (const auto& row : table) {
        machine(row.type);
        for (int nChannel : {1, 2}) {
            init(nChannel);
            const std::string strStyle = m_stConf.szUIStyle ? m_stConf.szUIStyle : "";
            const std::string strName = nChannel == 1 ? row.channel1 : row.channel2;
            EXPECT_NE(std::string::npos, strStyle.find("key=\"" + strName + "\""))
                << row.type << " channel " << nChannel;
            EXPECT_NE(std::string::npos,
                      strStyle.find("key=\"StyleDiversity" + strName.substr(5) + "\""))
                << row.type << " channel " << nChannel;
            EXPECT_EQ(0, reports(m_strOut)) << row.type << " channel " << nChannel;
        }
    }
}

TEST_F(SysConfTest, FillsTheRecordAndKeepsTheMergedStyle) {
    machine(1);
    init(1, "(max_scheme=2)(lensId=1)");
    EXPECT_EQ(0, reports(m_strOut));
    EXPECT_EQ(7, m_stConf.moduleConfig.nModuleId);
    EXPECT_STREQ("xxx", m_stConf.moduleConfig.szTextA);
    EXPECT_STREQ("xxx", m_stConf.moduleConfig.szTextB);
    EXPECT_STREQ("params", m_stConf.moduleConfig.szParameters);
    EXPECT_STREQ("(max_scheme=2)(lensId=1)", m_stConf.moduleConfig.szDetail);
    EXPECT_EQ(2u, m_stConf.nSchemeSum);
    EXPECT_EQ(0u, m_stConf.nUIFileSum);
    EXPECT_EQ(nullptr, m_stConf.pstUIFile);
    ASSERT_NE(nullptr, m_stConf.szUIStyle);
    // The merge result is also written to a file per channel, and the text in memory must equal
    // it.
    EXPECT_EQ(sandbox::readFile("/tmp/merge_style_ch1.xml"), m_stConf.szUIStyle);
    // The diversity tab stands last because its rule adds it after "keep".
    EXPECT_EQ(
        "<page>\n    <tab key=\"Style\" />\n    <tab key=\"keep\" />\n"
        "    <tab key=\"StyleDiversity\" />\n</page>\n",
        std::string(m_stConf.szUIStyle));

    // A missing field and an empty one differ: without max_scheme the count falls back to 4, but
    // "max_scheme=" is a successful lookup of 0, so the fallback does not apply.
    init(1, "(lensId=1)");
    EXPECT_EQ(4u, m_stConf.nSchemeSum);
    init(1, "(max_scheme=)");
    EXPECT_EQ(0u, m_stConf.nSchemeSum);
}

TEST_F(SysConfTest, LongTextsAreCutToTheirFields) {
    machine(1);
    // 610 characters go in and 511 stay.
    init(1, "(lensId=1)" + std::string(600, 'd'));
    EXPECT_EQ(511u, std::strlen(m_stConf.moduleConfig.szDetail));
    ModuleConfigure objModule(1, std::string(300, 'p'), "");
    uinitSysConf(&m_stConf);
    testing::internal::CaptureStdout();
    // Called directly because init() passes a fixed parameter text; here 300 characters are cut to
    // 255.
    initSysConf(1, objModule, &m_stConf);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(255u, std::strlen(m_stConf.moduleConfig.szParameters));
}

TEST_F(SysConfTest, MissingDocumentsAndMachineInformationAreReported) {
    // No machine() call comes before this, so the test has not written a machineinfo.ini.
    init(1);
    EXPECT_TRUE(reported(m_strOut,
                         "SystemInfoParser::parseMachineInfo(\"/mnt/mtd/code/factory_setting/"
                         "machineinfo.ini\", machineInfo)"))
        << m_strOut;
    machine(1);
    // One document is removed and the other left empty, so both ways of failing the "> 0" length
    // check are covered.
    ASSERT_EQ(0, std::remove(sandbox::path(std::string(kStyleDir) + "Style.xml").c_str()));
    ASSERT_TRUE(sandbox::writeFile(std::string(kDivDir) + "StyleDiversity.xml", ""));
    init(1);
    EXPECT_TRUE(reported(m_strOut,
                         "loadFromFile(strStyleFileName.c_str(), p_stSysConf->szUIStyle, "
                         "getFileLen(strStyleFileName.c_str())) > 0"))
        << m_strOut;
    EXPECT_TRUE(reported(m_strOut,
                         "loadFromFile(strStyleDivFileName.c_str(), ui_styleDiversity, "
                         "getFileLen(strStyleDivFileName.c_str())) > 0"))
        << m_strOut;
    ASSERT_NE(nullptr, m_stConf.szUIStyle);
    // With nothing to merge the style is an empty string, not null.
    EXPECT_STREQ("", m_stConf.szUIStyle);
}

TEST_F(SysConfTest, UinitFreesTheOwnedTextsOnce) {
    machine(1);
    init(1);
    // The table lives on the stack, so uinitSysConf may free only the texts in it, which strdup
    // puts on the heap. The second entry has no szUICommon, which covers a null text.
    UIFile files[2];
    std::memset(files, 0, sizeof(files));
    files[0].szUICommon = strdup("c0");
    files[0].szUILanguage = strdup("l0");
    files[1].szUILanguage = strdup("l1");
    m_stConf.pstUIFile = files;
    m_stConf.nUIFileSum = 2;
    uinitSysConf(&m_stConf);
    EXPECT_EQ(nullptr, m_stConf.szUIStyle);
    EXPECT_EQ(nullptr, files[0].szUICommon);
    EXPECT_EQ(nullptr, files[1].szUILanguage);
    // The table, its count and the module configuration stay for a later init.
    EXPECT_EQ(files, m_stConf.pstUIFile);
    EXPECT_EQ(2u, m_stConf.nUIFileSum);
    EXPECT_STREQ("(lensId=1)", m_stConf.moduleConfig.szDetail);
    // The pointers are null by now, so a second release must free nothing again.
    uinitSysConf(&m_stConf);
    // TearDown() releases the record once more after this function has returned, when the local
    // table no longer exists.
    m_stConf.pstUIFile = nullptr;
    m_stConf.nUIFileSum = 0;
}

}  // namespace
