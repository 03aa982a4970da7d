// The leftovers of cut writes: removeAtomicLeftovers removes the writer's temporary files of the
// files it is given and nothing else, never one that a write of this process is making.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileFaults.h"
#include "ISensorController.h"
#include "Sandbox.h"
#include "files/AtomicFile.h"
#include "tables/KeyTable.h"

namespace {

using filefaults::FaultPlan;
using fileops::Op;

// Plants files that look like the leftovers of interrupted writes, calls removeAtomicLeftovers for
// three target files and checks which entries remain. A write goes to a hidden temporary file
// beside its target and is then renamed over it, so a leftover is recognised by folder, name
// pattern, file type and owner. Two further tests run real writes: one is made to fail through a
// fault plan, the other is held at its rename by a plan that blocks the writing thread while a
// second thread tries the removal.
const char* const kFolder = "/mnt/mtd/code/config_file";
const char* const kScheme = "/mnt/mtd/code/config_file/sensor1_0.cfg";
const char* const kVersion = "/mnt/mtd/code/config_file/qxsversion.cfg";
const char* const kMerged = "/tmp/merge_style_ch1.xml";

enum class Kind { File, Folder, Link };
// One entry to create and whether the removal must take it. Each row marked false breaks a single
// condition or a few, such as a suffix of five or seven characters, a missing leading dot, another
// target's name or the wrong folder.
struct Planted {
    const char* path;
    Kind kind;
    bool removed;
};

// The writer names its temporary ".<name>." and six letters or digits.
const Planted kPlanted[] = {
    {"/mnt/mtd/code/config_file/.sensor1_0.cfg.Ab3xYz", Kind::File, true},
    {"/mnt/mtd/code/config_file/.qxsversion.cfg.000000", Kind::File, true},
    {"/tmp/.merge_style_ch1.xml.q1W2e3", Kind::File, true},
    // Not a temporary of the files given.
    {"/mnt/mtd/code/config_file/.sensor1_0.cfg.Ab3xY", Kind::File, false},
    {"/mnt/mtd/code/config_file/.sensor1_0.cfg.Ab3xYz7", Kind::File, false},
    {"/mnt/mtd/code/config_file/.sensor1_0.cfg.Ab-xYz", Kind::File, false},
    {"/mnt/mtd/code/config_file/sensor1_0.cfg.Ab3xYz", Kind::File, false},
    {"/mnt/mtd/code/config_file/.sensor2_0.cfg.Ab3xYz", Kind::File, false},
    {"/mnt/mtd/code/config_file/.sensor1_1.cfg.Ab3xYz", Kind::File, false},
    {"/mnt/mtd/code/config_file/.merge_style_ch1.xml.q1W2e3", Kind::File, false},
    {"/tmp/.merge_style_ch2.xml.q1W2e3", Kind::File, false},
    {"/tmp/.sensor1_0.cfg.Ab3xYz", Kind::File, false},
    {"/mnt/mtd/code/config_file/.sensor1_0.cfg", Kind::File, false},
    // The right name, but no regular file.
    {"/mnt/mtd/code/config_file/.sensor1_0.cfg.Folder", Kind::Folder, false},
    {"/mnt/mtd/code/config_file/.sensor1_0.cfg.Link00", Kind::Link, false},
    {"/tmp/.merge_style_ch1.xml.Link00", Kind::Link, false},
};

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::makeDirs(kFolder));
        ASSERT_TRUE(sandbox::makeDirs("/tmp"));
        ASSERT_TRUE(sandbox::makeDirs("/mnt/mtd/log"));
    }
    // Two targets share a folder and the third lies in /tmp, so a name that fits a target counts
    // only in that target's own folder. The count passed must match the array.
    int removeLeftovers() {
        const char* aszFiles[] = {kScheme, kVersion, kMerged};
        return removeAtomicLeftovers(aszFiles, 3);
    }
};

TEST_F(AtomicFileTest, RemovesTheTemporariesOfTheGivenFilesOnly) {
    // The planted links point here, so a removal that followed one would destroy this text.
    ASSERT_TRUE(sandbox::writeFile("/victim", "keep"));
    ASSERT_TRUE(sandbox::writeFile(kScheme, "scheme"));
    int nRemoved = 0;
    for (const Planted& stPlanted : kPlanted) {
        switch (stPlanted.kind) {
            case Kind::File:
                ASSERT_TRUE(sandbox::writeFile(stPlanted.path, "left"));
                break;
            case Kind::Folder:
                ASSERT_TRUE(sandbox::makeDirs(stPlanted.path));
                break;
            case Kind::Link:
                ASSERT_EQ(0, symlink(sandbox::path("/victim").c_str(),
                                     sandbox::path(stPlanted.path).c_str()));
                break;
        }
        nRemoved += stPlanted.removed ? 1 : 0;
    }
    // The expected number comes from the table, so a new row needs no change here.
    EXPECT_EQ(nRemoved, removeLeftovers());
    for (const Planted& stPlanted : kPlanted) {
        EXPECT_EQ(!stPlanted.removed, sandbox::exists(stPlanted.path)) << stPlanted.path;
    }
    EXPECT_EQ("keep", sandbox::readFile("/victim"));
    EXPECT_EQ("scheme", sandbox::readFile(kScheme));
    EXPECT_EQ(0, removeLeftovers()) << "nothing left to remove";
}

