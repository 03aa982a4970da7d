// Scheme switching, the public scheme operations, the schedule windows and saving a scheme.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ISensorController.h"
#include "QXDeviceTime.h"
#include "TarvikTime.h"
#include "controller/ControllerSteps.h"
#include "diag/SensorDiag.h"
#include "files/ConfigLock.h"
#include "tables/DevicePaths.h"
#include "tables/KeyTable.h"

namespace {

// Positions of the schedule window in every scheme.
enum { kPosStartHour = 1, kPosStartMin = 2, kPosEndHour = 3, kPosEndMin = 4 };

// paramCheck's results: the start after 24:00, the end after 24:00, no time in the window.
enum { kBadStart = 505, kBadEnd = 506, kEmptyWindow = 507 };
constexpr uint64_t kDayEnd = 2400;

// How long the scheme setters wait before they test the busy flags again.
constexpr long kBusyPollUs = 500 * 1000;

// The retry of an incomplete scheme: the last doubling gap ends at turn kRetryLongTurn, then a
// retry every kRetryPeriod turns (one turn is the scheduler's period of about a second).
constexpr u32 kRetryLongTurn = 63;
constexpr u32 kRetryPeriod = 60;
static_assert(kRetryLongTurn + kRetryPeriod <= UINT8_MAX, "the retry count fits its byte");
static_assert(0 == (kRetryLongTurn & (kRetryLongTurn + 1)), "the long period starts at a retry");

// A window's bound as hour * 100 + minute, without wrapping for absurd stored values.
uint64_t timeOf(const KeyVal* p_pScheme, int p_nHourPos, int p_nMinPos) {
    return static_cast<uint64_t>(p_pScheme[p_nHourPos].value) * 100 + p_pScheme[p_nMinPos].value;
}

}  // namespace

int ControllerSteps::switch_to(ISensorController& p_objCtrl, int nScheme, bool p_bFull) {
    // Never make current, or apply, a slot outside the table.
    if (nullptr == p_objCtrl.m_ppUserKeyVal || nScheme < 0 ||
        static_cast<u32>(nScheme) > p_objCtrl.m_stSysConf.nSchemeSum) {
        return 0;
    }
    beginSchemeSwitch(p_objCtrl, nScheme);
    KeyVal* pScheme = p_objCtrl.m_ppUserKeyVal[nScheme];
    // After a switch that stopped at a failed record the ISP does not hold the current scheme:
    // a comparison with it would skip records the ISP never received, so every record is sent.
    const bool bFull = p_bFull || p_objCtrl.m_stFlags.bApplyIncomplete;
    const int nRet = ControllerSteps::applyScheme(p_objCtrl, pScheme, !bFull, false);
    if (!p_bFull) {
        SENSOR_ASSERT_MSG_AT(
            SENSOR_DIAG_SITE_OF("switch_to", "int ISensorController::switch_to(int, bool)"),
            QXS_SUCCESS == nRet,
            "QXS_SUCCESS == setParameters(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum, true)",
            "m_nCurScheme(%d) m_nKeyValSum(%d)\n", p_objCtrl.m_nCurScheme.load(),
            p_objCtrl.m_nKeyValSum);
    }
    endSchemeSwitch(p_objCtrl);
    return 0;
}

// The host-visible form of the library's own step (ControllerSteps), which the analysis checks.
IMGCTL_NO_THREAD_SAFETY_ANALYSIS int ISensorController::switch_to(int nScheme, bool p_bFull) {
    return ControllerSteps::switch_to(*this, nScheme, p_bFull);
}

int ControllerSteps::LPR_switch_to(ISensorController& p_objCtrl, int nScheme) {
    if (nullptr == p_objCtrl.m_ppUserKeyVal || nullptr == p_objCtrl.m_pstLprKeyVal || nScheme < 0 ||
        static_cast<u32>(nScheme) > p_objCtrl.m_stSysConf.nSchemeSum) {
        return 0;
    }
    beginSchemeSwitch(p_objCtrl, nScheme);
    // m_nKeyValSum never exceeds the LPR buffer's IMGCTL_FACTORY_CAPACITY records
    // (allocSchemeStorage).
    memcpy(p_objCtrl.m_pstLprKeyVal, p_objCtrl.m_ppUserKeyVal[nScheme],
           static_cast<size_t>(p_objCtrl.m_nKeyValSum) * sizeof(KeyVal));
    for (u32 i = 0; i < p_objCtrl.m_nKeyValSum; ++i) {
        if (KEY_DN_MODE == p_objCtrl.m_pstLprKeyVal[i].key) {
            p_objCtrl.m_pstLprKeyVal[i].value = 0;
            break;
        }
    }
    (void)ControllerSteps::applyScheme(p_objCtrl, p_objCtrl.m_pstLprKeyVal, false, true);
    endSchemeSwitch(p_objCtrl);
    return 0;
}

