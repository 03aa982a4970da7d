// The file-system calls of the atomic writer and the readers, with the fault plan of tests.
#include "FileOps.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace fileops {
namespace {

// Not owned. setPlan stores it with release order and ask loads it with acquire order, so a thread
// that sees the pointer also sees the plan's contents as they were before it was installed.
std::atomic<Plan*> g_pPlan{nullptr};

// The plan's decision for a call; kPass without a plan. A stop ends the process here.
Fault ask(Op p_eOp, const char* p_szPath, size_t p_nCount) {
    Plan* pPlan = g_pPlan.load(std::memory_order_acquire);
    if (pPlan == nullptr)
        return Fault();
    const Fault stFault = pPlan->before(p_eOp, p_szPath, p_nCount);
    // Handled here for every wrapper, so they only have to tell a failure or a short count from a
    // pass. SIGKILL cannot be caught: no destructor or exit handler runs, and files stay as the
    // earlier calls left them.
    if (stFault.kind == Fault::kStop) {
        ::kill(::getpid(), SIGKILL);
        ::_exit(128 + SIGKILL);  // not reached
    }
    return stFault;
}

// The count a short read or write moves: half of what was asked, at least one byte.
size_t shortCount(const Fault& p_stFault, size_t p_nCount) {
    // Counts of 0 and 1 stay as they are: halving 1 would ask for 0 bytes, and a read returning 0
    // looks like the end of the file.
    if (p_stFault.kind != Fault::kShort || p_nCount < 2)
        return p_nCount;
    return p_nCount / 2;
}

// -1 with errno set from the fault.
int failWith(const Fault& p_stFault) {
    errno = p_stFault.error;
    return -1;
}

}  // namespace

const char* opName(Op p_eOp) {
    switch (p_eOp) {
        case Op::Open:
            return "open";
        case Op::Read:
            return "read";
        case Op::Write:
            return "write";
        case Op::Chmod:
            return "fchmod";
        case Op::Fsync:
            return "fsync";
        case Op::Close:
            return "close";
        case Op::Rename:
            return "rename";
        case Op::Unlink:
            return "unlink";
        case Op::SyncFolder:
            return "fsync(folder)";
    }
    // Reached only by a value outside the enumerators. Without a default label the compiler can
    // warn when a new Op has no case.
    return "?";
}

void setPlan(Plan* p_pPlan) {
    // Swaps the pointer without waiting: a thread already in ask may still be using the former
    // plan.
    g_pPlan.store(p_pPlan, std::memory_order_release);
}

int open(const char* p_szPath, int p_nFlags, mode_t p_nMode) {
    const Fault stFault = ask(Op::Open, p_szPath, 0);
    if (stFault.kind == Fault::kFail)
        return failWith(stFault);
    return ::open(p_szPath, p_nFlags, p_nMode);
}

int openTemp(char* p_szTemplate, int p_nFlags) {
    // The plan sees the template before its X's are replaced; an injected failure leaves the
    // template unchanged and creates no file.
    const Fault stFault = ask(Op::Open, p_szTemplate, 0);
    if (stFault.kind == Fault::kFail)
        return failWith(stFault);
    return ::mkostemp(p_szTemplate, p_nFlags);
}

ssize_t read(int p_nFd, void* p_pData, size_t p_nCount) {
    const Fault stFault = ask(Op::Read, nullptr, p_nCount);
    if (stFault.kind == Fault::kFail)
        return failWith(stFault);
    return ::read(p_nFd, p_pData, shortCount(stFault, p_nCount));
}

ssize_t write(int p_nFd, const void* p_pData, size_t p_nCount) {
    const Fault stFault = ask(Op::Write, nullptr, p_nCount);
    if (stFault.kind == Fault::kFail)
        return failWith(stFault);
    // A short write really writes its part: of 4096 bytes asked at most 2048 go out, and the
    // caller must continue from the returned count.
    return ::write(p_nFd, p_pData, shortCount(stFault, p_nCount));
}

int fchmod(int p_nFd, mode_t p_nMode) {
    const Fault stFault = ask(Op::Chmod, nullptr, 0);
    if (stFault.kind == Fault::kFail)
        return failWith(stFault);
    return ::fchmod(p_nFd, p_nMode);
}

int fsync(int p_nFd) {
    const Fault stFault = ask(Op::Fsync, nullptr, 0);
    if (stFault.kind == Fault::kFail)
        return failWith(stFault);
    return ::fsync(p_nFd);
}

int syncFolder(int p_nFd) {
    const Fault stFault = ask(Op::SyncFolder, nullptr, 0);
    if (stFault.kind == Fault::kFail)
        return failWith(stFault);
    // The same system call as fsync, under its own Op so that a plan can fail the folder's sync
    // apart from a file's.
    return ::fsync(p_nFd);
}

int close(int p_nFd) {
    const Fault stFault = ask(Op::Close, nullptr, 0);
    if (stFault.kind == Fault::kFail) {
        // Linux releases the descriptor whatever close reports.
        ::close(p_nFd);
        // Comes after the real close, whose own errno would otherwise replace the injected one.
        return failWith(stFault);
    }
    return ::close(p_nFd);
}

int rename(const char* p_szFrom, const char* p_szTo) {
    const Fault stFault = ask(Op::Rename, p_szFrom, 0);
    if (stFault.kind == Fault::kFail)
        return failWith(stFault);
    return ::rename(p_szFrom, p_szTo);
}

int unlink(const char* p_szPath) {
    const Fault stFault = ask(Op::Unlink, p_szPath, 0);
    if (stFault.kind == Fault::kFail)
        return failWith(stFault);
    return ::unlink(p_szPath);
}

}  // namespace fileops
