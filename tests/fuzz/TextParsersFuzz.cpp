#include "TextParsersFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ISensorController.h"

namespace {

// The pair-text reading written out literally, with the text cut into pieces and each piece
// read by sscanf: the reference the library's single-pass reading must agree with.
std::vector<KeyVal> referencePairs(const std::string& p_strText) {
    std::vector<KeyVal> vec;
    int nKey = 0;
    int nValue = 0;
    std::string::size_type nCursor = 0;
    while (nCursor < p_strText.size()) {
        const std::string::size_type nOpen = p_strText.find('(', nCursor);
        if (std::string::npos == nOpen || nOpen == p_strText.size() - 1)
            break;
        const std::string::size_type nClose = p_strText.find(')', nCursor);
        if (std::string::npos == nClose)
            break;
        nCursor = nClose + 1;
        // A ")" before the "(" wraps the length: the piece runs to the end of the text.
        const std::string strPiece = p_strText.substr(nOpen, nClose - nOpen + 1);
        sscanf(strPiece.c_str(), "(%d,%d)", &nKey, &nValue);
        vec.push_back(KeyVal{static_cast<u32>(nKey), static_cast<u32>(nValue)});
    }
    return vec;
}

// sscanf's %d is undefined beyond the int range: the reference only reads texts whose digit
// runs are short enough to stay inside it.
bool hasLongDigitRun(const std::string& p_strText) {
    size_t nRun = 0;
    for (char c : p_strText) {
        nRun = (c >= '0' && c <= '9') ? nRun + 1 : 0;
        if (nRun > 9)
            return true;
    }
    return false;
}

size_t countOf(const std::string& p_strText, char p_c) {
    size_t n = 0;
    for (char c : p_strText)
        n += (c == p_c) ? 1 : 0;
    return n;
}

bool sameRecords(const KeyVal* p_pA, const KeyVal* p_pB, size_t p_nCount) {
    for (size_t i = 0; i < p_nCount; ++i) {
        if (p_pA[i].key != p_pB[i].key || p_pA[i].value != p_pB[i].value)
            return false;
    }
    return true;
}

bool fail(std::string& p_strWhy, const std::string& p_strText, const char* p_szWhat) {
    p_strWhy = std::string(p_szWhat) + " (text of " + std::to_string(p_strText.size()) +
               " bytes: \"" + p_strText + "\")";
    return false;
}

bool checkPairText(const std::string& p_strText, std::string& p_strWhy) {
    // Every record moves the cursor past one ")": the text holds at most that many. The arrays
    // have exactly the room asked for, so that a sanitizer sees any write beyond it.
    const size_t nRoom = countOf(p_strText, ')');
    std::unique_ptr<KeyVal[]> pRecords(new KeyVal[nRoom]);
    u32 nCount = 0;
    keyval_str2st(p_strText, pRecords.get(), &nCount);
    if (nCount > nRoom)
        return fail(p_strWhy, p_strText, "more records than closing parentheses");

    if (!hasLongDigitRun(p_strText)) {
        const std::vector<KeyVal> vecRef = referencePairs(p_strText);
        if (vecRef.size() != nCount || !sameRecords(vecRef.data(), pRecords.get(), nCount))
            return fail(p_strWhy, p_strText, "keyval_str2st differs from the literal reading");
    }

    // The bounded form: the same records up to its cap.
    std::unique_ptr<KeyVal[]> pSame(new KeyVal[nCount]);
    u32 nSame = 0;
    keyval_str2stCap(p_strText, pSame.get(), &nSame, nCount);
    if (nSame != nCount || !sameRecords(pSame.get(), pRecords.get(), nCount))
        return fail(p_strWhy, p_strText, "keyval_str2stCap with room for all differs");
    if (nCount > 0) {
        std::unique_ptr<KeyVal[]> pShort(new KeyVal[nCount - 1]);
        u32 nShort = 0;
        keyval_str2stCap(p_strText, pShort.get(), &nShort, nCount - 1);
        if (nShort != nCount - 1 || !sameRecords(pShort.get(), pRecords.get(), nShort))
            return fail(p_strWhy, p_strText, "keyval_str2stCap one short differs");
    }

    // Written and read again, the records come back bit for bit.
    std::string strWritten;
    keyval_st2str(strWritten, pRecords.get(), nCount);
    std::unique_ptr<KeyVal[]> pBack(new KeyVal[nCount]);
    u32 nBack = 0;
    keyval_str2st(strWritten, pBack.get(), &nBack);
    if (nBack != nCount || !sameRecords(pBack.get(), pRecords.get(), nCount))
        return fail(p_strWhy, p_strText, "keyval_st2str does not read back");
    return true;
}

bool checkIdList(const std::string& p_strText, std::string& p_strWhy) {
    static ISensorController s_objCtrl;
    const bool bAcceptable =
        p_strText.size() >= 3 && '(' == p_strText[0] && p_strText.find(')') == p_strText.size() - 1;
    std::vector<std::string> vecIds = {"kept"};
    const bool bAccepted = s_objCtrl.parseSensorParameter(p_strText, vecIds);
    if (bAccepted != bAcceptable)
        return fail(p_strWhy, p_strText, "parseSensorParameter accepts the wrong texts");
    if (vecIds.empty() || "kept" != vecIds[0])
        return fail(p_strWhy, p_strText, "parseSensorParameter does not append");
    if (!bAccepted)
        return vecIds.size() == 1 ? true : fail(p_strWhy, p_strText, "refused text gave items");
    // The items are the inner text cut at every comma.
    const std::string strInner = p_strText.substr(1, p_strText.size() - 2);
    if (vecIds.size() - 1 != countOf(strInner, ',') + 1)
        return fail(p_strWhy, p_strText, "wrong number of items");
    std::string strJoined;
    for (size_t i = 1; i < vecIds.size(); ++i)
        strJoined += (i > 1 ? "," : "") + vecIds[i];
    if (strJoined != strInner)
        return fail(p_strWhy, p_strText, "items do not make up the inner text");
    return true;
}

}  // namespace

bool checkTextParsers(const uint8_t* p_pData, size_t p_nSize, std::string& p_strWhy) {
    const std::string strText =
        p_nSize > 0 ? std::string(reinterpret_cast<const char*>(p_pData), p_nSize) : std::string();
    return checkPairText(strText, p_strWhy) && checkIdList(strText, p_strWhy);
}

int fuzzTextParsers(const uint8_t* p_pData, size_t p_nSize) {
    std::string strWhy;
    if (!checkTextParsers(p_pData, p_nSize, strWhy)) {
        fprintf(stderr, "text parser check failed: %s\n", strWhy.c_str());
        abort();
    }
    return 0;
}
