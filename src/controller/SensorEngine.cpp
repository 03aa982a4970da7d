// Parameter application: bringing KeyVal records to the ISP, the video module and the cache.
#include <climits>
#include <cstdio>
#include <cstring>

#include "ISensorController.h"
#include "controller/ControllerSteps.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "tables/KeyTable.h"

namespace {

// The light type under which the intelligent twins are live.
constexpr u32 kLightTypeIntelligent = 2;
// Highest sum of near and far infrared strength on machines with limited infrared power.
constexpr u32 kIrPowerLimit = 100;

// Schemes 0 and 1 share the day/night settings in day-night scheme mode: the key table's
// DayNight keys.
constexpr KeyUseSet kSharedDayNightKeys(KeyUse::DayNight);
bool isSharedDayNightKey(u32 p_nKey) {
    return kSharedDayNightKeys.has(p_nKey);
}

// Keys that only go to the store: the key table's Stored keys.
constexpr KeyUseSet kStoreOnlyKeys(KeyUse::Stored);
bool isStoreOnlyKey(u32 p_nKey) {
    return kStoreOnlyKeys.has(p_nKey);
}
// Keys read back as -1 outside the scheme, and the thermal channel's keys of their own path:
// the key table's NoReadBack and Thermal keys.
constexpr KeyTraitSet kNoReadBackKeys(keytrait::NoReadBack);
constexpr KeyTraitSet kThermalKeys(keytrait::Thermal);

static_assert(kStoreOnlyKeys.has(KEY_EMPTY1) && !kStoreOnlyKeys.has(KEY_SCHEME_MODE) &&
                  kSharedDayNightKeys.has(KEY_DN_MODE) && !kSharedDayNightKeys.has(KEY_DELAY),
              "the key sets of the key table's uses");

// The failure result of a record: its negated key, or INT_MIN when that is not a negative int
// (key 0, and keys from 0x80000000 up), so that a failure is never read as success.
int failureOfKey(u32 p_nKey) {
    const int64_t nNegated = -static_cast<int64_t>(p_nKey);
    return (nNegated < 0 && nNegated >= INT_MIN) ? static_cast<int>(nNegated) : INT_MIN;
}

}  // namespace

// The keys with a path of their own, which go straight to the store: true when the record is
// one of them (and has been carried out).
inline bool ControllerSteps::applyOwnPath(ISensorController& p_objCtrl, KeyVal& p_stRecord,
                                          u32 p_nCurScheme, u32 p_nSchemeSum) {
    if (KEY_SCHEME_MODE == p_stRecord.key) {
        if (0 == p_nCurScheme) {
            const u32 nMode = p_stRecord.value;
            p_objCtrl.m_bScheduleMode = (1 == nMode);
            p_objCtrl.m_bDayNightMode = (2 == nMode);
            for (u32 s = 1; s < p_nSchemeSum; ++s) {
                setKeyValToCache(p_objCtrl, s, KEY_SCHEME_MODE, nMode, true);
            }
        }
    } else if (isStoreOnlyKey(p_stRecord.key)) {
    } else if (p_objCtrl.m_bIsThermal && kThermalKeys.has(p_stRecord.key)) {
        // The thermal channel's own path: the row's handler, or the video module where the row
        // would send the key to the ISP; the result fails nothing.
        keycmd stRow;
        if (-1 != p_objCtrl.findFromKeyCmdMap(p_objCtrl.m_pKeyCmdMap, p_stRecord.key, stRow)) {
            if (&ISensorController::doIaCmd == stRow.handler) {
                (void)p_objCtrl.notifyToVideo(static_cast<int>(p_stRecord.key),
                                              static_cast<int>(p_stRecord.value));
            } else {
                (void)(p_objCtrl.*stRow.handler)(stRow.ia_cmd, IA_CMD_OPT_SET, &p_stRecord.value);
            }
        }
    } else {
        return false;
    }
    return true;
}

// In day-night scheme mode schemes 0 and 1 share the day/night settings; they are set through
// scheme 0. False when the record is not to be sent.
inline bool ControllerSteps::shareDayNightKey(ISensorController& p_objCtrl,
                                              const KeyVal& p_stRecord, u32 p_nCurScheme) {
    if (p_objCtrl.m_bDayNightMode && isSharedDayNightKey(p_stRecord.key)) {
        if (0 != p_nCurScheme) {
            return false;
        }
        setKeyValToCache(p_objCtrl, 1, p_stRecord.key, p_stRecord.value, true);
    }
    return true;
}

