/*
 * Lays out a record between two fences in its own mapping and reports which bytes or pages outside
 * it a call touched. The constructor claims an entry in a fixed table; arm() fills the
 * surroundings and closes the fences, and disarm() opens them and compares. While a record is
 * armed, the fault handler finds the fence through that table and opens the page hit, so the two
 * sides meet only in the slot's atomics. installFaultHandler must have succeeded before a record
 * is constructed, or the record stays invalid. The text set by setCallText serves the crash report
 * and the optional watch.
 */
#include "Guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace tool {

namespace {

// Pages of each fence: a record overrun by up to this much is observed, not fatal.
constexpr size_t kFencePages = 4;
// Records armed at once (one per calling thread is the most the checker uses).
constexpr int kSlots = 128;
// Must stay one below the size of CallWatch::text, since setCallText copies up to this many
// characters and the terminator into it.
constexpr size_t kCallTextMax = 200;

// An armed record's fences, as the fault handler sees them. Written by the owning thread, read
// by the handler on any thread: atomics only.
struct Slot {
    // used reserves the slot for the lifetime of a record; armed is true only between arm() and
    // disarm(), and the handler skips the slot otherwise.
    std::atomic<bool> used{false};
    std::atomic<bool> armed{false};
    std::atomic<uintptr_t> beforeBegin{0};   // the fence before the record
    std::atomic<uintptr_t> afterBegin{0};    // the fence after it
    std::atomic<uint32_t> touchedBefore{0};  // one bit per fence page accessed
    std::atomic<uint32_t> touchedAfter{0};
};
static_assert(kFencePages <= 32, "a bit per fence page");

// A static array, so that the handler can walk it without a lock or an allocation.
Slot g_aSlots[kSlots];
size_t g_nPage = 4096;
std::atomic<bool> g_bHandlerInstalled{false};
// One per thread: a fault is handled on the thread that caused it, so the handler reads that
// thread's own call.
thread_local char t_szCallText[kCallTextMax + 1];
std::atomic<CallWatch*> g_pWatch{nullptr};
std::mutex g_objWatchMutex;  // the watch's text, written by the checker's threads

// The pattern of the guard zones: position-dependent, the same in every page.
std::vector<uint8_t> makePagePattern(size_t p_nPage) {
    // The factor 0x3B is odd, so 256 neighbouring bytes all differ (0xA5, 0x9E, ...) and a run of
    // one repeated value cannot pass for the pattern.
    std::vector<uint8_t> vec(p_nPage);
    for (size_t i = 0; i < p_nPage; ++i)
        vec[i] = static_cast<uint8_t>(0xA5 ^ ((i * 0x3B) & 0xFF));
    return vec;
}

// Built once with the g_nPage of the first call, so the page size has to be settled before that.
const std::vector<uint8_t>& pagePattern() {
    static const std::vector<uint8_t> s_vec = makePagePattern(g_nPage);
    return s_vec;
}

// The offset is taken from the start of the mapping; as every zone page starts a whole number of
// pages from there, this gives the byte arm() put at that place.
uint8_t patternAt(const uint8_t* p_pMapBase, const uint8_t* p_pByte) {
    return pagePattern()[static_cast<size_t>(p_pByte - p_pMapBase) % g_nPage];
}

// Async-signal-safe output.
void writeText(const char* p_sz) {
    size_t nLen = std::strlen(p_sz);
    // write may take only part of the text, so the rest is sent again; on an error the output is
    // given up, as nothing more can be done inside a handler.
    while (nLen > 0) {
        const ssize_t n = write(STDERR_FILENO, p_sz, nLen);
        if (n <= 0)
            return;
        p_sz += n;
        nLen -= static_cast<size_t>(n);
    }
}

// Digits are filled in from the end of the buffer: 31 in base 16 gives 'f', then '1', printed as
// "1f". Zero still gives one digit, because the loop tests after the first.
void writeNumber(uintptr_t p_n, unsigned p_nBase) {
    char szDigits[32];
    size_t nPos = sizeof(szDigits) - 1;
    szDigits[nPos] = '\0';
    do {
        szDigits[--nPos] = "0123456789abcdef"[p_n % p_nBase];
        p_n /= p_nBase;
    } while (p_n != 0 && nPos > 0);
    writeText(szDigits + nPos);
}

// A fence page of an armed record: made accessible, noted. True when the address was one.
bool admitFenceAccess(uintptr_t p_nAddr) {
    const uintptr_t nFenceLen = kFencePages * g_nPage;
    for (Slot& stSlot : g_aSlots) {
        // Pairs with the release store in arm(): a slot seen as armed also shows its fence
        // addresses and cleared bits.
        if (!stSlot.armed.load(std::memory_order_acquire))
            continue;
        const uintptr_t nBefore = stSlot.beforeBegin.load(std::memory_order_relaxed);
        const uintptr_t nAfter = stSlot.afterBegin.load(std::memory_order_relaxed);
        std::atomic<uint32_t>* pTouched = nullptr;
        uintptr_t nBegin = 0;
        if (p_nAddr >= nBefore && p_nAddr < nBefore + nFenceLen) {
            pTouched = &stSlot.touchedBefore;
            nBegin = nBefore;
        } else if (p_nAddr >= nAfter && p_nAddr < nAfter + nFenceLen) {
            pTouched = &stSlot.touchedAfter;
            nBegin = nAfter;
        }
        if (pTouched == nullptr)
            continue;
        // With 4096-byte pages, an address 5000 bytes into the fence is in page 1: that page alone
        // is opened and bit 1 (value 2) set. The other pages stay closed, so each one reached is
        // noted by itself.
        const uintptr_t nPageIndex = (p_nAddr - nBegin) / g_nPage;
        void* pPage = reinterpret_cast<void*>(nBegin + nPageIndex * g_nPage);
        // If the page cannot be opened, the access would fault for ever; returning false makes the
        // handler treat it as a crash.
        if (mprotect(pPage, g_nPage, PROT_READ | PROT_WRITE) != 0)
            return false;
        pTouched->fetch_or(1u << nPageIndex, std::memory_order_relaxed);
        return true;
    }
    return false;
}

void onSignal(int p_nSignal, siginfo_t* p_pInfo, void*) {
    // The interrupted code may be about to read errno, which mprotect can change.
    const int nSavedErrno = errno;
    if ((p_nSignal == SIGSEGV || p_nSignal == SIGBUS) && p_pInfo != nullptr &&
        admitFenceAccess(reinterpret_cast<uintptr_t>(p_pInfo->si_addr))) {
        errno = nSavedErrno;
        return;  // the access is made again and now succeeds
    }
    writeText("imgctl check-isp: the process crashed (");
    const char* szName = signalName(p_nSignal);
    writeText(szName != nullptr ? szName : "a signal");
    if (p_pInfo != nullptr && (p_nSignal == SIGSEGV || p_nSignal == SIGBUS)) {
        writeText(" at address 0x");
        writeNumber(reinterpret_cast<uintptr_t>(p_pInfo->si_addr), 16);
    }
    writeText(")");
    if (t_szCallText[0] != '\0') {
        writeText(" during ");
        writeText(t_szCallText);
    }
    writeText("; no check after it ran\n");
    // Die of the signal as without the handler: it is blocked while the handler runs, so the
    // raised one is delivered when the handler returns.
    signal(p_nSignal, SIG_DFL);
    raise(p_nSignal);
}

int claimSlot() {
    for (int i = 0; i < kSlots; ++i) {
        // Reset on each turn, because a failed exchange overwrites it with true.
        bool bFree = false;
        if (g_aSlots[i].used.compare_exchange_strong(bFree, true))
            return i;
    }
    return -1;
}

}  // namespace

