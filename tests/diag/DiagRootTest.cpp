// The control file is looked for below the device root of the moment: a report after the root
// changes reads the new root's file, on every thread.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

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
        ::setenv("IMGCTL_ROOT", sandbox::root().c_str(), 1);
        g_nDebugLevel = 1;
        g_bEnAssert = false;
    }
    void useOtherRoot() { ::setenv("IMGCTL_ROOT", m_strOther.c_str(), 1); }
    void useSandboxRoot() { ::setenv("IMGCTL_ROOT", sandbox::root().c_str(), 1); }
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
        std::thread objThread([] { updateDebugLevel(); });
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

}  // namespace
