// Hostile files in /tmp and bad files on flash, one table: the control file as a link, a FIFO, a
// link to /dev/zero, a folder, 1 MiB, another user's file; the merged style path planted as a link
// or a FIFO; a scheme file that is a folder, empty, one byte short or 1 MiB; machine information
// and module configuration of binary junk. Each is reported or refused, nothing is followed or
// overwritten, and nothing hangs (an alarm ends a hanging test).
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>

#include "BoardFixture.h"
#include "FileFaults.h"
#include "Reports.h"

namespace {

using testreports::reported;

const char* const kControl = "/tmp/Debug.sign";
const char* const kMerged = "/tmp/merge_style_ch1.xml";
const char* const kVictim = "/victim.txt";
const char kVictimText[] = "7\n1\nmust not change\n";

std::string junk(size_t p_nBytes, unsigned p_nSeed) {
    std::mt19937 objGen(p_nSeed);
    std::string str(p_nBytes, '\0');
    for (char& c : str)
        c = static_cast<char>(objGen());
    return str;
}

class HostileFilesTest;

struct Row {
    const char* name;
    std::function<void(HostileFilesTest&)> run;
};

void PrintTo(const Row& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.name;
}

class HostileFilesTest : public BoardTest, public ::testing::WithParamInterface<Row> {
public:
    // The rows act on the fixture.
    using BoardTest::boot;
    using BoardTest::ctrl;
    using BoardTest::m_strOut;
    using BoardTest::slotRecords;

    void SetUp() override {
        BoardTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(sandbox::writeFile(kVictim, kVictimText));
        // The board after its first boot, scheme 1 changed by the user.
        boot();
        int nBrightness = 77;
        ASSERT_TRUE(ctrl->setParamScheme(1));
        ASSERT_EQ(QXS_SUCCESS, ctrl->setParameter(KEY_BRIGHTNESS, nBrightness, true));
        ASSERT_EQ(QXS_SUCCESS, ctrl->flush());
        m_vecFactory = slotRecords(4);
        m_vecUser = slotRecords(1);
        shutdown();
        m_strUserScheme = sandbox::readFile(board::schemeFile(1, 1));
        // A hanging call ends the test process.
        alarm(120);
    }
    void TearDown() override {
        alarm(0);
        BoardTest::TearDown();
        g_nDebugLevel = 1;
        g_bEnAssert = false;
    }

    // The debug level and abort switch after one re-read of the control file, from level 2 with
    // aborting off: "2/0" when the file was not honoured.
    std::string controlRead() {
        g_nDebugLevel = 2;
        g_bEnAssert = false;
        updateDebugLevel();
        return std::to_string(g_nDebugLevel.load()) + "/" + std::to_string(g_bEnAssert.load());
    }
    void linkTo(const std::string& p_strTarget, const char* p_szDevicePath) {
        ::unlink(sandbox::path(p_szDevicePath).c_str());
        ASSERT_EQ(0, symlink(p_strTarget.c_str(), sandbox::path(p_szDevicePath).c_str()));
    }
    bool isRegular(const char* p_szDevicePath) {
        struct stat st;
        return 0 == lstat(sandbox::path(p_szDevicePath).c_str(), &st) && S_ISREG(st.st_mode);
    }
    void expectVictimKept() { EXPECT_EQ(kVictimText, sandbox::readFile(kVictim)); }
    // The booted controller's merged style is the one in the file, a regular file of ours.
    void expectOwnMergedFile() {
        EXPECT_TRUE(isRegular(kMerged));
        EXPECT_EQ(std::string(Access::sysConf(*ctrl).szUIStyle), sandbox::readFile(kMerged));
        std::string strAll;
        EXPECT_TRUE(ctrl->getAllParameters(strAll));
        EXPECT_NE(std::string::npos, strAll.find("(34,"));
    }
    // Boots with scheme 1's file replaced; the scheme must come up as the factory set, with
    // the size report naming the file, and the file must stay as it is.
    void expectSchemeRefused(const std::string& p_strContent) {
        ASSERT_TRUE(sandbox::writeFile(board::schemeFile(1, 1), p_strContent));
        boot();
        EXPECT_TRUE(reported(m_strOut, "nSize == sizeof(KeyVal)*p_nKeyValNum")) << m_strOut;
        EXPECT_NE(std::string::npos, m_strOut.find("file_name(/mnt/mtd/code/config_file/"
                                                   "sensor1_1.cfg) nSize("));
        EXPECT_EQ(m_vecFactory, slotRecords(1));
        EXPECT_EQ(p_strContent, sandbox::readFile(board::schemeFile(1, 1)));
    }

