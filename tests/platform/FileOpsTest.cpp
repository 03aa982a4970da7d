// The file-fault seam: without a plan the calls reach the system; a plan fails, shortens or cuts
// the Nth call, counts only its own thread's calls, and a failed close still releases the
// descriptor. QXFile resumes after the interruptions and short counts the seam gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "FileFaults.h"
#include "FileOps.h"
#include "QXFile.h"
#include "Sandbox.h"

namespace {

using filefaults::FaultPlan;
using fileops::Op;

// Drives the file calls one at a time on sandbox files, first with nothing in the way and then
// under a fault plan or a cut, and checks both what a call returns and what it leaves on disk or
// open. The tests write their files before they declare a plan, so that its counts start at the
// first call under test. The last test stops the same three calls at each point in turn.
TEST(FileOpsTest, WithoutAPlanEveryCallReachesTheSystem) {
    ASSERT_TRUE(sandbox::makeDirs("/d"));
    const std::string strTemp = sandbox::path("/d/.t.XXXXXX");
    std::string strName = strTemp;
    // The name is rewritten in place, so the call gets a writable copy and strTemp stays as the
    // template to compare with.
    const int nFd = fileops::openTemp(&strName[0], O_CLOEXEC);
    ASSERT_GE(nFd, 0);
    EXPECT_NE(strTemp, strName) << "the template's X's are replaced";
    EXPECT_EQ(0, fileops::fchmod(nFd, 0600));
    EXPECT_EQ(5, fileops::write(nFd, "hello", 5));
    EXPECT_EQ(0, fileops::fsync(nFd));
    EXPECT_EQ(0, fileops::close(nFd));
    EXPECT_EQ(0, fileops::rename(strName.c_str(), sandbox::path("/d/f").c_str()));
    const int nDir = fileops::open(sandbox::path("/d").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(nDir, 0);
    EXPECT_EQ(0, fileops::syncFolder(nDir));
    EXPECT_EQ(0, fileops::close(nDir));
    const int nIn = fileops::open(sandbox::path("/d/f").c_str(), O_RDONLY);
    ASSERT_GE(nIn, 0);
    char aBuf[8];
    EXPECT_EQ(5, fileops::read(nIn, aBuf, sizeof(aBuf)));
    EXPECT_EQ("hello", std::string(aBuf, 5));
    EXPECT_EQ(0, fileops::close(nIn));
    EXPECT_EQ(0, fileops::unlink(sandbox::path("/d/f").c_str()));
    EXPECT_FALSE(sandbox::exists("/d/f"));
}

TEST(FileOpsTest, PlanFailsTheNthCallWithItsErrno) {
    ASSERT_TRUE(sandbox::writeFile("/f", "0123456789"));
    const int nBefore = filefaults::openDescriptors();
    FaultPlan objPlan;
    // at() counts calls of every kind, atOp() only those of one kind. Open, read, read and close
    // make four calls: the first read is call 2 and fails, the close is call 4 but the first
    // Close, so each rule fires once.
    objPlan.at(2, filefaults::fail(EIO)).atOp(Op::Close, 1, filefaults::fail(ENOSPC));
    const int nFd = fileops::open(sandbox::path("/f").c_str(), O_RDONLY);  // call 1
    ASSERT_GE(nFd, 0);
    char aBuf[16];
    errno = 0;
    EXPECT_EQ(-1, fileops::read(nFd, aBuf, sizeof(aBuf)));  // call 2
    EXPECT_EQ(EIO, errno);
    EXPECT_EQ(10, fileops::read(nFd, aBuf, sizeof(aBuf))) << "only the Nth call fails";
    errno = 0;
    EXPECT_EQ(-1, fileops::close(nFd));
    EXPECT_EQ(ENOSPC, errno);
    EXPECT_EQ(nBefore, filefaults::openDescriptors()) << "a failed close releases the descriptor";
    EXPECT_EQ(2u, objPlan.faultsGiven());
    ASSERT_EQ(4u, objPlan.calls());
    EXPECT_EQ(Op::Open, objPlan.seen()[0].op);
    EXPECT_EQ(sandbox::path("/f"), objPlan.seen()[0].path);
    EXPECT_EQ(Op::Close, objPlan.seen()[3].op);
}

TEST(FileOpsTest, ShortCountsMoveHalfAndQXFileResumes) {
    ASSERT_TRUE(sandbox::writeFile("/f", "0123456789"));
    {
        FaultPlan objPlan;
        // Ten bytes are asked for and the shortened read gives 5. The second read is not
        // shortened, but only 5 bytes are left, so it gives 5 as well.
        objPlan.atOp(Op::Read, 1, filefaults::shortCount());
        const int nFd = fileops::open(sandbox::path("/f").c_str(), O_RDONLY);
        ASSERT_GE(nFd, 0);
        char aBuf[10];
        EXPECT_EQ(5, fileops::read(nFd, aBuf, sizeof(aBuf)));
        EXPECT_EQ(5, fileops::read(nFd, aBuf, sizeof(aBuf)));
        fileops::close(nFd);
    }
    // QXFile reads on after a short count and after EINTR, and retries an interrupted open.
    FaultPlan objPlan;
    // The first open is interrupted and tried again, the first read stops short and the second is
    // interrupted, so a later read has to bring the rest before objFile.read() may return 10.
    objPlan.atOp(Op::Open, 1, filefaults::fail(EINTR))
        .atOp(Op::Read, 1, filefaults::shortCount())
        .atOp(Op::Read, 2, filefaults::fail(EINTR));
    QXFile objFile;
    ASSERT_NE(0, objFile.open("/f"));
    char aBuf[10];
    EXPECT_EQ(10, objFile.read(aBuf, sizeof(aBuf)));
    EXPECT_EQ("0123456789", std::string(aBuf, 10));
    EXPECT_EQ(0, objFile.close());
    EXPECT_EQ(3u, objPlan.faultsGiven());
}

TEST(FileOpsTest, CallsOfOtherThreadsPassUncounted) {
    ASSERT_TRUE(sandbox::writeFile("/f", "x"));
    FaultPlan objPlan;
    objPlan.at(1, filefaults::fail(EIO));
    std::thread objOther([] {
        const int nFd = fileops::open(sandbox::path("/f").c_str(), O_RDONLY);
        EXPECT_GE(nFd, 0);
        fileops::close(nFd);
    });
    // Joined before the count is looked at, so that the other thread's open and close have surely
    // been made.
    objOther.join();
    EXPECT_EQ(0u, objPlan.calls());
    EXPECT_EQ(-1, fileops::open(sandbox::path("/f").c_str(), O_RDONLY));
}

TEST(FileOpsTest, StopKillsTheProcessBeforeTheCall) {
    ASSERT_TRUE(sandbox::makeDirs("/d"));
    const std::string strFile = sandbox::path("/d/f");
    // Three calls in a fixed order: the open is 1, the write 2 and the close 3.
    auto fnWork = [&strFile] {
        const int nFd = fileops::open(strFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        fileops::write(nFd, "ab", 2);
        fileops::close(nFd);
    };
    // The cut at 1 has to come first, while no file exists: the cut at 2 leaves an empty one
    // behind.
    EXPECT_EQ(filefaults::CutEnd::Cut, filefaults::cutAt(1, fnWork));
    EXPECT_FALSE(sandbox::exists("/d/f")) << "cut before the open";
    EXPECT_EQ(filefaults::CutEnd::Cut, filefaults::cutAt(2, fnWork));
    EXPECT_EQ("", sandbox::readFile("/d/f")) << "cut before the write";
    EXPECT_EQ(filefaults::CutEnd::Cut, filefaults::cutAt(3, fnWork));
    EXPECT_EQ("ab", sandbox::readFile("/d/f")) << "cut before the close";
    // There is no fourth call to cut at, so the work runs to its end.
    EXPECT_EQ(filefaults::CutEnd::Finished, filefaults::cutAt(4, fnWork));
}

}  // namespace