const char* signalName(int p_nSignal) {
    switch (p_nSignal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        case SIGKILL:
            return "SIGKILL";
        case SIGTERM:
            return "SIGTERM";
        default:
            return nullptr;
    }
}

// Each side gives at most one part, and a write takes precedence over a read there. With
// writtenAfter 4, reachAfter 12 and a 4-byte record: "wrote 4 bytes past its 4-byte record (as far
// as 12 bytes from it)". Empty when nothing was touched.
std::string Trespass::text(size_t p_nRecordSize) const {
    const std::string strRecord = "its " + std::to_string(p_nRecordSize) + "-byte record";
    std::string strText;
    auto add = [&strText](const std::string& p_strPart) {
        strText += (strText.empty() ? "" : "; ") + p_strPart;
    };
    // "wrote 4 bytes past its 4-byte record", with the reach when the bytes are not all next
    // to the record.
    auto wrote = [&strRecord](size_t p_nBytes, size_t p_nReach, const char* p_szSide) {
        std::string str = "wrote " + std::to_string(p_nBytes) + " byte" +
                          (p_nBytes == 1 ? "" : "s") + " " + p_szSide + " " + strRecord;
        if (p_nReach != p_nBytes)
            str += " (as far as " + std::to_string(p_nReach) + " bytes from it)";
        return str;
    };
    if (writtenAfter != 0) {
        add(wrote(writtenAfter, reachAfter, "past"));
    } else if (fenceAfter) {
        add("read past " + strRecord);
    }
    if (writtenBefore != 0) {
        add(wrote(writtenBefore, reachBefore, "before"));
    } else if (fenceBefore) {
        add("read before " + strRecord);
    }
    return strText;
}

