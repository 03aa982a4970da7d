// The checks of `imgctl check-isp`. Every call goes through Checker::call, which hands the ISP a
// guarded record (Guard.h) filled with known bytes, and books what the call did: a call that
// touched memory outside its record, or that failed and still changed the caller's record, fails
// the check that made it and is listed again in the summaries at the end.
//
// The checker changes values only to see them take effect, and sets back what it read before;
// a command whose value cannot be read is not set at all.
#include "CheckIsp.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "Board.h"
#include "Guard.h"
#include "Isp.h"
#include "Json.h"
#include "Keys.h"
#include "controller/SensorKeys.h"
#include "ia_ioctrl.h"

namespace tool {

namespace {

using IspFn = int (*)(int, uint32_t, uint32_t, void*);

enum class Status { Pass, Fail, Warn };

const char* statusText(Status p_eStatus) {
    switch (p_eStatus) {
        case Status::Pass:
            return "PASS";
        case Status::Fail:
            return "FAIL";
        default:
            return "WARN";
    }
}

struct CheckLine {
    Status status;
    std::string name;
    std::string reason;
};

// What a record holds before a read: values a real answer is unlikely to have, two of them, so
// that a read that leaves the record as it was is told from one that answers the same value.
constexpr int32_t kFillA = 0x5aa5a55a;
constexpr int32_t kFillB = 0x3cc3c33c;
// An option outside the interface, which a sound ISP refuses, and a command no table names,
// which it may refuse: calls whose failure must leave the caller's memory alone.
constexpr uint32_t kBadOption = 99;
constexpr uint32_t kUnknownCmd = 0x7fff0000;
// The concurrency smoke.
constexpr int kThreads = 4;
constexpr int kRounds = 50;
constexpr std::chrono::seconds kThreadTimeout(120);
// The most faults named in one line.
constexpr size_t kFaultsNamed = 3;

std::vector<uint8_t> words(size_t p_nWords, int32_t p_nFill) {
    std::vector<uint8_t> vec(p_nWords * sizeof(int32_t));
    for (size_t i = 0; i < p_nWords; ++i)
        std::memcpy(vec.data() + i * sizeof(int32_t), &p_nFill, sizeof(int32_t));
    return vec;
}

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

std::string cmdText(uint32_t p_nCmd) {
    const char* szName = commandName(p_nCmd);
    if (szName == nullptr)
        szName = keyName(p_nCmd);
    return (szName ? std::string(szName) + " " : std::string("command ")) + "(" +
           std::to_string(p_nCmd) + ")";
}

std::string joinInts(const std::vector<int32_t>& p_vec, size_t p_nMax = 16) {
    std::string str;
    for (size_t i = 0; i < p_vec.size() && i < p_nMax; ++i)
        str += (i == 0 ? "" : " ") + std::to_string(p_vec[i]);
    if (p_vec.size() > p_nMax)
        str += " ...";
    return str;
}

bool isTableKey(uint32_t p_nKey) {
    for (const KeyRow& stRow : keyRows()) {
        if (stRow.key == p_nKey)
            return true;
    }
    return false;
}

bool isReadOption(uint32_t p_nOpt) {
    return p_nOpt == IA_CMD_OPT_GET || p_nOpt == IA_CMD_OPT_GET_PARAM_RNAGE ||
           p_nOpt == IA_CMD_OPT_CORRECT_PARAM || p_nOpt == IA_CMD_OPT_GET_EXEC_STATUS;
}

// The day/night record commands and their fields.
struct DnRecord {
    uint32_t cmd;
    size_t own;                      // the field this command sets
    std::vector<size_t> relied;      // the fields the library fills for it
    std::vector<const char*> names;  // all the record's fields
    int32_t wrap;                    // values of the own field: 0..wrap-1 (0: a threshold)
};

const std::vector<DnRecord>& dnRecords() {
    static const std::vector<const char*> s_vecThr = {"d2n_thr", "n2d_thr", "dn_sensitivity"};
    static const std::vector<const char*> s_vecTime = {"d2n_hour", "d2n_min", "n2d_hour",
                                                       "n2d_min"};
    static const std::vector<DnRecord> s_vec = {
        {IA_CMD_DTN_THR, 0, {0, 1}, s_vecThr, 0},
        {IA_CMD_NTD_THR, 1, {0, 1}, s_vecThr, 0},
        {IA_CMD_DN_SENSITIVITY, 2, {2}, s_vecThr, 0},
        {IA_CMD_DTN_H, 0, {0, 1, 2, 3}, s_vecTime, 24},
        {IA_CMD_DTN_M, 1, {0, 1, 2, 3}, s_vecTime, 60},
        {IA_CMD_NTD_H, 2, {0, 1, 2, 3}, s_vecTime, 24},
        {IA_CMD_NTD_M, 3, {0, 1, 2, 3}, s_vecTime, 60},
    };
    return s_vec;
}

bool isDnRecord(uint32_t p_nCmd) {
    for (const DnRecord& stRecord : dnRecords()) {
        if (stRecord.cmd == p_nCmd)
            return true;
    }
    return false;
}

// The commands the checker reads (and sets, for settings): every ISP command a row of the key
// table sends through a handler that reaches the ISP, and those the accessors send.
enum class Use { Setting, Action, Reading };
struct Target {
    uint32_t cmd;
    std::string name;
    Use use;
};

std::vector<Target> targets() {
    std::vector<Target> vec;
    std::set<uint32_t> setSeen;
    for (const KeyRow& stRow : keyRows()) {
        if (stRow.handler == nullptr)
            continue;
        const std::string strHandler = stRow.handler;
        // These handlers tell the video module or the scheduler, never the ISP.
        if (strHandler == "test_debugParam" || strHandler == "doIaCmd_PanoTuning" ||
            strHandler == "doIoCrtl")
            continue;
        if (isDnRecord(stRow.cmd) || !setSeen.insert(stRow.cmd).second)
            continue;
        const bool bAction = strHandler == "doIaCmd_User" || strHandler == "doIaCmdShutter";
        vec.push_back({stRow.cmd, cmdText(stRow.cmd), bAction ? Use::Action : Use::Setting});
    }
    // The accessors' commands without a row: states the host sets, and sensor readings.
    const std::pair<uint32_t, Use> aAccessors[] = {{IA_CMD_DN_STATE, Use::Setting},
                                                   {IA_CMD_EXPOSURE_STRATEGY, Use::Setting},
                                                   {IA_CMD_HEAT_STATUS, Use::Reading},
                                                   {IA_CMD_TEMPERATURE, Use::Reading},
                                                   {IA_CMD_AF_STATISTIC, Use::Reading}};
    for (const auto& stAccessor : aAccessors) {
        if (setSeen.insert(stAccessor.first).second)
            vec.push_back({stAccessor.first, cmdText(stAccessor.first), stAccessor.second});
    }
    return vec;
}

struct Range {
    int32_t type = 0;
    int32_t def = 0;
    int32_t min = 0;
    int32_t max = 0;
    std::vector<int32_t> items;  // the first items_cnt values, at most 64
};

struct CallOut {
    int rc = 0;
    std::vector<uint8_t> out;
};

struct IntRead {
    int rc = 0;
    int32_t value = 0;
    bool filled = false;  // a successful read wrote the value
};

std::string resultText(int p_nResult) {
    return "result " + std::to_string(p_nResult);
}

// Writes each check's line as soon as the check has ended (so that a crash later loses none of
// them), as text or as one JSON document.
class Report {
public:
    explicit Report(bool p_bJson) : m_bJson(p_bJson) {}

