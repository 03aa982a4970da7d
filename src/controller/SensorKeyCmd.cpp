// The key-command table (key, ISP command, handler, name), its lookup and the base handler.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ISensorController.h"
#include "controller/SensorKeys.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"

namespace {

// One row of the table as written in the source; the controller copies it into its keycmd
// array, whose name field is bounded to 32 characters.
struct KeyCmdRow {
    u32 key;
    u32 cmd;
    KeyCmdHandler handler;
    const char* funcName;
    const char* name;
};

// The rows in fill order, from the one key table; lookups take the first match. Rows without
// handler carry command 0.
#define IMGCTL_ROW(key, cmd, handler, name) \
    {key, cmd, &ISensorController::handler, "&ISensorController::" #handler, #name},
#define IMGCTL_ROW_NONE(key, name) {key, 0, nullptr, "NULL", #name},
const KeyCmdRow kKeyCmdRows[] = {IMGCTL_KEY_TABLE(IMGCTL_ROW, IMGCTL_ROW_NONE)};
#undef IMGCTL_ROW
#undef IMGCTL_ROW_NONE

constexpr u32 kKeyCmdRowCount = sizeof(kKeyCmdRows) / sizeof(kKeyCmdRows[0]);
static_assert(kKeyCmdRowCount == kKeyTableRows, "one row per key of the key table");

// Zoom and focus commands held back while the zoom/focus lock is on.
constexpr u32 kLensCmdFirst = KEY_AUTO_FOCUS_MODE;
constexpr u32 kLensCmdLast = KEY_LENS_RESET;

}  // namespace

bool ISensorController::buildKeyCmdTable() {
    const u32 nCapacity = m_nKeyCmdSum > kKeyCmdRowCount ? m_nKeyCmdSum : kKeyCmdRowCount;
    keycmd* pMap = static_cast<keycmd*>(calloc(nCapacity, sizeof(keycmd)));
    SENSOR_ASSERT(nullptr != pMap, "NULL != m_pKeyCmdMap");
    if (nullptr == pMap) {
        return false;
    }
    for (u32 i = 0; i < kKeyCmdRowCount; ++i) {
        const KeyCmdRow& stRow = kKeyCmdRows[i];
        keycmd& stCmd = pMap[i];
        stCmd.key = stRow.key;
        stCmd.ia_cmd = stRow.cmd;
        stCmd.handler = stRow.handler;
        // A name of 32 characters or more fills the field without terminator.
        memcpy(stCmd.name, stRow.name, strnlen(stRow.name, sizeof(stCmd.name)));
        snprintf(stCmd.funcname, sizeof(stCmd.funcname), "%s", stRow.funcName);
    }
    free(m_pKeyCmdMap);
    m_pKeyCmdMap = pMap;
    m_nKeyCmdSum = kKeyCmdRowCount;
    return true;
}

int ISensorController::findFromKeyCmdMap(const keycmd* p_pKeyCmdMap, u32 p_nKey, keycmd& p_stOut) {
    if (nullptr != p_pKeyCmdMap) {
        for (u32 i = 0; i < m_nKeyCmdSum; ++i) {
            const keycmd& stCmd = p_pKeyCmdMap[i];
            if (stCmd.key != p_nKey) {
                continue;
            }
            p_stOut.key = stCmd.key;
            p_stOut.ia_cmd = stCmd.ia_cmd;
            p_stOut.handler = stCmd.handler;
            memcpy(p_stOut.name, stCmd.name, sizeof(p_stOut.name));
            memcpy(p_stOut.funcname, stCmd.funcname, sizeof(p_stOut.funcname));
            return static_cast<int>(i);
        }
    }
    SENSOR_PRINT(0, "cand not find key-cmd while key=%d\n", p_nKey);
    return -1;
}

int ISensorController::doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    if (m_bLockZoomFocus && p_nKey >= kLensCmdFirst && p_nKey <= kLensCmdLast) {
        return 0;
    }
    return ia_ioctrl_v2(m_nCameraID - 1, p_nKey, p_nDir, p_pVal);
}
