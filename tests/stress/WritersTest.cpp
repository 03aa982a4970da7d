// One writer per device root: two processes on one root (the camera's application and a field
// tool, or two instances) boot and save on the example board at once, on the same channel and on
// two channels, for IMGCTL_STRESS_SECONDS (default 2; scripts/stress.sh runs longer). No save may
// fail and no file may be torn or left behind. A process killed while it holds the lock of the
// configuration folder does not block the other.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "BoardFixture.h"
#include "FileFaults.h"
#include "files/ConfigLock.h"

namespace {

using Clock = std::chrono::steady_clock;

long stressSeconds() {
    const char* sz = std::getenv("IMGCTL_STRESS_SECONDS");
    const long n = sz ? std::strtol(sz, nullptr, 10) : 0;
    return n > 0 ? n : 2;
}

class WritersTest : public ExampleBoardTest {
protected:
    // In a child: boots the channel, sets a value, saves, shuts down, again and again until the
    // deadline. Its exit status is the number of failed saves (at most 100), or 101 when none was
    // made.
    [[noreturn]] void writer(int p_nChannel, int p_nSeed) {
        // The library's lines would only fill the test's output.
        const int nNull = ::open("/dev/null", O_WRONLY);
        if (nNull >= 0) {
            ::dup2(nNull, STDOUT_FILENO);
            ::close(nNull);
        }
        const Clock::time_point tEnd = Clock::now() + std::chrono::seconds(stressSeconds());
        int nFailed = 0;
        int nSaves = 0;
        for (int nRound = 0; Clock::now() < tEnd; ++nRound) {
            ISensorController objCtrl;
            objCtrl.setChannelID(p_nChannel);
            objCtrl.setVideoStreamModule(&video);
            objCtrl.init(ModuleConfigure(3, "bus=i2c0", kDetail));
            objCtrl.setParamScheme(1);
            objCtrl.setParameter(KEY_BRIGHTNESS, (p_nSeed * 7 + nRound) % 100, true);
            ++nSaves;
            if (QXS_SUCCESS != objCtrl.flush())
                ++nFailed;
            objCtrl.uinit();
        }
        std::fflush(stdout);
        ::_exit(nSaves == 0 ? 101 : (nFailed > 100 ? 100 : nFailed));
    }
    pid_t startWriter(int p_nChannel, int p_nSeed) {
        const pid_t nPid = ::fork();
        if (0 == nPid)
            writer(p_nChannel, p_nSeed);
        return nPid;
    }
    static int exitOf(pid_t p_nPid) {
        int nStatus = 0;
        if (::waitpid(p_nPid, &nStatus, 0) != p_nPid || !WIFEXITED(nStatus))
            return -1;
        return WEXITSTATUS(nStatus);
    }
};

struct Pair {
    const char* name;
    int first;
    int second;
};

void PrintTo(const Pair& p_stPair, std::ostream* p_pOut) {
    *p_pOut << p_stPair.name;
}

class TwoWritersTest : public WritersTest, public ::testing::WithParamInterface<Pair> {};

TEST_P(TwoWritersTest, TwoProcessesOnOneRootLoseNoSave) {
    // The factory set's record count, from one boot.
    bootBoard();
    const u32 nRecords = Access::keyValSum(*ctrl);
    shutdown();
    const pid_t nFirst = startWriter(GetParam().first, 1);
    const pid_t nSecond = startWriter(GetParam().second, 2);
    ASSERT_GT(nFirst, 0);
    ASSERT_GT(nSecond, 0);
    EXPECT_EQ(0, exitOf(nFirst)) << "failed saves of the first process";
    EXPECT_EQ(0, exitOf(nSecond)) << "failed saves of the second process";
    for (int nChannel : {GetParam().first, GetParam().second}) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(nRecords * sizeof(KeyVal),
                      sandbox::readFile(board::schemeFile(nChannel, i)).size())
                << "channel " << nChannel << ", scheme " << i;
        }
    }
    EXPECT_TRUE(filefaults::hiddenEntries(board::kConfigFolder).empty());
}

const Pair kPairs[] = {{"SameChannel", 1, 1}, {"TwoChannels", 1, 2}};
INSTANTIATE_TEST_SUITE_P(Roots, TwoWritersTest, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<Pair>& p_stInfo) {
                             return std::string(p_stInfo.param.name);
                         });

// The lock goes with the process that holds it: while a child holds it, a writer here waits and
// gives up after its bound, reported; once the child is killed the writer gets it at once.
TEST_F(WritersTest, AKilledHolderDoesNotBlockTheOther) {
    bootBoard();
    shutdown();
    int aPipe[2];
    ASSERT_EQ(0, ::pipe(aPipe));
    const pid_t nHolder = ::fork();
    if (0 == nHolder) {
        files::ConfigLock objLock(SENSOR_DIAG_SITE, "holder");
        const char c = objLock.held() ? 'y' : 'n';
        if (::write(aPipe[1], &c, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ASSERT_GT(nHolder, 0);
    char c = 0;
    ASSERT_EQ(1, ::read(aPipe[0], &c, 1));
    ASSERT_EQ('y', c);
    {
        testing::internal::CaptureStdout();
        const files::ConfigLock objWaiting(SENSOR_DIAG_SITE, "test", 200);
        const std::string strOut = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(objWaiting.held());
        EXPECT_NE(std::string::npos, strOut.find("test: another writer has held "
                                                 "/mnt/mtd/code/config_file/.imgctl.lock for 200 "
                                                 "ms; given up"))
            << strOut;
    }
    ASSERT_EQ(0, ::kill(nHolder, SIGKILL));
    int nStatus = 0;
    ASSERT_EQ(nHolder, ::waitpid(nHolder, &nStatus, 0));
    const files::ConfigLock objAfter(SENSOR_DIAG_SITE, "test", 0);
    EXPECT_TRUE(objAfter.held());
    ::close(aPipe[0]);
    ::close(aPipe[1]);
}

// A save that cannot have the lock fails, reported, and changes no file.
TEST_F(WritersTest, ASaveThatCannotHaveTheLockFails) {
    bootBoard();
    ASSERT_TRUE(ctrl->setParamScheme(1));
    ASSERT_EQ(QXS_SUCCESS, ctrl->setParameter(KEY_BRIGHTNESS, 61, true));
    const std::string strSaved = sandbox::readFile(board::schemeFile(1, 1));
    int aPipe[2];
    ASSERT_EQ(0, ::pipe(aPipe));
    const pid_t nHolder = ::fork();
    if (0 == nHolder) {
        files::ConfigLock objLock(SENSOR_DIAG_SITE, "holder");
        if (::write(aPipe[1], "y", 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ASSERT_GT(nHolder, 0);
    char c = 0;
    ASSERT_EQ(1, ::read(aPipe[0], &c, 1));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ctrl->flush());
    const std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, strOut.find("flush: another writer has held")) << strOut;
    EXPECT_EQ(strSaved, sandbox::readFile(board::schemeFile(1, 1)));
    ::kill(nHolder, SIGKILL);
    ::waitpid(nHolder, nullptr, 0);
    EXPECT_EQ(QXS_SUCCESS, ctrl->flush());
    ::close(aPipe[0]);
    ::close(aPipe[1]);
}

}  // namespace