TEST_F(AtomicFileTest, LeavesAnotherUsersFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    // The suffix has the right six characters and the file is a regular one, so only its owner
    // keeps it from being removed.
    const char* const szOther = "/mnt/mtd/code/config_file/.sensor1_0.cfg.Other1";
    ASSERT_TRUE(sandbox::writeFile(szOther, "theirs"));
    ASSERT_EQ(0, chown(sandbox::path(szOther).c_str(), 65534, 65534));
    EXPECT_EQ(0, removeLeftovers());
    EXPECT_EQ("theirs", sandbox::readFile(szOther));
}

// A failed write whose temporary file cannot be removed either leaves it behind; it is never
// read for the file, and the removal of leftovers takes it away.
TEST_F(AtomicFileTest, TemporaryThatCouldNotBeRemovedIsNeverLoadedAndGoesLater) {
    const KeyVal aOld[] = {{KEY_BRIGHTNESS, 50}};
    const KeyVal aNew[] = {{KEY_BRIGHTNESS, 77}};
    // Made before any fault is planned, so there is an old value to find again later.
    ASSERT_EQ(QXS_SUCCESS, keyValToFile(kScheme, aOld, 1));
    testing::internal::CaptureStdout();
    {
        FaultPlan objPlan;
        // The failed write makes the writer give up, and the failed unlink then stops it from
        // clearing its temporary file away.
        objPlan.atOp(Op::Write, 1, filefaults::fail(EIO))
            .atOp(Op::Unlink, 1, filefaults::fail(EIO));
        EXPECT_NE(QXS_SUCCESS, keyValToFile(kScheme, aNew, 1));
        // Both faults have to be used up: the second shows that the writer did try to remove its
        // temporary file.
        EXPECT_EQ(2u, objPlan.faultsGiven());
    }
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(1u, filefaults::hiddenEntries(kFolder).size());
    KeyVal stRead{0, 0};
    // The rename never took place, so the target still holds 50 and not 77.
    EXPECT_EQ(QXS_SUCCESS, keyValFromFile(kScheme, &stRead, 1));
    EXPECT_EQ(50u, stRead.value);
    EXPECT_EQ(1, removeLeftovers());
    EXPECT_TRUE(filefaults::hiddenEntries(kFolder).empty());
}

// Holds a write of another thread at its rename until released.
class HoldAtRename : public fileops::Plan {
public:
    fileops::Fault before(Op p_eOp, const char*, size_t) override {
        if (p_eOp == Op::Rename && std::this_thread::get_id() == m_idWriter) {
            std::unique_lock<std::mutex> objLock(m_objLock);
            m_bHeld = true;
            m_objCond.notify_all();
            m_objCond.wait(objLock, [this] { return m_bReleased; });
        }
        return fileops::Fault();
    }
    void setWriter(std::thread::id p_id) {
        std::lock_guard<std::mutex> objLock(m_objLock);
        m_idWriter = p_id;
    }
    void waitHeld() {
        std::unique_lock<std::mutex> objLock(m_objLock);
        m_objCond.wait(objLock, [this] { return m_bHeld; });
    }
    void release() {
        std::lock_guard<std::mutex> objLock(m_objLock);
        m_bReleased = true;
        m_objCond.notify_all();
    }

private:
    std::mutex m_objLock;
    std::condition_variable m_objCond;
    std::thread::id m_idWriter;
    bool m_bHeld = false;
    bool m_bReleased = false;
};

TEST_F(AtomicFileTest, TemporaryOfAWriteUnderWayIsLeftToIt) {
    HoldAtRename objHold;
    fileops::setPlan(&objHold);
    std::atomic<int> nWritten{0};
    // The writer's id is known only once its thread exists, so this lock keeps the thread from
    // writing until setWriter has stored the id. Without it the rename could pass unheld, and
    // waitHeld would then block forever.
    std::mutex objStart;
    objStart.lock();
    std::thread objWriter([&] {
        objStart.lock();
        objStart.unlock();
        // The length is given because the data contains zero bytes; the result is the number of
        // bytes written.
        nWritten = atomicWriteFile(kVersion, "\x08\0\0\0", 4);
    });
    objHold.setWriter(objWriter.get_id());
    objStart.unlock();
    objHold.waitHeld();
    // At its rename the write has finished its temporary file but not yet moved it, which is when
    // a removal could take it away.
    ASSERT_EQ(1u, filefaults::hiddenEntries(kFolder).size());
    // Starts at -1 so that a removal that never ran cannot pass for one that removed nothing.
    std::atomic<int> nRemoved{-1};
    // Runs on its own thread because the removal may have to wait for the write, and this thread
    // is the one that releases it.
    std::thread objCleaner([&] { nRemoved = removeLeftovers(); });
    // Give the removal a moment to try while the write is held at its rename.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    objHold.release();
    objWriter.join();
    objCleaner.join();
    // The plan is a local object, so it is withdrawn before it goes out of scope, and only after
    // both threads that could use it have ended.
    fileops::setPlan(nullptr);
    EXPECT_EQ(4, nWritten.load());
    EXPECT_EQ(0, nRemoved.load());
    EXPECT_EQ(std::string("\x08\0\0\0", 4), sandbox::readFile(kVersion));
    EXPECT_TRUE(filefaults::hiddenEntries(kFolder).empty());
}

}  // namespace
