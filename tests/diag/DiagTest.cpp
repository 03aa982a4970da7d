// The debug control file and the report family: gates, exact output, log entries, aborting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "diag/SensorDiag.h"

namespace {

// Checks how a two-line control file steers the reports: the first line sets the level in
// g_nDebugLevel, the second the abort switch in g_bEnAssert. A report reads that file again when
// it is made, so a test usually just writes the file in the sandbox, fires a macro and compares
// the captured stdout, the log file or the death message. Updating the globals by hand is needed
// only where the reading itself is tested. The globals belong to the process, so the fixture puts
// them back around each test.
const char kControl[] = "/tmp/Debug.sign";
const char kLog[] = "/mnt/mtd/log/SensorError.log";

// Call sites with known names and lines.
int checkWithoutDetail() {
    // The report prints the second argument as its condition text, not the expression tested. The
    // return has to stay on the very next line, because it works out the report's line as its own
    // line minus one.
    SENSOR_ASSERT(1 + 1 == 3, "m_pSensorThread->stop()");
    return __LINE__ - 1;
}
int checkWithDetail(int p_nValue) {
    SENSOR_ASSERT_MSG(p_nValue == 0, "p_nValue == 0", "bad value %d in %s\n", p_nValue, "x.cfg");
    return __LINE__ - 1;
}
int checkPassing() {
    SENSOR_ASSERT(true, "never");
    return __LINE__ - 1;
}

// The log's entries without their timestamps ("YYYY-MM-DD HH:MM:SS ").
std::vector<std::string> logEntries() {
    // The timestamp takes 19 characters and the space after it one, so the entry starts at index
    // 20. A shorter line becomes "?", which makes the comparison fail instead of letting substr
    // throw.
    std::vector<std::string> vec;
    std::istringstream in(sandbox::readFile(kLog));
    std::string strLine;
    while (std::getline(in, strLine))
        vec.push_back(strLine.size() >= 20 ? strLine.substr(20) : "?");
    return vec;
}

class DiagTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The same values a missing control file gives: level 1, no abort.
        g_nDebugLevel = 1;
        g_bEnAssert = false;
    }
    void TearDown() override {
        g_nDebugLevel = 1;
        g_bEnAssert = false;
    }
    // A fatal assertion needs a function returning void, and it leaves only this helper: the
    // calling test runs on after a failed write, although it is marked as failed.
    static void control(const std::string& p_strText) {
        ASSERT_TRUE(sandbox::writeFile(kControl, p_strText));
    }
};

struct ControlCase {
    const char* szName;
    const char* szText;  // nullptr: no control file
    int32_t nLevel;
    bool bAssert;
};

void PrintTo(const ControlCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.szName;
}

class DiagControlFile : public DiagTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(DiagControlFile, SetsLevelAndAbortSwitch) {
    const ControlCase& stCase = GetParam();
    if (stCase.szText)
        control(stCase.szText);
    // No case expects 42, so a level that was never set shows up as a failure.
    g_nDebugLevel = 42;
    g_bEnAssert = true;
    updateDebugLevel();
    EXPECT_EQ(g_nDebugLevel.load(), stCase.nLevel);
    EXPECT_EQ(g_bEnAssert.load(), stCase.bAssert);
}

// An empty first line leaves the default level 1, whereas text without a number reads as 0.
// Leading blanks and trailing text are ignored, so "  5 apples" gives 5, and a number too large
// stops at INT32_MAX. A non-zero number on the second line turns aborting on, as "2x" does; "yes"
// reads as 0. An empty second line means no abort, even with a 1 on the third.
INSTANTIATE_TEST_SUITE_P(
    Files, DiagControlFile,
    ::testing::Values(
        ControlCase{"Missing", nullptr, 1, false}, ControlCase{"TracesNoAbort", "6\n0\n", 6, false},
        ControlCase{"SingleLine", "7", 7, false}, ControlCase{"EmptyFirstLine", "\n1\n", 1, true},
        ControlCase{"EmptyFile", "", 1, false}, ControlCase{"Silent", "-1\n1\n", -1, true},
        ControlCase{"NotANumber", "abc\nyes\n", 0, false},
        ControlCase{"LeadingNumber", "  5 apples\n2x\nignored\n", 5, true},
        ControlCase{"CrLf", "3\r\n0\r\n", 3, false},
        ControlCase{"Overflow", "99999999999\n1\n", INT32_MAX, true},
        ControlCase{"EmptySecondLine", "4\n\n1\n", 4, false}),
    [](const ::testing::TestParamInfo<ControlCase>& p_info) { return p_info.param.szName; });

