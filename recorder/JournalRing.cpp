// The writer of the ISP call journal (JournalRing.h).
#include "JournalRing.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace isprec {
namespace {

using namespace ispjournal;

static_assert(__atomic_always_lock_free(sizeof(uint64_t), 0),
              "the head and the stamps need lock-free 64-bit atomics");

// File systems of flash memory: the journal is written all the time and belongs in RAM.
struct FlashFs {
    unsigned long type;
    const char* name;
};
constexpr FlashFs kFlashFileSystems[] = {
    {0x72b6UL, "jffs2"},
    {0x24051905UL, "ubifs"},
    {0x5941ff53UL, "yaffs"},
};

std::string errnoText(const char* p_szWhat) {
    return std::string(p_szWhat) + ": " + std::strerror(errno);
}

bool allZero(const unsigned char* p_pBytes, size_t p_nSize) {
    for (size_t i = 0; i < p_nSize; ++i) {
        if (p_pBytes[i] != 0)
            return false;
    }
    return true;
}

// What an existing file at the journal's path holds.
enum class Found { Empty, Same, OurOther, Foreign };

Found classify(int p_nFd, off_t p_nFileSize, uint64_t p_nCapacity) {
    if (p_nFileSize == 0)
        return Found::Empty;
    unsigned char aHeader[kHeaderSize] = {};
    const size_t nWant = p_nFileSize < off_t(kHeaderSize) ? size_t(p_nFileSize) : kHeaderSize;
    if (::pread(p_nFd, aHeader, nWant, 0) != ssize_t(nWant))
        return Found::Foreign;
    // A creation cut before its magic was written leaves zeros; the magic is written first, so
    // any later cut leaves it.
    if (allZero(aHeader, nWant))
        return Found::OurOther;
    if (nWant < sizeof(kMagic) || std::memcmp(aHeader, kMagic, sizeof(kMagic)) != 0)
        return Found::Foreign;
    const bool bSame = nWant == kHeaderSize &&
                       field<uint32_t>(aHeader, kHeaderCrc) == headerCrc(aHeader) &&
                       field<uint32_t>(aHeader, kHeaderVersion) == kVersion &&
                       field<uint32_t>(aHeader, kHeaderSizeField) == kHeaderSize &&
                       field<uint64_t>(aHeader, kHeaderCapacity) == p_nCapacity &&
                       uint64_t(p_nFileSize) == kHeaderSize + p_nCapacity;
    return bSame ? Found::Same : Found::OurOther;
}

}  // namespace

JournalRing::~JournalRing() {
    close();
}

void JournalRing::close() {
    if (m_pMap != nullptr)
        ::munmap(m_pMap, m_nMapSize);
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
    m_pMap = nullptr;
    m_nMapSize = 0;
    m_pRing = nullptr;
    m_pHead = nullptr;
    m_nCapacity = 0;
    m_nSession = 0;
}