GuardedRecord::GuardedRecord(size_t p_nSize, Flush p_eFlush) : m_nSize(p_nSize) {
    // Without the handler the first access to a fence would kill the process. Each early return
    // here leaves m_pRecord null, which is what valid() tests.
    if (!g_bHandlerInstalled.load())
        return;
    // Rounded up, plus one page, so there is at least a page of slack. For 276 bytes and 4096-byte
    // pages: 2 body pages, 8192 bytes, and with both fences a mapping of 40960. Flush::After then
    // puts the record at body offset 7916.
    const size_t nBodyPages = (p_nSize + g_nPage - 1) / g_nPage + 1;
    m_nBodyLen = nBodyPages * g_nPage;
    m_nMapLen = m_nBodyLen + 2 * kFencePages * g_nPage;
    void* pMap =
        mmap(nullptr, m_nMapLen, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pMap == MAP_FAILED)
        return;
    m_nSlot = claimSlot();
    if (m_nSlot < 0) {
        munmap(pMap, m_nMapLen);
        return;
    }
    // Set only once both the mapping and the slot are held, so the destructor can take a non-null
    // m_pMap to mean it owns both.
    m_pMap = static_cast<uint8_t*>(pMap);
    m_pBody = m_pMap + kFencePages * g_nPage;
    m_pRecord = p_eFlush == Flush::After ? m_pBody + m_nBodyLen - p_nSize : m_pBody;
    std::memset(m_pRecord, 0, p_nSize);
    Slot& stSlot = g_aSlots[m_nSlot];
    stSlot.beforeBegin.store(reinterpret_cast<uintptr_t>(m_pMap));
    stSlot.afterBegin.store(reinterpret_cast<uintptr_t>(m_pBody + m_nBodyLen));
}

GuardedRecord::~GuardedRecord() {
    if (m_pMap == nullptr)
        return;
    Slot& stSlot = g_aSlots[m_nSlot];
    // The order matters: disarmed first, so the handler no longer matches addresses about to be
    // unmapped, and released last, so no other record takes the slot while this one still uses it.
    stSlot.armed.store(false);
    munmap(m_pMap, m_nMapLen);
    stSlot.used.store(false);
}

void GuardedRecord::arm() {
    if (m_pMap == nullptr)
        return;
    const std::vector<uint8_t>& vecPattern = pagePattern();
    // Every page but the record's bytes: fences and slack.
    for (uint8_t* pPage = m_pMap; pPage < m_pMap + m_nMapLen; pPage += g_nPage) {
        uint8_t* pEnd = pPage + g_nPage;
        // A page wholly outside the record is copied in one go; a page shared with the record is
        // filled byte by byte below, around the record's contents.
        if (pEnd <= m_pRecord || pPage >= m_pRecord + m_nSize) {
            std::memcpy(pPage, vecPattern.data(), g_nPage);
            continue;
        }
        for (uint8_t* p = pPage; p < pEnd; ++p) {
            if (p < m_pRecord || p >= m_pRecord + m_nSize)
                *p = vecPattern[static_cast<size_t>(p - pPage)];
        }
    }
    Slot& stSlot = g_aSlots[m_nSlot];
    stSlot.touchedBefore.store(0);
    stSlot.touchedAfter.store(0);
    const size_t nFenceLen = kFencePages * g_nPage;
    mprotect(m_pMap, nFenceLen, PROT_NONE);
    mprotect(m_pBody + m_nBodyLen, nFenceLen, PROT_NONE);
    // Last, so that the handler never sees an armed slot with bits left from an earlier run.
    stSlot.armed.store(true, std::memory_order_release);
}

