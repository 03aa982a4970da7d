// Hostile files in /tmp and bad files on flash, one table: the control file as a link, a FIFO, a
// link to /dev/zero, a folder, 1 MiB, another user's file; the merged style path planted as a link
// or a FIFO; a scheme file that is a folder, a FIFO, a link, empty, one byte short or 1 MiB; a
// StyleDiversity cut short; machine information and module configuration of binary junk. Each is
// reported or refused, nothing in /tmp is followed or overwritten, and nothing hangs (an alarm ends
// a hanging test). A second table puts a FIFO, then a link to a copy of the file, at each flash
// path the library reads: with the FIFO the call returns and behaves as with the file missing,
// through the link as with the file itself; a folder reached through a link is read as usual.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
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

// The board after its first boot, scheme 1 changed by the user and saved.
class UsedBoardTest : public BoardTest {
public:
    // The rows act on the fixture.
    using BoardTest::boot;
    using BoardTest::ctrl;
    using BoardTest::m_strOut;
    using BoardTest::shutdown;
    using BoardTest::slotRecords;

    void SetUp() override {
        BoardTest::SetUp();
        if (HasFatalFailure())
            return;
        boot();
        int nBrightness = 77;
        ASSERT_TRUE(ctrl->setParamScheme(1));
        ASSERT_EQ(QXS_SUCCESS, ctrl->setParameter(KEY_BRIGHTNESS, nBrightness, true));
        ASSERT_EQ(QXS_SUCCESS, ctrl->flush());
        m_vecFactory = slotRecords(4);
        m_vecUser = slotRecords(1);
        shutdown();
        m_strUserScheme = sandbox::readFile(board::schemeFile(1, 1));
    }
    void TearDown() override {
        BoardTest::TearDown();
        g_nDebugLevel = 1;
        g_bEnAssert = false;
    }

    std::vector<KeyVal> m_vecFactory;
    std::vector<KeyVal> m_vecUser;
    std::string m_strUserScheme;
};

class HostileFilesTest;

struct Row {
    const char* name;
    std::function<void(HostileFilesTest&)> run;
};

void PrintTo(const Row& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.name;
}