    std::vector<KeyVal> m_vecFactory;
    std::vector<KeyVal> m_vecUser;
    std::string m_strUserScheme;
};

const Row kRows[] = {
    // The control file: honoured only as a regular file of ours, read with a bound.
    {"ControlFileLink",
     [](HostileFilesTest& t) {
         t.linkTo(sandbox::path(kVictim), kControl);
         EXPECT_EQ("2/0", t.controlRead());
         t.expectVictimKept();
     }},
    {"ControlFileFifo",
     [](HostileFilesTest& t) {
         ASSERT_EQ(0, mkfifo(sandbox::path(kControl).c_str(), 0644));
         EXPECT_EQ("2/0", t.controlRead());
     }},
    {"ControlFileLinkToDevZero",
     [](HostileFilesTest& t) {
         t.linkTo("/dev/zero", kControl);
         EXPECT_EQ("2/0", t.controlRead());
     }},
    {"ControlFileFolder",
     [](HostileFilesTest& t) {
         ASSERT_TRUE(sandbox::makeDirs(kControl));
         EXPECT_EQ("2/0", t.controlRead());
     }},
    {"ControlFileOfOneMebibyte",
     [](HostileFilesTest& t) {
         ASSERT_TRUE(sandbox::writeFile(kControl, "7\n0\n" + std::string(1 << 20, '9')));
         EXPECT_EQ("7/0", t.controlRead()) << "its first two lines are honoured";
     }},
    {"ControlFileOfAnotherUser",
     [](HostileFilesTest& t) {
         if (geteuid() != 0)
             GTEST_SKIP() << "needs root to give a file to another user";
         ASSERT_TRUE(sandbox::writeFile(kControl, "7\n1\n"));
         ASSERT_EQ(0, chown(sandbox::path(kControl).c_str(), 65534, 65534));
         EXPECT_EQ("2/0", t.controlRead());
     }},
    // The merged style file: replaced, never written through what was planted at its name.
    {"MergedStylePlantedAsLink",
     [](HostileFilesTest& t) {
         t.linkTo(sandbox::path(kVictim), kMerged);
         t.boot();
         t.expectVictimKept();
         t.expectOwnMergedFile();
     }},
    {"MergedStylePlantedAsFifo",
     [](HostileFilesTest& t) {
         ::unlink(sandbox::path(kMerged).c_str());
         ASSERT_EQ(0, mkfifo(sandbox::path(kMerged).c_str(), 0644));
         t.boot();
         t.expectOwnMergedFile();
     }},
    // Scheme files: refused unless whole; never rewritten by a boot.
    {"SchemeFileIsAFolder",
     [](HostileFilesTest& t) {
         ::unlink(sandbox::path(board::schemeFile(1, 1)).c_str());
         ASSERT_TRUE(sandbox::writeFile(board::schemeFile(1, 1) + "/inside", "kept"));
         t.boot();
         EXPECT_TRUE(reported(t.m_strOut, "nSize == sizeof(KeyVal)*p_nKeyValNum"));
         EXPECT_EQ(t.m_vecFactory, t.slotRecords(1));
         // A save of that scheme fails and is reported; the folder stays.
         ASSERT_TRUE(t.ctrl->setParamScheme(1));
         testing::internal::CaptureStdout();
         EXPECT_NE(QXS_SUCCESS, t.ctrl->flush());
         const std::string strOut = testing::internal::GetCapturedStdout();
         EXPECT_TRUE(reported(strOut, "nSize == sizeof(KeyVal)*p_nKeyValSum")) << strOut;
         EXPECT_EQ("kept", sandbox::readFile(board::schemeFile(1, 1) + "/inside"));
         EXPECT_TRUE(filefaults::hiddenEntries(board::kConfigFolder).empty());
     }},
    {"SchemeFileIsEmpty", [](HostileFilesTest& t) { t.expectSchemeRefused(""); }},
    {"SchemeFileOneByteShort",
     [](HostileFilesTest& t) {
         t.expectSchemeRefused(t.m_strUserScheme.substr(0, t.m_strUserScheme.size() - 1));
     }},
    {"SchemeFileOfOneMebibyte",
     [](HostileFilesTest& t) {
         // Its first records are the scheme; the rest is not read.
         const std::string strBig =
             t.m_strUserScheme + junk((1 << 20) - t.m_strUserScheme.size(), 1);
         ASSERT_TRUE(sandbox::writeFile(board::schemeFile(1, 1), strBig));
         t.boot();
         EXPECT_FALSE(reported(t.m_strOut, "nSize == sizeof(KeyVal)*p_nKeyValNum"));
         EXPECT_EQ(t.m_vecUser, t.slotRecords(1));
         EXPECT_EQ(strBig, sandbox::readFile(board::schemeFile(1, 1)));
     }},
    // Junk where the parsers expect text: refused with a report, the schemes left alone.
    {"MachineInformationOfJunk",
     [](HostileFilesTest& t) {
         ASSERT_TRUE(sandbox::writeFile(board::kMachineInfo, junk(64 * 1024, 2)));
         t.boot();
         EXPECT_TRUE(reported(t.m_strOut,
                              "SystemInfoParser::parseMachineInfo(\"/mnt/mtd/code/factory_setting/"
                              "machineinfo.ini\", machineInfo)"));
         EXPECT_EQ(t.m_strUserScheme, sandbox::readFile(board::schemeFile(1, 1)));
     }},
    {"ModuleConfigurationOfJunk",
     [](HostileFilesTest& t) {
         const std::string strJunk = junk(64 * 1024, 3);
         ASSERT_TRUE(sandbox::writeFile(board::kModuleConfig, strJunk));
         t.boot();
         // At this level a reset reads the module configuration file; the junk is refused and
         // the module configuration init was given stays.
         setDebugLevel(6);
         testing::internal::CaptureStdout();
         EXPECT_TRUE(t.ctrl->resetParameters());
         testing::internal::GetCapturedStdout();
         EXPECT_EQ(4u, Access::schemeSum(*t.ctrl));
         EXPECT_EQ(std::string(board::kDetail),
                   std::string(Access::sysConf(*t.ctrl).moduleConfig.szDetail));
         EXPECT_EQ(t.m_vecFactory, t.slotRecords(1));
         EXPECT_EQ(strJunk, sandbox::readFile(board::kModuleConfig));
     }},
};

TEST_P(HostileFilesTest, IsReportedOrRefusedAndNothingIsFollowedOrOverwritten) {
    const int nFds = filefaults::openDescriptors();
    GetParam().run(*this);
    shutdown();
    EXPECT_EQ(nFds, filefaults::openDescriptors());
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFilesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p_stInfo) {
                             return std::string(p_stInfo.param.name);
                         });

}  // namespace
