// Device-path root, sleeping, the pinned clock, shell commands and the text helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DevicePath.h"
#include "QXDeviceTime.h"
#include "Sandbox.h"
#include "StringHandler.h"
#include "TarvikTime.h"
#include "sy_system.h"

namespace {

// Each expectation follows a change of the variable in the same process, so the root has to be
// looked up at every call and not kept from the first one. An empty value counts as no root.
TEST(DevicePathTest, RootSetUnsetEmpty) {
    ::setenv("IMGCTL_ROOT", "/some/root", 1);
    EXPECT_EQ(resolveDevicePath("/tmp/Debug.sign"), "/some/root/tmp/Debug.sign");
    EXPECT_EQ(resolveDevicePath(std::string("/mnt/mtd/x")), "/some/root/mnt/mtd/x");
    // A relative path gets a slash put in front of it, while the absolute paths above join the
    // root without a doubled one.
    EXPECT_EQ(resolveDevicePath("rel"), "/some/root/rel");
    ::setenv("IMGCTL_ROOT", "", 1);
    EXPECT_EQ(resolveDevicePath("/tmp/Debug.sign"), "/tmp/Debug.sign");
    ::unsetenv("IMGCTL_ROOT");
    EXPECT_EQ(resolveDevicePath("/tmp/Debug.sign"), "/tmp/Debug.sign");
    EXPECT_EQ(resolveDevicePath(static_cast<const char*>(nullptr)), "");
}

// Global because recordSleep receives nothing but the period and has no other place to store it.
std::vector<uint64_t> g_vecSleeps;
void recordSleep(uint64_t p_nUs) {
    g_vecSleeps.push_back(p_nUs);
}

TEST(SleepTest, HookReplacesTheSleepAndSeesThePeriod) {
    // Clearing lets the test run more than once in a process; the count of five below depends on
    // it.
    g_vecSleeps.clear();
    platformSetSleepHook(&recordSleep);
    TarvikTime(1, 0).wait();
    TarvikTime(0, 500000).wait();
    // Seconds and microseconds reach the hook as one period: 2 * 1000000 + 50000 = 2050000.
    TarvikTime(2, 50000).wait();
    // A negative time must arrive as 0. Converted straight to uint64_t it would become an enormous
    // sleep.
    TarvikTime(-1, -5).wait();
    platformSleepUs(50000);
    platformSetSleepHook(nullptr);
    EXPECT_EQ(g_vecSleeps, (std::vector<uint64_t>{1000000, 500000, 2050000, 0, 50000}));
    platformSleepUs(1);  // the real sleep again (one microsecond)
    // Still five entries, so the call after the hook was removed did not go through recordSleep.
    EXPECT_EQ(g_vecSleeps.size(), 5u);
}

class DeviceTimeTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early, so neither the pinned hour nor the variable
    // leaks into the next test. A pinned epoch is not undone here; the test that sets one removes
    // it itself.
    void TearDown() override {
        QXDeviceTime::unpinTime();
        ::unsetenv("IMGCTL_TIME");
    }
    // Expects the real local hour and minute (either side of a minute change).
    static void expectRealTime(const struct tm& p_st, const struct tm& p_stBefore,
                               const struct tm& p_stAfter) {
        // Compares minutes of the day. If the clock passes from 10:59 to 11:00 during the read,
        // both 659 and 660 are accepted.
        int n = p_st.tm_hour * 60 + p_st.tm_min;
        EXPECT_TRUE(n == p_stBefore.tm_hour * 60 + p_stBefore.tm_min ||
                    n == p_stAfter.tm_hour * 60 + p_stAfter.tm_min);
    }
    static struct tm now() {
        time_t n = time(nullptr);
        struct tm st;
        localtime_r(&n, &st);
        return st;
    }
};

TEST_F(DeviceTimeTest, PinInProcessWinsOverEnvironment) {
    struct tm st;
    ::setenv("IMGCTL_TIME", "21:05", 1);
    ASSERT_TRUE(QXDeviceTime::getCurrentTime(st));
    EXPECT_EQ(st.tm_hour, 21);
    EXPECT_EQ(st.tm_min, 5);
    EXPECT_EQ(st.tm_sec, 0);
    QXDeviceTime::pinTime(7, 30);
    ASSERT_TRUE(QXDeviceTime::getCurrentTime(st));
    EXPECT_EQ(st.tm_hour, 7);
    EXPECT_EQ(st.tm_min, 30);
    EXPECT_EQ(st.tm_sec, 0);
    // Hour 24 is out of range and must leave the earlier 7:30 in force, neither clearing it nor
    // wrapping to 0.
    QXDeviceTime::pinTime(24, 0);  // invalid: the pin stays
    ASSERT_TRUE(QXDeviceTime::getCurrentTime(st));
    EXPECT_EQ(st.tm_hour, 7);
    QXDeviceTime::unpinTime();
    ASSERT_TRUE(QXDeviceTime::getCurrentTime(st));
    // The environment value was only covered by the pin and applies again once that is gone.
    EXPECT_EQ(st.tm_hour, 21);
    ::setenv("IMGCTL_TIME", "7:09", 1);
    ASSERT_TRUE(QXDeviceTime::getCurrentTime(st));
    // The hour may have a single digit, but the minute needs two: "7:3" is among the malformed
    // values further down.
    EXPECT_EQ(st.tm_hour, 7);
    EXPECT_EQ(st.tm_min, 9);
}