class HostileFilesTest : public UsedBoardTest, public ::testing::WithParamInterface<Row> {
public:
    void SetUp() override {
        UsedBoardTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(sandbox::writeFile(kVictim, kVictimText));
        // A hanging call ends the test process.
        alarm(120);
    }
    void TearDown() override {
        alarm(0);
        UsedBoardTest::TearDown();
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
    // Boots with something other than a regular file at scheme 1's name: the boot returns, the
    // refused open names the file, the scheme comes up as the factory set, and what stands at
    // the name stays there.
    void expectSchemeEntryRefused(mode_t p_nKind) {
        const std::string strFile = board::schemeFile(1, 1);
        EXPECT_TRUE(filefaults::returnsUnblocked([this] { boot(); }, {strFile}));
        EXPECT_TRUE(reported(m_strOut, "file.open(file_name)")) << m_strOut;
        EXPECT_NE(std::string::npos,
                  m_strOut.find("file_name(/mnt/mtd/code/config_file/sensor1_1.cfg)\n"));
        EXPECT_EQ(m_vecFactory, slotRecords(1));
        struct stat st;
        ASSERT_EQ(0, lstat(sandbox::path(strFile).c_str(), &st));
        EXPECT_EQ(p_nKind, st.st_mode & S_IFMT);
    }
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
    {"SchemeFileIsAFifo",
     [](HostileFilesTest& t) {
         const std::string strFile = sandbox::path(board::schemeFile(1, 1));
         ::unlink(strFile.c_str());
         ASSERT_EQ(0, mkfifo(strFile.c_str(), 0644));
         t.expectSchemeEntryRefused(S_IFIFO);
     }},
    {"SchemeFileIsALinkToTheSavedScheme",
     [](HostileFilesTest& t) {
         // On flash a link is the firmware's own layout: read through, the link left in place.
         ASSERT_TRUE(sandbox::writeFile("/elsewhere/sensor1_1.cfg", t.m_strUserScheme));
         t.linkTo(sandbox::path("/elsewhere/sensor1_1.cfg"), board::schemeFile(1, 1).c_str());
         t.boot();
         EXPECT_EQ(0, testreports::reports(t.m_strOut)) << t.m_strOut;
         EXPECT_EQ(t.m_vecUser, t.slotRecords(1));
         struct stat st;
         ASSERT_EQ(0, lstat(sandbox::path(board::schemeFile(1, 1)).c_str(), &st));
         EXPECT_TRUE(S_ISLNK(st.st_mode));
     }},
    {"SchemeFileIsAFifoSaysWhy",
     [](HostileFilesTest& t) {
         const std::string strFile = sandbox::path(board::schemeFile(1, 1));
         ::unlink(strFile.c_str());
         ASSERT_EQ(0, mkfifo(strFile.c_str(), 0644));
         t.boot();
         EXPECT_NE(std::string::npos,
                   t.m_strOut.find("/mnt/mtd/code/config_file/sensor1_1.cfg is not a regular file: "
                                   "taken as missing\n"))
             << t.m_strOut;
     }},
    // In /tmp a link is refused where the file is read, and the report says so.
    {"MergedStyleReadThroughALinkIsRefused",
     [](HostileFilesTest& t) {
         t.boot();
         ASSERT_TRUE(sandbox::writeFile("/elsewhere/merge.xml", sandbox::readFile(kMerged)));
         t.linkTo(sandbox::path("/elsewhere/merge.xml"), kMerged);
         testing::internal::CaptureStdout();
         std::string strAll;
         EXPECT_TRUE(t.ctrl->getAllParameters(strAll));
         const std::string strOut = testing::internal::GetCapturedStdout();
         EXPECT_TRUE(reported(strOut, "objStyleXmlDoc.LoadFile(filename, TIXML_ENCODING_UTF8)"));
         EXPECT_NE(std::string::npos,
                   strOut.find("/tmp/merge_style_ch1.xml is a link in /tmp: taken as missing\n"))
             << strOut;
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
    // A StyleDiversity cut short is refused whole: the channel gets the base style alone, as with
    // a diversity document holding no rule, not the rules and the part of a new tab read before
    // the cut.
    {"DiversityDocumentCutShort",
     [](HostileFilesTest& t) {
         const std::string strDiversity = sandbox::dataFile("board/StyleDiversity.xml");
         const size_t nCut = strDiversity.find("<item id=\"2353\"");
         ASSERT_NE(std::string::npos, nCut);
         ASSERT_TRUE(sandbox::writeFile(board::kDiversity, "<!-- no rules -->\n"));
         t.boot();
         const std::string strAlone = Access::sysConf(*t.ctrl).szUIStyle;
         const std::vector<KeyVal> vecAlone = t.slotRecords(4);
         ASSERT_TRUE(sandbox::writeFile(board::kDiversity, strDiversity.substr(0, nCut)));
         t.boot();
         EXPECT_TRUE(
             reported(t.m_strOut, "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)"));
         EXPECT_NE(std::string::npos,
                   t.m_strOut.find("the StyleDiversity document is refused, the base style "
                                   "stands alone\n"));
         EXPECT_EQ(strAlone, std::string(Access::sysConf(*t.ctrl).szUIStyle));
         EXPECT_EQ(vecAlone, t.slotRecords(4));
         EXPECT_NE(t.m_vecFactory, vecAlone) << "the whole document does change the style";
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
         updateDebugLevel();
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

// What stands at a flash path while the library reads it: nothing, a FIFO, a link to a copy of
// its file, or the file as SetUp left it.
enum class Stand { Missing, Fifo, Link, Present };

class FlashFileTest;

struct FlashRow {
    const char* name;
    const char* path;  // the device path
    // Makes the calls that read the file, with place() putting what stands at the path there
    // in time; returns what they gave.
    std::function<std::string(FlashFileTest&, const std::function<void()>& place)> run;
};

void PrintTo(const FlashRow& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.name;
}

// The condition texts of the assertion reports in the output, one a line, in order.
std::string conditions(const std::string& p_strOut) {
    const std::string strTail = "   ~~~Assertion failed.\n";
    std::string str;
    for (size_t nEnd = p_strOut.find(strTail); nEnd != std::string::npos;
         nEnd = p_strOut.find(strTail, nEnd + 1)) {
        const size_t nStart = p_strOut.rfind('\n', nEnd);
        str += p_strOut.substr(nStart + 1, nEnd - nStart - 1) + "\n";
    }
    return str;
}

class FlashFileTest : public UsedBoardTest, public ::testing::WithParamInterface<FlashRow> {
public:
    void SetUp() override {
        UsedBoardTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const std::string& strFile :
             {std::string(board::kMachineInfo), std::string(board::kModuleConfig),
              std::string(board::kStyle), std::string(board::kDiversity),
              std::string(board::kVersionFile), board::schemeFile(1, 0), board::schemeFile(1, 1),
              board::schemeFile(1, 2), board::schemeFile(1, 3)}) {
            m_mapBoard[strFile] = sandbox::readFile(strFile);
        }
    }

    // The board as SetUp left it, with a fresh ISP.
    void restoreBoard() {
        shutdown();
        for (const auto& stFile : m_mapBoard) {
            ::unlink(sandbox::path(stFile.first).c_str());
            ASSERT_TRUE(sandbox::writeFile(stFile.first, stFile.second));
        }
        ::unlink(sandbox::path("/tmp/Debug.sign").c_str());
        ispsim::reset();
        ASSERT_TRUE(ispsim::loadModel(std::string(IMGCTL_TEST_DATA_DIR) + "/board/sensor.model"));
    }
    // Puts p_eStand at the device path: nothing, a FIFO, or a link to a copy of its file.
    void place(Stand p_eStand, const char* p_szPath) {
        if (Stand::Present == p_eStand) {
            return;
        }
        const std::string strPath = sandbox::path(p_szPath);
        const std::string strCopy = std::string("/elsewhere") + p_szPath;
        if (Stand::Link == p_eStand) {
            ASSERT_TRUE(sandbox::writeFile(strCopy, sandbox::readFile(p_szPath)));
        }
        ::unlink(strPath.c_str());
        if (Stand::Fifo == p_eStand) {
            ASSERT_EQ(0, mkfifo(strPath.c_str(), 0644));
        } else if (Stand::Link == p_eStand) {
            ASSERT_EQ(0, symlink(sandbox::path(strCopy).c_str(), strPath.c_str()));
        }
    }
    // The row's calls with p_eStand at its path; they must return.
    std::string outcome(const FlashRow& p_stRow, Stand p_eStand) {
        std::string str;
        EXPECT_TRUE(filefaults::returnsUnblocked(
            [&] { str = p_stRow.run(*this, [&] { place(p_eStand, p_stRow.path); }); },
            {p_stRow.path}))
            << "a call blocked on the FIFO";
        return str;
    }

    // The reports of the output and the controller's state: its configuration, style, schemes
    // and the current scheme's parameters.
    std::string state(const std::string& p_strOut) {
        const SysConfig& stConf = Access::sysConf(*ctrl);
        std::string str = "reports:\n" + conditions(p_strOut);
        str += "device type " + std::to_string(stConf.nDeviceType) + ", detail " +
               stConf.moduleConfig.szDetail + ", " + std::to_string(stConf.nSchemeSum) +
               " schemes of " + std::to_string(Access::keyValSum(*ctrl)) + " records\n";
        str += std::string("style:\n") + (stConf.szUIStyle ? stConf.szUIStyle : "(none)") + "\n";
        for (u32 i = 0; i <= stConf.nSchemeSum; ++i) {
            str += "scheme " + std::to_string(i) + ":";
            for (const KeyVal& stKv : slotRecords(i))
                str += " " + std::to_string(stKv.key) + "=" + std::to_string(stKv.value);
            str += "\n";
        }
        std::string strAll;
        EXPECT_TRUE(ctrl->getAllParameters(strAll));
        return str + "current " + std::to_string(current()) + ": " + strAll + "\n";
    }
    // What stands at a device path, and its content when it is a regular file.
    std::string entry(const char* p_szPath) {
        struct stat st;
        if (0 != lstat(sandbox::path(p_szPath).c_str(), &st))
            return "missing";
        if (!S_ISREG(st.st_mode))
            return "not a regular file";
        return "regular file of " + std::to_string(sandbox::readFile(p_szPath).size()) + " bytes";
    }

    std::map<std::string, std::string> m_mapBoard;
};

std::string bootState(FlashFileTest& t, const std::function<void()>& place) {
    place();
    t.boot();
    return t.state(t.m_strOut);
}

const FlashRow kFlashRows[] = {
    // init: the version check removes the channel's schemes and writes the version anew.
    {"VersionFile", board::kVersionFile,
     [](FlashFileTest& t, const std::function<void()>& place) {
         return bootState(t, place) + "version file: " + t.entry(board::kVersionFile);
     }},
    {"StyleDocument", board::kStyle, bootState},
    {"DiversityDocument", board::kDiversity, bootState},
    // Read by the constructor, by initSysConf and by init.
    {"MachineInformation", board::kMachineInfo, bootState},
    // Read by resetParameters at a high debug level, with the controller lock held.
    {"ModuleConfiguration", board::kModuleConfig,
     [](FlashFileTest& t, const std::function<void()>& place) {
         t.boot(1, "(max_scheme=3)(lensId=1)(isInfrared=1)(sensor=imx385)");
         place();
         setDebugLevel(6);
         updateDebugLevel();
         testing::internal::CaptureStdout();
         EXPECT_TRUE(t.ctrl->resetParameters());
         const std::string strOut = testing::internal::GetCapturedStdout();
         ::unlink(sandbox::path("/tmp/Debug.sign").c_str());
         return t.state(strOut);
     }},
    // The current scheme's file, read back by resetToLastParameters with the lock held.
    {"SchemeFileRestored", "/mnt/mtd/code/config_file/sensor1_1.cfg",
     [](FlashFileTest& t, const std::function<void()>& place) {
         t.boot();
         EXPECT_TRUE(t.ctrl->setParamScheme(1));
         EXPECT_EQ(QXS_SUCCESS, t.ctrl->setParameter(KEY_BRIGHTNESS, 60, true));
         place();
         testing::internal::CaptureStdout();
         const bool bRestored = t.ctrl->resetToLastParameters();
         const std::string strOut = testing::internal::GetCapturedStdout();
         return "restored " + std::to_string(bRestored) + "\n" + t.state(strOut);
     }},
    // The current scheme's file, read by getAllParameters with the lock held while the style's
    // own maximum-shutter list is in force.
    {"SchemeFileOfAllParameters", "/mnt/mtd/code/config_file/sensor1_1.cfg",
     [](FlashFileTest& t, const std::function<void()>& place) {
         std::string strStyle = sandbox::readFile(board::kStyle);
         const size_t nPos = strStyle.find("<item id=\"49\" value=\"16\"");
         EXPECT_NE(std::string::npos, nPos);
         if (std::string::npos != nPos)
             strStyle.replace(nPos, 24, "<item id=\"49\" value=\"201\"");
         EXPECT_TRUE(sandbox::writeFile(board::kStyle, strStyle));
         t.boot();
         EXPECT_TRUE(t.ctrl->setParamScheme(1));
         place();
         testing::internal::CaptureStdout();
         std::string strAll;
         EXPECT_TRUE(t.ctrl->getAllParameters(strAll));
         const std::string strOut = testing::internal::GetCapturedStdout();
         return "all: " + strAll + "\nreports:\n" + conditions(strOut);
     }},
};

// A FIFO is the file missing; a link is the firmware's own layout and reads as the file itself.
TEST_P(FlashFileTest, AFifoIsTheFileMissingALinkIsTheFile) {
    const FlashRow& stRow = GetParam();
    const std::string strMissing = outcome(stRow, Stand::Missing);
    EXPECT_FALSE(strMissing.empty());
    restoreBoard();
    EXPECT_EQ(strMissing, outcome(stRow, Stand::Fifo)) << "a FIFO at " << stRow.path;
    restoreBoard();
    const std::string strPresent = outcome(stRow, Stand::Present);
    EXPECT_NE(strMissing, strPresent);
    restoreBoard();
    EXPECT_EQ(strPresent, outcome(stRow, Stand::Link)) << "a link at " << stRow.path;
}

INSTANTIATE_TEST_SUITE_P(Table, FlashFileTest, ::testing::ValuesIn(kFlashRows),
                         [](const ::testing::TestParamInfo<FlashRow>& p_stInfo) {
                             return std::string(p_stInfo.param.name);
                         });

// Only a link at the file itself is refused: the configuration and style folders reached
// through links are read and written as usual.
class LinkedFolderTest : public UsedBoardTest {};

TEST_F(LinkedFolderTest, FilesInAFolderReachedThroughALinkAreRead) {
    for (const char* szFolder : {board::kConfigFolder, "/hd1/moduleConfig/sensorConfig/style"}) {
        const std::string strFolder = sandbox::path(szFolder);
        const std::string strMoved = sandbox::path(std::string("/elsewhere") + szFolder);
        ASSERT_TRUE(sandbox::makeDirs(std::string("/elsewhere") + szFolder));
        ASSERT_EQ(0, rename(strFolder.c_str(), strMoved.c_str()));
        ASSERT_EQ(0, symlink(strMoved.c_str(), strFolder.c_str()));
    }
    boot();
    EXPECT_EQ(0, testreports::reports(m_strOut)) << m_strOut;
    EXPECT_EQ(m_vecUser, slotRecords(1));
    EXPECT_EQ(m_strUserScheme, sandbox::readFile(board::schemeFile(1, 1)));
    EXPECT_NE(nullptr, std::strstr(Access::sysConf(*ctrl).szUIStyle, "<item id=\"49\""));
    // A save goes through the link to the moved folder.
    ASSERT_TRUE(ctrl->setParamScheme(1));
    ASSERT_EQ(QXS_SUCCESS, ctrl->setParameter(KEY_BRIGHTNESS, 66, true));
    ASSERT_EQ(QXS_SUCCESS, ctrl->flush());
    shutdown();
    boot();
    EXPECT_EQ(66, cached(1, KEY_BRIGHTNESS));
}

}  // namespace
