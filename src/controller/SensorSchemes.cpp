// Scheme switching and the schedule windows.
#include <cstring>
#include <ctime>

#include "ISensorController.h"
#include "QXDeviceTime.h"
#include "controller/SensorKeys.h"
#include "diag/SensorDiag.h"

namespace {

// Positions of the schedule window in every scheme.
enum { kPosStartHour = 1, kPosStartMin = 2, kPosEndHour = 3, kPosEndMin = 4 };

}  // namespace

int ISensorController::switch_to(int nScheme, bool p_bFull) {
    // Never make current, or apply, a slot outside the table.
    if (nullptr == m_ppUserKeyVal || nScheme < 0 ||
        static_cast<u32>(nScheme) > m_stSysConf.nSchemeSum) {
        return 0;
    }
    beginSchemeSwitch(nScheme);
    KeyVal* pScheme = m_ppUserKeyVal[nScheme];
    // After a switch that stopped at a failed record the ISP does not hold the current scheme:
    // a comparison with it would skip records the ISP never received, so every record is sent.
    const bool bFull = p_bFull || m_stFlags.bApplyIncomplete;
    const int nRet = setParameters(pScheme, m_nKeyValSum, !bFull);
    if (!p_bFull) {
        SENSOR_ASSERT_MSG(
            QXS_SUCCESS == nRet,
            "QXS_SUCCESS == setParameters(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum, true)",
            "m_nCurScheme(%d) m_nKeyValSum(%d)\n", m_nCurScheme.load(), m_nKeyValSum);
    }
    m_stFlags.bApplyIncomplete = (QXS_SUCCESS != nRet);
    endSchemeSwitch();
    return 0;
}

int ISensorController::LPR_switch_to(int nScheme) {
    if (nullptr == m_ppUserKeyVal || nullptr == m_pstLprKeyVal || nScheme < 0 ||
        static_cast<u32>(nScheme) > m_stSysConf.nSchemeSum) {
        return 0;
    }
    beginSchemeSwitch(nScheme);
    // m_nKeyValSum never exceeds the LPR buffer's m_nKeyCmdSum records (allocSchemeStorage).
    memcpy(m_pstLprKeyVal, m_ppUserKeyVal[nScheme],
           static_cast<size_t>(m_nKeyValSum) * sizeof(KeyVal));
    for (u32 i = 0; i < m_nKeyValSum; ++i) {
        if (KEY_DN_MODE == m_pstLprKeyVal[i].key) {
            m_pstLprKeyVal[i].value = 0;
            break;
        }
    }
    m_stFlags.bApplyIncomplete =
        (QXS_SUCCESS != setParameters(m_pstLprKeyVal, m_nKeyValSum, false));
    endSchemeSwitch();
    return 0;
}

int ISensorController::judgeCurScheme(int& nScheme, int& nSchedule) {
    nSchedule = 0;
    struct tm stNow;
    memset(&stNow, 0, sizeof(stNow));
    if (QXDeviceTime::getCurrentTime(stNow) && nullptr != m_ppUserKeyVal &&
        m_nKeyValSum > kPosEndMin) {
        const u32 nNow = static_cast<u32>(stNow.tm_hour * 100 + stNow.tm_min);
        for (u32 i = 0; i < m_stSysConf.nSchemeSum; ++i) {
            const KeyVal* pScheme = m_ppUserKeyVal[i];
            const u32 nStart = pScheme[kPosStartHour].value * 100 + pScheme[kPosStartMin].value;
            const u32 nEnd = pScheme[kPosEndHour].value * 100 + pScheme[kPosEndMin].value;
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
