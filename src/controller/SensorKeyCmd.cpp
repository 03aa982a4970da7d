// The key-command table (key, ISP command, handler, name), its lookup and the base handler.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ISensorController.h"
#include "controller/ControllerSteps.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "tables/KeyTable.h"

namespace {

// One row as the table holds it, built at compile time: the name is cut to its 32-byte field
// (a name of 32 characters or more fills it without terminator), the handler name to its 64-byte
// field with terminator.
constexpr keycmd makeRow(u32 p_nKey, u32 p_nCmd, KeyCmdHandler p_pHandler, const char* p_szFunc,
                         const char* p_szName) {
    keycmd stRow{};
    stRow.key = p_nKey;
    stRow.ia_cmd = p_nCmd;
    stRow.handler = p_pHandler;
    for (size_t i = 0; i < sizeof(stRow.name) && p_szName[i] != '\0'; ++i)
        stRow.name[i] = p_szName[i];
    for (size_t i = 0; i + 1 < sizeof(stRow.funcname) && p_szFunc[i] != '\0'; ++i)
        stRow.funcname[i] = p_szFunc[i];
    return stRow;
}

// The table in fill order, from the one key table: one immutable array that every controller's
// m_pKeyCmdMap points at. Rows without handler carry command 0.
#define IMGCTL_ROW(key, cmd, handler, use, twin, traits, name) \
    makeRow(key, cmd, &ISensorController::handler, "&ISensorController::" #handler, #name),
#define IMGCTL_ROW_NONE(key, use, name) makeRow(key, 0, nullptr, "NULL", #name),
constexpr keycmd kKeyCmdTable[] = {IMGCTL_KEY_TABLE(IMGCTL_ROW, IMGCTL_ROW_NONE)};
#undef IMGCTL_ROW
#undef IMGCTL_ROW_NONE

constexpr u32 kKeyCmdRowCount = sizeof(kKeyCmdTable) / sizeof(kKeyCmdTable[0]);
static_assert(kKeyCmdRowCount == kKeyTableRows, "one row per key of the key table");

// The shared table's index by key: open addressing with linear probing over twice as many
// buckets as a power of two, each the row of a key or kNoRow. Rows are entered in fill order
// and a key already entered is not entered again, so a look-up finds the first row of a key.
constexpr u32 kIndexBits = 9;
constexpr u32 kIndexSize = 1u << kIndexBits;
static_assert(kIndexSize >= 2 * kKeyCmdRowCount, "the index stays at most half full");
constexpr uint8_t kNoRow = 0xff;
static_assert(kKeyCmdRowCount < kNoRow, "a row number fits a bucket");

constexpr u32 bucketOf(u32 p_nKey) {
    return static_cast<u32>((p_nKey * 2654435761u) >> (32 - kIndexBits));
}

struct KeyCmdIndex {
    uint8_t aRow[kIndexSize];
};

// The index of the rows by one field (the key, or the ISP command); a row whose field is 0 (a
// row without handler has command 0) is not entered.
constexpr KeyCmdIndex buildIndex(u32 keycmd::*p_pField) {
    KeyCmdIndex stIndex{};
    for (u32 b = 0; b < kIndexSize; ++b)
        stIndex.aRow[b] = kNoRow;
    for (u32 i = 0; i < kKeyCmdRowCount; ++i) {
        const u32 nValue = kKeyCmdTable[i].*p_pField;
        if (0 == nValue)
            continue;
        u32 b = bucketOf(nValue);
        while (stIndex.aRow[b] != kNoRow && kKeyCmdTable[stIndex.aRow[b]].*p_pField != nValue)
            b = (b + 1) & (kIndexSize - 1);
        if (stIndex.aRow[b] == kNoRow)
            stIndex.aRow[b] = static_cast<uint8_t>(i);
    }
    return stIndex;
}
constexpr KeyCmdIndex kKeyCmdIndex = buildIndex(&keycmd::key);
constexpr KeyCmdIndex kCommandIndex = buildIndex(&keycmd::ia_cmd);

// The first row whose field holds the value, or -1.
constexpr int rowByField(const KeyCmdIndex& p_stIndex, u32 keycmd::*p_pField, u32 p_nValue) {
    for (u32 b = bucketOf(p_nValue); p_stIndex.aRow[b] != kNoRow; b = (b + 1) & (kIndexSize - 1)) {
        if (kKeyCmdTable[p_stIndex.aRow[b]].*p_pField == p_nValue)
            return p_stIndex.aRow[b];
    }
    return -1;
}

// The first row of the key in the shared table, or -1.
constexpr int sharedRowOf(u32 p_nKey) {
    return rowByField(kKeyCmdIndex, &keycmd::key, p_nKey);
}

// The index agrees with the first-match scan of the table for every key.
constexpr bool indexMatchesScan() {
    for (u32 i = 0; i < kKeyCmdRowCount; ++i) {
        int nFirst = -1;
        for (u32 j = 0; j < kKeyCmdRowCount && nFirst < 0; ++j) {
            if (kKeyCmdTable[j].key == kKeyCmdTable[i].key)
                nFirst = static_cast<int>(j);
        }
        if (sharedRowOf(kKeyCmdTable[i].key) != nFirst)
            return false;
    }
    return sharedRowOf(9) == -1 && sharedRowOf(0) == -1;
}
static_assert(indexMatchesScan(), "the index finds the first row of every key");

// Each ISP command is the command of one row at most: a command set names one row.
constexpr bool commandsOfOneRow() {
    for (u32 i = 0; i < kKeyCmdRowCount; ++i) {
        const u32 nCmd = kKeyCmdTable[i].ia_cmd;
        if (0 != nCmd && rowByField(kCommandIndex, &keycmd::ia_cmd, nCmd) != static_cast<int>(i))
            return false;
    }
    return true;
}
static_assert(commandsOfOneRow(), "no two rows send the same ISP command");

// Zoom and focus commands held back while the zoom/focus lock is on: the key table's LensLock
// rows.
constexpr u32 kLensCmdFirst = keytrait::kLensLockFirst;
constexpr u32 kLensCmdLast = keytrait::kLensLockLast;

void copyRow(const keycmd& p_stRow, keycmd& p_stOut) {
    p_stOut = p_stRow;  // key, command, handler and both name fields
}

}  // namespace

bool ControllerSteps::buildKeyCmdTable(ISensorController& p_objCtrl) {
    // The rows never change: every controller points at the one shared table, and nothing is
    // allocated or released for it.
    p_objCtrl.m_pKeyCmdMap = const_cast<keycmd*>(kKeyCmdTable);
    p_objCtrl.m_nKeyCmdSum = kKeyCmdRowCount;
    return true;
}

int ISensorController::findFromKeyCmdMap(const keycmd* p_pKeyCmdMap, u32 p_nKey, keycmd& p_stOut) {
    if (kKeyCmdTable == p_pKeyCmdMap) {
        // The shared table, through its index.
        const int nRow = sharedRowOf(p_nKey);
        if (nRow >= 0) {
            copyRow(kKeyCmdTable[nRow], p_stOut);
            return nRow;
        }
    } else if (nullptr != p_pKeyCmdMap) {
        // Any other table a caller passes: scanned from its first row.
        for (u32 i = 0; i < m_nKeyCmdSum; ++i) {
            if (p_pKeyCmdMap[i].key == p_nKey) {
                copyRow(p_pKeyCmdMap[i], p_stOut);
                return static_cast<int>(i);
            }
        }
    }
    SENSOR_PRINT(0, "cand not find key-cmd while key=%d\n", p_nKey);
    return -1;
}

namespace {

// The record held back on this thread, for the apply that dispatched it.
thread_local bool t_bHeldBack = false;

}  // namespace

void controllerstate::noteHeldBack() {
    t_bHeldBack = true;
}

bool controllerstate::takeHeldBack() {
    const bool bHeld = t_bHeldBack;
    t_bHeldBack = false;
    return bHeld;
}

int controllerstate::rowOfKey(u32 p_nKey) {
    return sharedRowOf(p_nKey);
}

int controllerstate::rowOfCommand(u32 p_nCmd) {
    return rowByField(kCommandIndex, &keycmd::ia_cmd, p_nCmd);
}

int ISensorController::doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    if (m_bLockZoomFocus && p_nKey >= kLensCmdFirst && p_nKey <= kLensCmdLast) {
        // Answered 0 as sent; an apply keeps the record pending until the lock is gone.
        if (IA_CMD_OPT_SET == p_nDir) {
            controllerstate::noteHeldBack();
        }
        return 0;
    }
    const int nRet = ia_ioctrl_v2(m_nCameraID - 1, p_nKey, p_nDir, p_pVal);
    // A command set, by an apply or directly by an accessor or a lens step: a scheduler repair
    // due meanwhile must not send the scheme's older value for it.
    if (IA_CMD_OPT_SET == p_nDir && QXS_SUCCESS == nRet && m_stFlags.bApplyIncomplete) {
        ControllerSteps::state(*this).objRepair.commandSet(p_nKey);
    }
    return nRet;
}
