// The reader of the ISP call journal (JournalFormat.h, docs/formats.md): decodes the ring into
// its entries, oldest to newest, and skips what is not a whole entry (the part of the oldest one
// the ring overwrote, an entry cut by a crash, one being written while the journal is read).
// Header only, free of the tools' code: the tests and the tool read journals with it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "JournalFormat.h"

namespace ispjournal {

// One journalled call.
struct Entry {
    uint64_t position = 0;  // in the journal's stream of entries
    uint32_t session = 0;   // the session of the process that wrote it
    uint32_t thread = 0;    // the calling thread (gettid)
    uint64_t monoNs = 0;    // CLOCK_MONOTONIC when the call started
    int64_t wallNs = 0;     // CLOCK_REALTIME_COARSE when the call started
    int32_t channel = 0;
    uint32_t cmd = 0;
    uint32_t opt = 0;
    uint16_t flags = 0;  // kFlag*
    // false: the call had started and not returned when the journal was last written (the
    // process was killed inside it, or it is still running); result, duration and out are then
    // unknown.
    bool finished = false;
    int32_t result = 0;
    uint64_t durationNs = 0;
    std::vector<unsigned char> in;   // the value's bytes before the call
    std::vector<unsigned char> out;  // the value's bytes after the call

    // The first 32-bit word of in / out (0 when there is none).
    int32_t inWord() const { return firstWord(in); }
    int32_t outWord() const { return firstWord(out); }

private:
    static int32_t firstWord(const std::vector<unsigned char>& p_vecBytes) {
        int32_t nWord = 0;
        if (p_vecBytes.size() >= sizeof(nWord))
            std::memcpy(&nWord, p_vecBytes.data(), sizeof(nWord));
        return nWord;
    }
};

struct Journal {
    uint64_t capacity = 0;       // bytes of the ring
    uint32_t session = 0;        // the last session that opened it
    uint64_t head = 0;           // the stream position of the next entry
    uint64_t start = 0;          // the oldest stream position the ring still holds
    std::vector<Entry> entries;  // oldest to newest (by position: the order the calls started)
    uint64_t skippedBytes = 0;   // bytes between start and head that hold no whole entry
};

namespace detail {

inline bool fail(std::string* p_pWhy, const std::string& p_strWhy) {
    if (p_pWhy != nullptr)
        *p_pWhy = p_strWhy;
    return false;
}

// The entry at p_nPosition of the linear window p_pWindow (which starts at stream position
// p_nStart and ends at p_nHead), when a whole one is there. p_nSpan receives its bytes with
// their padding.
inline bool entryAt(const unsigned char* p_pWindow, uint64_t p_nStart, uint64_t p_nHead,
                    uint64_t p_nPosition, Entry& p_stEntry, uint64_t& p_nSpan) {
    if (p_nHead - p_nPosition < kEntryFixedSize)
        return false;
    const unsigned char* p = p_pWindow + (p_nPosition - p_nStart);
    const uint64_t nStamp = field<uint64_t>(p, kEntryStamp);
    const bool bDone = nStamp == (p_nPosition ^ kStampDone);
    if (!bDone && nStamp != (p_nPosition ^ kStampBegun))
        return false;
    const uint32_t nSize = field<uint32_t>(p, kEntrySize);
    const uint16_t nIn = field<uint16_t>(p, kEntryInSize);
    const uint16_t nOut = field<uint16_t>(p, kEntryOutSize);
    if (nIn > kMaxValueSize || nOut > kMaxValueSize ||
        nSize != kEntryFixedSize + size_t(nIn) + size_t(nOut) ||
        alignedSize(nSize) > p_nHead - p_nPosition)
        return false;
    const uint32_t nBegunCrc = begunCrc(p, nIn);
    if (bDone ? field<uint32_t>(p, kEntryCrcDone) != doneCrc(nBegunCrc, p, nIn, nOut)
              : field<uint32_t>(p, kEntryCrcBegun) != nBegunCrc)
        return false;
    p_stEntry = Entry();
    p_stEntry.position = p_nPosition;
    p_stEntry.session = field<uint32_t>(p, kEntrySession);
    p_stEntry.thread = field<uint32_t>(p, kEntryThread);
    p_stEntry.monoNs = field<uint64_t>(p, kEntryMonoNs);
    p_stEntry.wallNs = field<int64_t>(p, kEntryWallNs);
    p_stEntry.channel = field<int32_t>(p, kEntryChannel);
    p_stEntry.cmd = field<uint32_t>(p, kEntryCmd);
    p_stEntry.opt = field<uint32_t>(p, kEntryOpt);
    p_stEntry.flags = field<uint16_t>(p, kEntryFlags);
    p_stEntry.finished = bDone;
    p_stEntry.in.assign(p + kEntryFixedSize, p + kEntryFixedSize + nIn);
    if (bDone) {
        p_stEntry.result = field<int32_t>(p, kEntryResult);
        p_stEntry.durationNs = field<uint64_t>(p, kEntryDurationNs);
        p_stEntry.out.assign(p + kEntryFixedSize + nIn, p + nSize);
    }
    p_nSpan = alignedSize(nSize);
    return true;
}

}  // namespace detail

// Decodes a journal's bytes (the whole file). False when they are no journal of this version;
// p_pWhy then says why.
inline bool decode(const unsigned char* p_pData, size_t p_nSize, Journal& p_stJournal,
                   std::string* p_pWhy = nullptr) {
    p_stJournal = Journal();
    if (p_nSize < kHeaderSize)
        return detail::fail(p_pWhy, "shorter than a journal's header");
    if (std::memcmp(p_pData + kHeaderMagic, kMagic, sizeof(kMagic)) != 0)
        return detail::fail(p_pWhy, "not an ISP call journal (no magic)");
    if (field<uint32_t>(p_pData, kHeaderVersion) != kVersion)
        return detail::fail(p_pWhy, "journal version " +
                                        std::to_string(field<uint32_t>(p_pData, kHeaderVersion)) +
                                        ", not " + std::to_string(kVersion));
    const uint64_t nCapacity = field<uint64_t>(p_pData, kHeaderCapacity);
    if (field<uint32_t>(p_pData, kHeaderCrc) != headerCrc(p_pData) ||
        field<uint32_t>(p_pData, kHeaderSizeField) != kHeaderSize || !validCapacity(nCapacity))
        return detail::fail(p_pWhy, "the journal's header is damaged");
    if (p_nSize - kHeaderSize < nCapacity)
        return detail::fail(p_pWhy, "the journal is cut short: its ring has " +
                                        std::to_string(nCapacity) + " bytes, the file " +
                                        std::to_string(p_nSize - kHeaderSize) +
                                        " after the header");
    p_stJournal.capacity = nCapacity;
    p_stJournal.session = field<uint32_t>(p_pData, kHeaderSession);
    const uint64_t nHead = field<uint64_t>(p_pData, kHeaderHead) & ~uint64_t(kEntryAlign - 1);
    const uint64_t nStart = nHead > nCapacity ? nHead - nCapacity : 0;
    p_stJournal.head = nHead;
    p_stJournal.start = nStart;

    // The window [start, head) laid out in stream order.
    const unsigned char* pRing = p_pData + kHeaderSize;
    const uint64_t nWindow = nHead - nStart;
    std::vector<unsigned char> vecWindow(static_cast<size_t>(nWindow));
    const uint64_t nFirstOffset = nStart & (nCapacity - 1);
    const uint64_t nFirst = nWindow < nCapacity - nFirstOffset ? nWindow : nCapacity - nFirstOffset;
    std::copy(pRing + nFirstOffset, pRing + nFirstOffset + nFirst, vecWindow.begin());
    std::copy(pRing, pRing + (nWindow - nFirst),
              vecWindow.begin() + static_cast<ptrdiff_t>(nFirst));

    uint64_t nPosition = nStart;
    while (nPosition < nHead) {
        Entry stEntry;
        uint64_t nSpan = 0;
        if (detail::entryAt(vecWindow.data(), nStart, nHead, nPosition, stEntry, nSpan)) {
            p_stJournal.entries.push_back(std::move(stEntry));
            nPosition += nSpan;
        } else {
            p_stJournal.skippedBytes += kEntryAlign;
            nPosition += kEntryAlign;
        }
    }
    return true;
}

// Reads and decodes a journal file (without waiting on a FIFO; a regular file of at most a
// journal's largest size). False when it cannot be read or is no journal; p_pWhy says why.
inline bool readFile(const std::string& p_strPath, Journal& p_stJournal,
                     std::string* p_pWhy = nullptr) {
    p_stJournal = Journal();
    const int nFd = ::open(p_strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0)
        return detail::fail(p_pWhy, "cannot open " + p_strPath + ": " + std::strerror(errno));
    struct stat stInfo;
    std::string strWhy;
    std::vector<unsigned char> vecData;
    if (::fstat(nFd, &stInfo) != 0) {
        strWhy = std::string("cannot read its state: ") + std::strerror(errno);
    } else if (!S_ISREG(stInfo.st_mode)) {
        strWhy = "not a regular file";
    } else if (static_cast<uint64_t>(stInfo.st_size) > kHeaderSize + kMaxCapacity) {
        strWhy = "larger than any journal (" + std::to_string(stInfo.st_size) + " bytes)";
    } else {
        vecData.resize(static_cast<size_t>(stInfo.st_size));
        size_t nDone = 0;
        while (nDone < vecData.size()) {
            const ssize_t n = ::read(nFd, vecData.data() + nDone, vecData.size() - nDone);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0)
                    strWhy = std::string("cannot read it: ") + std::strerror(errno);
                break;
            }
            nDone += static_cast<size_t>(n);
        }
        vecData.resize(nDone);
    }
    ::close(nFd);
    if (!strWhy.empty())
        return detail::fail(p_pWhy, p_strPath + ": " + strWhy);
    if (!decode(vecData.data(), vecData.size(), p_stJournal, &strWhy))
        return detail::fail(p_pWhy, p_strPath + ": " + strWhy);
    return true;
}

}  // namespace ispjournal