// The host-visible form of the library's own step (ControllerSteps), which the analysis checks.
IMGCTL_NO_THREAD_SAFETY_ANALYSIS int ISensorController::LPR_switch_to(int nScheme) {
    return ControllerSteps::LPR_switch_to(*this, nScheme);
}

void ControllerSteps::noteSchemeApplied(ISensorController& p_objCtrl, bool p_bWhole) {
    p_objCtrl.m_stFlags.bApplyIncomplete = !p_bWhole;
    p_objCtrl.m_stFlags.nRetryTurns = 0;
}

int ControllerSteps::applyScheme(ISensorController& p_objCtrl, KeyVal* p_pScheme, bool p_bCache,
                                 bool p_bLpr) {
    controllerstate::ControllerState& objState = state(p_objCtrl);
    controllerstate::SchemeRepair& objRepair = objState.objRepair;
    controllerstate::Counters::add(objState.objCounters.switches);
    objRepair.restart(p_bLpr);
    controllerstate::ApplyTrack stTrack;
    objState.pTrack = &stTrack;
    const int nRet = setParameters(p_objCtrl, p_pScheme, p_objCtrl.m_nKeyValSum, p_bCache);
    objState.pTrack = nullptr;
    // What the apply did not reach: the record it stopped at and, of those after it, the ones
    // the ISP does not hold already (on the comparison base the apply used: the previous scheme
    // during a switch, or none for a full apply).
    stTrack.pendHeldBack(objRepair);
    for (u32 i = stTrack.nStopped; i < p_objCtrl.m_nKeyValSum; ++i) {
        if (i == stTrack.nStopped || !p_bCache || !isKeyValSame(p_objCtrl, p_pScheme[i])) {
            objRepair.pend(i);
        }
    }
    noteSchemeApplied(p_objCtrl, !objRepair.any());
    return nRet;
}

bool controllerstate::SchemeRepair::setSince(u32 p_nKey) const {
    bool bIsTwin = false;
    const LightPair* pPair = findLightPair(p_nKey, bIsTwin);
    // Both keys of an illumination pair go out under the normal key's command, the command of
    // the normal key's row.
    const int nNormalRow = rowOfKey(pPair ? pPair->normal : p_nKey);
    return objKeysSet.test(rowOfKey(p_nKey)) || objKeysSet.test(nNormalRow) ||
           (pPair && objKeysSet.test(rowOfKey(pPair->twin))) || objCommandsSet.test(nNormalRow);
}

void ControllerSteps::completeScheme(ISensorController& p_objCtrl) {
    controllerstate::ControllerState& objState = state(p_objCtrl);
    controllerstate::SchemeRepair& objRepair = objState.objRepair;
    const u32 nScheme = static_cast<u32>(p_objCtrl.m_nCurScheme.load());
    if (nullptr == p_objCtrl.m_ppUserKeyVal || nullptr == p_objCtrl.m_pstKeyValTmp ||
        nScheme > p_objCtrl.m_stSysConf.nSchemeSum) {
        return;
    }
    // The pending records in the scheme's order, as the failed apply would have sent them (its
    // LPR form included), into the scratch array; those the host set since are dropped.
    const KeyVal* pScheme = p_objCtrl.m_ppUserKeyVal[nScheme];
    u32 aIndex[controllerstate::SchemeRepair::kRecords];
    u32 nCount = 0;
    for (u32 i = 0; i < p_objCtrl.m_nKeyValSum && i < controllerstate::SchemeRepair::kRecords;
         ++i) {
        if (!objRepair.pending(i)) {
            continue;
        }
        objRepair.settle(i);
        KeyVal stRecord = pScheme[i];
        if (objRepair.bLpr && KEY_DN_MODE == stRecord.key) {
            stRecord.value = 0;
        }
        if (objRepair.setSince(stRecord.key)) {
            continue;
        }
        p_objCtrl.m_pstKeyValTmp[nCount] = stRecord;
        aIndex[nCount] = i;
        ++nCount;
    }
    // Sent as a switch sends them (user actions are not carried out by a scheme's apply), without
    // comparing: each of them is known to be missing at the ISP.
    controllerstate::Counters::add(objState.objCounters.repairs);
    controllerstate::ApplyTrack stTrack;
    stTrack.pIndex = aIndex;
    if (nCount > 0) {
        p_objCtrl.m_stFlags.bSwitching = true;
        objState.pTrack = &stTrack;
        (void)setParameters(p_objCtrl, p_objCtrl.m_pstKeyValTmp, nCount, false);
        objState.pTrack = nullptr;
        p_objCtrl.m_stFlags.bSwitching = false;
    }
    stTrack.pendHeldBack(objRepair);
    for (u32 n = stTrack.nStopped; n < nCount; ++n) {
        objRepair.pend(aIndex[n]);
    }
    p_objCtrl.m_stFlags.bApplyIncomplete = objRepair.any();
}