// Files the control file must not be taken from: the globals stay as they were.
TEST_F(DiagTest, RefusesControlFilesThatAreNotPlainOwnFiles) {
    // Holds valid settings, so following the link to it would show as level 7 with aborting on.
    ASSERT_TRUE(sandbox::writeFile("/tmp/real", "7\n1\n"));
    std::string strControl = sandbox::path(kControl);
    // Level 2 is neither the 7 written in the files nor the 1 of a missing file. It therefore
    // tells a refused file, which changes nothing, from one that was read and from one treated as
    // absent.
    auto expectIgnored = [](const char* p_szWhat) {
        g_nDebugLevel = 2;
        g_bEnAssert = false;
        updateDebugLevel();
        EXPECT_EQ(g_nDebugLevel.load(), 2) << p_szWhat;
        EXPECT_FALSE(g_bEnAssert.load()) << p_szWhat;
    };

    ASSERT_EQ(::symlink(sandbox::path("/tmp/real").c_str(), strControl.c_str()), 0);
    expectIgnored("symbolic link");
    ASSERT_EQ(::unlink(strControl.c_str()), 0);
    // The target does not exist, yet this is no missing control file: the level must stay at 2 and
    // not fall back to 1.
    ASSERT_EQ(::symlink("/nonexistent", strControl.c_str()), 0);
    expectIgnored("dangling symbolic link");
    ASSERT_EQ(::unlink(strControl.c_str()), 0);

    ASSERT_EQ(::mkdir(strControl.c_str(), 0755), 0);
    expectIgnored("directory");
    ASSERT_EQ(::rmdir(strControl.c_str()), 0);

    ASSERT_EQ(::mkfifo(strControl.c_str(), 0644), 0);
    expectIgnored("FIFO");  // returns at all: a blocking open would hang here
    ASSERT_EQ(::unlink(strControl.c_str()), 0);

    // Only root can give a file away, so other users skip this part.
    if (geteuid() == 0) {
        control("7\n1\n");
        ASSERT_EQ(::chown(strControl.c_str(), 65534, 65534), 0);
        expectIgnored("owned by another user");
        ASSERT_EQ(::unlink(strControl.c_str()), 0);
    }
    // The process's own regular file is honoured.
    control("7\n1\n");
    // Proves that the refusals above came from the kind or owner of the file, since the same text
    // in a plain file takes effect.
    updateDebugLevel();
    EXPECT_EQ(g_nDebugLevel.load(), 7);
    EXPECT_TRUE(g_bEnAssert.load());
}

TEST_F(DiagTest, HugeControlFileIsReadWithABound) {
    // The level comes from the short first line, and the endless second line still counts as
    // non-zero, so aborting is on. The next file is one single line of ones: its number stops at
    // INT32_MAX, and with no second line aborting is off.
    std::string strHuge = "6\n" + std::string(10 * 1024 * 1024, '7');
    control(strHuge);
    updateDebugLevel();
    EXPECT_EQ(g_nDebugLevel.load(), 6);
    EXPECT_TRUE(g_bEnAssert.load());
    control(std::string(10 * 1024 * 1024, '1'));
    updateDebugLevel();
    EXPECT_EQ(g_nDebugLevel.load(), INT32_MAX);
    EXPECT_FALSE(g_bEnAssert.load());
}

TEST_F(DiagTest, AssertionReportWithoutDetailIsPrintedLoggedAndExecutionContinues) {
    testing::internal::CaptureStdout();
    int nLine = checkWithoutDetail();
    std::string strOut = testing::internal::GetCapturedStdout();
    // An assertion prints two coloured blocks: header and condition, then the detail. Without a
    // detail the second block is still printed, as bare colour codes, and it still adds a third
    // log entry with only the tag.
    EXPECT_EQ(strOut,
              "\033[0m\033[31m[sensor assert] file:DiagTest.cpp fun:checkWithoutDetail line:" +
                  std::to_string(nLine) +
                  "\nm_pSensorThread->stop()   ~~~Assertion failed.\n\033[0m"
                  "\033[0m\033[31m\033[0m");
    EXPECT_EQ(logEntries(), (std::vector<std::string>{
                                "[sensor assert] file:DiagTest.cpp fun:checkWithoutDetail line:" +
                                    std::to_string(nLine),
                                "[sensor assert] m_pSensorThread->stop()   ~~~Assertion failed.",
                                "[sensor assert] "}));
    EXPECT_FALSE(sandbox::exists(kControl));
}

TEST_F(DiagTest, AssertionReportWithDetail) {
    control("0\n0\n");
    testing::internal::CaptureStdout();
    int nLine = checkWithDetail(5);
    // Runs inside the capture, so the exact comparison below also shows that a passing check
    // prints nothing.
    checkPassing();
    std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(strOut, "\033[0m\033[31m[sensor assert] file:DiagTest.cpp fun:checkWithDetail line:" +
                          std::to_string(nLine) +
                          "\np_nValue == 0   ~~~Assertion failed.\n\033[0m"
                          "\033[0m\033[31mbad value 5 in x.cfg\n\033[0m");
    std::vector<std::string> vecLog = logEntries();
    ASSERT_EQ(vecLog.size(), 3u);
    EXPECT_EQ(vecLog[2], "[sensor assert] bad value 5 in x.cfg");
}

