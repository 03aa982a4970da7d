// The writer of the ISP call journal (JournalFormat.h): a file in RAM (tmpfs), mapped, whose
// ring takes one entry per call. Any number of threads write at once without a lock: each
// reserves the bytes of its entry with one atomic addition on the header's head and writes them
// alone; a stamp written last, with release order, makes each of the entry's two steps valid.
// Nothing here blocks, allocates or makes a system call once the journal is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "JournalFormat.h"

namespace isprec {

// What is known of a call when it starts.
struct CallStart {
    int32_t channel = 0;
    uint32_t cmd = 0;
    uint32_t opt = 0;
    uint32_t thread = 0;
    uint64_t monoNs = 0;
    int64_t wallNs = 0;
    uint16_t flags = 0;
    const void* value = nullptr;  // the value's bytes before the call (valueSize of them)
    uint16_t valueSize = 0;       // bytes in and bytes out (ia_value_size)
};

// An entry being written: its bytes, composed on the caller's stack, and where they go.
struct Draft {
    alignas(8) unsigned char bytes[ispjournal::kMaxEntrySize];
    uint64_t position = 0;
    uint32_t size = 0;
    uint16_t valueSize = 0;
    bool reserved = false;
};

class JournalRing {
public:
    JournalRing() = default;
    ~JournalRing();
    JournalRing(const JournalRing&) = delete;
    JournalRing& operator=(const JournalRing&) = delete;

    // Opens the journal at p_szPath with a ring of p_nCapacity bytes (ispjournal::validCapacity),
    // creating it (mode 0600) when it is missing. A journal of the same size is continued (its
    // entries kept, the session number raised); an empty file, one whose creation was cut, or a
    // journal of another size is made a new journal. Refused, with the reason in p_strWhy: a link
    // at the path, anything but a regular file, a file of another user, a file on a flash file
    // system, a file that holds something else than a journal (left as it is), a journal another
    // process has open, no room for the file.
    bool open(const char* p_szPath, uint64_t p_nCapacity, std::string& p_strWhy);
    bool isOpen() const { return m_pMap != nullptr; }
    uint32_t session() const { return m_nSession; }

    // The call's first step: reserves its entry and writes what is known at its start (copying the
    // value's bytes before the call into the draft). Without an open journal the draft stays
    // unreserved and finish does nothing.
    void begin(const CallStart& p_stCall, Draft& p_stDraft);
    // The second step, when the call returned: its result, duration and the value's bytes after it
    // (p_pValue, valueSize bytes; null when the value pointer was null).
    void finish(Draft& p_stDraft, int32_t p_nResult, uint64_t p_nDurationNs, const void* p_pValue);

private:
    // Copies p_nSize bytes of the draft, from its offset p_nFrom, to the entry's place in the ring.
    void store(const Draft& p_stDraft, size_t p_nFrom, size_t p_nSize);
    void stamp(const Draft& p_stDraft, uint64_t p_nKey);
    // Whether later entries have taken the draft's bytes over (a call that lasted a whole lap).
    bool overtaken(const Draft& p_stDraft) const;
    void close();

    int m_nFd = -1;
    unsigned char* m_pMap = nullptr;
    size_t m_nMapSize = 0;
    unsigned char* m_pRing = nullptr;
    uint64_t* m_pHead = nullptr;
    uint64_t m_nCapacity = 0;
    uint32_t m_nSession = 0;
};

}  // namespace isprec
