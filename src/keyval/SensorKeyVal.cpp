// KeyVal arrays: the pair text "(%d,%d)(%d,%d)..." to and from records, and correction of stored
// values against the ISP's dynamic ranges.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ISensorController.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "keyval/DynamicList.h"

namespace {

// The blanks a %d conversion skips (the C locale's white space).
bool isBlank(char p_c) {
    return ' ' == p_c || '\t' == p_c || '\n' == p_c || '\v' == p_c || '\f' == p_c || '\r' == p_c;
}

// One %d conversion at p_pText (before p_pEnd; a NUL ends the text too): blanks, an optional
// sign, then at least one digit. A number beyond the int range gives the nearest bound, as a
// 32-bit C library's scanf gives it. False, p_nOut untouched, when there is no number.
bool scanInt(const char*& p_pText, const char* p_pEnd, int& p_nOut) {
    const char* p = p_pText;
    while (p < p_pEnd && isBlank(*p)) {
        ++p;
    }
    bool bNegative = false;
    if (p < p_pEnd && ('+' == *p || '-' == *p)) {
        bNegative = ('-' == *p);
        ++p;
    }
    if (!(p < p_pEnd && *p >= '0' && *p <= '9')) {
        return false;
    }
    const int64_t nLimit = bNegative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t nMagnitude = 0;
    while (p < p_pEnd && *p >= '0' && *p <= '9') {
        if (nMagnitude < nLimit) {
            nMagnitude = nMagnitude * 10 + (*p - '0');
            if (nMagnitude > nLimit) {
                nMagnitude = nLimit;
            }
        }
        ++p;
    }
    p_nOut = static_cast<int>(bNegative ? -nMagnitude : nMagnitude);
    p_pText = p;
    return true;
}

// Reads "(%d,%d)" from p_pText the way sscanf does: it stops at the first character that does
// not match, and a field it does not convert keeps its value.
void scanPair(const char* p_pText, const char* p_pEnd, int& p_nKey, int& p_nValue) {
    const char* p = p_pText;
    if (!(p < p_pEnd && '(' == *p)) {
        return;
    }
    ++p;
    if (!scanInt(p, p_pEnd, p_nKey)) {
        return;
    }
    if (!(p < p_pEnd && ',' == *p)) {
        return;
    }
    ++p;
    scanInt(p, p_pEnd, p_nValue);
}

}  // namespace

void keyval_str2stCap(const std::string& p_strText, KeyVal* p_pKeyVal, u32* p_nCount, u32 p_nCap) {
    if (NULL == p_nCount) {
        return;
    }
    *p_nCount = 0;
    const u32 nCap = (NULL == p_pKeyVal) ? 0 : p_nCap;
    // Hosts rely on the lenient reading: a field a pair leaves unread keeps the previous pair's
    // value, so key and value are not reset between pairs.
    int nKey = 0;
    int nValue = 0;
    const char* const szText = p_strText.data();
    const size_t nSize = p_strText.size();
    size_t nCursor = 0;
    // The cursor only moves forward: the "(" found for an earlier cursor is still the first one
    // at or after a later cursor up to it, and a piece read again from the same "(" reads the
    // same fields. Both are kept, so that a long text costs one pass.
    size_t nOpen = 0;
    bool bOpenKnown = false;
    size_t nLastRead = std::string::npos;
    while (nCursor < nSize) {
        if (!bOpenKnown || nOpen < nCursor) {
            nOpen = p_strText.find('(', nCursor);
            bOpenKnown = true;
        }
        if (std::string::npos == nOpen || nOpen == nSize - 1) {
            break;
        }
        // The ")" is searched from the cursor, not from the "(". The piece is the text from the
        // "(" through the ")", its length counted in unsigned arithmetic: a ")" right before
        // the "(" gives the empty piece, one further before it the piece to the end of the text.
        const size_t nClose = p_strText.find(')', nCursor);
        if (std::string::npos == nClose) {
            break;
        }
        nCursor = nClose + 1;
        if (*p_nCount >= nCap) {
            SENSOR_ERROR(
                "more than %u pairs in the text, the pair at %u and later ones are dropped\n",
                static_cast<unsigned>(nCap), static_cast<unsigned>(nOpen));
            break;
        }
        if (nClose + 1 != nOpen && nOpen != nLastRead) {
            // The piece read with "(%d,%d)": the reading stops at the first ")" after the "(",
            // so it never passes the end of the piece.
            scanPair(szText + nOpen, szText + nSize, nKey, nValue);
            nLastRead = nOpen;
        }
        p_pKeyVal[*p_nCount].key = static_cast<u32>(nKey);
        p_pKeyVal[*p_nCount].value = static_cast<u32>(nValue);
        ++*p_nCount;
    }
}

void keyval_str2st(const std::string& p_strText, KeyVal* p_pKeyVal, u32* p_nCount) {
    // The caller gives room for every pair of the text.
    keyval_str2stCap(p_strText, p_pKeyVal, p_nCount, UINT32_MAX);
}

void keyval_st2str(std::string& p_strText, const KeyVal* p_pKeyVal, u32 p_nCount) {
    if (NULL == p_pKeyVal) {
        return;
    }
    for (u32 i = 0; i < p_nCount; ++i) {
        char szPair[32];
        snprintf(szPair, sizeof(szPair), "(%d,%d)", static_cast<int>(p_pKeyVal[i].key),
                 static_cast<int>(p_pKeyVal[i].value));
        p_strText += szPair;
    }
}

int dynamiclist::read(int p_nIspChannel, dnaCmdList& p_stList) {
    memset(&p_stList, 0, sizeof(p_stList));
    if (QXS_SUCCESS != ia_ioctrl_v2(p_nIspChannel, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET,
                                    static_cast<void*>(&p_stList))) {
        memset(&p_stList, 0, sizeof(p_stList));
        return -1;
    }
    if (p_stList.cmd_cnt < 0)
        return 0;
    return p_stList.cmd_cnt > IA_DNA_CMD_MAX ? IA_DNA_CMD_MAX : p_stList.cmd_cnt;
}

int keyval_correct(int p_nChannel_id, KeyVal* p_pKeyval, u32 p_nCount) {
    SENSOR_ASSERT(NULL != p_pKeyval, "NULL != p_pKeyval");
    if (NULL == p_pKeyval) {
        return -1;
    }

    dnaCmdList stCmdList;
    const int nListed = dynamiclist::read(p_nChannel_id, stCmdList);
    SENSOR_ASSERT(nListed >= 0,
                  "QXS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
                  "IA_CMD_OPT_GET, (void*)(&dnaCmdList))");

    for (int i = 0; i < nListed; ++i) {
        const u32 nCmd = stCmdList.cmd_list[i];
        u32 index = 0;
        while (index < p_nCount && p_pKeyval[index].key != nCmd) {
            ++index;
        }
        if (index >= p_nCount) {
            SENSOR_ERROR("cmd_list[%d]=%d\n", i, nCmd);
            continue;
        }
        SENSOR_DBG("before correct: (%d,%d)\n", p_pKeyval[index].key, p_pKeyval[index].value);
        SENSOR_ASSERT(
            QXS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, p_pKeyval[index].key,
                                        IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value),
            "QXS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, (ia_cmd_e)p_pKeyval[index].key, "
            "IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value)");
        SENSOR_DBG("after correct: (%d,%d)\n", p_pKeyval[index].key, p_pKeyval[index].value);
    }
    return 0;
}
