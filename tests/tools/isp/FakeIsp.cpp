// A small ISP control library of its own for the tests of `imgctl check-isp`: ia_ioctrl_v2 and
// nothing else. Built as it is it keeps the contract (values per channel and command, the
// day/night and sensor-check records, the version text, the dynamic list 49 50 82 1537 with
// their ranges, corrections to the nearest allowed value, refusals that leave the caller's
// memory alone). Each FAKE_ISP_* definition builds it with one fault a real ISP library might
// have, which the checker must name.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "ia_ioctrl.h"

#ifndef FAKE_ISP_CMD_CNT
#define FAKE_ISP_CMD_CNT -1  // the cmd_cnt it reports; -1: the list's size
#endif

namespace {

constexpr int kFailure = -1;

struct FakeRange {
    int32_t type;
    int32_t def;
    int32_t min;
    int32_t max;
    int32_t count;
    int32_t items[8];
};

const uint32_t kListed[] = {49, 50, 82, 1537};

#ifdef FAKE_ISP_DEFAULT_OUTSIDE
constexpr int32_t kFixShutterDefault = 400;  // not among 50 100 200
#else
constexpr int32_t kFixShutterDefault = 100;
#endif

bool findRange(uint32_t p_nCmd, FakeRange& p_stRange) {
    switch (p_nCmd) {
        case 49:
            p_stRange = {0, 8, 0, 0, 7, {1, 2, 4, 8, 16, 18, 33}};
            return true;
        case 50:
            p_stRange = {0, kFixShutterDefault, 0, 0, 3, {50, 100, 200}};
            return true;
        case 82:
            p_stRange = {1, 256, 256, 25600, 0, {}};
            return true;
        case 1537:
            p_stRange = {0, 100, 0, 0, 4, {10, 50, 100, 300}};
            return true;
        default:
            return false;
    }
}

size_t recordWords(uint32_t p_nCmd) {
    switch (p_nCmd) {
        case IA_CMD_DTN_THR:
        case IA_CMD_NTD_THR:
        case IA_CMD_DN_SENSITIVITY:
            return 3;
        case IA_CMD_DTN_H:
        case IA_CMD_DTN_M:
        case IA_CMD_NTD_H:
        case IA_CMD_NTD_M:
            return 4;
        default:
            return 1;
    }
}

struct Slot {
    uint32_t words[4] = {0, 0, 0, 0};
};

std::mutex g_objMutex;
std::map<std::pair<int, uint32_t>, Slot> g_mapSlots;

int32_t corrected(const FakeRange& p_stRange, int32_t p_nValue) {
    if (p_stRange.type != 0)
        return p_nValue < p_stRange.min ? p_stRange.min
                                        : (p_nValue > p_stRange.max ? p_stRange.max : p_nValue);
    int32_t nBest = p_stRange.items[0];
    for (int32_t i = 1; i < p_stRange.count; ++i) {
        const int64_t nDist = static_cast<int64_t>(p_stRange.items[i]) - p_nValue;
        const int64_t nBestDist = static_cast<int64_t>(nBest) - p_nValue;
        if ((nDist < 0 ? -nDist : nDist) < (nBestDist < 0 ? -nBestDist : nBestDist))
            nBest = p_stRange.items[i];
    }
    return nBest;
}

int rangeQuery(uint32_t p_nCmd, void* p_pVal) {
    FakeRange stRange;
    if (!findRange(p_nCmd, stRange)) {
#ifdef FAKE_ISP_DIRTY_FAILURE
        std::memset(p_pVal, 0, sizeof(ia_dynamic_params_attr_st));  // clears, then refuses
#endif
        return kFailure;
    }
    ia_dynamic_params_attr_st stAttr;
    std::memset(&stAttr, 0, sizeof(stAttr));
    stAttr.type = stRange.type;
    stAttr.default_value = stRange.def;
    stAttr.min_value = stRange.min;
    stAttr.max_value = stRange.max;
    stAttr.items_cnt = stRange.count;
    for (int32_t i = 0; i < stRange.count; ++i)
        stAttr.item[i] = stRange.items[i];
    std::memcpy(p_pVal, &stAttr, sizeof(stAttr));
#ifdef FAKE_ISP_RANGE_OVERRUN
    // One value more than the record holds: the classic "<=" of a copy loop.
    if (p_nCmd == 49) {
        const int32_t nExtra = 66;
        std::memcpy(static_cast<char*>(p_pVal) + sizeof(stAttr), &nExtra, sizeof(nExtra));
    }
#endif
    return 0;
}

}  // namespace