void ControllerSteps::retryIncompleteScheme(ISensorController& p_objCtrl) {
    if (!p_objCtrl.m_stFlags.bApplyIncomplete) {
        return;
    }
    // Retries at turns 1, 3, 7, 15, 31 and 63 after the failure (each gap twice the last), then
    // every kRetryPeriod turns: the count runs from 63 up to 63 + kRetryPeriod and back to 63,
    // so that it stays within its byte. A transient fault is repaired within seconds, a
    // persistent one costs one attempt a minute, of the records still missing only.
    u32 nTurn = p_objCtrl.m_stFlags.nRetryTurns + 1u;
    if (nTurn >= kRetryLongTurn + kRetryPeriod) {
        nTurn = kRetryLongTurn;
    }
    p_objCtrl.m_stFlags.nRetryTurns = static_cast<uint8_t>(nTurn);
    if (0 != (nTurn & (nTurn + 1))) {
        return;  // not one of 1, 3, 7, 15, 31, 63
    }
    ControllerSteps::completeScheme(p_objCtrl);
}

int ControllerSteps::judgeCurScheme(ISensorController& p_objCtrl, int& nScheme, int& nSchedule) {
    nSchedule = 0;
    struct tm stNow;
    memset(&stNow, 0, sizeof(stNow));
    if (QXDeviceTime::getCurrentTime(stNow) && nullptr != p_objCtrl.m_ppUserKeyVal &&
        p_objCtrl.m_nKeyValSum > kPosEndMin) {
        const uint64_t nNow = static_cast<uint64_t>(stNow.tm_hour * 100 + stNow.tm_min);
        for (u32 i = 0; i < p_objCtrl.m_stSysConf.nSchemeSum; ++i) {
            const KeyVal* pScheme = p_objCtrl.m_ppUserKeyVal[i];
            const uint64_t nStart = timeOf(pScheme, kPosStartHour, kPosStartMin);
            const uint64_t nEnd = timeOf(pScheme, kPosEndHour, kPosEndMin);
            if (nStart <= nNow && nNow < nEnd) {
                nScheme = static_cast<int>(i);
                nSchedule = 1;
                return 0;
            }
        }
    }
    nScheme = 0;
    nSchedule = 0;
    return 0;
}

// The host-visible form of the library's own step (ControllerSteps), which the analysis checks.
IMGCTL_NO_THREAD_SAFETY_ANALYSIS int ISensorController::judgeCurScheme(int& nScheme,
                                                                       int& nSchedule) {
    return ControllerSteps::judgeCurScheme(*this, nScheme, nSchedule);
}

bool ISensorController::setParamScheme(int p_nScheme) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    const bool bValid = p_nScheme >= 0 && static_cast<u32>(p_nScheme) <= m_stSysConf.nSchemeSum;
    SENSOR_ASSERT_MSG(bValid, "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum",
                      "p_nScheme(%d)\n", p_nScheme);
    if (!bValid) {
        return false;  // no slot outside the table is touched; the current scheme stays
    }
    while (ControllerSteps::isBusy(*this)) {
        TarvikTime(0, kBusyPollUs).wait();
    }
    ControllerSteps::switch_to(*this, p_nScheme, false);
    return true;
}

bool ISensorController::getParamScheme(int& p_nScheme) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    p_nScheme = m_nCurScheme;
    return true;
}