    void header(const std::string& p_strLibrary, int p_nChannel, const std::string& p_strModel) {
        if (m_bJson) {
            std::printf(
                "{\"library\": %s, \"channel\": %d, \"isp_channel\": %d, \"sensor_model\": %s,\n"
                " \"checks\": [",
                jsonString(p_strLibrary).c_str(), p_nChannel, p_nChannel - 1,
                p_strModel.empty() ? "null" : jsonString(p_strModel).c_str());
        } else {
            std::printf(
                "imgctl check-isp: ia_ioctrl_v2 of %s, ISP channel %d (camera channel %d)\n",
                p_strLibrary.c_str(), p_nChannel - 1, p_nChannel);
            if (!p_strModel.empty())
                std::printf("the simulated ISP with the sensor model %s\n", p_strModel.c_str());
        }
        std::fflush(stdout);
    }

    void line(const CheckLine& p_stLine) {
        if (m_bJson) {
            std::printf("%s\n  {\"status\": \"%s\", \"name\": %s, \"reason\": %s}",
                        m_nLines == 0 ? "" : ",", statusText(p_stLine.status),
                        jsonString(p_stLine.name).c_str(), jsonString(p_stLine.reason).c_str());
        } else {
            std::printf("%s %s: %s\n", statusText(p_stLine.status), p_stLine.name.c_str(),
                        p_stLine.reason.c_str());
        }
        ++m_nLines;
        std::fflush(stdout);
    }

    void totals(const std::vector<CheckLine>& p_vecLines) {
        size_t nPassed = 0;
        size_t nFailed = 0;
        size_t nWarned = 0;
        for (const CheckLine& stLine : p_vecLines) {
            if (stLine.status == Status::Pass)
                ++nPassed;
            else if (stLine.status == Status::Fail)
                ++nFailed;
            else
                ++nWarned;
        }
        if (m_bJson) {
            std::printf(
                "\n ],\n \"totals\": {\"checks\": %zu, \"passed\": %zu, \"failed\": %zu, "
                "\"warnings\": %zu}}\n",
                p_vecLines.size(), nPassed, nFailed, nWarned);
        } else {
            std::printf("%zu checks, %zu passed, %zu failed, %zu warnings\n", p_vecLines.size(),
                        nPassed, nFailed, nWarned);
        }
        std::fflush(stdout);
    }

private:
    bool m_bJson;
    size_t m_nLines = 0;
};

class Checker {
public:
    Checker(IspFn p_fnIsp, int p_nChannel, Report& p_objReport)
        : m_fnIsp(p_fnIsp), m_nChannel(p_nChannel), m_objReport(p_objReport) {}

    // Runs every check; false when the concurrency smoke did not end (its threads still run).
    bool run();
    const std::vector<CheckLine>& lines() const { return m_vecLines; }

private:
    CallOut call(uint32_t p_nCmd, uint32_t p_nOpt, const std::vector<uint8_t>& p_vecIn,
                 int p_nChannel, GuardedRecord::Flush p_eFlush = GuardedRecord::Flush::After);
    CallOut call(uint32_t p_nCmd, uint32_t p_nOpt, const std::vector<uint8_t>& p_vecIn) {
        return call(p_nCmd, p_nOpt, p_vecIn, m_nChannel);
    }
    IntRead readInt(uint32_t p_nCmd, uint32_t p_nOpt = IA_CMD_OPT_GET);
    int setInt(uint32_t p_nCmd, int32_t p_nValue) {
        return call(p_nCmd, IA_CMD_OPT_SET, words(1, p_nValue)).rc;
    }

    void begin();
    // Adds the check's line, a failure when one of its calls broke the contract; the status given.
    Status finish(Status p_eStatus, const std::string& p_strName, const std::string& p_strReason);

    void checkDynamicList();
    void checkRange(uint32_t p_nCmd);
    void checkCorrection(uint32_t p_nCmd);
    void checkTarget(const Target& p_stTarget);
    void checkDnRecord(const DnRecord& p_stRecord);
    void checkExecStatus(const std::vector<Target>& p_vecTargets);
    void checkVersionText();
    void checkSensorCheck();
    void provokeFailures();
    void replayReadsFlushBefore();
    bool checkConcurrency();
    void summarizeFailedCalls();
    void summarizeGuards();

    bool otherValue(uint32_t p_nCmd, int32_t p_nCurrent, int32_t& p_nOther) const;

    void addLine(const CheckLine& p_stLine) {
        m_vecLines.push_back(p_stLine);
        m_objReport.line(p_stLine);
    }

    IspFn m_fnIsp;
    int m_nChannel;
    Report& m_objReport;
    std::vector<CheckLine> m_vecLines;

    // The bookkeeping of call(), shared by the concurrency smoke's threads.
    std::mutex m_objMutex;
    std::vector<std::string> m_vecCheckFaults;  // of the check in progress
    uint64_t m_nCalls = 0;
    uint64_t m_nFailedCalls = 0;
    std::vector<std::string> m_vecFailedTouched;
    std::vector<std::string> m_vecTrespasses;
    std::set<std::pair<uint32_t, uint32_t>> m_setTrespassSeen;
    std::map<std::tuple<int, uint32_t, uint32_t>, std::vector<uint8_t>> m_mapReplay;
    uint64_t m_nReplayed = 0;
    std::vector<std::string> m_vecProvoked;

