/*
 * Carries an ISP call from request to verdict and runs the families of checks in order.
 * Checker::call copies the input into a guarded record, makes the call and passes the outcome to
 * bookCall, which collects faults, counts and repeatable reads under one mutex. A check puts its
 * calls between begin and finish, and finish turns any collected fault into a failure. The order
 * in run matters, because later checks use what earlier ones found and the summaries need the
 * whole count.
 */
#include "Checker.h"

#include <climits>
#include <cstring>

#include "common/Keys.h"

namespace tool::checkisp {

namespace {

// Successful calls with these options are kept for replay. A set is not among them, as repeating
// it would write a value again.
bool isReadOption(uint32_t p_nOpt) {
    return p_nOpt == IA_CMD_OPT_GET || p_nOpt == IA_CMD_OPT_GET_PARAM_RNAGE ||
           p_nOpt == IA_CMD_OPT_CORRECT_PARAM || p_nOpt == IA_CMD_OPT_GET_EXEC_STATUS;
}

}  // namespace

std::vector<uint8_t> words(size_t p_nWords, int32_t p_nFill) {
    std::vector<uint8_t> vec(p_nWords * sizeof(int32_t));
    for (size_t i = 0; i < p_nWords; ++i)
        std::memcpy(vec.data() + i * sizeof(int32_t), &p_nFill, sizeof(int32_t));
    return vec;
}

// The whole word must lie inside the record: in 10 bytes, word 1 ends at byte 8 and is read, word
// 2 would end at 12 and gives 0. A 0 can thus be a stored zero or a short record. memcpy is used
// because the bytes need not be aligned for an int32_t.
int32_t wordAt(const std::vector<uint8_t>& p_vecBytes, size_t p_nIndex) {
    int32_t nWord = 0;
    if ((p_nIndex + 1) * sizeof(int32_t) <= p_vecBytes.size())
        std::memcpy(&nWord, p_vecBytes.data() + p_nIndex * sizeof(int32_t), sizeof(nWord));
    return nWord;
}

void setWord(std::vector<uint8_t>& p_vecBytes, size_t p_nIndex, int32_t p_nWord) {
    if ((p_nIndex + 1) * sizeof(int32_t) <= p_vecBytes.size())
        std::memcpy(p_vecBytes.data() + p_nIndex * sizeof(int32_t), &p_nWord, sizeof(p_nWord));
}

std::string optionText(uint32_t p_nOpt) {
    const ia_cmd_opt_name_st* pName = ia_cmd_opt_name(p_nOpt);
    return pName ? std::string(pName->phrase) : "option " + std::to_string(p_nOpt);
}

// Command names are tried before key names, so a number found in both tables shows its command
// name.
std::string cmdText(uint32_t p_nCmd) {
    const char* szName = commandName(p_nCmd);
    if (szName == nullptr)
        szName = keyName(p_nCmd);
    return (szName ? std::string(szName) + " " : std::string("command ")) + "(" +
           std::to_string(p_nCmd) + ")";
}

std::string resultText(int p_nResult) {
    return "result " + std::to_string(p_nResult);
}

// With a limit of 2, the numbers 1, 2, 3 give "1 2 ..."; exactly two numbers give no dots.
std::string joinInts(const std::vector<int32_t>& p_vec, size_t p_nMax) {
    std::string str;
    for (size_t i = 0; i < p_vec.size() && i < p_nMax; ++i)
        str += (i == 0 ? "" : " ") + std::to_string(p_vec[i]);
    if (p_vec.size() > p_nMax)
        str += " ...";
    return str;
}

// The separator depends on the text built so far, not on the position, so an empty first entry
// leaves no stray separator: "", "a", "b" give "a; b".
std::string joinTexts(const std::vector<std::string>& p_vecTexts, const char* p_szSeparator) {
    std::string str;
    for (const std::string& strText : p_vecTexts) {
        if (!strText.empty())
            str += (str.empty() ? "" : p_szSeparator) + strText;
    }
    return str;
}

// Five texts give the first three and "; and 2 more"; exactly three are joined without a tail.
std::string firstNamed(const std::vector<std::string>& p_vecTexts, const std::string& p_strMore) {
    if (p_vecTexts.size() <= kFaultsNamed)
        return joinTexts(p_vecTexts);
    return joinTexts({p_vecTexts.begin(), p_vecTexts.begin() + kFaultsNamed}) + "; and " +
           std::to_string(p_vecTexts.size() - kFaultsNamed) + " " + p_strMore;
}

CallOut Checker::call(uint32_t p_nCmd, uint32_t p_nOpt, const std::vector<uint8_t>& p_vecIn,
                      int p_nChannel, GuardedRecord::Flush p_eFlush) {
    CallOut stOut;
    const std::string strCall = optionText(p_nOpt) + " of " + cmdText(p_nCmd);
    GuardedRecord objRecord(p_vecIn.size(), p_eFlush);
    // Without a guarded record the ISP is not called and bookCall is skipped, so the call is not
    // counted. The caller gets INT_MIN and an empty out, so rc must be looked at before the bytes.
    if (!objRecord.valid()) {
        std::lock_guard<std::mutex> objLock(m_objMutex);
        m_vecCheckFaults.push_back("no guarded memory for the " + strCall + ": not called");
        stOut.rc = INT_MIN;
        return stOut;
    }
    std::memcpy(objRecord.data(), p_vecIn.data(), p_vecIn.size());
    setCallText("ia_ioctrl_v2(" + std::to_string(p_nChannel) + ", " + std::to_string(p_nCmd) +
                ", " + std::to_string(p_nOpt) + ", record of " + std::to_string(p_vecIn.size()) +
                " bytes): the " + strCall);
    // The input is copied before arming and the answer read after disarming, so that the fences
    // watch the ISP's accesses and not the checker's own.
    objRecord.arm();
    stOut.rc = m_fnIsp(p_nChannel, p_nCmd, p_nOpt, objRecord.data());
    const Trespass stTrespass = objRecord.disarm();
    setCallText(std::string());
    // The record ends with this function, so the answer has to be copied out.
    stOut.out.assign(objRecord.data(), objRecord.data() + p_vecIn.size());
    bookCall(p_nCmd, p_nOpt, p_vecIn, p_nChannel, p_eFlush, strCall, stOut, stTrespass);
    return stOut;
}

void Checker::bookCall(uint32_t p_nCmd, uint32_t p_nOpt, const std::vector<uint8_t>& p_vecIn,
                       int p_nChannel, GuardedRecord::Flush p_eFlush, const std::string& p_strCall,
                       const CallOut& p_stOut, const Trespass& p_stTrespass) {
    // Held to the end, because the concurrency smoke's threads book their calls here too.
    std::lock_guard<std::mutex> objLock(m_objMutex);
    ++m_nCalls;
    if (p_stOut.rc != 0) {
        ++m_nFailedCalls;
        // The records are known to differ, so both scans stop inside them. They give the outer
        // bounds: with bytes 2 and 5 changed the text says 2..5, though 3 and 4 may be as before.
        if (p_stOut.out != p_vecIn) {
            size_t nFirst = 0;
            while (p_stOut.out[nFirst] == p_vecIn[nFirst])
                ++nFirst;
            size_t nLast = p_vecIn.size() - 1;
            while (p_stOut.out[nLast] == p_vecIn[nLast])
                --nLast;
            const std::string strFault =
                "the failing " + p_strCall + " (" + resultText(p_stOut.rc) + ") changed bytes " +
                std::to_string(nFirst) + ".." + std::to_string(nLast) + " of the caller's record";
            // The first list is emptied with each check, the second lasts until the summary.
            m_vecCheckFaults.push_back(strFault);
            m_vecFailedTouched.push_back(strFault);
        }
    }
    if (p_stTrespass.any()) {
        const std::string strFault = "the " + p_strCall + " " + p_stTrespass.text(p_vecIn.size()) +
                                     (p_eFlush == GuardedRecord::Flush::Before
                                          ? " (record flush against the fence before it)"
                                          : "");
        m_vecCheckFaults.push_back(strFault);
        if (m_setTrespassSeen.insert(std::make_pair(p_nCmd, p_nOpt)).second)
            m_vecTrespasses.push_back(strFault);  // once per command and option
    }
    // emplace keeps the first input for each channel, command and option. Calls placed with
    // Flush::Before add nothing.
    if (p_stOut.rc == 0 && p_eFlush == GuardedRecord::Flush::After && isReadOption(p_nOpt))
        m_mapReplay.emplace(std::make_tuple(p_nChannel, p_nCmd, p_nOpt), p_vecIn);
}

IntRead Checker::readInt(uint32_t p_nCmd, uint32_t p_nOpt) {
    IntRead stRead;
    CallOut stA = call(p_nCmd, p_nOpt, words(1, kFillA));
    stRead.rc = stA.rc;
    if (stA.rc != 0)
        return stRead;
    stRead.value = wordAt(stA.out, 0);
    stRead.filled = true;
    // A value equal to the first fill may be a real answer or an untouched record. The second fill
    // decides: a real answer of kFillA comes back as kFillA again, while an untouched record now
    // shows kFillB and counts as not filled.
    if (stRead.value != kFillA)
        return stRead;
    // The answer equals what the record held: ask again into another fill.
    CallOut stB = call(p_nCmd, p_nOpt, words(1, kFillB));
    stRead.rc = stB.rc;
    stRead.value = wordAt(stB.out, 0);
    stRead.filled = stB.rc == 0 && stRead.value != kFillB;
    return stRead;
}

void Checker::begin() {
    dropFaults();
}

void Checker::dropFaults() {
    std::lock_guard<std::mutex> objLock(m_objMutex);
    m_vecCheckFaults.clear();
}

Status Checker::finish(Status p_eStatus, const std::string& p_strName,
                       const std::string& p_strReason) {
    std::vector<std::string> vecFaults;
    {
        std::lock_guard<std::mutex> objLock(m_objMutex);
        // The swap takes the faults and empties the list for the next check in one step. The lock
        // is released before the line is reported.
        vecFaults.swap(m_vecCheckFaults);
    }
    std::vector<std::string> vecDistinct;
    for (const std::string& strFault : vecFaults) {
        if (!contains(vecDistinct, strFault))
            vecDistinct.push_back(strFault);
    }
    if (vecDistinct.empty()) {
        addLine({p_eStatus, p_strName, p_strReason});
        return p_eStatus;
    }
    // The status passed in is overruled here, so callers should go by the returned one. The faults
    // come first, then the check's own reason if it has one.
    addLine({Status::Fail, p_strName, joinTexts({firstNamed(vecDistinct, "more"), p_strReason})});
    return Status::Fail;
}

bool Checker::run() {
    checkDynamicList();
    // Uses the list that checkDynamicList filled. All ranges are checked before the first
    // correction, so the corrections can rely on what is known about them.
    for (uint32_t nCmd : m_vecListed)
        checkRange(nCmd);
    for (uint32_t nCmd : m_vecListed)
        checkCorrection(nCmd);
    const std::vector<Target> vecTargets = targets();
    for (const Target& stTarget : vecTargets)
        checkTarget(stTarget);
    for (const DnRecord& stRecord : dnRecords())
        checkDnRecord(stRecord);
    checkExecStatus(vecTargets);
    checkVersionText();
    checkSensorCheck();
    provokeFailures();
    replayReadsFlushBefore();
    // When the smoke did not end, its threads may still be booking calls, so the summaries are
    // left out and the caller is told.
    if (!checkConcurrency())
        return false;
    summarizeFailedCalls();
    summarizeGuards();
    return true;
}

}  // namespace tool::checkisp
