// What a controller keeps beyond the members of its class. The host allocates ISensorController,
// so the class's size and layout are part of the binary interface and cannot grow: this state
// lives in the controller's thread object instead, the one allocation a controller owns from its
// construction to its destruction (ControllerThread below is the GThread the constructor creates).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "GThread.h"
#include "ISensorController.h"
#include "style/StyleFactory.h"
#include "tables/KeyTable.h"

namespace controllerstate {

// The key table's row of a key, and the row whose ISP command a command is; -1 for none
// (constant time: the shared table's indexes).
int rowOfKey(u32 p_nKey);
int rowOfCommand(u32 p_nCmd);

// One bit per row of the key table, set and tested from any thread.
class RowBits {
public:
    void set(int p_nRow) {
        if (p_nRow < 0 || static_cast<uint32_t>(p_nRow) >= kKeyTableRows)
            return;
        std::atomic<uint32_t>& nWord = m_aWords[p_nRow / 32];
        const uint32_t nMask = 1u << (p_nRow % 32);
        if ((nWord.load(std::memory_order_relaxed) & nMask) == 0)
            nWord.fetch_or(nMask, std::memory_order_relaxed);
    }
    bool test(int p_nRow) const {
        return p_nRow >= 0 && static_cast<uint32_t>(p_nRow) < kKeyTableRows &&
               (m_aWords[p_nRow / 32].load(std::memory_order_relaxed) & (1u << (p_nRow % 32))) != 0;
    }
    void clear() {
        for (std::atomic<uint32_t>& nWord : m_aWords)
            nWord.store(0, std::memory_order_relaxed);
    }

private:
    std::atomic<uint32_t> m_aWords[(kKeyTableRows + 31) / 32] = {};
};

// The repair of a scheme apply that did not bring the ISP the whole current scheme: the records
// still to send, and what the host set since, whose newer value must not be undone.
struct SchemeRepair {
    static constexpr u32 kRecords = IMGCTL_FACTORY_CAPACITY;

    // The current scheme's record indexes that have not reached the ISP: those from the record
    // an apply stopped at, and those a hold (the zoom/focus lock) kept back. Under the lock.
    uint32_t aPending[(kRecords + 31) / 32] = {};
    // The apply that left them sent the scheme's LPR form (KEY_DN_MODE 0).
    bool bLpr = false;
    // The keys (as the host named them) and the ISP commands set since the records became
    // pending, on any thread: by setParameter and the text form, the accessors and the lens,
    // iris and shutter steps. By the key table's row of the key, and of the command. Marked only
    // while a repair is due (the controller's bApplyIncomplete, set whenever a record is
    // pending): before that no mark is wanted.
    RowBits objKeysSet;
    RowBits objCommandsSet;
    void keySet(u32 p_nKey) { objKeysSet.set(rowOfKey(p_nKey)); }
    void commandSet(u32 p_nCmd) { objCommandsSet.set(rowOfCommand(p_nCmd)); }