bool JournalRing::open(const char* p_szPath, uint64_t p_nCapacity, std::string& p_strWhy) {
    close();
    if (!validCapacity(p_nCapacity)) {
        p_strWhy = "a ring of " + std::to_string(p_nCapacity) + " bytes is outside its bounds";
        return false;
    }
    // /tmp is world-writable: never through a link another user planted, never into a FIFO or
    // a device, never into another user's file.
    const int nFd = ::open(p_szPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (nFd < 0) {
        if (errno == ELOOP)
            p_strWhy = "a link at the path (refused)";
        else if (errno == EISDIR)
            p_strWhy = "a folder at the path";
        else
            p_strWhy = errnoText("cannot open it");
        return false;
    }
    m_nFd = nFd;
    struct stat stInfo;
    if (::fstat(nFd, &stInfo) != 0) {
        p_strWhy = errnoText("cannot read its state");
        close();
        return false;
    }
    if (!S_ISREG(stInfo.st_mode)) {
        p_strWhy = "not a regular file";
        close();
        return false;
    }
    if (stInfo.st_uid != ::geteuid()) {
        p_strWhy = "a file of user " + std::to_string(stInfo.st_uid) + ", not of this user (" +
                   std::to_string(::geteuid()) + ")";
        close();
        return false;
    }
    struct statfs stFs;
    if (::fstatfs(nFd, &stFs) == 0) {
        for (const FlashFs& stFlash : kFlashFileSystems) {
            if (static_cast<unsigned long>(stFs.f_type) == stFlash.type) {
                p_strWhy = std::string("on flash (") + stFlash.name +
                           "): the journal is written all the time and belongs in RAM (tmpfs)";
                close();
                return false;
            }
        }
    }
    if (::flock(nFd, LOCK_EX | LOCK_NB) != 0) {
        p_strWhy = errno == EWOULDBLOCK ? std::string("in use by another process")
                                        : errnoText("cannot lock it");
        close();
        return false;
    }
    if ((stInfo.st_mode & 077) != 0)
        (void)::fchmod(nFd, 0600);

    const uint64_t nTotal = kHeaderSize + p_nCapacity;
    const Found eFound = classify(nFd, stInfo.st_size, p_nCapacity);
    if (eFound == Found::Foreign) {
        p_strWhy = "the file holds something else than a journal (left as it is)";
        close();
        return false;
    }
    const bool bNew = eFound != Found::Same;
    if (bNew && (::ftruncate(nFd, 0) != 0 || ::ftruncate(nFd, off_t(nTotal)) != 0)) {
        p_strWhy = errnoText("cannot size it");
        close();
        return false;
    }
    // Every page of the file is there before it is mapped: a page that tmpfs could not give when
    // it is first written would kill the process (SIGBUS) instead of failing here.
    const int nAlloc = ::posix_fallocate(nFd, 0, off_t(nTotal));
    if (nAlloc != 0) {
        p_strWhy = "no room for its " + std::to_string(nTotal) + " bytes: " + std::strerror(nAlloc);
        // A new journal leaves no sparse file behind, whose pages could not be had either.
        if (bNew && ::ftruncate(nFd, 0) != 0)
            p_strWhy += std::string(" (and it stays ") + std::to_string(nTotal) + " bytes long)";
        close();
        return false;
    }
    void* pMap = ::mmap(nullptr, size_t(nTotal), PROT_READ | PROT_WRITE, MAP_SHARED, nFd, 0);
    if (pMap == MAP_FAILED) {
        p_strWhy = errnoText("cannot map it");
        close();
        return false;
    }
    m_pMap = static_cast<unsigned char*>(pMap);
    m_nMapSize = size_t(nTotal);
    m_pRing = m_pMap + kHeaderSize;
    m_pHead = reinterpret_cast<uint64_t*>(m_pMap + kHeaderHead);
    m_nCapacity = p_nCapacity;
    if (bNew) {
        // The magic first: a creation cut after it is known as ours; the checksum last.
        std::memcpy(m_pMap + kHeaderMagic, kMagic, sizeof(kMagic));
        putField<uint32_t>(m_pMap, kHeaderVersion, kVersion);
        putField<uint32_t>(m_pMap, kHeaderSizeField, kHeaderSize);
        putField<uint64_t>(m_pMap, kHeaderCapacity, p_nCapacity);
        __atomic_store_n(m_pHead, uint64_t(0), __ATOMIC_RELAXED);
        putField<uint32_t>(m_pMap, kHeaderCrc, headerCrc(m_pMap));
        m_nSession = 1;
    } else {
        m_nSession = field<uint32_t>(m_pMap, kHeaderSession) + 1;
    }
    putField<uint32_t>(m_pMap, kHeaderSession, m_nSession);
    return true;
}

void JournalRing::store(const Draft& p_stDraft, size_t p_nFrom, size_t p_nSize) {
    // Word by word, each store atomic: writers a whole lap apart never race on a byte, and a
    // reader sees every word old or new.
    const uint64_t nMask = m_nCapacity - 1;
    uint64_t nOffset = (p_stDraft.position + p_nFrom) & nMask;
    for (size_t i = p_nFrom; i < p_nFrom + p_nSize; i += sizeof(uint32_t)) {
        uint32_t nWord;
        std::memcpy(&nWord, p_stDraft.bytes + i, sizeof(nWord));
        __atomic_store_n(reinterpret_cast<uint32_t*>(m_pRing + nOffset), nWord, __ATOMIC_RELAXED);
        nOffset = (nOffset + sizeof(uint32_t)) & nMask;
    }
}

void JournalRing::stamp(const Draft& p_stDraft, uint64_t p_nKey) {
    uint64_t* pStamp =
        reinterpret_cast<uint64_t*>(m_pRing + (p_stDraft.position & (m_nCapacity - 1)));
    __atomic_store_n(pStamp, p_stDraft.position ^ p_nKey, __ATOMIC_RELEASE);
}

bool JournalRing::overtaken(const Draft& p_stDraft) const {
    return __atomic_load_n(m_pHead, __ATOMIC_RELAXED) > p_stDraft.position + m_nCapacity;
}

void JournalRing::begin(const CallStart& p_stCall, Draft& p_stDraft) {
    p_stDraft.reserved = false;
    if (m_pMap == nullptr)
        return;
    uint16_t nValue = p_stCall.value != nullptr ? p_stCall.valueSize : 0;
    if (nValue > kMaxValueSize)
        nValue = uint16_t(kMaxValueSize);
    const uint32_t nSize = uint32_t(kEntryFixedSize + 2 * size_t(nValue));
    unsigned char* p = p_stDraft.bytes;
    putField<uint32_t>(p, kEntrySize, nSize);
    putField<uint32_t>(p, kEntrySession, m_nSession);
    putField<uint64_t>(p, kEntryMonoNs, p_stCall.monoNs);
    putField<int64_t>(p, kEntryWallNs, p_stCall.wallNs);
    putField<int32_t>(p, kEntryChannel, p_stCall.channel);
    putField<uint32_t>(p, kEntryCmd, p_stCall.cmd);
    putField<uint32_t>(p, kEntryOpt, p_stCall.opt);
    putField<uint32_t>(p, kEntryThread, p_stCall.thread);
    putField<uint16_t>(p, kEntryInSize, nValue);
    putField<uint16_t>(p, kEntryOutSize, nValue);
    putField<uint16_t>(p, kEntryFlags, p_stCall.flags);
    putField<uint16_t>(p, kEntryReserved, 0);
    // The call's end is not known yet.
    putField<int32_t>(p, kEntryResult, 0);
    putField<uint32_t>(p, kEntryReserved2, 0);
    putField<uint64_t>(p, kEntryDurationNs, 0);
    if (nValue > 0)
        std::memcpy(p + kEntryFixedSize, p_stCall.value, nValue);
    // The bytes of the word the bytes in end in, past them, are zero until the bytes out come.
    const size_t nInEnd = kEntryFixedSize + nValue;
    const size_t nInWords = (nInEnd + 3) & ~size_t(3);
    std::memset(p + nInEnd, 0, nInWords - nInEnd);
    putField<uint32_t>(p, kEntryCrcBegun, begunCrc(p, nValue));

    p_stDraft.size = nSize;
    p_stDraft.valueSize = nValue;
    p_stDraft.position = __atomic_fetch_add(m_pHead, alignedSize(nSize), __ATOMIC_RELAXED);
    p_stDraft.reserved = true;
    if (overtaken(p_stDraft))
        return;
    store(p_stDraft, kEntryCrcBegun, nInWords - kEntryCrcBegun);
    stamp(p_stDraft, kStampBegun);
}

void JournalRing::finish(Draft& p_stDraft, int32_t p_nResult, uint64_t p_nDurationNs,
                         const void* p_pValue) {
    if (!p_stDraft.reserved || overtaken(p_stDraft))
        return;
    unsigned char* p = p_stDraft.bytes;
    const size_t nValue = p_stDraft.valueSize;
    const size_t nOutStart = kEntryFixedSize + nValue;
    const size_t nEnd = alignedSize(p_stDraft.size);
    putField<int32_t>(p, kEntryResult, p_nResult);
    putField<uint32_t>(p, kEntryReserved2, 0);
    putField<uint64_t>(p, kEntryDurationNs, p_nDurationNs);
    if (nValue > 0 && p_pValue != nullptr)
        std::memcpy(p + nOutStart, p_pValue, nValue);
    std::memset(p + p_stDraft.size, 0, nEnd - p_stDraft.size);
    putField<uint32_t>(p, kEntryCrcDone,
                       doneCrc(field<uint32_t>(p, kEntryCrcBegun), p, nValue, nValue));
    // The result and duration, then the bytes out from the word they start in (the bytes in that
    // share it are stored again with the same values), then the checksum, then the stamp.
    store(p_stDraft, kEntryResult, kEntryFixedSize - kEntryResult);
    if (nValue > 0) {
        const size_t nOutWord = nOutStart & ~size_t(3);
        store(p_stDraft, nOutWord, nEnd - nOutWord);
    }
    store(p_stDraft, kEntryCrcDone, sizeof(uint32_t));
    stamp(p_stDraft, kStampDone);
}

}  // namespace isprec