// The infrared strength limit, before the light-type test: true when the record's strength and
// the other one's together exceed it.
inline bool ControllerSteps::irPowerExceeded(ISensorController& p_objCtrl, const KeyVal& p_stRecord,
                                             u32 p_nCurScheme, const diag::Site& p_stApply) {
    if (!p_objCtrl.m_bisLimitedIrPower ||
        (KEY_IR_MANUAL_STRG_NEAR != p_stRecord.key && KEY_IR_MANUAL_STRG_FAR != p_stRecord.key)) {
        return false;
    }
    const bool bNear = (KEY_IR_MANUAL_STRG_NEAR == p_stRecord.key);
    const u32 nOtherKey = bNear ? KEY_IR_MANUAL_STRG_FAR : KEY_IR_MANUAL_STRG_NEAR;
    u32 nOtherStrg = static_cast<u32>(-1);
    if (getKeyValFromCache(p_objCtrl, p_nCurScheme, nOtherKey, nOtherStrg) < 0) {
        const int nRet = p_objCtrl.doIaCmd(nOtherKey, IA_CMD_OPT_GET, &nOtherStrg);
        SENSOR_ASSERT_MSG_AT(SENSOR_DIAG_SITE_FROM(p_stApply), QXS_SUCCESS == nRet,
                             "QXS_SUCCESS == doIaCmd(nOtherKey, IA_CMD_OPT_GET, "
                             "&nOtherStrg)",
                             "get key(%d) val from 2a err", nOtherKey);
        if (QXS_SUCCESS != nRet) {
            // A failed read gives no strength to check against.
            nOtherStrg = static_cast<u32>(-1);
            printf("%s\n", bNear ? "### KEY_IR_MANUAL_STRG_FAR doIaCmd error"
                                 : "### KEY_IR_MANUAL_STRG_NEAR doIaCmd error");
        } else {
            printf("%s\n", bNear ? "### KEY_IR_MANUAL_STRG_FAR doIaCmd sucess"
                                 : "### KEY_IR_MANUAL_STRG_NEAR doIaCmd sucess");
        }
    }
    // The sum of the two strengths as unsigned numbers, without wrapping: a negative strength
    // counts as a huge one.
    return static_cast<u32>(-1) != nOtherStrg &&
           static_cast<uint64_t>(nOtherStrg) + p_stRecord.value > kIrPowerLimit;
}

// Sends the record as p_nKey through the key-command table; the handler may rewrite its value.
// 0, or the failure result of the key.
inline int ControllerSteps::dispatchRecord(ISensorController& p_objCtrl, KeyVal& p_stRecord,
                                           u32 p_nKey, u32 p_nIndex, const diag::Site& p_stApply) {
    keycmd stKeyCmdTmp;
    if (-1 == p_objCtrl.findFromKeyCmdMap(p_objCtrl.m_pKeyCmdMap, p_nKey, stKeyCmdTmp)) {
        SENSOR_ASSERT_MSG_AT(SENSOR_DIAG_SITE_FROM(p_stApply), false,
                             "-1 != findFromKeyCmdMap(m_pKeyCmdMap, nKey, stKeyCmdTmp)",
                             "p_pKeyval[%u].key(%u)", p_nIndex, p_nKey);
        SENSOR_PRINT(32, "not find (%d) \n", p_nKey);
        // An unknown key goes to the ISP as its own command.
        memset(&stKeyCmdTmp, 0, sizeof(stKeyCmdTmp));
        stKeyCmdTmp.key = p_nKey;
        stKeyCmdTmp.ia_cmd = p_nKey;
        stKeyCmdTmp.handler = &ISensorController::doIaCmd;
        snprintf(stKeyCmdTmp.name, sizeof(stKeyCmdTmp.name), "%s", "unknow key");
        snprintf(stKeyCmdTmp.funcname, sizeof(stKeyCmdTmp.funcname), "%s",
                 "ISensorController::doIaCmd");
    }
    if (nullptr == stKeyCmdTmp.handler) {
        return 0;
    }
    SENSOR_PRINT(31,
                 "====================== set %.32s (%d,%d) func:%s ia_cmd:%d "
                 "=====================\n",
                 stKeyCmdTmp.name, stKeyCmdTmp.key, p_stRecord.value, stKeyCmdTmp.funcname,
                 stKeyCmdTmp.ia_cmd);
    // The handler may pass the value on to the ISP as the command's record: hand it storage of
    // that record's size, the value in its first word, and take back the first word (a handler
    // may rewrite the value).
    ia_value_buf uValue;
    memset(&uValue, 0, ia_value_size(stKeyCmdTmp.ia_cmd, IA_CMD_OPT_SET));
    uValue.word = static_cast<int32_t>(p_stRecord.value);
    const int nRet = (p_objCtrl.*stKeyCmdTmp.handler)(stKeyCmdTmp.ia_cmd, IA_CMD_OPT_SET, &uValue);
    p_stRecord.value = static_cast<u32>(uValue.word);
    if (QXS_SUCCESS == nRet) {
        return 0;
    }
    if (-1 == nRet || -4 == nRet || -5 == nRet) {
        SENSOR_ERR_AT(SENSOR_DIAG_SITE_FROM(p_stApply),
                      "set %.32s (%d,%d) func:%s ia_cmd:%d ~~~failed ia_ret=%d\n", stKeyCmdTmp.name,
                      stKeyCmdTmp.key, p_stRecord.value, stKeyCmdTmp.funcname, stKeyCmdTmp.ia_cmd,
                      nRet);
    }
    return failureOfKey(stKeyCmdTmp.key);
}

