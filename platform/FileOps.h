// The file-system calls of the atomic writer and the file readers, in one place. Production calls
// go straight to the system (one test of an unset pointer before each call). A test installs a
// fault plan, which is asked before every call and may make it fail with a chosen errno, move
// fewer bytes than asked, or stop the process right there as a power cut would.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace fileops {

// The calls that pass through here. Open covers the creation of a temporary file as well;
// SyncFolder is the fsync of a folder after a rename.
enum class Op { Open, Read, Write, Chmod, Fsync, Close, Rename, Unlink, SyncFolder };

// The name of a call ("open", "read", ...), for messages.
const char* opName(Op p_eOp);

// What a fault plan decides for one call.
struct Fault {
    enum Kind {
        kPass,   // the call runs as usual
        kFail,   // the call fails with errno = error (a failed close still releases the descriptor,
                 // as Linux's close always does)
        kShort,  // read and write move half of what was asked (at least one byte); other calls
                 // run as usual
        kStop,   // the process is killed (SIGKILL) before the call
    };
    Kind kind = kPass;
    int error = 0;
};

// A test's fault plan. before() is called ahead of every call, on the calling thread, and may be
// called from several threads at once.
class Plan {
public:
    virtual ~Plan() = default;
    // p_szPath: the path of Open, Rename (its source) and Unlink; null for calls on a descriptor.
    // p_nCount: the byte count of Read and Write, else 0.
    virtual Fault before(Op p_eOp, const char* p_szPath, size_t p_nCount) = 0;
};

// Installs a plan (not owned; null removes it). For tests only: the plan must outlive every call
// that may still ask it.
void setPlan(Plan* p_pPlan);

// The calls, with the system's arguments and results (-1 and errno on failure).
int open(const char* p_szPath, int p_nFlags, mode_t p_nMode = 0);
// mkostemp: creates and opens a file named after the template, whose trailing "XXXXXX" becomes
// unique.
int openTemp(char* p_szTemplate, int p_nFlags);
ssize_t read(int p_nFd, void* p_pData, size_t p_nCount);
ssize_t write(int p_nFd, const void* p_pData, size_t p_nCount);
int fchmod(int p_nFd, mode_t p_nMode);
int fsync(int p_nFd);
// fsync of a folder's descriptor, making the renames in it durable.
int syncFolder(int p_nFd);
int close(int p_nFd);
int rename(const char* p_szFrom, const char* p_szTo);
int unlink(const char* p_szPath);

}  // namespace fileops