bool ISensorController::setParamMode(int p_nMode) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    SENSOR_ASSERT_MSG(0 == p_nMode || 1 == p_nMode, "0 == p_nMode || 1 == p_nMode", "p_nMode(%d)\n",
                      p_nMode);
    while (ControllerSteps::isBusy(*this)) {
        TarvikTime(0, kBusyPollUs).wait();
    }
    // Stored also after a failed check: the scheduler treats every value but 0 as 1.
    m_nParamMode = p_nMode;
    return true;
}

bool ISensorController::getParamMode(int& p_nMode) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    p_nMode = m_nParamMode;
    return true;
}

int ControllerSteps::paramCheck(ISensorController& p_objCtrl) {
    const u32 nScheme = static_cast<u32>(p_objCtrl.m_nCurScheme.load());
    // Without a current scheme holding the window's positions there is no valid window.
    if (nullptr == p_objCtrl.m_ppUserKeyVal || nScheme > p_objCtrl.m_stSysConf.nSchemeSum ||
        p_objCtrl.m_nKeyValSum <= kPosEndMin) {
        return kEmptyWindow;
    }
    const KeyVal* pScheme = p_objCtrl.m_ppUserKeyVal[nScheme];
    const uint64_t nStart = timeOf(pScheme, kPosStartHour, kPosStartMin);
    const uint64_t nEnd = timeOf(pScheme, kPosEndHour, kPosEndMin);
    if (nStart > kDayEnd) {
        return kBadStart;
    }
    if (nEnd > kDayEnd) {
        return kBadEnd;
    }
    if (nStart >= nEnd) {
        return kEmptyWindow;
    }
    return 0;
}

// The host-visible form of the library's own step (ControllerSteps), which the analysis checks.
IMGCTL_NO_THREAD_SAFETY_ANALYSIS int ISensorController::paramCheck() {
    return ControllerSteps::paramCheck(*this);
}

int ISensorController::flush() {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    const int32_t nScheme = m_nCurScheme;
    // Only a user scheme is saved: none current, or the factory set, writes nothing.
    if (static_cast<u32>(nScheme) >= m_stSysConf.nSchemeSum) {
        return 0;
    }
    controllerstate::Counters& objCounters = ControllerSteps::state(*this).objCounters;
    const int nCheck = ControllerSteps::paramCheck(*this);
    if (0 != nCheck) {
        controllerstate::Counters::add(objCounters.savesFailed);
        return nCheck;
    }
    // One writer of the configuration folder at a time (another process on the same device
    // root, another channel's init): a save that cannot have it fails, reported.
    const files::ConfigLock objFiles(SENSOR_DIAG_SITE, "flush");
    if (!objFiles.held()) {
        controllerstate::Counters::add(objCounters.savesFailed);
        return -1;
    }
    char szName[ControllerSteps::kSchemeFileNameSize];
    ControllerSteps::schemeFileName(*this, nScheme, szName);
    const int nRet = keyValToFile(szName, m_ppUserKeyVal[nScheme], m_nKeyValSum);
    if (QXS_SUCCESS != nRet) {
        controllerstate::Counters::add(objCounters.savesFailed);
        return nRet;
    }
    // Without a version file of this layout the next boot removes every scheme file, this save
    // included (init could not write it, e.g. on a full flash): the save is done only once the
    // version file is in place.
    u32 nStoredVersion = 0;
    if (0 != getVersion(&nStoredVersion) || nStoredVersion != m_nVersion) {
        const int nVersion = setVersion(m_nVersion);
        SENSOR_ASSERT_MSG(QXS_SUCCESS == nVersion, "QXS_SUCCESS == setVersion(m_nVersion)",
                          "m_nVersion(%d)\n", m_nVersion);
        controllerstate::Counters::add(QXS_SUCCESS == nVersion ? objCounters.savesOk
                                                               : objCounters.savesFailed);
        return nVersion;
    }
    controllerstate::Counters::add(objCounters.savesOk);
    return QXS_SUCCESS;
}

void ControllerSteps::schemeFileName(const ISensorController& p_objCtrl, int p_nScheme,
                                     char (&p_szName)[kSchemeFileNameSize]) {
    if (p_objCtrl.m_bIsThermal) {
        snprintf(p_szName, sizeof(p_szName), devicepath::kThermalSchemeFileFormat, p_nScheme);
    } else {
        snprintf(p_szName, sizeof(p_szName), devicepath::kSchemeFileFormat, p_objCtrl.m_nCameraID,
                 p_nScheme);
    }
}
