// Faults in the file layer for tests: a fault plan on the file-fault seam (platform/FileOps.h)
// that fails, shortens or cuts the Nth call, power cuts in a forked child, a guard for calls that
// could hang on a FIFO, and a count of the open descriptors.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileOps.h"

namespace filefaults {

// One call as the plan saw it.
struct Seen {
    fileops::Op op;
    std::string path;  // empty for calls on a descriptor
};

// Installed for its lifetime. Counts the calls made by the thread that created it (the calls of
// other threads, such as a scheduler running meanwhile, pass uncounted) and gives the faults of
// its rules: a rule names the Nth call (1-based) among all calls, or among the calls of one kind.
class FaultPlan : public fileops::Plan {
public:
    FaultPlan();
    ~FaultPlan() override;
    FaultPlan(const FaultPlan&) = delete;
    FaultPlan& operator=(const FaultPlan&) = delete;

    // The Nth call of any kind.
    FaultPlan& at(unsigned p_nNth, fileops::Fault p_stFault);
    // The Nth call of this kind.
    FaultPlan& atOp(fileops::Op p_eOp, unsigned p_nNth, fileops::Fault p_stFault);
    // The Nth call of this kind on a path that ends in p_strSuffix.
    FaultPlan& atPath(fileops::Op p_eOp, const std::string& p_strSuffix, unsigned p_nNth,
                      fileops::Fault p_stFault);

    // The calls counted so far, in order, and how many faults were given.
    std::vector<Seen> seen() const;
    unsigned calls() const;
    unsigned faultsGiven() const;

    fileops::Fault before(fileops::Op p_eOp, const char* p_szPath, size_t p_nCount) override;

private:
    struct Rule {
        bool anyOp;
        fileops::Op op;
        unsigned nth;
        fileops::Fault fault;
        unsigned matched;
        std::string suffix;  // empty: any path
    };
    mutable std::mutex m_objLock;
    std::thread::id m_idOwner;
    std::vector<Rule> m_vecRules;
    std::vector<Seen> m_vecSeen;
    unsigned m_nFaults = 0;
};

inline fileops::Fault fail(int p_nErrno) {
    fileops::Fault f;
    f.kind = fileops::Fault::kFail;
    f.error = p_nErrno;
    return f;
}
inline fileops::Fault shortCount() {
    fileops::Fault f;
    f.kind = fileops::Fault::kShort;
    return f;
}
inline fileops::Fault stop() {
    fileops::Fault f;
    f.kind = fileops::Fault::kStop;
    return f;
}

// The calls p_fnWork makes through the seam (on this thread), without faults.
std::vector<Seen> record(const std::function<void()>& p_fnWork);

// How a cut child ended.
enum class CutEnd { Cut, Finished, Failed };

// Runs p_fnWork in a forked child whose p_nPoint-th seam call kills it (a power cut at that
// point); standard output of the child is discarded. Cut: killed at the point; Finished: the
// work ended before reaching it; Failed: anything else (a crash, a sanitizer report).
CutEnd cutAt(unsigned p_nPoint, const std::function<void()>& p_fnWork);

// Runs p_fnWork on a thread of its own and waits for it a generous while (no timing is measured:
// the bound only turns a hang into a failure instead of a stalled suite). True when it returned
// within the bound. Otherwise the FIFOs at p_vecFifos (device paths) are opened for writing and
// closed again until the work returns, which ends an open or read blocked on them, and the result
// is false; a work that cannot be released that way ends the process.
bool returnsUnblocked(const std::function<void()>& p_fnWork,
                      const std::vector<std::string>& p_vecFifos);

// The number of open descriptors of this process (entries of /proc/self/fd).
int openDescriptors();

// Hidden entries of a folder at a device path (names starting with '.', without "." and ".."
// and the configuration folder's lock, which the library keeps there).
std::vector<std::string> hiddenEntries(const std::string& p_strDeviceFolder);

// A printable description of a call, for messages: "3:write" or "1:open(/path)".
std::string describe(unsigned p_nPoint, const Seen& p_stSeen);

}  // namespace filefaults
