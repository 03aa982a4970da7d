// The scheme arrays as value cache, and the storage steps that build and release them.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ISensorController.h"
#include "controller/ControllerSteps.h"
#include "controller/SchemeIndex.h"
#include "diag/SensorDiag.h"

namespace {

// Index of the first record of the key in an array, or -1.
int scanRecords(const KeyVal* p_pArray, u32 p_nCount, u32 p_nKey) {
    if (nullptr == p_pArray) {
        return -1;
    }
    for (u32 i = 0; i < p_nCount; ++i) {
        if (p_pArray[i].key == p_nKey) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// One bucket of the index: the position of a key's first record in the reference slot, or
// kEmptyPos. A bucket holds only a position; the key is read from the slot looked in.
typedef uint8_t Bucket;
constexpr Bucket kEmptyPos = 0xff;
// Slots of more records than a bucket can number are scanned.
constexpr u32 kIndexedCountMax = kEmptyPos;

// The table's allocation: this header, the slot pointers (what m_ppUserKeyVal points at), then
// the buckets and one flag per slot.
struct TableHeader {
    u32 nSlots;
    u32 nCount;      // records per slot the index is for
    u32 nReference;  // the slot whose key order the index holds (the factory set's)
    u32 nMask;       // buckets - 1
    u32 nHashBits;   // log2 of the buckets; 0: no index, every look-up scans
    Bucket* pBuckets;
    std::atomic<uint8_t>* pFlags;  // per slot: 1 while its keys are the reference slot's
    // Records are mostly looked up in their order (a scheme applied record by record): the
    // position after the last one found is tried first, when no key occurs twice.
    bool bUniqueKeys;
    std::atomic<u32> nNext;
};
static_assert(sizeof(TableHeader) % alignof(KeyVal*) == 0, "the slot pointers stay aligned");

constexpr size_t alignUp(size_t p_n, size_t p_nAlign) {
    return (p_n + p_nAlign - 1) / p_nAlign * p_nAlign;
}

TableHeader* headerOf(KeyVal** p_ppTable) {
    return reinterpret_cast<TableHeader*>(reinterpret_cast<char*>(p_ppTable) - sizeof(TableHeader));
}

u32 bucketOf(u32 p_nKey, u32 p_nHashBits) {
    return (p_nKey * 2654435761u) >> (32 - p_nHashBits);
}

// Whether the slot's keys are the reference slot's, in order, and the index can answer for it;
// the slot's flag is set to the answer.
bool checkSlot(const TableHeader& p_stHeader, KeyVal** p_ppTable, u32 p_nSlot) {
    const KeyVal* pSlot = p_ppTable[p_nSlot];
    const KeyVal* pReference = p_ppTable[p_stHeader.nReference];
    bool bSame = 0 != p_stHeader.nHashBits && nullptr != pSlot && nullptr != pReference;
    for (u32 i = 0; bSame && i < p_stHeader.nCount; ++i) {
        bSame = pSlot[i].key == pReference[i].key;
    }
    p_stHeader.pFlags[p_nSlot].store(bSame ? 1 : 0, std::memory_order_relaxed);
    return bSame;
}

// The key's first position in a slot holding the reference keys, or kEmptyPos.
u32 probe(const TableHeader& p_stHeader, const KeyVal* p_pSlot, u32 p_nKey) {
    for (u32 b = bucketOf(p_nKey, p_stHeader.nHashBits);; b = (b + 1) & p_stHeader.nMask) {
        const Bucket nPos = p_stHeader.pBuckets[b];
        if (kEmptyPos == nPos || p_pSlot[nPos].key == p_nKey) {
            return nPos;
        }
    }
}

// findRecord past its first guess.
__attribute__((noinline)) int findRecordSlow(KeyVal** p_ppTable, u32 p_nSlot, u32 p_nCount,
                                             u32 p_nKey) {
    const KeyVal* pSlot = p_ppTable[p_nSlot];
    TableHeader& stHeader = *headerOf(p_ppTable);
    if (p_nSlot < stHeader.nSlots && stHeader.nCount == p_nCount &&
        (0 != stHeader.pFlags[p_nSlot].load(std::memory_order_relaxed) ||
         checkSlot(stHeader, p_ppTable, p_nSlot))) {
        const u32 nPos = probe(stHeader, pSlot, p_nKey);
        if (kEmptyPos != nPos) {
            stHeader.nNext.store(nPos + 1, std::memory_order_relaxed);
            return static_cast<int>(nPos);
        }
    }
    return scanRecords(pSlot, p_nCount, p_nKey);
}

// The position of the first record of the key among the p_nCount records of the slot, or -1:
// through the index while the slot's keys are the reference slot's, else (and for every miss) by
// the scan. Where the slot holds the reference keys and no key occurs twice, a position that
// holds the key is its first: the position after the last one found is tried first.
inline int findRecord(KeyVal** p_ppTable, u32 p_nSlot, u32 p_nCount, u32 p_nKey) {
    TableHeader& stHeader = *headerOf(p_ppTable);
    const u32 nPos = stHeader.nNext.load(std::memory_order_relaxed);
    if (nPos < p_nCount && p_nSlot < stHeader.nSlots && stHeader.bUniqueKeys &&
        stHeader.nCount == p_nCount &&
        0 != stHeader.pFlags[p_nSlot].load(std::memory_order_relaxed) &&
        p_ppTable[p_nSlot][nPos].key == p_nKey) {
        stHeader.nNext.store(nPos + 1, std::memory_order_relaxed);
        return static_cast<int>(nPos);
    }
    return findRecordSlow(p_ppTable, p_nSlot, p_nCount, p_nKey);
}

}  // namespace

namespace schemeindex {

KeyVal** allocTable(size_t p_nSlots, u32 p_nCount) {
    u32 nHashBits = 0;
    if (p_nCount > 0 && p_nCount < kIndexedCountMax) {
        // At most two thirds full.
        nHashBits = 1;
        while ((1u << nHashBits) < p_nCount + p_nCount / 2 + 1) {
            ++nHashBits;
        }
    }
    const size_t nBuckets = nHashBits ? (size_t{1} << nHashBits) : 0;
    const size_t nMax = static_cast<size_t>(-1);
    const size_t nFixed =
        sizeof(TableHeader) + nBuckets * sizeof(Bucket) + alignof(std::atomic<uint8_t>);
    if (p_nSlots > UINT32_MAX ||
        p_nSlots > (nMax - nFixed) / (sizeof(KeyVal*) + sizeof(std::atomic<uint8_t>))) {
        return nullptr;
    }
    const size_t nBucketsAt = sizeof(TableHeader) + p_nSlots * sizeof(KeyVal*);
    const size_t nFlagsAt =
        alignUp(nBucketsAt + nBuckets * sizeof(Bucket), alignof(std::atomic<uint8_t>));
    char* pBase = static_cast<char*>(calloc(1, nFlagsAt + p_nSlots * sizeof(std::atomic<uint8_t>)));
    if (nullptr == pBase) {
        return nullptr;
    }
    TableHeader* pHeader = new (pBase) TableHeader();
    pHeader->nSlots = static_cast<u32>(p_nSlots);
    pHeader->nCount = p_nCount;
    pHeader->nHashBits = nHashBits;
    pHeader->nMask = static_cast<u32>(nBuckets ? nBuckets - 1 : 0);
    pHeader->pBuckets = reinterpret_cast<Bucket*>(pBase + nBucketsAt);
    pHeader->pFlags = reinterpret_cast<std::atomic<uint8_t>*>(pBase + nFlagsAt);
    for (size_t i = 0; i < p_nSlots; ++i) {
        new (&pHeader->pFlags[i]) std::atomic<uint8_t>(0);
    }
    return reinterpret_cast<KeyVal**>(pBase + sizeof(TableHeader));
}

void freeTable(KeyVal** p_ppTable) {
    if (nullptr != p_ppTable) {
        free(headerOf(p_ppTable));
    }
}

void build(KeyVal** p_ppTable, u32 p_nReference) {
    TableHeader& stHeader = *headerOf(p_ppTable);
    stHeader.nReference = p_nReference;
    const KeyVal* pReference = p_ppTable[p_nReference];
    if (0 != stHeader.nHashBits) {
        for (u32 b = 0; b <= stHeader.nMask; ++b) {
            stHeader.pBuckets[b] = kEmptyPos;
        }
        // In record order, a key already entered not again: a bucket holds a key's first record.
        stHeader.bUniqueKeys = true;
        for (u32 i = 0; i < stHeader.nCount; ++i) {
            const u32 nKey = pReference[i].key;
            u32 b = bucketOf(nKey, stHeader.nHashBits);
            while (kEmptyPos != stHeader.pBuckets[b] &&
                   pReference[stHeader.pBuckets[b]].key != nKey) {
                b = (b + 1) & stHeader.nMask;
            }
            if (kEmptyPos == stHeader.pBuckets[b]) {
                stHeader.pBuckets[b] = static_cast<Bucket>(i);
            } else {
                stHeader.bUniqueKeys = false;
            }
        }
    }
    for (u32 s = 0; s < stHeader.nSlots; ++s) {
        checkSlot(stHeader, p_ppTable, s);
    }
}

void recheck(KeyVal** p_ppTable, u32 p_nSlot) {
    if (nullptr == p_ppTable) {
        return;
    }
    const TableHeader& stHeader = *headerOf(p_ppTable);
    if (p_nSlot < stHeader.nSlots) {
        checkSlot(stHeader, p_ppTable, p_nSlot);
    }
}

}  // namespace schemeindex

int ControllerSteps::setKeyValToCache(ISensorController& p_objCtrl, u32 p_nScheme, u32 p_nKey,
                                      u32 p_nVal, bool p_bForce) {
    // Unforced writes reach only the user schemes; forced ones may also reach the factory set,
    // but never a slot beyond it.
    if (!p_bForce && p_nScheme >= p_objCtrl.m_stSysConf.nSchemeSum) {
        return -2;
    }
    if (p_nScheme > p_objCtrl.m_stSysConf.nSchemeSum) {
        return -2;
    }
    if (nullptr == p_objCtrl.m_ppUserKeyVal) {
        return -1;
    }
    const int nIndex =
        findRecord(p_objCtrl.m_ppUserKeyVal, p_nScheme, p_objCtrl.m_nKeyValSum, p_nKey);
    if (nIndex >= 0) {
        p_objCtrl.m_ppUserKeyVal[p_nScheme][nIndex].value = p_nVal;
    }
    return nIndex;
}

// The host-visible form of the library's own step (ControllerSteps), which the analysis checks.
IMGCTL_NO_THREAD_SAFETY_ANALYSIS int ISensorController::setKeyValToCache(u32 p_nScheme, u32 p_nKey,
                                                                         u32 p_nVal,
                                                                         bool p_bForce) {
    return ControllerSteps::setKeyValToCache(*this, p_nScheme, p_nKey, p_nVal, p_bForce);
}

int ControllerSteps::getKeyValFromCache(ISensorController& p_objCtrl, u32 p_nScheme, u32 p_nKey,
                                        u32& p_nVal) {
    if (p_nScheme > p_objCtrl.m_stSysConf.nSchemeSum) {
        SENSOR_PRINT(0, "can not find val, invalid sheme(%d) \n", static_cast<int>(p_nScheme));
        return -1;
    }
    if (nullptr == p_objCtrl.m_ppUserKeyVal) {
        return -1;
    }
    const int nIndex =
        findRecord(p_objCtrl.m_ppUserKeyVal, p_nScheme, p_objCtrl.m_nKeyValSum, p_nKey);
    if (nIndex >= 0) {
        p_nVal = p_objCtrl.m_ppUserKeyVal[p_nScheme][nIndex].value;
    }
    return nIndex;
}

// The host-visible form of the library's own step (ControllerSteps), which the analysis checks.
IMGCTL_NO_THREAD_SAFETY_ANALYSIS int ISensorController::getKeyValFromCache(u32 p_nScheme,
                                                                           u32 p_nKey,
                                                                           u32& p_nVal) {
    return ControllerSteps::getKeyValFromCache(*this, p_nScheme, p_nKey, p_nVal);
}

bool ControllerSteps::isKeyValSame(ISensorController& p_objCtrl, const KeyVal& p_stKeyVal) {
    // During a switch the array being applied is the new scheme's own; comparing with the
    // previous scheme applies only the differences between the two.
    const u32 nScheme =
        static_cast<u32>(p_objCtrl.m_stFlags.bSwitching ? p_objCtrl.m_nPrevScheme.load()
                                                        : p_objCtrl.m_nCurScheme.load());
    // getKeyValFromCache, made here without the call: this runs for every applied record.
    if (nScheme > p_objCtrl.m_stSysConf.nSchemeSum) {
        SENSOR_PRINT(0, "can not find val, invalid sheme(%d) \n", static_cast<int>(nScheme));
        return false;
    }
    KeyVal** ppTable = p_objCtrl.m_ppUserKeyVal;
    if (nullptr == ppTable) {
        return false;
    }
    const int nIndex = findRecord(ppTable, nScheme, p_objCtrl.m_nKeyValSum, p_stKeyVal.key);
    return nIndex >= 0 && p_stKeyVal.value == ppTable[nScheme][nIndex].value;
}

// The host-visible form of the library's own step (ControllerSteps), which the analysis checks.
IMGCTL_NO_THREAD_SAFETY_ANALYSIS bool ISensorController::isKeyValSame(const KeyVal& p_stKeyVal) {
    return ControllerSteps::isKeyValSame(*this, p_stKeyVal);
}

// The storage steps report under their own names, as members of the controller.
#define IMGCTL_STORAGE_SITE(name, signature) \
    SENSOR_DIAG_SITE_OF(name, "bool ISensorController::" name signature)

bool ControllerSteps::allocFactoryBuffers(ISensorController& p_objCtrl) {
    // Once the scheme block exists the factory pointer points into it: release the block, not
    // that pointer.
    if (nullptr != p_objCtrl.m_ppUserKeyVal) {
        free(p_objCtrl.m_ppUserKeyVal[0]);
        schemeindex::freeTable(p_objCtrl.m_ppUserKeyVal);
        p_objCtrl.m_ppUserKeyVal = nullptr;
        p_objCtrl.m_nKeyValSum = 0;
    } else {
        free(p_objCtrl.m_pFctKeyVal);
    }
    free(p_objCtrl.m_pstLprKeyVal);
    // Room for the whole factory capacity at every init: m_nKeyCmdSum is the key table's row
    // count once a first init built the table, and a factory set cut to it after a reset would
    // give files that the next boot, with the full room, refuses.
    p_objCtrl.m_pFctKeyVal = static_cast<KeyVal*>(calloc(IMGCTL_FACTORY_CAPACITY, sizeof(KeyVal)));
    p_objCtrl.m_pstLprKeyVal =
        static_cast<KeyVal*>(calloc(IMGCTL_FACTORY_CAPACITY, sizeof(KeyVal)));
    SENSOR_ASSERT_AT(IMGCTL_STORAGE_SITE("allocFactoryBuffers", "()"),
                     nullptr != p_objCtrl.m_pFctKeyVal && nullptr != p_objCtrl.m_pstLprKeyVal,
                     "NULL != m_pFctKeyVal && NULL != m_pstLprKeyVal");
    return nullptr != p_objCtrl.m_pFctKeyVal && nullptr != p_objCtrl.m_pstLprKeyVal;
}

bool ControllerSteps::allocSchemeStorage(ISensorController& p_objCtrl, const KeyVal* p_pFct,
                                         u32 p_nCount) {
    // The LPR scratch array and the factory buffer hold IMGCTL_FACTORY_CAPACITY records: no
    // scheme may hold more.
    SENSOR_ASSERT_MSG_AT(
        IMGCTL_STORAGE_SITE("allocSchemeStorage", "(const KeyVal*, u32)"),
        p_nCount <= IMGCTL_FACTORY_CAPACITY, "m_nKeyValSum <= IMGCTL_FACTORY_CAPACITY",
        "m_nKeyValSum(%u) IMGCTL_FACTORY_CAPACITY(%u)\n", p_nCount, IMGCTL_FACTORY_CAPACITY);
    const u32 nCount = p_nCount <= IMGCTL_FACTORY_CAPACITY ? p_nCount : IMGCTL_FACTORY_CAPACITY;
    // The scheme count comes from the module's detail text: refuse a count whose slot number
    // wraps or whose block size exceeds 32 bits (the camera's size_t), on every target alike.
    const uint64_t nSlots64 = static_cast<uint64_t>(p_objCtrl.m_stSysConf.nSchemeSum) + 1;
    const bool bSizeOk =
        nSlots64 <= UINT32_MAX && (nSlots64 * nCount + 1) * sizeof(KeyVal) <= UINT32_MAX;
    SENSOR_ASSERT_MSG_AT(IMGCTL_STORAGE_SITE("allocSchemeStorage", "(const KeyVal*, u32)"), bSizeOk,
                         "(nSchemeSum + 1) * m_nKeyValSum * sizeof(KeyVal) <= UINT32_MAX",
                         "nSchemeSum(%u) m_nKeyValSum(%u)\n", p_objCtrl.m_stSysConf.nSchemeSum,
                         nCount);
    if (!bSizeOk) {
        return false;
    }
    const size_t nSlots = static_cast<size_t>(nSlots64);
    // One record at least, so that an empty factory set still gives valid slot pointers.
    KeyVal* pBlock = static_cast<KeyVal*>(calloc(nSlots * nCount + 1, sizeof(KeyVal)));
    // The slot pointers, with the index of the slots' keys in front of them.
    KeyVal** ppTable = schemeindex::allocTable(nSlots, nCount);
    SENSOR_ASSERT_AT(IMGCTL_STORAGE_SITE("allocSchemeStorage", "(const KeyVal*, u32)"),
                     nullptr != pBlock && nullptr != ppTable,
                     "NULL != pKeyValBlock && NULL != m_ppUserKeyVal");
    if (nullptr == pBlock || nullptr == ppTable) {
        free(pBlock);
        schemeindex::freeTable(ppTable);
        return false;
    }
    for (size_t i = 0; i < nSlots; ++i) {
        ppTable[i] = pBlock + i * nCount;
    }
    KeyVal* pFactorySlot = ppTable[nSlots - 1];
    if (nullptr != p_pFct && nCount > 0) {
        memcpy(pFactorySlot, p_pFct, static_cast<size_t>(nCount) * sizeof(KeyVal));
    }
    // The factory set's key order is every slot's.
    schemeindex::build(ppTable, static_cast<u32>(nSlots - 1));
    // The factory buffer of the earlier step is no longer needed once its records are copied.
    if (nullptr != p_objCtrl.m_ppUserKeyVal) {
        free(p_objCtrl.m_ppUserKeyVal[0]);
        schemeindex::freeTable(p_objCtrl.m_ppUserKeyVal);
    } else {
        free(p_objCtrl.m_pFctKeyVal);
    }
    p_objCtrl.m_ppUserKeyVal = ppTable;
    p_objCtrl.m_pFctKeyVal = pFactorySlot;
    p_objCtrl.m_nKeyValSum = nCount;
    return true;
}

bool ControllerSteps::allocScratch(ISensorController& p_objCtrl) {
    free(p_objCtrl.m_pstKeyValTmp);
    // One record at least, so that an empty scheme still gives a valid buffer.
    p_objCtrl.m_pstKeyValTmp = static_cast<KeyVal*>(
        calloc(static_cast<size_t>(p_objCtrl.m_nKeyValSum) + 1, sizeof(KeyVal)));
    SENSOR_ASSERT_AT(IMGCTL_STORAGE_SITE("allocScratch", "()"), nullptr != p_objCtrl.m_pstKeyValTmp,
                     "NULL != m_pstKeyValTmp");
    return nullptr != p_objCtrl.m_pstKeyValTmp;
}

void ControllerSteps::releaseStorage(ISensorController& p_objCtrl) {
    free(p_objCtrl.m_pstKeyValTmp);
    p_objCtrl.m_pstKeyValTmp = nullptr;
    p_objCtrl.m_pKeyCmdMap = nullptr;  // the shared table: nothing to release
    if (nullptr != p_objCtrl.m_ppUserKeyVal) {
        free(p_objCtrl.m_ppUserKeyVal[0]);  // slot 0 is the start of the scheme block
        schemeindex::freeTable(p_objCtrl.m_ppUserKeyVal);
    } else {
        free(p_objCtrl.m_pFctKeyVal);  // a factory buffer not yet moved into the scheme block
    }
    p_objCtrl.m_ppUserKeyVal = nullptr;
    p_objCtrl.m_pFctKeyVal = nullptr;
    free(p_objCtrl.m_pstLprKeyVal);
    p_objCtrl.m_pstLprKeyVal = nullptr;
    p_objCtrl.m_nKeyValSum = 0;
}