    bool any() const {
        for (uint32_t nWord : aPending) {
            if (nWord != 0)
                return true;
        }
        return false;
    }
    bool pending(u32 p_nIndex) const {
        return p_nIndex < kRecords && (aPending[p_nIndex / 32] & (1u << (p_nIndex % 32))) != 0;
    }
    void pend(u32 p_nIndex) {
        if (p_nIndex < kRecords)
            aPending[p_nIndex / 32] |= 1u << (p_nIndex % 32);
    }
    void settle(u32 p_nIndex) {
        if (p_nIndex < kRecords)
            aPending[p_nIndex / 32] &= ~(1u << (p_nIndex % 32));
    }
    // A fresh start: nothing pending, nothing set since.
    void restart(bool p_bLpr) {
        for (uint32_t& nWord : aPending)
            nWord = 0;
        bLpr = p_bLpr;
        objKeysSet.clear();
        objCommandsSet.clear();
    }
    // Whether the host set the record's key since: the key itself, its illumination partner
    // (both go out under the normal key's command), or the ISP command either goes out with.
    bool setSince(u32 p_nKey) const;
};

// Where a scheme apply's setParameters call stands when it returns: the array position it stopped
// at (the count when it went through), the scheme's records it held back, and for each array
// position the index of its record in the current scheme (null: the same index, the array being
// the scheme or its LPR copy).
struct ApplyTrack {
    const u32* pIndex = nullptr;
    u32 nStopped = 0;
    uint32_t aHeldBack[(SchemeRepair::kRecords + 31) / 32] = {};
    u32 indexOf(u32 p_nPos) const { return pIndex ? pIndex[p_nPos] : p_nPos; }
    void holdBack(u32 p_nIndex) {
        if (p_nIndex < SchemeRepair::kRecords)
            aHeldBack[p_nIndex / 32] |= 1u << (p_nIndex % 32);
    }
    // The held-back records become pending.
    void pendHeldBack(SchemeRepair& p_objRepair) const {
        for (size_t i = 0; i < sizeof(aHeldBack) / sizeof(aHeldBack[0]); ++i)
            p_objRepair.aPending[i] |= aHeldBack[i];
    }
};

// What the last init found and did with each user scheme and the version file, kept for the
// host's health query (read without the controller lock: every field is atomic).
enum class SchemeSource : uint32_t { Unused, Flash, Created, Refused, Migrated };
enum class SchemeRefusal : uint32_t { None, Size, ReadError, NotRegular, DuplicateKey };
enum class VersionCheck : uint32_t { Match, Missing, Other, Unreadable };
struct SchemeBoot {
    std::atomic<uint32_t> source{0};   // SchemeSource
    std::atomic<uint32_t> refusal{0};  // SchemeRefusal
    // The migration's tally: keys kept as saved, kept but brought into their range, saved keys
    // the layout no longer has, keys the saved file did not have.
    std::atomic<uint32_t> kept{0};
    std::atomic<uint32_t> corrected{0};
    std::atomic<uint32_t> dropped{0};
    std::atomic<uint32_t> added{0};
    void reset() {
        source = 0;
        refusal = 0;
        kept = corrected = dropped = added = 0;
    }
};
struct BootRecord {
    static constexpr u32 kSchemes = 16;      // the most user schemes init works with
    std::atomic<uint32_t> versionCheck{0};   // VersionCheck
    std::atomic<uint32_t> storedVersion{0};  // the number read, when one was
    std::atomic<uint32_t> styleBytes{0};
    std::atomic<uint32_t> factoryRecords{0};
    std::atomic<uint32_t> schemeCount{0};
    SchemeBoot schemes[kSchemes];
};

// What the controller has done since init, counted where it happens (relaxed atomics: each is a
// count of its own, read without the controller lock).
enum class FailureSource : uint32_t { None, Isp, Video, Limit };
struct Counters {
    std::atomic<uint32_t> applies{0};
    std::atomic<uint32_t> recordsSent{0};
    std::atomic<uint32_t> recordsFailed{0};
    std::atomic<uint32_t> lastFailureKey{0};
    std::atomic<int32_t> lastFailureResult{0};
    std::atomic<uint32_t> lastFailureSource{0};  // FailureSource
    std::atomic<int64_t> lastFailureTime{0};
    std::atomic<uint32_t> switches{0};
    std::atomic<uint32_t> repairs{0};
    std::atomic<uint32_t> savesOk{0};
    std::atomic<uint32_t> savesFailed{0};
    std::atomic<uint32_t> reportsAtInit{0};  // the process's report count when init began
    void reset(uint32_t p_nReports) {
        applies = recordsSent = recordsFailed = lastFailureKey = 0;
        lastFailureResult = 0;
        lastFailureSource = 0;
        lastFailureTime = 0;
        switches = repairs = savesOk = savesFailed = 0;
        reportsAtInit = p_nReports;
    }
    // A record that failed: counted, and kept as the last failure.
    void failed(u32 p_nKey, int p_nResult, FailureSource p_eSource);
    static void add(std::atomic<uint32_t>& p_nCount, uint32_t p_nBy = 1) {
        p_nCount.fetch_add(p_nBy, std::memory_order_relaxed);
    }
};

// The video module refused a key on this thread since the last take (notifyToVideo notes it; the
// apply that dispatched the key takes it, to say where a failure came from).
void noteVideoRefused();
bool takeVideoRefused();

struct ControllerState {
    // The host asked to keep the user's settings across a change of layout (imgctl_keep_settings).
    std::atomic<bool> bKeepSettings{false};
    BootRecord objBoot;
    Counters objCounters;
    // While init keeps settings: the range of each factory record (its item's min and max).
    std::vector<stylefactory::ItemRange> vecRanges;
    SchemeRepair objRepair;
    // The track of the scheme apply under way, handed to the setParameters call it makes (under
    // the controller lock); that call takes it, so that nothing applied from within sees it.
    ApplyTrack* pTrack = nullptr;
};

// The controller's thread object, with the state that travels with it.
class ControllerThread : public GThread {
public:
    using GThread::GThread;
    ControllerState state;
};

inline ControllerState& of(GThread* p_pThread) {
    return static_cast<ControllerThread*>(p_pThread)->state;
}

// A record held back instead of sent (the zoom/focus lock): doIaCmd notes it for the apply that
// runs on the same thread, which takes the note after each record.
void noteHeldBack();
bool takeHeldBack();

}  // namespace controllerstate
