// QXFile modes, transfers, failed-open semantics and the bounded line readers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FileFaults.h"
#include "QXFile.h"
#include "Sandbox.h"

namespace {

// Puts one QXFile at a time through opening, reading, writing and closing in the sandbox and
// checks the counts it returns against the bytes on disk. A failed call shows as 0 from open(), -1
// from the transfers and false or an empty list from the line readers. The line readers and the
// plain transfers share one position in the file, so the last two tests mix them.
TEST(QXFileTest, WriteModeCreatesAndTruncates) {
    ASSERT_TRUE(sandbox::makeDirs("/mnt/mtd"));
    QXFile objFile;
    ASSERT_NE(objFile.open("/mnt/mtd/a.bin", QXFile::modeWrite | QXFile::modeTruncate), 0);
    EXPECT_EQ(objFile.write("hello world", 11), 11);
    EXPECT_EQ(objFile.getLength(), 11);
    // The null buffer is allowed because nothing is moved. The file is write-only, yet the result
    // is 0 here, while asking for one byte further down gives -1.
    EXPECT_EQ(objFile.read(nullptr, 0), 0) << "zero-length read moves nothing";
    EXPECT_EQ(objFile.close(), 0);
    EXPECT_EQ(sandbox::readFile("/mnt/mtd/a.bin"), "hello world");
    struct stat st;
    ASSERT_EQ(::stat(sandbox::path("/mnt/mtd/a.bin").c_str(), &st), 0);
    // Only the owner's read and write bits and the absence of execute bits are checked, since the
    // process umask may clear bits for group and others.
    EXPECT_EQ(st.st_mode & 0600, 0600u);
    EXPECT_EQ(st.st_mode & 0111, 0u);

    ASSERT_NE(objFile.open("/mnt/mtd/a.bin", 66), 0);
    EXPECT_EQ(objFile.getLength(), 0) << "mode 66 empties an existing file";
    EXPECT_EQ(objFile.write("ab", 2), 2);
    // Writing to a write-only file cannot be read back.
    char c;
    EXPECT_EQ(objFile.read(&c, 1), -1);
    objFile.close();
    EXPECT_EQ(sandbox::readFile("/mnt/mtd/a.bin"), "ab");
    EXPECT_EQ(objFile.close(), -1) << "closing a closed file";
}

TEST(QXFileTest, ReadModeShortReadsAndDescriptorFlags) {
    ASSERT_TRUE(sandbox::writeFile("/tmp/r.txt", "0123456789"));
    QXFile objFile;
    ASSERT_NE(objFile.open("/tmp/r.txt", QXFile::modeRead), 0);
    // Close-on-exec keeps the descriptor from passing into programs this process starts.
    int nFlags = fcntl(objFile.getFileHandle(), F_GETFD);
    EXPECT_TRUE(nFlags & FD_CLOEXEC);
    EXPECT_EQ(fcntl(objFile.getFileHandle(), F_GETFL) & O_ACCMODE, O_RDONLY);
    char aBuf[64];
    EXPECT_EQ(objFile.read(aBuf, 4), 4);
    EXPECT_EQ(std::string(aBuf, 4), "0123");
    // 64 bytes are asked for and the 6 left after the first 4 are returned. The next read gives 0,
    // which marks the end and is not an error.
    EXPECT_EQ(objFile.read(aBuf, sizeof(aBuf)), 6) << "short read at the end";
    EXPECT_EQ(std::string(aBuf, 6), "456789");
    EXPECT_EQ(objFile.read(aBuf, sizeof(aBuf)), 0);
    EXPECT_EQ(objFile.write("x", 1), -1) << "read-only file";
    EXPECT_EQ(objFile.read(aBuf, -1), -1);
}

TEST(QXFileTest, FailedOpenMovesNothing) {
    QXFile objFile;
    EXPECT_EQ(objFile.open("/tmp/missing.txt", QXFile::modeRead), 0);
    EXPECT_FALSE(objFile.isOpen());
    EXPECT_EQ(objFile.getFileHandle(), -1);
    char aBuf[8];
    EXPECT_EQ(objFile.read(aBuf, sizeof(aBuf)), -1);
    EXPECT_EQ(objFile.write("x", 1), -1);
    EXPECT_EQ(objFile.getLength(), -1);
    std::string strLine;
    EXPECT_FALSE(objFile.ReadOneLine(strLine));
    // The stale entry shows that the list is emptied even when no file is open. The failure is a
    // count of 0 here, not -1.
    std::vector<std::string> vecLines{"stale"};
    EXPECT_EQ(objFile.ReadLines(vecLines), 0);
    EXPECT_TRUE(vecLines.empty());
    // Missing folder: write mode cannot create it.
    EXPECT_EQ(objFile.open("/no/such/dir/f", 66), 0);
    EXPECT_FALSE(sandbox::exists("/no"));
    // Unknown mode bits are refused.
    ASSERT_TRUE(sandbox::writeFile("/tmp/f", "x"));
    // The file exists, so only the mode can make these two opens fail: the first has no access
    // bit, the second adds a foreign bit to a valid one.
    EXPECT_EQ(objFile.open("/tmp/f", 0), 0);
    EXPECT_EQ(objFile.open("/tmp/f", QXFile::modeRead | 0x100), 0);
}

// A read opens a regular file only, not through a link at the file itself, and without
// blocking: what stands there otherwise fails the open as a missing file does.
TEST(QXFileTest, ReadRefusesLinksFifosAndFoldersWithoutBlocking) {
    ASSERT_TRUE(sandbox::writeFile("/tmp/target", "data"));
    ASSERT_EQ(::symlink(sandbox::path("/tmp/target").c_str(), sandbox::path("/tmp/link").c_str()),
              0);
    // A link to a device that never runs out of bytes: following it would give a reader no end.
    ASSERT_EQ(::symlink("/dev/zero", sandbox::path("/tmp/zero").c_str()), 0);
    ASSERT_EQ(::mkfifo(sandbox::path("/tmp/fifo").c_str(), 0600), 0);
    ASSERT_TRUE(sandbox::makeDirs("/tmp/folder"));
    QXFile objFile;
    const int nFds = filefaults::openDescriptors();
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so the loop
    // runs in a helper that tells whether it returned.
    EXPECT_TRUE(filefaults::returnsUnblocked(
        [&] {
            for (const char* szPath : {"/tmp/link", "/tmp/zero", "/tmp/fifo", "/tmp/folder"}) {
                // Four paths in three modes make twelve opens. Plain modeRead must refuse just as
                // the modes with the extra flags do.
                for (int nMode : {int(QXFile::modeRead), QXFile::modeRead | QXFile::modeNoFollow,
                                  QXFile::modeRead | QXFile::modeNonBlock}) {
                    EXPECT_EQ(objFile.open(szPath, nMode), 0) << szPath << " mode " << nMode;
                    EXPECT_FALSE(objFile.isOpen());
                    std::string strLine;
                    EXPECT_FALSE(objFile.ReadOneLine(strLine));
                }
            }
        },
        {"/tmp/fifo"}));
    EXPECT_EQ(nFds, filefaults::openDescriptors()) << "a refused file is closed";

    // A link further up the path is followed: only the file itself must not be one.
    ASSERT_EQ(::symlink(sandbox::path("/tmp").c_str(), sandbox::path("/linked").c_str()), 0);
    ASSERT_NE(objFile.open("/linked/target", QXFile::modeRead), 0);
    char aBuf[8];
    EXPECT_EQ(objFile.read(aBuf, sizeof(aBuf)), 4);
    EXPECT_EQ(std::string(aBuf, 4), "data");
}

TEST(QXFileTest, DestructionClosesTheDescriptor) {
    ASSERT_TRUE(sandbox::writeFile("/tmp/d", "x"));
    int nFd = -1;
    {
        QXFile objFile;
        ASSERT_NE(objFile.open("/tmp/d", QXFile::modeRead), 0);
        // The number is kept outside the block because the object is gone when it is checked.
        // Nothing opens a file in between, so the number cannot have been given out again.
        nFd = objFile.getFileHandle();
        ASSERT_GE(nFd, 0);
        EXPECT_NE(fcntl(nFd, F_GETFD), -1);
    }
    EXPECT_EQ(fcntl(nFd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(QXFileTest, LineReadersAreBoundedAndMixWithRead) {
    std::string strLong(10000, 'x');
    ASSERT_TRUE(
        sandbox::writeFile("/tmp/lines", "first\r\n" + strLong + "\nthird\n\nfifth-no-break"));
    QXFile objFile;
    ASSERT_NE(objFile.open("/tmp/lines", QXFile::modeRead), 0);
    std::string strLine;
    // The limit is 16 characters. "first" loses both its carriage return and its line feed, and of
    // the 10000 x's 16 are kept while the reader moves on to the next line.
    ASSERT_TRUE(objFile.ReadOneLine(strLine, 16));
    EXPECT_EQ(strLine, "first");
    ASSERT_TRUE(objFile.ReadOneLine(strLine, 16));
    EXPECT_EQ(strLine, std::string(16, 'x')) << "long line cut, its rest skipped";
    ASSERT_TRUE(objFile.ReadOneLine(strLine, 16));
    EXPECT_EQ(strLine, "third");
    // read() continues exactly after the lines consumed so far.
    char aBuf[4];
    // After "third" the rest is an empty line and "fifth-no-break", so four bytes are the line
    // feed and "fif". Anything the line reader fetched ahead must be handed to read() first.
    ASSERT_EQ(objFile.read(aBuf, 4), 4);
    EXPECT_EQ(std::string(aBuf, 4), "\nfif");
    ASSERT_TRUE(objFile.ReadOneLine(strLine));
    EXPECT_EQ(strLine, "th-no-break");
    EXPECT_FALSE(objFile.ReadOneLine(strLine));
    EXPECT_TRUE(strLine.empty());

    ASSERT_NE(objFile.open("/tmp/lines", QXFile::modeRead), 0);
    std::vector<std::string> vecLines;
    // At most 3 lines of at most 8 characters: the long line is cut to 8 x's and still counts as
    // one line.
    EXPECT_EQ(objFile.ReadLines(vecLines, 3, 8), 3);
    EXPECT_EQ(vecLines, (std::vector<std::string>{"first", "xxxxxxxx", "third"}));
    // The next call goes on at line four and replaces the list, so it holds the 2 remaining lines
    // and not 5.
    EXPECT_EQ(objFile.ReadLines(vecLines), 2);
    EXPECT_EQ(vecLines, (std::vector<std::string>{"", "fifth-no-break"}));
}

TEST(QXFileTest, WriteAfterLineReadGoesToTheLogicalPosition) {
    ASSERT_TRUE(sandbox::writeFile("/tmp/rw", "one\ntwo\nthree\n"));
    QXFile objFile;
    ASSERT_NE(objFile.open("/tmp/rw", QXFile::modeRead | QXFile::modeWrite), 0);
    std::string strLine;
    ASSERT_TRUE(objFile.ReadOneLine(strLine));
    // "one" and its break take bytes 0 to 3, so the write must land at byte 4 and cover "two",
    // even if the line reader has already fetched more of the file.
    EXPECT_EQ(objFile.write("TWO", 3), 3);
    objFile.close();
    EXPECT_EQ(sandbox::readFile("/tmp/rw"), "one\nTWO\nthree\n");
}

}  // namespace
