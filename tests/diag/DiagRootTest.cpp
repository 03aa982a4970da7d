// The control file is looked for below the device root set through the platform: a report after
// the root is set reads the new root's file, on every thread. A root given through IMGCTL_ROOT
// alone reaches the reports at the next resolution (an init, updateDebugLevel).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "DevicePath.h"
#include "Sandbox.h"
#include "diag/SensorDiag.h"

namespace {

class DiagRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_nDebugLevel = 1;
        g_bEnAssert = false;
        // A second root inside the sandbox's own, removed with it.
        m_strOther = sandbox::root() + "/other";
        ASSERT_EQ(0, ::mkdir(m_strOther.c_str(), 0755));
        ASSERT_TRUE(sandbox::writeFile("/tmp/Debug.sign", "7\n0\n"));
    }
    void TearDown() override {
        platformSetDeviceRoot(sandbox::root().c_str());
        g_nDebugLevel = 1;
        g_bEnAssert = false;
    }
    void useOtherRoot() { platformSetDeviceRoot(m_strOther.c_str()); }
    void useSandboxRoot() { platformSetDeviceRoot(sandbox::root().c_str()); }
    void writeOtherControl(const char* p_szText) {
        ::mkdir((m_strOther + "/tmp").c_str(), 0755);
        FILE* pFile = std::fopen((m_strOther + "/tmp/Debug.sign").c_str(), "w");
        ASSERT_NE(nullptr, pFile);
        std::fputs(p_szText, pFile);
        std::fclose(pFile);
    }

    std::string m_strOther;
};

TEST_F(DiagRootTest, EveryReportReadsTheControlFileOfThePresentRoot) {
    updateDebugLevel();
    EXPECT_EQ(7, g_nDebugLevel.load());

    useOtherRoot();  // no control file there
    updateDebugLevel();
    EXPECT_EQ(1, g_nDebugLevel.load());
    EXPECT_FALSE(g_bEnAssert.load());

    writeOtherControl("6\n1\n");
    updateDebugLevel();
    EXPECT_EQ(6, g_nDebugLevel.load());
    EXPECT_TRUE(g_bEnAssert.load());

    useSandboxRoot();
    updateDebugLevel();
    EXPECT_EQ(7, g_nDebugLevel.load());
    EXPECT_FALSE(g_bEnAssert.load());
}

TEST_F(DiagRootTest, ReportsOnAnotherThreadFollowTheRootToo) {
    auto levelOnThread = [] {
        std::thread objThread([] { (void)diag::shownAbove(5); });
        objThread.join();
        return g_nDebugLevel.load();
    };
    EXPECT_EQ(7, levelOnThread());
    useOtherRoot();
    EXPECT_EQ(1, levelOnThread());
    writeOtherControl("4\n");
    EXPECT_EQ(4, levelOnThread());
}

// A gated report shows or not by the file of the root in force when it is made.
TEST_F(DiagRootTest, AGatedReportFollowsARootChangeAtOnce) {
    testing::internal::CaptureStdout();
    SENSOR_DBG("shown %d\n", 1);
    useOtherRoot();
    SENSOR_DBG("hidden %d\n", 2);
    useSandboxRoot();
    SENSOR_DBG("shown %d\n", 3);
    const std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, strOut.find("shown 1\n"));
    EXPECT_EQ(std::string::npos, strOut.find("hidden 2\n"));
    EXPECT_NE(std::string::npos, strOut.find("shown 3\n"));
}

// A program that sets IMGCTL_ROOT itself: the files it reads and writes are found below the new
// root at once, while the reports' gate keeps testing the control file it was given (here the
// sandbox's, at level 7) until the root is resolved again; updateDebugLevel, the host's own
// re-read, resolves it.
TEST_F(DiagRootTest, TheGateKeepsItsControlFileWhileOnlyTheVariableChanges) {
    ::setenv("IMGCTL_ROOT", m_strOther.c_str(), 1);  // no control file there
    EXPECT_EQ(m_strOther + "/tmp/Debug.sign", resolveDevicePath("/tmp/Debug.sign"));
    testing::internal::CaptureStdout();
    SENSOR_DBG("shown %d\n", 1);
    updateDebugLevel();
    SENSOR_DBG("hidden %d\n", 2);
    const std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, strOut.find("shown 1\n"));
    EXPECT_EQ(std::string::npos, strOut.find("hidden 2\n"));
    EXPECT_EQ(1, g_nDebugLevel.load());
}

// Reports on other threads while the root is set again and again: each finds one of the two
// control files (level 7 or 4), never a path half replaced or released.
TEST_F(DiagRootTest, ReportsMadeWhileTheRootIsSetFindAControlFile) {
    writeOtherControl("4\n0\n");
    std::atomic<bool> bStop{false};
    std::atomic<int> nOdd{0};
    std::vector<std::thread> vecThreads;
    for (int i = 0; i < 3; ++i) {
        vecThreads.emplace_back([&] {
            while (!bStop.load()) {
                (void)diag::shownAbove(5);
                const int32_t nLevel = g_nDebugLevel.load();
                if (nLevel != 7 && nLevel != 4)
                    ++nOdd;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        if (i % 2 == 0)
            useOtherRoot();
        else
            useSandboxRoot();
    }
    bStop = true;
    for (std::thread& objThread : vecThreads)
        objThread.join();
    EXPECT_EQ(0, nOdd.load());
    useSandboxRoot();
    EXPECT_TRUE(diag::shownAbove(6));
}

}  // namespace
