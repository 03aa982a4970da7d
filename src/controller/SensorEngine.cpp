// Parameter application: bringing KeyVal records to the ISP, the video module and the cache.
#include <climits>
#include <cstdio>
#include <cstring>

#include "ISensorController.h"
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

int ISensorController::setParameters(KeyVal* p_pKeyval, u32 p_nCount, bool p_bCache) {
    if (nullptr == p_pKeyval && p_nCount > 0) {
        return -1;
    }
    const u32 nSchemeSum = m_stSysConf.nSchemeSum;
    for (u32 i = 0; i < p_nCount; ++i) {
        KeyVal& stRecord = p_pKeyval[i];
        const u32 nCurScheme = static_cast<u32>(m_nCurScheme.load());

        // 1. Unchanged records are skipped when applying differentially.
        if (p_bCache && isKeyValSame(stRecord)) {
            continue;
        }

        // 2. Keys with a path of their own; they go straight to the store.
        bool bHandled = true;
        if (KEY_SCHEME_MODE == stRecord.key) {
            if (0 == nCurScheme) {
                const u32 nMode = stRecord.value;
                m_bScheduleMode = (1 == nMode);
                m_bDayNightMode = (2 == nMode);
                for (u32 s = 1; s < nSchemeSum; ++s) {
                    setKeyValToCache(s, KEY_SCHEME_MODE, nMode, true);
                }
            }
        } else if (isStoreOnlyKey(stRecord.key)) {
        } else if (m_bIsThermal && KEY_MIRROR == stRecord.key) {
            (void)doMirror(KEY_MIRROR, IA_CMD_OPT_SET, &stRecord.value);
        } else if (m_bIsThermal && KEY_ANTI_SHAKE_SWITCH == stRecord.key) {
            (void)doDIS(KEY_ANTI_SHAKE_SWITCH, IA_CMD_OPT_SET, &stRecord.value);
        } else if (m_bIsThermal && (KEY_NONE_COLOR_MODE == stRecord.key ||
                                    KEY_TEMPERATURE_STRIP_SWITCH == stRecord.key)) {
            (void)notifyToVideo(static_cast<int>(stRecord.key), static_cast<int>(stRecord.value));
        } else {
            bHandled = false;
        }

        if (!bHandled) {
            bool bSend = true;
            u32 nKey = stRecord.key;

            // 3. In day-night scheme mode schemes 0 and 1 share the day/night settings; they
            // are set through scheme 0.
            if (m_bDayNightMode && isSharedDayNightKey(stRecord.key)) {
                if (0 != nCurScheme) {
                    bSend = false;
                } else {
                    setKeyValToCache(1, stRecord.key, stRecord.value, true);
                }
            }

            // 5. The infrared strength limit, before the light-type test.
            if (m_bisLimitedIrPower && (KEY_IR_MANUAL_STRG_NEAR == stRecord.key ||
                                        KEY_IR_MANUAL_STRG_FAR == stRecord.key)) {
                const bool bNear = (KEY_IR_MANUAL_STRG_NEAR == stRecord.key);
                const u32 nOtherKey = bNear ? KEY_IR_MANUAL_STRG_FAR : KEY_IR_MANUAL_STRG_NEAR;
                u32 nOtherStrg = static_cast<u32>(-1);
                if (getKeyValFromCache(nCurScheme, nOtherKey, nOtherStrg) < 0) {
                    const int nRet = doIaCmd(nOtherKey, IA_CMD_OPT_GET, &nOtherStrg);
                    SENSOR_ASSERT_MSG(QXS_SUCCESS == nRet,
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
                // The sum of the two strengths as unsigned numbers, without wrapping: a negative
                // strength counts as a huge one.
                if (static_cast<u32>(-1) != nOtherStrg &&
                    static_cast<uint64_t>(nOtherStrg) + stRecord.value > kIrPowerLimit) {
                    return failureOfKey(p_pKeyval[0].key);
                }
            }

            // 4. The cached light type selects which key of each illumination pair is live;
            // the live key's value is mirrored into its partner.
            bool bIsTwin = false;
            const LightPair* pPair = findLightPair(stRecord.key, bIsTwin);
            if (nullptr != pPair) {
                u32 nLightType = 0;
                getKeyValFromCache(nCurScheme, KEY_LIGHT_TYPE, nLightType);
                const bool bIntelligent = (kLightTypeIntelligent == nLightType);
                if (bIsTwin != bIntelligent) {
                    continue;  // not live: neither sent nor stored
                }
                nKey = pPair->normal;
            }

            // 6. Dispatch through the key-command table.
            if (bSend) {
                keycmd stKeyCmdTmp;
                if (-1 == findFromKeyCmdMap(m_pKeyCmdMap, nKey, stKeyCmdTmp)) {
                    SENSOR_ASSERT_MSG(false,
                                      "-1 != findFromKeyCmdMap(m_pKeyCmdMap, nKey, stKeyCmdTmp)",
                                      "p_pKeyval[%u].key(%u)", i, nKey);
                    SENSOR_PRINT(32, "not find (%d) \n", nKey);
                    // An unknown key goes to the ISP as its own command.
                    memset(&stKeyCmdTmp, 0, sizeof(stKeyCmdTmp));
                    stKeyCmdTmp.key = nKey;
                    stKeyCmdTmp.ia_cmd = nKey;
                    stKeyCmdTmp.handler = &ISensorController::doIaCmd;
                    snprintf(stKeyCmdTmp.name, sizeof(stKeyCmdTmp.name), "%s", "unknow key");
                    snprintf(stKeyCmdTmp.funcname, sizeof(stKeyCmdTmp.funcname), "%s",
                             "ISensorController::doIaCmd");
                }
                if (nullptr != stKeyCmdTmp.handler) {
                    SENSOR_PRINT(31,
                                 "====================== set %.32s (%d,%d) func:%s ia_cmd:%d "
                                 "=====================\n",
                                 stKeyCmdTmp.name, stKeyCmdTmp.key, stRecord.value,
                                 stKeyCmdTmp.funcname, stKeyCmdTmp.ia_cmd);
                    // The handler may pass the value on to the ISP as the command's record:
                    // hand it storage of that record's size, the value in its first word, and
                    // take back the first word (a handler may rewrite the value).
                    ia_value_buf uValue;
                    memset(&uValue, 0, ia_value_size(stKeyCmdTmp.ia_cmd, IA_CMD_OPT_SET));
                    uValue.word = static_cast<int32_t>(stRecord.value);
                    const int nRet =
                        (this->*stKeyCmdTmp.handler)(stKeyCmdTmp.ia_cmd, IA_CMD_OPT_SET, &uValue);
                    stRecord.value = static_cast<u32>(uValue.word);
                    if (QXS_SUCCESS != nRet) {
                        if (-1 == nRet || -4 == nRet || -5 == nRet) {
                            SENSOR_ERR("set %.32s (%d,%d) func:%s ia_cmd:%d ~~~failed ia_ret=%d\n",
                                       stKeyCmdTmp.name, stKeyCmdTmp.key, stRecord.value,
                                       stKeyCmdTmp.funcname, stKeyCmdTmp.ia_cmd, nRet);
                        }
                        return failureOfKey(stKeyCmdTmp.key);
                    }
                }
            }

            // The live key's value is mirrored into its partner once it reached the ISP.
            if (nullptr != pPair) {
                setKeyValToCache(nCurScheme, bIsTwin ? pPair->normal : pPair->twin, stRecord.value,
                                 true);
            }
        }

        // 7. Store the record under its own key, with the value the handler left.
        if (p_bCache) {
            if (-1 == setKeyValToCache(nCurScheme, stRecord.key, stRecord.value, false)) {
                SENSOR_DBG(
                    "SET_KEY_VAL FAILED, m_nCurScheme(%d), p_pKeyval[%d].key(%d), "
                    "p_pKeyval[%d].value(%d),  maybe jixin\n",
                    static_cast<int>(nCurScheme), i, stRecord.key, i, stRecord.value);
            }
        }
    }
    printf("\n");
    return 0;
}

int ISensorController::setParameter(int p_nKey, int p_nVal, bool p_bCache) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    SENSOR_DBG("p_Parameters22222222222(%d, %d)\n", p_nKey, p_nVal);
    KeyVal stKeyVal = {static_cast<u32>(p_nKey), static_cast<u32>(p_nVal)};
    return setParameters(&stKeyVal, 1, p_bCache);
}

bool ISensorController::getParameter(int p_nKey, int& p_nVal) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    SENSOR_DBG("p_nKey(%d)\n", p_nKey);
    u32 nCached = static_cast<u32>(-1);
    if (getKeyValFromCache(static_cast<u32>(m_nCurScheme.load()), static_cast<u32>(p_nKey),
                           nCached) >= 0) {
        p_nVal = static_cast<int>(nCached);
        return true;
    }
    switch (static_cast<u32>(p_nKey)) {
        case KEY_IR_SWITCH:
        case KEY_IR_MODE:
        case KEY_IR_MANUAL_STRG_NEAR:
        case KEY_IR_MANUAL_STRG_MEDIUM:
        case KEY_IR_MANUAL_STRG_FAR:
            p_nVal = -1;
            return true;
        default:
            break;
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