TEST_F(DiagTest, LongDetailIsCutToTheBuffer) {
    std::string strLong(5000, 'z');
    testing::internal::CaptureStdout();
    SENSOR_ASSERT_MSG(false, "c", "%s", strLong.c_str());
    std::string strOut = testing::internal::GetCapturedStdout();
    // One byte of the buffer goes to the terminating zero, so one character fewer than its size is
    // shown. The newline is cut along with the rest, but the colour reset still follows.
    std::string strBlock2 =
        "\033[0m\033[31m" + std::string(diag::kMessageBufferSize - 1, 'z') + "\033[0m";
    // Without this check a short output would make the unsigned subtraction below wrap around and
    // substr throw.
    ASSERT_GE(strOut.size(), strBlock2.size());
    EXPECT_EQ(strOut.substr(strOut.size() - strBlock2.size()), strBlock2);
}

TEST_F(DiagTest, LongTraceIsShownWhole) {
    // Traces are never logged, so no buffer bounds them: a whole document is shown.
    control("7\n0\n");
    std::string strLong(5000, 'd');
    testing::internal::CaptureStdout();
    SENSOR_INFO("%s\n", strLong.c_str());
    SENSOR_PRINT(32, "%s", strLong.c_str());
    std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(strOut.find(strLong + "\n\033[0m"), std::string::npos);
    EXPECT_NE(strOut.find("\033[0m\033[32m" + strLong + "\033[0m"), std::string::npos);
}

// Which kinds show at which level, and which of them log.
TEST_F(DiagTest, GatesPerKind) {
    // Lambdas without captures convert to plain function pointers, so each row can carry its own
    // report statement.
    struct Kind {
        const char* szName;
        int nMinLevel;
        bool bLogged;
        void (*pReport)();
    } aKinds[] = {
        {"assert", 0, true, [] { SENSOR_ASSERT(false, "c"); }},
        {"error", 0, true, [] { SENSOR_ERROR("e %d\n", 1); }},
        {"warn", 4, true, [] { SENSOR_WARN("w\n"); }},
        {"err", 6, false, [] { SENSOR_ERR("r\n"); }},
        {"dbg", 6, false, [] { SENSOR_DBG("d\n"); }},
        {"dbgColour", 6, false, [] { SENSOR_DBG_COLOR(37, "d\n"); }},
        {"info", 7, false, [] { SENSOR_INFO("i\n"); }},
        {"print", 6, false, [] { SENSOR_PRINT(32, "p\n"); }},
    };
    // The values lie on both sides of each threshold: 3 and 4 for warn, 5 and 6 for the debug
    // kinds, 6 and 7 for info, and -1 below them all.
    for (int nLevel : {-1, 0, 3, 4, 5, 6, 7}) {
        control(std::to_string(nLevel) + "\n0\n");
        // The log is deleted before each report, so its existence afterwards speaks for that
        // report alone.
        for (const Kind& k : aKinds) {
            ::unlink(sandbox::path(kLog).c_str());
            testing::internal::CaptureStdout();
            k.pReport();
            std::string strOut = testing::internal::GetCapturedStdout();
            bool bShown = nLevel >= k.nMinLevel;
            SCOPED_TRACE(std::string(k.szName) + " at level " + std::to_string(nLevel));
            EXPECT_EQ(!strOut.empty(), bShown);
            // At level 6, for example, dbg is shown but leaves no log file, while warn does both.
            EXPECT_EQ(sandbox::exists(kLog), bShown && k.bLogged);
        }
    }
}

