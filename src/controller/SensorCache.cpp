// The scheme arrays as value cache, and the storage steps that build and release them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ISensorController.h"
#include "diag/SensorDiag.h"

namespace {

// Index of the first record of the key in an array, or -1.
int findRecord(const KeyVal* p_pArray, u32 p_nCount, u32 p_nKey) {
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

}  // namespace

int ISensorController::setKeyValToCache(u32 p_nScheme, u32 p_nKey, u32 p_nVal, bool p_bForce) {
    // Unforced writes reach only the user schemes; forced ones may also reach the factory set,
    // but never a slot beyond it.
    if (!p_bForce && p_nScheme >= m_stSysConf.nSchemeSum) {
        return -2;
    }
    if (p_nScheme > m_stSysConf.nSchemeSum) {
        return -2;
    }
    if (nullptr == m_ppUserKeyVal) {
        return -1;
    }
    KeyVal* pScheme = m_ppUserKeyVal[p_nScheme];
    const int nIndex = findRecord(pScheme, m_nKeyValSum, p_nKey);
    if (nIndex >= 0) {
        pScheme[nIndex].value = p_nVal;
    }
    return nIndex;
}

int ISensorController::getKeyValFromCache(u32 p_nScheme, u32 p_nKey, u32& p_nVal) {
    if (p_nScheme > m_stSysConf.nSchemeSum) {
        SENSOR_PRINT(0, "can not find val, invalid sheme(%d) \n", static_cast<int>(p_nScheme));
        return -1;
    }
    if (nullptr == m_ppUserKeyVal) {
        return -1;
    }
    const KeyVal* pScheme = m_ppUserKeyVal[p_nScheme];
    const int nIndex = findRecord(pScheme, m_nKeyValSum, p_nKey);
    if (nIndex >= 0) {
        p_nVal = pScheme[nIndex].value;
    }
    return nIndex;
}

bool ISensorController::isKeyValSame(const KeyVal& p_stKeyVal) {
    // During a switch the array being applied is the new scheme's own; comparing with the
    // previous scheme applies only the differences between the two.
    const int32_t nScheme = m_stFlags.bSwitching ? m_nPrevScheme.load() : m_nCurScheme.load();
    u32 nCached = static_cast<u32>(-1);
    if (getKeyValFromCache(static_cast<u32>(nScheme), p_stKeyVal.key, nCached) < 0) {
        return false;
    }
    return p_stKeyVal.value == nCached;
}

bool ISensorController::allocFactoryBuffers() {
    // Once the scheme block exists the factory pointer points into it: release the block, not
    // that pointer.
    if (nullptr != m_ppUserKeyVal) {
        free(m_ppUserKeyVal[0]);
        free(m_ppUserKeyVal);
        m_ppUserKeyVal = nullptr;
        m_nKeyValSum = 0;
    } else {
        free(m_pFctKeyVal);
    }
    free(m_pstLprKeyVal);
    m_pFctKeyVal = static_cast<KeyVal*>(calloc(m_nKeyCmdSum, sizeof(KeyVal)));
    m_pstLprKeyVal = static_cast<KeyVal*>(calloc(m_nKeyCmdSum, sizeof(KeyVal)));
    SENSOR_ASSERT(nullptr != m_pFctKeyVal && nullptr != m_pstLprKeyVal,
                  "NULL != m_pFctKeyVal && NULL != m_pstLprKeyVal");
    return nullptr != m_pFctKeyVal && nullptr != m_pstLprKeyVal;
}

bool ISensorController::allocSchemeStorage(const KeyVal* p_pFct, u32 p_nCount) {
    // The LPR scratch array and the factory buffer hold m_nKeyCmdSum records: no scheme may
    // hold more.
    SENSOR_ASSERT_MSG(p_nCount <= m_nKeyCmdSum, "m_nKeyValSum <= m_nKeyCmdSum",
                      "m_nKeyValSum(%u) m_nKeyCmdSum(%u)\n", p_nCount, m_nKeyCmdSum);
    const u32 nCount = p_nCount <= m_nKeyCmdSum ? p_nCount : m_nKeyCmdSum;
    // The scheme count comes from the module's detail text: refuse a count whose slot number
    // wraps or whose block size exceeds 32 bits (the camera's size_t), on every target alike.
    const uint64_t nSlots64 = static_cast<uint64_t>(m_stSysConf.nSchemeSum) + 1;
    const bool bSizeOk =
        nSlots64 <= UINT32_MAX && (nSlots64 * nCount + 1) * sizeof(KeyVal) <= UINT32_MAX;
    SENSOR_ASSERT_MSG(bSizeOk, "(nSchemeSum + 1) * m_nKeyValSum * sizeof(KeyVal) <= UINT32_MAX",
                      "nSchemeSum(%u) m_nKeyValSum(%u)\n", m_stSysConf.nSchemeSum, nCount);
    if (!bSizeOk) {
        return false;
    }
    const size_t nSlots = static_cast<size_t>(nSlots64);
    // One record at least, so that an empty factory set still gives valid slot pointers.
    KeyVal* pBlock = static_cast<KeyVal*>(calloc(nSlots * nCount + 1, sizeof(KeyVal)));
    KeyVal** ppTable = static_cast<KeyVal**>(calloc(nSlots, sizeof(KeyVal*)));
    SENSOR_ASSERT(nullptr != pBlock && nullptr != ppTable,
                  "NULL != pKeyValBlock && NULL != m_ppUserKeyVal");
    if (nullptr == pBlock || nullptr == ppTable) {
        free(pBlock);
        free(ppTable);
        return false;
    }
    for (size_t i = 0; i < nSlots; ++i) {
        ppTable[i] = pBlock + i * nCount;
    }
    KeyVal* pFactorySlot = ppTable[nSlots - 1];
    if (nullptr != p_pFct && nCount > 0) {
        memcpy(pFactorySlot, p_pFct, static_cast<size_t>(nCount) * sizeof(KeyVal));
    }
    // The factory buffer of the earlier step is no longer needed once its records are copied.
    if (nullptr != m_ppUserKeyVal) {
        free(m_ppUserKeyVal[0]);
        free(m_ppUserKeyVal);
    } else {
        free(m_pFctKeyVal);
    }
    m_ppUserKeyVal = ppTable;
    m_pFctKeyVal = pFactorySlot;
    m_nKeyValSum = nCount;
    return true;
}

bool ISensorController::allocScratch() {
    free(m_pstKeyValTmp);
    // One record at least, so that an empty scheme still gives a valid buffer.
    m_pstKeyValTmp =
        static_cast<KeyVal*>(calloc(static_cast<size_t>(m_nKeyValSum) + 1, sizeof(KeyVal)));
    SENSOR_ASSERT(nullptr != m_pstKeyValTmp, "NULL != m_pstKeyValTmp");
    return nullptr != m_pstKeyValTmp;
}

void ISensorController::releaseStorage() {
    free(m_pstKeyValTmp);
    m_pstKeyValTmp = nullptr;
    m_pKeyCmdMap = nullptr;  // the shared table: nothing to release
    if (nullptr != m_ppUserKeyVal) {
        free(m_ppUserKeyVal[0]);  // slot 0 is the start of the scheme block
        free(m_ppUserKeyVal);
    } else {
        free(m_pFctKeyVal);  // a factory buffer not yet moved into the scheme block
    }
    m_ppUserKeyVal = nullptr;
    m_pFctKeyVal = nullptr;
    free(m_pstLprKeyVal);
    m_pstLprKeyVal = nullptr;
    m_nKeyValSum = 0;
}