// Each record in turn: the steps below, then the store under its own key.
// A scheme apply hands its track over through the controller's state (ControllerSteps).
int ControllerSteps::setParameters(ISensorController& p_objCtrl, KeyVal* p_pKeyval, u32 p_nCount,
                                   bool p_bCache) {
    controllerstate::ControllerState& objState = ControllerSteps::state(p_objCtrl);
    controllerstate::ApplyTrack* const pTrack = objState.pTrack;
    objState.pTrack = nullptr;
    if (nullptr == p_pKeyval && p_nCount > 0) {
        return -1;
    }
    // It reports as the public call it serves.
    const diag::Site stApply = SENSOR_DIAG_SITE_OF(
        "setParameters", "int ISensorController::setParameters(KeyVal*, u32, bool)");
    const u32 nSchemeSum = p_objCtrl.m_stSysConf.nSchemeSum;
    controllerstate::SchemeRepair& objRepair = objState.objRepair;
    controllerstate::Counters& objCounters = objState.objCounters;
    controllerstate::Counters::add(objCounters.applies);
    // Counted once for the call, not per record.
    u32 nSent = 0;
    for (u32 i = 0; i < p_nCount; ++i) {
        KeyVal& stRecord = p_pKeyval[i];
        const u32 nCurScheme = static_cast<u32>(p_objCtrl.m_nCurScheme.load());

        // 1. Unchanged records are skipped when applying differentially.
        if (p_bCache && isKeyValSame(p_objCtrl, stRecord)) {
            continue;
        }

        bool bHeldBack = false;
        // 2. Keys with a path of their own; they go straight to the store.
        if (!applyOwnPath(p_objCtrl, stRecord, nCurScheme, nSchemeSum)) {
            // 3. The day/night settings schemes 0 and 1 share.
            const bool bSend = shareDayNightKey(p_objCtrl, stRecord, nCurScheme);

            // 5. The infrared strength limit, before the light-type test.
            if (irPowerExceeded(p_objCtrl, stRecord, nCurScheme, stApply)) {
                if (pTrack) {
                    pTrack->nStopped = i;
                }
                controllerstate::Counters::add(objCounters.recordsSent, nSent);
                objCounters.failed(stRecord.key, failureOfKey(p_pKeyval[0].key),
                                   controllerstate::FailureSource::Limit);
                return failureOfKey(p_pKeyval[0].key);
            }

            // 4. The cached light type selects which key of each illumination pair is live;
            // the live key's value is mirrored into its partner.
            u32 nKey = stRecord.key;
            bool bIsTwin = false;
            const LightPair* pPair = findLightPair(stRecord.key, bIsTwin);
            if (nullptr != pPair) {
                u32 nLightType = 0;
                getKeyValFromCache(p_objCtrl, nCurScheme, KEY_LIGHT_TYPE, nLightType);
                const bool bIntelligent = (kLightTypeIntelligent == nLightType);
                if (bIsTwin != bIntelligent) {
                    continue;  // not live: neither sent nor stored
                }
                nKey = pPair->normal;
            }

            // 6. Dispatch through the key-command table.
            if (bSend) {
                (void)controllerstate::takeHeldBack();
                (void)controllerstate::takeVideoRefused();
                const int nRet = dispatchRecord(p_objCtrl, stRecord, nKey, i, stApply);
                if (0 != nRet) {
                    if (pTrack) {
                        pTrack->nStopped = i;
                    }
                    controllerstate::Counters::add(objCounters.recordsSent, nSent);
                    objCounters.failed(stRecord.key, nRet,
                                       controllerstate::takeVideoRefused()
                                           ? controllerstate::FailureSource::Video
                                           : controllerstate::FailureSource::Isp);
                    return nRet;
                }
                bHeldBack = controllerstate::takeHeldBack();
                // What the host sets matters to the repair only while one is due.
                if (!bHeldBack && p_objCtrl.m_stFlags.bApplyIncomplete) {
                    objRepair.keySet(stRecord.key);
                    if (nKey != stRecord.key) {
                        objRepair.keySet(nKey);
                    }
                }
            }

            // The live key's value is mirrored into its partner once it reached the ISP.
            if (nullptr != pPair) {
                setKeyValToCache(p_objCtrl, nCurScheme, bIsTwin ? pPair->normal : pPair->twin,
                                 stRecord.value, true);
            }
        } else if (p_objCtrl.m_stFlags.bApplyIncomplete) {
            objRepair.keySet(stRecord.key);
        }

        // 7. Store the record under its own key, with the value the handler left.
        int nIndex = -1;
        if (p_bCache) {
            nIndex = setKeyValToCache(p_objCtrl, nCurScheme, stRecord.key, stRecord.value, false);
            if (-1 == nIndex) {
                SENSOR_DBG(
                    "SET_KEY_VAL FAILED, m_nCurScheme(%d), p_pKeyval[%d].key(%d), "
                    "p_pKeyval[%d].value(%d),  maybe jixin\n",
                    static_cast<int>(nCurScheme), i, stRecord.key, i, stRecord.value);
            }
        }
        nSent += bHeldBack ? 0 : 1;
        // A record held back is answered 0 but has not reached the ISP: the current scheme's
        // record (a scheme apply's, or one the host stored) stays pending for the scheduler.
        if (bHeldBack && pTrack) {
            pTrack->holdBack(pTrack->indexOf(i));
        } else if (bHeldBack && nIndex >= 0) {
            if (!objRepair.any()) {
                objRepair.restart(objRepair.bLpr);
                p_objCtrl.m_stFlags.nRetryTurns = 0;
            }
            objRepair.pend(static_cast<u32>(nIndex));
            p_objCtrl.m_stFlags.bApplyIncomplete = true;
        }
    }
    if (pTrack) {
        pTrack->nStopped = p_nCount;
    }
    controllerstate::Counters::add(objCounters.recordsSent, nSent);
    printf("\n");
    return 0;
}