Trespass GuardedRecord::disarm() {
    Trespass stTrespass;
    if (m_pMap == nullptr)
        return stTrespass;
    Slot& stSlot = g_aSlots[m_nSlot];
    stSlot.armed.store(false);
    const size_t nFenceLen = kFencePages * g_nPage;
    // The scans below read the fences, which would fault while they are closed.
    mprotect(m_pMap, nFenceLen, PROT_READ | PROT_WRITE);
    mprotect(m_pBody + m_nBodyLen, nFenceLen, PROT_READ | PROT_WRITE);
    const uint32_t nTouchedBefore = stSlot.touchedBefore.exchange(0);
    const uint32_t nTouchedAfter = stSlot.touchedAfter.exchange(0);
    stTrespass.fenceBefore = nTouchedBefore != 0;
    stTrespass.fenceAfter = nTouchedAfter != 0;

    // Before the record: its slack, then the fence pages that were accessed (an untouched page
    // could not change), nearest first.
    auto scan = [this](const uint8_t* p_pBegin, const uint8_t* p_pEnd, bool p_bBefore,
                       Trespass& p_stOut) {
        for (const uint8_t* p = p_pBegin; p < p_pEnd; ++p) {
            if (*p == patternAt(m_pMap, p))
                continue;
            if (p_bBefore) {
                ++p_stOut.writtenBefore;
                // Distances count from 1: the byte next to the record has reach 1 on either side,
                // hence the + 1 in the other branch. A solid run of 4 bytes from the edge gives
                // count 4 and reach 4.
                const size_t nReach = static_cast<size_t>(m_pRecord - p);
                if (nReach > p_stOut.reachBefore)
                    p_stOut.reachBefore = nReach;
            } else {
                ++p_stOut.writtenAfter;
                const size_t nReach = static_cast<size_t>(p - (m_pRecord + m_nSize)) + 1;
                if (nReach > p_stOut.reachAfter)
                    p_stOut.reachAfter = nReach;
            }
        }
    };
    // On the flush side the slack is empty and its scan does nothing.
    scan(m_pBody, m_pRecord, true, stTrespass);
    scan(m_pRecord + m_nSize, m_pBody + m_nBodyLen, false, stTrespass);
    // Pages may be scanned in any order, as counts add up and the reach keeps its maximum.
    for (size_t i = 0; i < kFencePages; ++i) {
        if (nTouchedBefore & (1u << i)) {
            const uint8_t* pPage = m_pMap + i * g_nPage;
            scan(pPage, pPage + g_nPage, true, stTrespass);
        }
        if (nTouchedAfter & (1u << i)) {
            const uint8_t* pPage = m_pBody + m_nBodyLen + i * g_nPage;
            scan(pPage, pPage + g_nPage, false, stTrespass);
        }
    }
    return stTrespass;
}

bool installFaultHandler() {
    if (g_bHandlerInstalled.load())
        return true;
    const long nPage = sysconf(_SC_PAGESIZE);
    if (nPage > 0)
        g_nPage = static_cast<size_t>(nPage);
    pagePattern();  // built now, never inside the handler
    struct sigaction stAction;
    std::memset(&stAction, 0, sizeof(stAction));
    stAction.sa_sigaction = &onSignal;
    // Makes the kernel pass the siginfo_t, whose si_addr is the address looked up in the fences.
    stAction.sa_flags = SA_SIGINFO;
    sigemptyset(&stAction.sa_mask);
    for (int nSignal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
        if (sigaction(nSignal, &stAction, nullptr) != 0)
            return false;
    }
    // Set after the page size, the pattern and all four handlers are in place, since the
    // constructor relies on them once it sees the flag.
    g_bHandlerInstalled.store(true);
    return true;
}

void setCallText(const std::string& p_strText) {
    const size_t nLen = p_strText.size() < kCallTextMax ? p_strText.size() : kCallTextMax;
    // Read before the text is overwritten: clearing a text that is already empty ends no call and
    // must not lower inCall.
    const bool bEnds = t_szCallText[0] != '\0';
    std::memcpy(t_szCallText, p_strText.data(), nLen);
    t_szCallText[nLen] = '\0';
    CallWatch* pWatch = g_pWatch.load();
    if (pWatch == nullptr)
        return;
    if (nLen == 0) {
        if (bEnds)
            pWatch->inCall.fetch_sub(1);
        return;
    }
    {
        // Keeps two threads of this process from mixing their texts in the shared buffer.
        std::lock_guard<std::mutex> objLock(g_objWatchMutex);
        std::memcpy(pWatch->text, t_szCallText, nLen + 1);
    }
    // Counted after the text is copied, so a new count never comes ahead of the name of its call.
    pWatch->inCall.fetch_add(1);
    pWatch->started.fetch_add(1);
}

void watchCalls(CallWatch* p_pWatch) {
    // Only the pointer is kept: the object must outlive every setCallText that may still use it.
    g_pWatch.store(p_pWatch);
}

}  // namespace tool