    // What the checks found out, for the later ones.
    std::vector<uint32_t> m_vecListed;       // the dynamic commands, in list order
    std::map<uint32_t, Range> m_mapRanges;   // their usable ranges
    std::vector<uint32_t> m_vecSoundRanges;  // those whose range check passed
    std::vector<uint8_t> m_vecListAnswer;    // the list query's answer (a zeroed record), if any
    std::vector<uint32_t> m_vecSettled;      // settings whose round trip passed
};

CallOut Checker::call(uint32_t p_nCmd, uint32_t p_nOpt, const std::vector<uint8_t>& p_vecIn,
                      int p_nChannel, GuardedRecord::Flush p_eFlush) {
    CallOut stOut;
    const std::string strCall = optionText(p_nOpt) + " of " + cmdText(p_nCmd);
    GuardedRecord objRecord(p_vecIn.size(), p_eFlush);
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
    objRecord.arm();
    stOut.rc = m_fnIsp(p_nChannel, p_nCmd, p_nOpt, objRecord.data());
    const Trespass stTrespass = objRecord.disarm();
    setCallText(std::string());
    stOut.out.assign(objRecord.data(), objRecord.data() + p_vecIn.size());

    std::lock_guard<std::mutex> objLock(m_objMutex);
    ++m_nCalls;
    if (stOut.rc != 0) {
        ++m_nFailedCalls;
        if (stOut.out != p_vecIn) {
            size_t nFirst = 0;
            while (stOut.out[nFirst] == p_vecIn[nFirst])
                ++nFirst;
            size_t nLast = p_vecIn.size() - 1;
            while (stOut.out[nLast] == p_vecIn[nLast])
                --nLast;
            const std::string strFault = "the failing " + strCall + " (" + resultText(stOut.rc) +
                                         ") changed bytes " + std::to_string(nFirst) + ".." +
                                         std::to_string(nLast) + " of the caller's record";
            m_vecCheckFaults.push_back(strFault);
            m_vecFailedTouched.push_back(strFault);
        }
    }
    if (stTrespass.any()) {
        const std::string strFault = "the " + strCall + " " + stTrespass.text(p_vecIn.size()) +
                                     (p_eFlush == GuardedRecord::Flush::Before
                                          ? " (record flush against the fence before it)"
                                          : "");
        m_vecCheckFaults.push_back(strFault);
        if (m_setTrespassSeen.insert(std::make_pair(p_nCmd, p_nOpt)).second)
            m_vecTrespasses.push_back(strFault);  // once per command and option
    }
    if (stOut.rc == 0 && p_eFlush == GuardedRecord::Flush::After && isReadOption(p_nOpt))
        m_mapReplay.emplace(std::make_tuple(p_nChannel, p_nCmd, p_nOpt), p_vecIn);
    return stOut;
}

IntRead Checker::readInt(uint32_t p_nCmd, uint32_t p_nOpt) {
    IntRead stRead;
    CallOut stA = call(p_nCmd, p_nOpt, words(1, kFillA));
    stRead.rc = stA.rc;
    if (stA.rc != 0)
        return stRead;
    stRead.value = wordAt(stA.out, 0);
    stRead.filled = true;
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
    std::lock_guard<std::mutex> objLock(m_objMutex);
    m_vecCheckFaults.clear();
}

Status Checker::finish(Status p_eStatus, const std::string& p_strName,
                       const std::string& p_strReason) {
    std::vector<std::string> vecFaults;
    {
        std::lock_guard<std::mutex> objLock(m_objMutex);
        vecFaults.swap(m_vecCheckFaults);
    }
    std::vector<std::string> vecDistinct;
    for (const std::string& strFault : vecFaults) {
        if (std::find(vecDistinct.begin(), vecDistinct.end(), strFault) == vecDistinct.end())
            vecDistinct.push_back(strFault);
    }
    if (vecDistinct.empty()) {
        addLine({p_eStatus, p_strName, p_strReason});
        return p_eStatus;
    }
    std::string strReason;
    for (size_t i = 0; i < vecDistinct.size() && i < kFaultsNamed; ++i)
        strReason += (i == 0 ? "" : "; ") + vecDistinct[i];
    if (vecDistinct.size() > kFaultsNamed)
        strReason += "; and " + std::to_string(vecDistinct.size() - kFaultsNamed) + " more";
    if (!p_strReason.empty())
        strReason += "; " + p_strReason;
    addLine({Status::Fail, p_strName, strReason});
    return Status::Fail;
}

// ---------------------------------------------------------------------------------------------

void Checker::checkDynamicList() {
    begin();
    const size_t nWords = sizeof(dnaCmdList) / sizeof(int32_t);
    const CallOut stZeroed = call(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, words(nWords, 0));
    if (stZeroed.rc != 0) {
        finish(Status::Fail, "dynamic-list",
               "the list query (command 4112) fails (" + resultText(stZeroed.rc) +
                   "): the library reports it and offers no sensor-dependent ranges");
        return;
    }
    m_vecListAnswer = stZeroed.out;
    const int32_t nCount = wordAt(stZeroed.out, 0);
    const int32_t nTaken = nCount < 0 ? 0 : (nCount > IA_DNA_CMD_MAX ? IA_DNA_CMD_MAX : nCount);
    std::vector<std::string> vecFails;
    std::vector<std::string> vecWarns;
    std::vector<std::string> vecNames;
    if (nCount < 0 || nCount > IA_DNA_CMD_MAX) {
        vecFails.push_back("cmd_cnt " + std::to_string(nCount) + " outside 0..16 (the record " +
                           "holds 16 entries; the library takes at most 16 of them)");
    }
    std::set<uint32_t> setSeen;
    std::string strNoKey;
    int nNoKeys = 0;
    for (int32_t i = 0; i < nTaken; ++i) {
        const uint32_t nCmd = static_cast<uint32_t>(wordAt(stZeroed.out, 1 + i));
        if (!isTableKey(nCmd)) {
            if (nNoKeys++ == 0) {
                strNoKey = "entry " + std::to_string(i) + " (counted by cmd_cnt " +
                           std::to_string(nCount) + ") is " + std::to_string(nCmd) +
                           ", not a key of the key table";
            }
            continue;
        }
        if (!setSeen.insert(nCmd).second) {
            vecWarns.push_back(cmdText(nCmd) + " listed twice (corrected and pruned twice)");
            continue;
        }
        m_vecListed.push_back(nCmd);
        vecNames.push_back(cmdText(nCmd));
    }
    if (nNoKeys > 0) {
        vecFails.push_back(strNoKey + (nNoKeys > 1 ? ", nor are " + std::to_string(nNoKeys - 1) +
                                                         " more of the entries it counts"
                                                   : std::string()));
    }
    // The library zeroes the record first; an ISP that does not write every entry it counts
    // would show the fill of a record that is not zeroed.
    const CallOut stFilled =
        call(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, words(nWords, kFillA));
    if (stFilled.rc != 0) {
        vecFails.push_back("a second list query fails (" + resultText(stFilled.rc) + ")");
    } else if (wordAt(stFilled.out, 0) != nCount) {
        vecFails.push_back("a second list query into a record not zeroed gives cmd_cnt " +
                           std::to_string(wordAt(stFilled.out, 0)) + ", not " +
                           std::to_string(nCount));
    } else {
        for (int32_t i = 0; i < nTaken; ++i) {
            if (wordAt(stFilled.out, 1 + i) != wordAt(stZeroed.out, 1 + i)) {
                vecFails.push_back("entry " + std::to_string(i) +
                                   " is not written by the list query (the record's own " +
                                   "content stays)");
                break;
            }
        }
    }
    std::string strList = "cmd_cnt " + std::to_string(nCount);
    for (size_t i = 0; i < vecNames.size(); ++i)
        strList += (i == 0 ? ": " : ", ") + vecNames[i];
    if (!vecFails.empty()) {
        std::string strReason;
        for (const std::string& str : vecFails)
            strReason += (strReason.empty() ? "" : "; ") + str;
        finish(Status::Fail, "dynamic-list", strReason);
    } else if (!vecWarns.empty()) {
        finish(Status::Warn, "dynamic-list", vecWarns.front() + "; " + strList);
    } else {
        finish(Status::Pass, "dynamic-list", strList);
    }
}

void Checker::checkRange(uint32_t p_nCmd) {
    begin();
    const std::string strName = "range " + cmdText(p_nCmd);
    const size_t nWords = sizeof(ia_dynamic_params_attr_st) / sizeof(int32_t);
    const CallOut stZeroed = call(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, words(nWords, 0));
    if (stZeroed.rc != 0) {
        finish(Status::Fail, strName,
               "listed as dynamic, but its range query fails (" + resultText(stZeroed.rc) +
                   "): the library prunes the style with whatever the record then holds");
        return;
    }
    Range stRange;
    stRange.type = wordAt(stZeroed.out, 0);
    stRange.def = wordAt(stZeroed.out, 1);
    stRange.min = wordAt(stZeroed.out, 2);
    stRange.max = wordAt(stZeroed.out, 3);
    const int32_t nCount = wordAt(stZeroed.out, 4);
    const int32_t nTaken = nCount < 0 ? 0 : (nCount > IA_DNA_ITEM_MAX ? IA_DNA_ITEM_MAX : nCount);
    for (int32_t i = 0; i < nTaken; ++i)
        stRange.items.push_back(wordAt(stZeroed.out, 5 + i));

    std::vector<std::string> vecFails;
    if (nCount < 0 || nCount > IA_DNA_ITEM_MAX) {
        vecFails.push_back("items_cnt " + std::to_string(nCount) +
                           " outside 0..64 (the record holds 64 values)");
    }
    std::vector<int32_t> vecSorted = stRange.items;
    std::sort(vecSorted.begin(), vecSorted.end());
    const auto itTwice = std::adjacent_find(vecSorted.begin(), vecSorted.end());
    if (itTwice != vecSorted.end())
        vecFails.push_back("the allowed value " + std::to_string(*itTwice) + " is listed twice");
    std::string strWhat;
    if (stRange.type == 0) {
        if (std::find(stRange.items.begin(), stRange.items.end(), stRange.def) ==
            stRange.items.end()) {
            vecFails.push_back("the default " + std::to_string(stRange.def) +
                               " is not among its allowed values (" + joinInts(stRange.items) +
                               ")");
        }
        strWhat = "kind 0, default " + std::to_string(stRange.def) + ", " +
                  std::to_string(stRange.items.size()) +
                  " allowed values: " + joinInts(stRange.items);
    } else {
        if (stRange.min > stRange.max) {
            vecFails.push_back("min_value " + std::to_string(stRange.min) + " above max_value " +
                               std::to_string(stRange.max));
        } else if (stRange.def < stRange.min || stRange.def > stRange.max) {
            vecFails.push_back("the default " + std::to_string(stRange.def) + " outside " +
                               std::to_string(stRange.min) + ".." + std::to_string(stRange.max));
        }
        strWhat = "kind " + std::to_string(stRange.type) + ", default " +
                  std::to_string(stRange.def) + ", " + std::to_string(stRange.min) + ".." +
                  std::to_string(stRange.max);
        if (!stRange.items.empty())
            strWhat += ", values " + joinInts(stRange.items);
    }
    // The library does not clear the record between the commands of the list: every word the
    // answer counts must be written.
    const CallOut stFilled = call(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, words(nWords, kFillA));
    if (stFilled.rc != 0) {
        vecFails.push_back("a second range query fails (" + resultText(stFilled.rc) + ")");
    } else {
        static const char* const s_aFields[] = {"type", "default_value", "min_value", "max_value",
                                                "items_cnt"};
        for (size_t i = 0; i < 5 + static_cast<size_t>(nTaken); ++i) {
            if (wordAt(stFilled.out, i) != wordAt(stZeroed.out, i)) {
                vecFails.push_back(
                    "a range query into a record not zeroed leaves " +
                    (i < 5 ? std::string(s_aFields[i]) : "item[" + std::to_string(i - 5) + "]") +
                    " as it was (the library does not clear the record between commands)");
                break;
            }
        }
    }
    if (vecFails.empty()) {
        m_mapRanges[p_nCmd] = stRange;
        if (finish(Status::Pass, strName, strWhat) == Status::Pass)
            m_vecSoundRanges.push_back(p_nCmd);  // one for the concurrency smoke
        return;
    }
    if ((nCount >= 0 && nCount <= IA_DNA_ITEM_MAX) || stRange.type != 0)
        m_mapRanges[p_nCmd] = stRange;  // still one to correct against
    std::string strReason;
    for (const std::string& str : vecFails)
        strReason += (strReason.empty() ? "" : "; ") + str;
    finish(Status::Fail, strName, strReason);
}

void Checker::checkCorrection(uint32_t p_nCmd) {
    begin();
    const std::string strName = "correct " + cmdText(p_nCmd);
    const auto itRange = m_mapRanges.find(p_nCmd);
    if (itRange == m_mapRanges.end()) {
        finish(Status::Warn, strName, "not checked: no usable range to correct against");
        return;
    }
    const Range& stRange = itRange->second;
    const bool bList = stRange.type == 0;
    if (bList && stRange.items.empty()) {
        finish(Status::Warn, strName, "not checked: no allowed value to snap to");
        return;
    }
    const IntRead stBefore = readInt(p_nCmd);
    std::vector<int64_t> vecProbes;
    int64_t nLow = stRange.min;
    int64_t nHigh = stRange.max;
    std::vector<int32_t> vecSorted = stRange.items;
    std::sort(vecSorted.begin(), vecSorted.end());
    if (bList) {
        nLow = vecSorted.front();
        nHigh = vecSorted.back();
        for (size_t i = 0; i < vecSorted.size(); ++i) {
            vecProbes.push_back(vecSorted[i]);
            if (i + 1 < vecSorted.size() && vecSorted[i + 1] - int64_t(vecSorted[i]) > 1)
                vecProbes.push_back((int64_t(vecSorted[i]) + vecSorted[i + 1]) / 2);
        }
    } else {
        vecProbes = {nLow, (nLow + nHigh) / 2, nHigh};
    }
    vecProbes.push_back(nLow - 7);
    vecProbes.push_back(nHigh + 7);
    if (stBefore.rc == 0 && stBefore.filled)
        vecProbes.push_back(stBefore.value);

    std::vector<std::string> vecFails;
    std::string strWarn;
    std::string strExample;
    for (int64_t nProbe64 : vecProbes) {
        if (nProbe64 < INT32_MIN || nProbe64 > INT32_MAX)
            continue;
        const int32_t nProbe = static_cast<int32_t>(nProbe64);
        const CallOut stOut = call(p_nCmd, IA_CMD_OPT_CORRECT_PARAM, words(1, nProbe));
        if (stOut.rc != 0) {
            vecFails.push_back("refuses to correct " + std::to_string(nProbe) + " (" +
                               resultText(stOut.rc) +
                               "): the library reports it and keeps what the ISP left");
            break;
        }
        const int32_t nGot = wordAt(stOut.out, 0);
        const std::string strStep = std::to_string(nProbe) + " -> " + std::to_string(nGot);
        if (bList) {
            const bool bAllowed =
                std::find(vecSorted.begin(), vecSorted.end(), nProbe) != vecSorted.end();
            if (std::find(vecSorted.begin(), vecSorted.end(), nGot) == vecSorted.end()) {
                vecFails.push_back("corrects " + strStep + ", which is not an allowed value");
                continue;
            }
            if (bAllowed && nGot != nProbe) {
                vecFails.push_back("corrects the allowed value " + strStep);
                continue;
            }
            int64_t nBest = -1;
            for (int32_t nItem : vecSorted) {
                const int64_t nDist = std::llabs(int64_t(nItem) - nProbe);
                if (nBest < 0 || nDist < nBest)
                    nBest = nDist;
            }
            if (std::llabs(int64_t(nGot) - nProbe) != nBest && strWarn.empty()) {
                strWarn = "corrects " + strStep + ", not to the nearest allowed value";
            }
        } else {
            if (nGot < stRange.min || nGot > stRange.max) {
                vecFails.push_back("corrects " + strStep + ", outside " +
                                   std::to_string(stRange.min) + ".." +
                                   std::to_string(stRange.max));
                continue;
            }
            if (nProbe >= stRange.min && nProbe <= stRange.max && nGot != nProbe) {
                vecFails.push_back("corrects " + strStep + ", a value within its range");
                continue;
            }
        }
        if (nGot != nProbe && strExample.empty())
            strExample = strStep;
    }
    if (stBefore.rc == 0) {
        const IntRead stAfter = readInt(p_nCmd);
        if (stAfter.rc != 0 || stAfter.value != stBefore.value) {
            vecFails.push_back(
                "corrections changed the current value " + std::to_string(stBefore.value) + " to " +
                (stAfter.rc != 0 ? "an unreadable one" : std::to_string(stAfter.value)));
        }
    }
    if (!vecFails.empty()) {
        std::string strReason;
        for (const std::string& str : vecFails)
            strReason += (strReason.empty() ? "" : "; ") + str;
        finish(Status::Fail, strName, strReason);
        return;
    }
    const std::string strSummary =
        std::to_string(vecProbes.size()) + " values: " +
        (bList ? "allowed values kept, others snapped to allowed ones"
               : "values within the range kept, others brought into it") +
        (strExample.empty() ? std::string() : " (" + strExample + ")") +
        (stBefore.rc == 0 ? "; the current value unchanged" : "");
    if (!strWarn.empty()) {
        finish(Status::Warn, strName, strWarn + "; " + strSummary);
    } else {
        finish(Status::Pass, strName, strSummary);
    }
}

bool Checker::otherValue(uint32_t p_nCmd, int32_t p_nCurrent, int32_t& p_nOther) const {
    const auto itRange = m_mapRanges.find(p_nCmd);
    if (itRange != m_mapRanges.end()) {
        const Range& stRange = itRange->second;
        if (stRange.type == 0) {
            for (int32_t nItem : stRange.items) {
                if (nItem != p_nCurrent) {
                    p_nOther = nItem;
                    return true;
                }
            }
            return false;
        }
        if (p_nCurrent < stRange.min || p_nCurrent > stRange.max) {
            p_nOther = stRange.def >= stRange.min && stRange.def <= stRange.max ? stRange.def
                                                                                : stRange.min;
            return true;  // the current value lies outside: any value within differs
        }
        const int64_t nOther =
            p_nCurrent > stRange.min ? int64_t(p_nCurrent) - 1 : int64_t(p_nCurrent) + 1;
        if (nOther < stRange.min || nOther > stRange.max)
            return false;
        p_nOther = static_cast<int32_t>(nOther);
        return true;
    }
    p_nOther = p_nCurrent == 0 || p_nCurrent == INT32_MIN ? p_nCurrent + 1 : p_nCurrent - 1;
    return true;
}

void Checker::checkTarget(const Target& p_stTarget) {
    begin();
    const uint32_t nCmd = p_stTarget.cmd;
    const bool bSetting = p_stTarget.use == Use::Setting;
    const std::string strName = (bSetting ? "roundtrip " : "read ") + p_stTarget.name;
    const IntRead stRead = readInt(nCmd);
    if (stRead.rc != 0) {
        finish(Status::Warn, strName,
               "refuses a read (" + resultText(stRead.rc) + ")" +
                   (bSetting ? ": not set either, since its value could not be restored"
                             : std::string()));
        return;
    }
    if (!stRead.filled) {
        finish(Status::Fail, strName, "a read returns 0 but does not fill the value");
        return;
    }
    const std::string strRead = "read " + std::to_string(stRead.value);
    if (p_stTarget.use == Use::Action) {
        finish(Status::Pass, strName,
               strRead + "; not set: a user action, which the ISP carries out rather than keeps");
        return;
    }
    if (p_stTarget.use == Use::Reading) {
        finish(Status::Pass, strName, strRead + "; not set: a reading of the sensor");
        return;
    }
    int32_t nOther = 0;
    if (!otherValue(nCmd, stRead.value, nOther)) {
        finish(Status::Pass, strName, strRead + "; its range allows no other value to set");
        return;
    }
    const int nSet = setInt(nCmd, nOther);
    if (nSet != 0) {
        const IntRead stAfter = readInt(nCmd);
        if (stAfter.rc == 0 && stAfter.value != stRead.value) {
            setInt(nCmd, stRead.value);
            finish(Status::Fail, strName,
                   "a refused set of " + std::to_string(nOther) + " (" + resultText(nSet) +
                       ") changed the value " + std::to_string(stRead.value) + " to " +
                       std::to_string(stAfter.value));
            return;
        }
        finish(Status::Warn, strName,
               strRead + "; refuses to set " + std::to_string(nOther) + " (" + resultText(nSet) +
                   "): the sensor may lack it");
        return;
    }
    const IntRead stBack = readInt(nCmd);
    std::string strProblem;
    if (stBack.rc != 0) {
        strProblem =
            "set " + std::to_string(nOther) + ", then a read fails (" + resultText(stBack.rc) + ")";
    } else if (stBack.value != nOther) {
        strProblem = "fails a set silently: setting " + std::to_string(nOther) +
                     " returned 0, but a read gives " + std::to_string(stBack.value);
    }
    const int nRestore = setInt(nCmd, stRead.value);
    const IntRead stRestored = readInt(nCmd);
    std::string strRestore;
    if (nRestore != 0) {
        strRestore = "left changed: setting " + std::to_string(stRead.value) + " back fails (" +
                     resultText(nRestore) + ")";
    } else if (stRestored.rc != 0 || stRestored.value != stRead.value) {
        strRestore = "left changed: after setting " + std::to_string(stRead.value) +
                     " back a read gives " +
                     (stRestored.rc != 0 ? "nothing (" + resultText(stRestored.rc) + ")"
                                         : std::to_string(stRestored.value));
    }
    if (!strProblem.empty() || !strRestore.empty()) {
        std::string strReason = strProblem;
        if (!strRestore.empty())
            strReason += (strReason.empty() ? "" : "; ") + strRestore;
        finish(Status::Fail, strName, strReason);
        return;
    }
    const Status eStatus =
        finish(Status::Pass, strName,
               strRead + "; set " + std::to_string(nOther) + ", read back " +
                   std::to_string(nOther) + "; " + std::to_string(stRead.value) + " restored");
    if (eStatus == Status::Pass)
        m_vecSettled.push_back(nCmd);  // one for the concurrency smoke
}

void Checker::checkDnRecord(const DnRecord& p_stRecord) {
    begin();
    const uint32_t nCmd = p_stRecord.cmd;
    const std::string strName = "record " + cmdText(nCmd);
    const size_t nWords = ia_value_size(nCmd, IA_CMD_OPT_SET) / sizeof(int32_t);
    const std::string strLayout = std::string(nWords == 3 ? "dn_thr_st" : "dn_time_st") + " (" +
                                  std::to_string(nWords * sizeof(int32_t)) + " bytes)";
    CallOut stRead = call(nCmd, IA_CMD_OPT_GET, words(nWords, kFillA));
    if (stRead.rc != 0) {
        finish(Status::Warn, strName,
               "refuses a read of its " + strLayout + " (" + resultText(stRead.rc) +
                   "): not set either, since the record could not be restored");
        return;
    }
    for (size_t nField : p_stRecord.relied) {
        if (wordAt(stRead.out, nField) != kFillA)
            continue;
        const CallOut stAgain = call(nCmd, IA_CMD_OPT_GET, words(nWords, kFillB));
        if (stAgain.rc == 0 && wordAt(stAgain.out, nField) == kFillB) {
            finish(Status::Fail, strName,
                   std::string("a read of its ") + strLayout + " leaves " +
                       p_stRecord.names[nField] + " unfilled");
            return;
        }
        stRead = stAgain;
    }
    const std::vector<uint8_t> vecOld = stRead.out;
    const int32_t nOld = wordAt(vecOld, p_stRecord.own);
    int32_t nNew = 0;
    if (p_stRecord.wrap > 0) {
        nNew = nOld >= 0 && nOld < p_stRecord.wrap ? (nOld + 1) % p_stRecord.wrap : 0;
    } else {
        nNew = nOld == 0 || nOld == INT32_MIN ? nOld + 1 : nOld - 1;
    }
    std::vector<uint8_t> vecNew = vecOld;
    setWord(vecNew, p_stRecord.own, nNew);
    const std::string strField = p_stRecord.names[p_stRecord.own];
    const std::string strStep =
        strField + " " + std::to_string(nOld) + " -> " + std::to_string(nNew);

    auto differs = [&p_stRecord](const std::vector<uint8_t>& p_vecA,
                                 const std::vector<uint8_t>& p_vecB, std::string& p_strWhich) {
        for (size_t nField : p_stRecord.relied) {
            if (wordAt(p_vecA, nField) != wordAt(p_vecB, nField)) {
                p_strWhich = std::string(p_stRecord.names[nField]) + " " +
                             std::to_string(wordAt(p_vecB, nField)) + " where " +
                             std::to_string(wordAt(p_vecA, nField)) + " was set";
                return true;
            }
        }
        return false;
    };
    const int nSet = call(nCmd, IA_CMD_OPT_SET, vecNew).rc;
    if (nSet != 0) {
        const CallOut stAfter = call(nCmd, IA_CMD_OPT_GET, words(nWords, kFillA));
        std::string strWhich;
        if (stAfter.rc == 0 && differs(vecOld, stAfter.out, strWhich)) {
            call(nCmd, IA_CMD_OPT_SET, vecOld);
            finish(Status::Fail, strName,
                   "a refused set of " + strStep + " (" + resultText(nSet) +
                       ") changed the record: " + strWhich);
            return;
        }
        finish(Status::Warn, strName,
               "refuses to set its " + strLayout + " with " + strStep + " (" + resultText(nSet) +
                   "): the sensor may lack it");
        return;
    }
    const CallOut stBack = call(nCmd, IA_CMD_OPT_GET, words(nWords, kFillA));
    std::string strProblem;
    std::string strWhich;
    if (stBack.rc != 0) {
        strProblem = "set " + strStep + ", then a read fails (" + resultText(stBack.rc) + ")";
    } else if (differs(vecNew, stBack.out, strWhich)) {
        strProblem = "fails a set silently: setting " + strStep + " returned 0, but a read gives " +
                     strWhich;
    }
    const int nRestore = call(nCmd, IA_CMD_OPT_SET, vecOld).rc;
    const CallOut stRestored = call(nCmd, IA_CMD_OPT_GET, words(nWords, kFillA));
    std::string strRestore;
    if (nRestore != 0) {
        strRestore = "left changed: setting the record back fails (" + resultText(nRestore) + ")";
    } else if (stRestored.rc != 0 || differs(vecOld, stRestored.out, strWhich)) {
        strRestore =
            "left changed: after setting the record back a read gives " +
            (stRestored.rc != 0 ? "nothing (" + resultText(stRestored.rc) + ")" : strWhich);
    }
    if (!strProblem.empty() || !strRestore.empty()) {
        std::string strReason = strProblem;
        if (!strRestore.empty())
            strReason += (strReason.empty() ? "" : "; ") + strRestore;
        finish(Status::Fail, strName, strReason);
        return;
    }
    finish(Status::Pass, strName, strLayout + ": " + strStep + " read back; the record restored");
}

void Checker::checkExecStatus(const std::vector<Target>& p_vecTargets) {
    begin();
    std::vector<uint32_t> vecCmds;
    for (const Target& stTarget : p_vecTargets)
        vecCmds.push_back(stTarget.cmd);
    for (const DnRecord& stRecord : dnRecords())
        vecCmds.push_back(stRecord.cmd);
    std::vector<std::string> vecRefused;
    std::vector<std::string> vecUnfilled;
    std::set<int32_t> setStatuses;
    int nLastRefusal = 0;
    for (uint32_t nCmd : vecCmds) {
        const IntRead stRead = readInt(nCmd, IA_CMD_OPT_GET_EXEC_STATUS);
        if (stRead.rc != 0) {
            vecRefused.push_back(cmdText(nCmd));
            nLastRefusal = stRead.rc;
        } else if (!stRead.filled) {
            vecUnfilled.push_back(cmdText(nCmd));
        } else {
            setStatuses.insert(stRead.value);
        }
    }
    const size_t nAnswered = vecCmds.size() - vecRefused.size() - vecUnfilled.size();
    if (!vecUnfilled.empty()) {
        finish(
            Status::Fail, "exec-status",
            "a status read returns 0 but does not fill the status for " + vecUnfilled.front() +
                (vecUnfilled.size() > 1 ? " and " + std::to_string(vecUnfilled.size() - 1) + " more"
                                        : std::string()));
        return;
    }
    std::vector<int32_t> vecStatuses(setStatuses.begin(), setStatuses.end());
    const std::string strAnswered =
        "answered for " + std::to_string(nAnswered) + " of " + std::to_string(vecCmds.size()) +
        " commands" +
        (vecStatuses.empty() ? std::string() : " (status " + joinInts(vecStatuses) + ")");
    if (vecRefused.empty()) {
        finish(Status::Pass, "exec-status", strAnswered);
        return;
    }
    finish(Status::Warn, "exec-status",
           strAnswered + "; refused (" + resultText(nLastRefusal) + ") for " + vecRefused.front() +
               (vecRefused.size() > 1 ? " and " + std::to_string(vecRefused.size() - 1) + " more"
                                      : std::string()) +
               ": getCmdExecStatus fails for them");
}

void Checker::checkVersionText() {
    begin();
    const CallOut stOut =
        call(IA_CMD_VERSION_TEXT, IA_CMD_OPT_GET,
             std::vector<uint8_t>(IA_VERSION_TEXT_LEN, static_cast<uint8_t>(kFillA & 0xff)));
    if (stOut.rc != 0) {
        finish(
            Status::Warn, "version-text",
            "refuses a read of command 2496 (" + resultText(stOut.rc) + "): getCameraVerInf fails");
        return;
    }
    const auto itEnd = std::find(stOut.out.begin(), stOut.out.end(), 0);
    if (itEnd == stOut.out.end()) {
        finish(Status::Fail, "version-text",
               "no terminating NUL within its 50 bytes: the text does not end within its buffer "
               "(the library keeps 49 characters of it)");
        return;
    }
    std::string strShown;
    bool bPrintable = true;
    for (auto it = stOut.out.begin(); it != itEnd; ++it) {
        const unsigned char c = *it;
        if (c < 0x20 || c >= 0x7f) {
            bPrintable = false;
            char szEsc[8];
            std::snprintf(szEsc, sizeof(szEsc), "\\x%02x", c);
            strShown += szEsc;
        } else {
            strShown += static_cast<char>(c);
        }
    }
    const std::string strText = "\"" + strShown + "\" (" +
                                std::to_string(itEnd - stOut.out.begin()) +
                                " characters, ended within its 50 bytes)";
    if (itEnd == stOut.out.begin()) {
        finish(Status::Warn, "version-text", "an empty text");
    } else if (!bPrintable) {
        finish(Status::Warn, "version-text", "holds bytes that are not printable: " + strText);
    } else {
        finish(Status::Pass, "version-text", strText);
    }
}

void Checker::checkSensorCheck() {
    begin();
    // A query (second number 2), as SensorCheck sends it; the set form does something on the
    // sensor that cannot be undone and is not sent.
    std::vector<uint8_t> vecQuery = words(4, 0);
    setWord(vecQuery, 1, 2);
    setWord(vecQuery, 3, kFillA);
    CallOut stOut = call(IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET, vecQuery);
    if (stOut.rc != 0) {
        finish(Status::Warn, "sensor-check",
               "refuses the query (0,2,0) of command 2816 (" + resultText(stOut.rc) +
                   "): SensorCheck hands that result to the host");
        return;
    }
    if (wordAt(stOut.out, 3) == kFillA) {
        setWord(vecQuery, 3, kFillB);
        stOut = call(IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET, vecQuery);
        if (stOut.rc == 0 && wordAt(stOut.out, 3) == kFillB) {
            finish(Status::Warn, "sensor-check",
                   "answers the query (0,2,0) with 0 but does not fill the answer word");
            return;
        }
    }
    finish(Status::Pass, "sensor-check",
           "ia_sensor_check_st (16 bytes): the query (0,2,0) answered " +
               std::to_string(wordAt(stOut.out, 3)));
}

void Checker::provokeFailures() {
    begin();
    // Calls that a sound ISP refuses: what they do to the caller's memory is booked by call().
    uint32_t nPlain = KEY_BRIGHTNESS;
    if (std::find(m_vecListed.begin(), m_vecListed.end(), nPlain) != m_vecListed.end())
        nPlain = KEY_SATURATION;
    const size_t nRangeWords = sizeof(ia_dynamic_params_attr_st) / sizeof(int32_t);
    struct Provocation {
        std::string what;
        int channel;
        uint32_t cmd;
        uint32_t opt;
        std::vector<uint8_t> in;
    };
    const Provocation aCalls[] = {
        {"option 99", m_nChannel, nPlain, kBadOption, words(1, kFillA)},
        {"channel -1", -1, nPlain, IA_CMD_OPT_GET, words(1, kFillA)},
        {"an unknown command", m_nChannel, kUnknownCmd, IA_CMD_OPT_GET, words(1, kFillA)},
        {"the range of a command not listed", m_nChannel, nPlain, IA_CMD_OPT_GET_PARAM_RNAGE,
         words(nRangeWords, kFillA)},
        {"the correction of a command not listed", m_nChannel, nPlain, IA_CMD_OPT_CORRECT_PARAM,
         words(1, kFillA)},
    };
    for (const Provocation& stCall : aCalls) {
        if (call(stCall.cmd, stCall.opt, stCall.in, stCall.channel).rc != 0)
            m_vecProvoked.push_back(stCall.what);
    }
    // Faults found here are named by the summary.
    std::lock_guard<std::mutex> objLock(m_objMutex);
    m_vecCheckFaults.clear();
}

void Checker::replayReadsFlushBefore() {
    // The same reads with the record's start flush against a fence: a read before the record,
    // which the slack does not show, faults there.
    std::map<std::tuple<int, uint32_t, uint32_t>, std::vector<uint8_t>> mapReplay;
    {
        std::lock_guard<std::mutex> objLock(m_objMutex);
        mapReplay = m_mapReplay;
    }
    begin();
    for (const auto& stEntry : mapReplay) {
        call(std::get<1>(stEntry.first), std::get<2>(stEntry.first), stEntry.second,
             std::get<0>(stEntry.first), GuardedRecord::Flush::Before);
    }
    std::lock_guard<std::mutex> objLock(m_objMutex);
    m_nReplayed = mapReplay.size();
    m_vecCheckFaults.clear();  // named by the guard summary
}

bool Checker::checkConcurrency() {
    begin();
    // What each call answers alone; the threads must get the same.
    std::vector<std::pair<uint32_t, int32_t>> vecValues;
    for (uint32_t nCmd : m_vecSettled) {
        const IntRead stRead = readInt(nCmd);
        if (stRead.rc == 0 && stRead.filled)
            vecValues.emplace_back(nCmd, stRead.value);
        if (vecValues.size() == 8)
            break;
    }
    const size_t nRangeWords = sizeof(ia_dynamic_params_attr_st) / sizeof(int32_t);
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> vecRanges;
    for (uint32_t nCmd : m_vecSoundRanges) {
        const CallOut stOut = call(nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, words(nRangeWords, 0));
        if (stOut.rc == 0)
            vecRanges.emplace_back(nCmd, stOut.out);
    }
    const std::vector<uint8_t> vecList = m_vecListAnswer;
    if (vecValues.empty() && vecRanges.empty() && vecList.empty()) {
        finish(Status::Warn, "concurrency", "nothing to call: no read answered when alone");
        return true;
    }

    std::mutex objMismatchMutex;
    std::vector<std::string> vecMismatches;
    std::atomic<uint64_t> nCalls{0};
    auto mismatch = [&](const std::string& p_strText) {
        std::lock_guard<std::mutex> objLock(objMismatchMutex);
        if (vecMismatches.size() < kFaultsNamed)
            vecMismatches.push_back(p_strText);
    };
    std::mutex objDoneMutex;
    std::condition_variable objDone;
    int nDone = 0;
    auto body = [&](int p_nThread) {
        for (int nRound = 0; nRound < kRounds; ++nRound) {
            const size_t nPick = static_cast<size_t>(p_nThread + nRound);
            if (!vecValues.empty()) {
                const auto& stRead = vecValues[nPick % vecValues.size()];
                const CallOut stOut = call(stRead.first, IA_CMD_OPT_GET, words(1, kFillA));
                if (stOut.rc != 0 || wordAt(stOut.out, 0) != stRead.second) {
                    mismatch("a read of " + cmdText(stRead.first) + " gave " +
                             (stOut.rc != 0 ? resultText(stOut.rc)
                                            : std::to_string(wordAt(stOut.out, 0))) +
                             ", alone " + std::to_string(stRead.second));
                }
                // Setting the value it has: the state stays as it was.
                const auto& stSet = vecValues[(nPick + 1) % vecValues.size()];
                const int nSet = call(stSet.first, IA_CMD_OPT_SET, words(1, stSet.second)).rc;
                if (nSet != 0)
                    mismatch("a set of " + cmdText(stSet.first) + " failed (" + resultText(nSet) +
                             ")");
                nCalls += 2;
            }
            if (!vecRanges.empty()) {
                const auto& stRange = vecRanges[nPick % vecRanges.size()];
                const CallOut stOut =
                    call(stRange.first, IA_CMD_OPT_GET_PARAM_RNAGE, words(nRangeWords, 0));
                if (stOut.rc != 0 || stOut.out != stRange.second)
                    mismatch("the range of " + cmdText(stRange.first) + " differed from alone");
                ++nCalls;
            }
            if (!vecList.empty()) {
                const CallOut stOut = call(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET,
                                           words(vecList.size() / sizeof(int32_t), 0));
                if (stOut.rc != 0 || stOut.out != vecList)
                    mismatch("the dynamic list differed from alone");
                ++nCalls;
            }
        }
        std::lock_guard<std::mutex> objLock(objDoneMutex);
        ++nDone;
        objDone.notify_all();
    };
    std::vector<std::thread> vecThreads;
    for (int i = 0; i < kThreads; ++i)
        vecThreads.emplace_back(body, i);
    bool bEnded = false;
    {
        std::unique_lock<std::mutex> objLock(objDoneMutex);
        bEnded = objDone.wait_for(objLock, kThreadTimeout, [&nDone] { return nDone == kThreads; });
    }
    if (!bEnded) {
        for (std::thread& objThread : vecThreads)
            objThread.detach();
        std::lock_guard<std::mutex> objLock(objDoneMutex);
        addLine({Status::Fail, "concurrency",
                 std::to_string(kThreads - nDone) + " of " + std::to_string(kThreads) +
                     " threads still inside the ISP after " +
                     std::to_string(kThreadTimeout.count()) +
                     " s: calls from several threads at once block (a deadlock?)"});
        return false;
    }
    for (std::thread& objThread : vecThreads)
        objThread.join();
    for (const auto& stRead : vecValues) {
        const IntRead stAfter = readInt(stRead.first);
        if (stAfter.rc != 0 || stAfter.value != stRead.second)
            mismatch("afterwards " + cmdText(stRead.first) + " no longer reads " +
                     std::to_string(stRead.second));
    }
    const std::string strWhat = std::to_string(kThreads) + " threads x " + std::to_string(kRounds) +
                                " rounds at once: " + std::to_string(nCalls.load()) + " calls";
    if (!vecMismatches.empty()) {
        std::string strReason;
        for (const std::string& str : vecMismatches)
            strReason += (strReason.empty() ? "" : "; ") + str;
        finish(Status::Fail, "concurrency", strWhat + ": " + strReason);
        return true;
    }
    finish(Status::Pass, "concurrency", strWhat + ", every answer as when alone");
    return true;
}

void Checker::summarizeFailedCalls() {
    begin();
    uint64_t nFailed = 0;
    std::vector<std::string> vecTouched;
    {
        std::lock_guard<std::mutex> objLock(m_objMutex);
        nFailed = m_nFailedCalls;
        vecTouched = m_vecFailedTouched;
        m_vecCheckFaults.clear();
    }
    if (!vecTouched.empty()) {
        finish(Status::Fail, "failing-calls",
               std::to_string(vecTouched.size()) + " of " + std::to_string(nFailed) +
                   " failing calls changed the caller's memory; the first: " + vecTouched.front());
        return;
    }
    if (nFailed == 0) {
        finish(Status::Warn, "failing-calls",
               "not observed: no call failed, not even those that must (option 99, channel -1)");
        return;
    }
    std::string strProvoked;
    for (const std::string& str : m_vecProvoked)
        strProvoked += (strProvoked.empty() ? "" : ", ") + str;
    finish(Status::Pass, "failing-calls",
           std::to_string(nFailed) + " calls failed" +
               (strProvoked.empty() ? std::string() : " (among them " + strProvoked + ")") +
               ", none changed the caller's memory");
}

void Checker::summarizeGuards() {
    begin();
    uint64_t nCalls = 0;
    std::vector<std::string> vecTrespasses;
    {
        std::lock_guard<std::mutex> objLock(m_objMutex);
        nCalls = m_nCalls;
        vecTrespasses = m_vecTrespasses;
        m_vecCheckFaults.clear();
    }
    const std::string strCalls =
        std::to_string(nCalls) + " calls, each record flush against a guard zone after it, " +
        std::to_string(m_nReplayed) + " reads again flush against one before it";
    if (vecTrespasses.empty()) {
        finish(Status::Pass, "guard-zones",
               strCalls + ": no call wrote or read outside its record");
        return;
    }
    std::string strReason;
    for (size_t i = 0; i < vecTrespasses.size() && i < kFaultsNamed; ++i)
        strReason += (i == 0 ? "" : "; ") + vecTrespasses[i];
    if (vecTrespasses.size() > kFaultsNamed)
        strReason +=
            "; and " + std::to_string(vecTrespasses.size() - kFaultsNamed) + " more kinds of call";
    finish(Status::Fail, "guard-zones", strReason + " (" + strCalls + ")");
}

bool Checker::run() {
    checkDynamicList();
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
    if (!checkConcurrency())
        return false;
    summarizeFailedCalls();
    summarizeGuards();
    return true;
}

// ---------------------------------------------------------------------------------------------

std::string realPath(const std::string& p_strPath) {
    char* sz = realpath(p_strPath.c_str(), nullptr);
    if (sz == nullptr)
        return p_strPath;
    std::string str(sz);
    std::free(sz);
    return str;
}

}  // namespace

int runCheckIsp(const CheckIspOptions& p_stOptions) {
    if (!installFaultHandler()) {
        std::fprintf(stderr, "imgctl check-isp: cannot install the fault handler\n");
        return 1;
    }
    void* pSymbol = nullptr;
    std::string strModel;
    if (p_stOptions.lib.empty()) {
        // The ISP library imgctl is linked with. The simulated one gets the example board's
        // sensor, unless the environment names a model: an empty sensor lists nothing to check.
        const char* szModel = std::getenv("IMGCTL_SENSOR_MODEL");
        if (ispIsSimulated()) {
            if (szModel != nullptr && szModel[0] != '\0') {
                strModel = szModel;
            } else if (!defaultBoardDir().empty()) {
                const std::string strPath = defaultBoardDir() + "/sensor.model";
                std::string strWhy;
                struct stat st;
                if (stat(strPath.c_str(), &st) == 0) {
                    if (!loadSensorModel(strPath, strWhy)) {
                        std::fprintf(stderr, "imgctl check-isp: %s\n", strWhy.c_str());
                        return 1;
                    }
                    strModel = strPath;
                }
            }
        }
        pSymbol = dlsym(RTLD_DEFAULT, "ia_ioctrl_v2");
        if (pSymbol == nullptr) {
            std::fprintf(stderr, "imgctl check-isp: no ia_ioctrl_v2 in this process\n");
            return 1;
        }
    } else {
        void* pHandle = dlopen(p_stOptions.lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (pHandle == nullptr) {
            std::fprintf(stderr, "imgctl check-isp: cannot load %s: %s\n", p_stOptions.lib.c_str(),
                         dlerror());
            return 1;
        }
        // Never closed: the library may have started threads of its own.
        pSymbol = dlsym(pHandle, "ia_ioctrl_v2");
        if (pSymbol == nullptr) {
            std::fprintf(stderr, "imgctl check-isp: %s provides no ia_ioctrl_v2\n",
                         p_stOptions.lib.c_str());
            return 1;
        }
    }
    Dl_info stInfo;
    std::string strLibrary = "(a file dladdr does not name)";
    if (dladdr(pSymbol, &stInfo) != 0 && stInfo.dli_fname != nullptr)
        strLibrary = realPath(stInfo.dli_fname);
    if (!p_stOptions.lib.empty() && strLibrary != realPath(p_stOptions.lib))
        strLibrary += " (a library that " + p_stOptions.lib + " needs)";

    Report objReport(p_stOptions.json);
    objReport.header(strLibrary, p_stOptions.channel, strModel);
    Checker objChecker(reinterpret_cast<IspFn>(pSymbol), p_stOptions.channel - 1, objReport);
    const bool bEnded = objChecker.run();
    objReport.totals(objChecker.lines());
    if (!bEnded)
        _exit(1);  // threads are still inside the ISP: they cannot be joined
    for (const CheckLine& stLine : objChecker.lines()) {
        if (stLine.status == Status::Fail)
            return 1;
    }
    return 0;
}

}  // namespace tool