// The host-visible form of the library's own step (ControllerSteps), which the analysis checks.
IMGCTL_NO_THREAD_SAFETY_ANALYSIS int ISensorController::setParameters(KeyVal* p_pKeyval,
                                                                      u32 p_nCount, bool p_bCache) {
    return ControllerSteps::setParameters(*this, p_pKeyval, p_nCount, p_bCache);
}

int ISensorController::setParameter(int p_nKey, int p_nVal, bool p_bCache) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    SENSOR_DBG("p_Parameters22222222222(%d, %d)\n", p_nKey, p_nVal);
    KeyVal stKeyVal = {static_cast<u32>(p_nKey), static_cast<u32>(p_nVal)};
    return ControllerSteps::setParameters(*this, &stKeyVal, 1, p_bCache);
}

bool ISensorController::getParameter(int p_nKey, int& p_nVal) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    SENSOR_DBG("p_nKey(%d)\n", p_nKey);
    u32 nCached = static_cast<u32>(-1);
    if (ControllerSteps::getKeyValFromCache(*this, static_cast<u32>(m_nCurScheme.load()),
                                            static_cast<u32>(p_nKey), nCached) >= 0) {
        p_nVal = static_cast<int>(nCached);
        return true;
    }
    // The infrared settings are not read back from the ISP (the key table's NoReadBack keys).
    if (kNoReadBackKeys.has(static_cast<u32>(p_nKey))) {
        p_nVal = -1;
        return true;
    }
    // Read into storage of the command's record size, preset with the caller's value: a failed
    // or held-back read leaves the value as it was, and a record command fills its whole record.
    ia_value_buf uValue;
    memset(&uValue, 0, ia_value_size(static_cast<u32>(p_nKey), IA_CMD_OPT_GET));
    uValue.word = p_nVal;
    const int nRet = doIaCmd(static_cast<u32>(p_nKey), IA_CMD_OPT_GET, &uValue);
    SENSOR_ASSERT_MSG(QXS_SUCCESS == nRet,
                      "QXS_SUCCESS == doIaCmd(p_nKey, IA_CMD_OPT_GET, &p_nVal)",
                      "get key(%d) val from 2a err", p_nKey);
    if (QXS_SUCCESS != nRet) {
        return false;
    }
    p_nVal = uValue.word;
    return true;
}
