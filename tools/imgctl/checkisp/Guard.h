// Guarded records for calls into a foreign library: each record handed to the call lies between
// guard zones that show whether the call touched memory outside it.
//
// A guard zone is a stretch of slack inside the record's own pages, filled with a known pattern,
// and beyond it a fence of several pages, filled with the pattern too and protected against any
// access while a call runs. The first access to a fence page faults; the fault handler lets the
// access go on (it makes the page accessible and notes it), so a library that overruns a record
// is observed rather than killing the caller. After the call the zones are compared with the
// pattern: a changed byte is a write, a noted fence page whose bytes are unchanged a read. The
// record is placed flush against one fence, so that any access past that edge is seen at once;
// on the other side the slack catches writes, and reads as far as the fence.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tool {

// What a call did outside its record.
struct Trespass {
    size_t writtenBefore = 0;  // bytes changed before the record
    size_t writtenAfter = 0;   // bytes changed after it
    size_t reachBefore = 0;    // distance from the record of the farthest changed byte before it
    size_t reachAfter = 0;     // ... after it
    bool fenceBefore = false;  // a fence page before the record was accessed
    bool fenceAfter = false;   // a fence page after it was accessed
    bool any() const {
        return writtenBefore != 0 || writtenAfter != 0 || fenceBefore || fenceAfter;
    }
    // "wrote 4 bytes past its 276-byte record", "read past its 4-byte record", ...
    std::string text(size_t p_nRecordSize) const;
};

class GuardedRecord {
public:
    // Which edge of the record lies flush against its fence.
    enum class Flush { After, Before };

    GuardedRecord(size_t p_nSize, Flush p_eFlush);
    ~GuardedRecord();
    GuardedRecord(const GuardedRecord&) = delete;
    GuardedRecord& operator=(const GuardedRecord&) = delete;

    // False when the memory could not be mapped or the fault handler is not installed.
    bool valid() const { return m_pRecord != nullptr; }
    uint8_t* data() { return m_pRecord; }
    size_t size() const { return m_nSize; }

    // Fills the zones with the pattern and closes the fences; the record keeps its bytes.
    void arm();
    // Opens the fences again and tells what happened outside the record since arm().
    Trespass disarm();

private:
    size_t m_nSize = 0;
    size_t m_nMapLen = 0;
    uint8_t* m_pMap = nullptr;
    uint8_t* m_pBody = nullptr;  // the accessible pages between the fences
    size_t m_nBodyLen = 0;
    uint8_t* m_pRecord = nullptr;
    int m_nSlot = -1;
};

// The name of a crash or stop signal ("SIGSEGV", ..., "SIGTERM"), or null for another one. Safe
// in a signal handler.
const char* signalName(int p_nSignal);

// Installs the handler of faults (SIGSEGV, SIGBUS) and of the other crash signals (SIGILL,
// SIGFPE): a fault on an armed fence page lets the access go on; any other one is reported on
// standard error with the call named by setCallText, then the process dies of the signal as it
// would without the handler. False when a handler could not be installed.
bool installFaultHandler();

// The call the calling thread is about to make, for the report of a crash (at most 200
// characters are kept; empty: no call in progress).
void setCallText(const std::string& p_strText);

// The latest call into the library, in memory shared with the process that watches the checks:
// it names the call after a crash and sees a call that does not return.
struct CallWatch {
    std::atomic<uint64_t> started{0};  // calls begun
    std::atomic<int> inCall{0};        // calls begun and not yet returned
    char text[201] = {};               // the latest call begun
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "shared between processes");

// Makes setCallText also note each call in p_pWatch (null: no longer).
void watchCalls(CallWatch* p_pWatch);

}  // namespace tool