TEST_F(DiagTest, ExactFormsOfTheOtherKinds) {
    control("7\n");
    // Only the start is compared, since line numbers differ from row to row. SENSOR_ERROR carries
    // the assert tag, and its function name is operator() because it is called inside a lambda.
    struct {
        void (*pReport)();
        std::string strOut;
    } aCases[] = {
        {[] { SENSOR_ERROR("open %s failed\n", "/tmp/a"); },
         "\033[0m\033[0m[sensor assert] file:DiagTest.cpp fun:operator() line:"},
        {[] { SENSOR_WARN("w %d\n", 2); }, "\033[0m\033[0m[sensor warn] file:DiagTest.cpp"},
        {[] { SENSOR_ERR("r\n"); }, "\033[0m\033[0m[sensor err] file:DiagTest.cpp"},
        {[] { SENSOR_DBG_COLOR(37, "d\n"); }, "\033[0m\033[37m[sensor dbg] file:DiagTest.cpp"},
        {[] { SENSOR_INFO("i\n"); }, "\033[0m\033[35m[sensor info] file:DiagTest.cpp"},
    };
    for (const auto& c : aCases) {
        testing::internal::CaptureStdout();
        c.pReport();
        std::string strOut = testing::internal::GetCapturedStdout();
        EXPECT_EQ(strOut.compare(0, c.strOut.size(), c.strOut), 0) << strOut;
        // The ending is five characters: the newline and the four of the colour reset.
        EXPECT_EQ(strOut.substr(strOut.size() - 5), "\n\033[0m") << strOut;
    }
    testing::internal::CaptureStdout();
    SENSOR_PRINT(31, "plain %d\n", 9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[0m\033[31mplain 9\n\033[0m");

    ::unlink(sandbox::path(kLog).c_str());
    testing::internal::CaptureStdout();
    SENSOR_WARN("w %d\n", 2);
    // Has to stay directly below the report whose line it works out.
    int nLine = __LINE__ - 1;
    std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(strOut, "\033[0m\033[0m[sensor warn] file:DiagTest.cpp fun:TestBody line:" +
                          std::to_string(nLine) + "\nw 2\n\033[0m");
    // A warning logs two entries, header and text, where an assertion logs three.
    EXPECT_EQ(logEntries(),
              (std::vector<std::string>{
                  "[sensor warn] file:DiagTest.cpp fun:TestBody line:" + std::to_string(nLine),
                  "[sensor warn] w 2"}));
}

using DiagDeathTest = DiagTest;

TEST_F(DiagDeathTest, AbortSwitchAbortsWithTheFullSignature) {
    // Level -1 hides the report but leaves the abort switch working, so the two lines act
    // independently.
    control("-1\n1\n");
    EXPECT_DEATH(checkWithoutDetail(),
                 "DiagTest.cpp:[0-9]+: int .*checkWithoutDetail\\(\\): Assertion .bRet. failed");
    EXPECT_FALSE(sandbox::exists(kLog)) << "silenced, yet aborted";
    // The abort comes after both blocks: the dying process has logged all three entries.
    control("1\n1\n");
    EXPECT_DEATH(checkWithDetail(3), "Assertion .bRet. failed");
    // The statement dies in a child process, but the log it wrote is on disk, so the parent can
    // read it here.
    std::vector<std::string> vecLog = logEntries();
    ASSERT_EQ(vecLog.size(), 3u);
    EXPECT_EQ(vecLog[2], "[sensor assert] bad value 3 in x.cfg");
    // A site named by its full path reports the bare file name, in the header and to __assert.
    diag::Site stSite{"/build/src/controller/Object.cpp", "uinit",
                      "void ISensorController::uinit()", 12};
    EXPECT_DEATH({ diag::assertionReport(stSite, "m_pSensorThread->stop()", nullptr); },
                 ": Object.cpp:12: void ISensorController::uinit\\(\\): Assertion .bRet. failed");
    vecLog = logEntries();
    // Three entries from the earlier death and three from this one, so the new header is at index
    // 3.
    ASSERT_EQ(vecLog.size(), 6u);
    EXPECT_EQ(vecLog[3], "[sensor assert] file:Object.cpp fun:uinit line:12");
    // The error record never aborts.
    testing::internal::CaptureStdout();
    SENSOR_ERROR("x\n");
    testing::internal::GetCapturedStdout();
    // The deaths happened in child processes, so this process still had the switch off from SetUp.
    // It is on now because SENSOR_ERROR read the file, which shows that it saw the abort setting
    // and carried on.
    EXPECT_TRUE(g_bEnAssert.load());
}

// Block 2 re-reads the control file. The log is made a link to the control file, so block 1's
// entries append a second line ("<date> ...", non-zero) to it: only a second read sees the abort
// switch turned on.
TEST_F(DiagDeathTest, SecondBlockRereadsTheControlFile) {
    control("0\n");
    // Writing any file there creates the log folder, which has to exist before the link can be
    // made in it.
    ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/log/placeholder", ""));
    ASSERT_EQ(::symlink(sandbox::path(kControl).c_str(), sandbox::path(kLog).c_str()), 0);
    EXPECT_DEATH(checkWithoutDetail(), "Assertion .bRet. failed");
}

TEST_F(DiagTest, NegativeLevelSilencesEverything) {
    // Assertions and errors show from level 0 upwards, so only a negative level hides them, and
    // what is hidden is not logged either.
    control("-1\n0\n");
    testing::internal::CaptureStdout();
    checkWithDetail(1);
    SENSOR_ERROR("e\n");
    std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(strOut, "");
    EXPECT_FALSE(sandbox::exists(kLog));
}

}  // namespace