// The clock reads moments after January 2038 on every target (64-bit time_t).
TEST_F(DeviceTimeTest, PinnedMomentAfter2038IsRead) {
    const char* szTz = ::getenv("TZ");
    // Copied before setenv runs, because changing the environment may invalidate the pointer
    // getenv returned. Afterwards szTz only tells whether TZ was set at all.
    const std::string strTz = szTz ? szTz : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // The value lies above 2147483647, the last second a signed 32-bit time can hold.
    QXDeviceTime::pinEpoch(2222709000);  // 2040-06-07 19:10:00 UTC
    struct tm st;
    // The result is kept and asserted only after the clock and the time zone are restored; an
    // ASSERT here would return at once and leave both changed for later tests.
    const bool bRead = QXDeviceTime::getCurrentTime(st);
    QXDeviceTime::unpinEpoch();
    if (szTz)
        ::setenv("TZ", strTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    ASSERT_TRUE(bRead);
    // tm_year counts from 1900 and tm_mon from 0, so 140 and 5 mean June 2040.
    EXPECT_EQ(140, st.tm_year);
    EXPECT_EQ(5, st.tm_mon);
    EXPECT_EQ(7, st.tm_mday);
    EXPECT_EQ(19, st.tm_hour);
    EXPECT_EQ(10, st.tm_min);
}

TEST_F(DeviceTimeTest, MalformedEnvironmentIsIgnored) {
    for (const char* sz : {"", "25:00", "12:60", "7:3", "ab", "07:300", "07-30", "123:00", ":30"}) {
        ::setenv("IMGCTL_TIME", sz, 1);
        // Real time is taken on both sides of the call, so a minute change in between does not
        // fail the test.
        struct tm stBefore = now();
        struct tm st;
        ASSERT_TRUE(QXDeviceTime::getCurrentTime(st));
        struct tm stAfter = now();
        // Adds the current value to failure messages, including those raised inside
        // expectRealTime.
        SCOPED_TRACE(sz);
        expectRealTime(st, stBefore, stAfter);
        EXPECT_EQ(st.tm_year, stBefore.tm_year);
    }
}

TEST(SySystemTest, ReturnsExitStatusAndRunsTheCommand) {
    EXPECT_EQ(sy_system("true", 30), 0);
    EXPECT_EQ(sy_system("exit 3", 30), 3);
    // 255 is the largest exit status and equals the low byte of -1, so it must not be confused
    // with the failure result.
    EXPECT_EQ(sy_system("exit 255", 0), 255) << "no limit";
    ASSERT_TRUE(sandbox::makeDirs("/tmp"));
    // The shell under test expands $0 to its own name, so the file shows both that the command ran
    // and that it ran as "sh".
    std::string strCmd = "printf 'ran %s' \"$0\" > '" + sandbox::path("/tmp/out") + "'";
    EXPECT_EQ(sy_system(strCmd.c_str(), 30), 0);
    EXPECT_EQ(sandbox::readFile("/tmp/out"), "ran sh");
    // $$ is the shell's own process id, so it kills itself and leaves no exit status to return.
    EXPECT_EQ(sy_system("kill -9 $$", 30), -1) << "ended by a signal";
    EXPECT_EQ(sy_system(nullptr, 30), -1);
}

TEST(SySystemTest, StopsTheCommandAtTheLimit) {
    // The child's own child (sleep) is stopped with it: the marker is never written.
    std::string strCmd = "sleep 30; touch '" + sandbox::path("/marker") + "'";
    // If only the sleep were killed, the shell would go straight on to touch; a missing marker
    // therefore shows that the shell was stopped too.
    EXPECT_EQ(sy_system(strCmd.c_str(), 1), -1);
    EXPECT_FALSE(sandbox::exists("/marker"));
}

// Empty fields are kept, also at both ends, but an empty text gives no field at all. An empty
// delimiter returns the whole text as one field.
TEST(StringHandlerTest, Split) {
    struct {
        const char* szText;
        // Matched as a whole string, not as a set of characters: ")(" leaves the outer parentheses
        // of "(1)(2)(3)" in place, and "::" does not cut at a single colon.
        const char* szDelim;
        std::vector<std::string> vecFields;
    } aCases[] = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {"a,,b", ",", {"a", "", "b"}},
        {",a,", ",", {"", "a", ""}},
        {"", ",", {}},
        {"abc", "", {"abc"}},
        {"abc", ";", {"abc"}},
        {"(1)(2)(3)", ")(", {"(1", "2", "3)"}},
        {"a::b:c", "::", {"a", "b:c"}},
    };
    for (const auto& c : aCases) {
        EXPECT_EQ(StringHandler::split(c.szText, c.szDelim), c.vecFields)
            << '"' << c.szText << "\" by \"" << c.szDelim << '"';
    }
}

// Leading blanks are skipped and reading stops at the first character that does not fit, so "
// -7xyz" gives -7. With nothing to convert the result is 0, which a caller cannot tell from a real
// "0".
TEST(StringHandlerTest, Str2Type) {
    EXPECT_EQ(StringHandler::str2type<int>("42"), 42);
    EXPECT_EQ(StringHandler::str2type<int>("  -7xyz"), -7);
    EXPECT_EQ(StringHandler::str2type<int>("abc"), 0);
    EXPECT_EQ(StringHandler::str2type<int>(""), 0);
    EXPECT_EQ(StringHandler::str2type<unsigned>("12"), 12u);
    EXPECT_DOUBLE_EQ(StringHandler::str2type<double>("1.5e2"), 150.0);
    EXPECT_EQ(StringHandler::str2type<std::string>("  word rest"), "word");
}

}  // namespace