extern "C" int ia_ioctrl_v2(int p_nChannel, uint32_t p_nCmd, uint32_t p_nOpt, void* p_pVal) {
    if (p_pVal == nullptr || p_nChannel < 0 || p_nChannel > 15)
        return kFailure;
    std::lock_guard<std::mutex> objLock(g_objMutex);
    Slot& stSlot = g_mapSlots[std::make_pair(p_nChannel, p_nCmd)];
    switch (p_nOpt) {
        case IA_CMD_OPT_SET:
            if (p_nCmd == IA_CMD_VERSION_TEXT || p_nCmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET)
                return kFailure;
            if (p_nCmd == IA_CMD_SENSOR_CHECK) {
                std::memcpy(stSlot.words, p_pVal, 3 * sizeof(uint32_t));
                return 0;
            }
#ifdef FAKE_ISP_SILENT_SET
            if (p_nCmd == 2337)
                return 0;  // KEY_SATURATION: accepted, never kept
#endif
#ifdef FAKE_ISP_SET_OVERREAD
            if (p_nCmd == 2353) {  // KEY_CONTRAST: read as a 64-bit value
                int64_t nWide = 0;
                std::memcpy(&nWide, p_pVal, sizeof(nWide));
                stSlot.words[0] = static_cast<uint32_t>(nWide);
                stSlot.words[1] = static_cast<uint32_t>(nWide >> 32);  // kept, never answered
                return 0;
            }
#endif
            std::memcpy(stSlot.words, p_pVal, recordWords(p_nCmd) * sizeof(uint32_t));
            return 0;
        case IA_CMD_OPT_GET:
            if (p_nCmd == IA_CMD_VERSION_TEXT) {
#ifdef FAKE_ISP_VERSION_UNTERMINATED
                std::memset(p_pVal, 'V', IA_VERSION_TEXT_LEN);
#else
                std::strcpy(static_cast<char*>(p_pVal), "FAKE-ISP-1.0");
#endif
                return 0;
            }
            if (p_nCmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET) {
                dnaCmdList stList;
                std::memset(&stList, 0, sizeof(stList));
                const int32_t nListed = static_cast<int32_t>(sizeof(kListed) / sizeof(kListed[0]));
                for (int32_t i = 0; i < nListed; ++i)
                    stList.cmd_list[i] = kListed[i];
                stList.cmd_cnt = FAKE_ISP_CMD_CNT < 0 ? nListed : FAKE_ISP_CMD_CNT;
                std::memcpy(p_pVal, &stList, sizeof(stList));
                return 0;
            }
            if (p_nCmd == IA_CMD_SENSOR_CHECK) {
                const uint32_t nAnswer = 1;
                std::memcpy(static_cast<char*>(p_pVal) + 3 * sizeof(uint32_t), &nAnswer,
                            sizeof(nAnswer));
                return 0;
            }
#ifdef FAKE_ISP_CRASH
            if (p_nCmd == 2528) {  // KEY_GAMMA: follows a pointer into the first page
                static volatile uintptr_t s_nTable = 16;
                stSlot.words[0] = *reinterpret_cast<const volatile uint32_t*>(s_nTable);
            }
#endif
#ifdef FAKE_ISP_HANG
            if (p_nCmd == 2528) {  // KEY_GAMMA: never answers
                for (;;)
                    pause();
            }
#endif
#ifdef FAKE_ISP_ABORT
            if (p_nCmd == 2528)  // KEY_GAMMA: a failed assertion of its own
                std::abort();
#endif
#ifdef FAKE_ISP_GET_UNDERREAD
            if (p_nCmd == 2321) {  // KEY_SHARPNESS: looks at a word before the record
                uint32_t nBefore = 0;
                std::memcpy(&nBefore, static_cast<char*>(p_pVal) - sizeof(nBefore),
                            sizeof(nBefore));
                stSlot.words[1] = nBefore;
            }
#endif
            std::memcpy(p_pVal, stSlot.words, recordWords(p_nCmd) * sizeof(uint32_t));
            return 0;
        case IA_CMD_OPT_GET_PARAM_RNAGE:
            return rangeQuery(p_nCmd, p_pVal);
        case IA_CMD_OPT_CORRECT_PARAM: {
            FakeRange stRange;
            if (!findRange(p_nCmd, stRange))
                return kFailure;
            int32_t nValue = 0;
            std::memcpy(&nValue, p_pVal, sizeof(nValue));
            nValue = corrected(stRange, nValue);
            std::memcpy(p_pVal, &nValue, sizeof(nValue));
            return 0;
        }
        case IA_CMD_OPT_GET_EXEC_STATUS: {
            const int32_t nStatus = 0;
            std::memcpy(p_pVal, &nStatus, sizeof(nStatus));
            return 0;
        }
        default:
            return kFailure;
    }
}
