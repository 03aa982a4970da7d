// The checks of `imgctl check-isp`. Every call goes through Checker::call, which hands the ISP a
// guarded record (Guard.h) filled with known bytes, and books what the call did: a call that
// touched memory outside its record, or that failed and still changed the caller's record, fails
// the check that made it and is listed again in the summaries at the end.
//
// The checker changes values only to see them take effect, and sets back what it read before;
// a command whose value cannot be read is not set at all.
//
// One file per family of checks: DynamicChecks.cpp (the dynamic list, ranges, corrections),
// ValueChecks.cpp (the commands' values and the day/night records), CommandChecks.cpp (execution
// status, version text, sensor check), ContractChecks.cpp (failing calls, guard zones),
// ConcurrencyCheck.cpp; Targets.cpp says which commands are checked and how.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Guard.h"
#include "Report.h"
#include "Targets.h"
#include "ia_ioctrl.h"

namespace tool::checkisp {

using IspFn = int (*)(int, uint32_t, uint32_t, void*);

// What a record holds before a read: values a real answer is unlikely to have, two of them, so
// that a read that leaves the record as it was is told from one that answers the same value.
constexpr int32_t kFillA = 0x5aa5a55a;
constexpr int32_t kFillB = 0x3cc3c33c;
// The most faults named in one line.
constexpr size_t kFaultsNamed = 3;
// The words of a range record.
constexpr size_t kRangeWords = sizeof(ia_dynamic_params_attr_st) / sizeof(int32_t);

// A record of 32-bit words, each filled with the value.
std::vector<uint8_t> words(size_t p_nWords, int32_t p_nFill);
// A word of a record (0 past its end), and setting one (nothing past its end).
int32_t wordAt(const std::vector<uint8_t>& p_vecBytes, size_t p_nIndex);
void setWord(std::vector<uint8_t>& p_vecBytes, size_t p_nIndex, int32_t p_nWord);

// "range query", "option 99"; "KEY_BRIGHTNESS (34)", "command (7)"; "result -1".
std::string optionText(uint32_t p_nOpt);
std::string cmdText(uint32_t p_nCmd);
std::string resultText(int p_nResult);
// The first numbers, space-separated, " ..." when there are more.
std::string joinInts(const std::vector<int32_t>& p_vec, size_t p_nMax = 16);
// The texts that are not empty, with the separator between them.
std::string joinTexts(const std::vector<std::string>& p_vecTexts, const char* p_szSeparator = "; ");
// At most kFaultsNamed texts joined with "; ", then "; and N" and the noun for the others.
std::string firstNamed(const std::vector<std::string>& p_vecTexts, const std::string& p_strMore);

// The checker's one linear find: whether an entry of the table (or the field of one the key
// picks, a member pointer) equals the value.
template <typename Table, typename Value, typename Key = std::nullptr_t>
bool contains(const Table& p_table, const Value& p_value, Key p_key = nullptr) {
    for (const auto& entry : p_table) {
        if constexpr (std::is_same_v<Key, std::nullptr_t>) {
            if (entry == p_value)
                return true;
        } else if (std::invoke(p_key, entry) == p_value) {
            return true;
        }
    }
    return false;
}

// The usable range a range query answered.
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

class Checker {
public:
    Checker(IspFn p_fnIsp, int p_nChannel, Report& p_objReport)
        : m_fnIsp(p_fnIsp), m_nChannel(p_nChannel), m_objReport(p_objReport) {}

    // Runs every check; false when the concurrency smoke did not end (its threads still run).
    bool run();
    const std::vector<CheckLine>& lines() const { return m_vecLines; }

private:
    struct Smoke;

    // Checker.cpp: the calls and their bookkeeping.
    CallOut call(uint32_t p_nCmd, uint32_t p_nOpt, const std::vector<uint8_t>& p_vecIn,
                 int p_nChannel, GuardedRecord::Flush p_eFlush = GuardedRecord::Flush::After);
    CallOut call(uint32_t p_nCmd, uint32_t p_nOpt, const std::vector<uint8_t>& p_vecIn) {
        return call(p_nCmd, p_nOpt, p_vecIn, m_nChannel);
    }
    void bookCall(uint32_t p_nCmd, uint32_t p_nOpt, const std::vector<uint8_t>& p_vecIn,
                  int p_nChannel, GuardedRecord::Flush p_eFlush, const std::string& p_strCall,
                  const CallOut& p_stOut, const Trespass& p_stTrespass);
    IntRead readInt(uint32_t p_nCmd, uint32_t p_nOpt = IA_CMD_OPT_GET);
    int setInt(uint32_t p_nCmd, int32_t p_nValue) {
        return call(p_nCmd, IA_CMD_OPT_SET, words(1, p_nValue)).rc;
    }

    void begin();
    // Adds the check's line, a failure when one of its calls broke the contract; the status given.
    Status finish(Status p_eStatus, const std::string& p_strName, const std::string& p_strReason);
    // Forgets the faults of the calls since begin(): a summary names them.
    void dropFaults();
    void addLine(const CheckLine& p_stLine) {
        m_vecLines.push_back(p_stLine);
        m_objReport.line(p_stLine);
    }

    // DynamicChecks.cpp
    void checkDynamicList();
    void takeListEntries(const std::vector<uint8_t>& p_vecList,
                         std::vector<std::string>& p_vecFails, std::vector<std::string>& p_vecWarns,
                         std::vector<std::string>& p_vecNames);
    // What a second query into a record not zeroed shows; empty when it answers the same.
    std::string listRewrittenFault(const std::vector<uint8_t>& p_vecZeroed);
    void checkRange(uint32_t p_nCmd);
    std::string rangeRewrittenFault(uint32_t p_nCmd, const std::vector<uint8_t>& p_vecZeroed,
                                    size_t p_nItems);
    void checkCorrection(uint32_t p_nCmd);

    // ValueChecks.cpp
    void checkTarget(const Target& p_stTarget);
    void checkRoundTrip(const std::string& p_strName, uint32_t p_nCmd, int32_t p_nRead,
                        int32_t p_nOther);
    void checkDnRecord(const DnRecord& p_stRecord);
    void checkDnRecordSet(const std::string& p_strName, const DnRecord& p_stRecord,
                          const std::string& p_strLayout, const std::vector<uint8_t>& p_vecOld);
    bool otherValue(uint32_t p_nCmd, int32_t p_nCurrent, int32_t& p_nOther) const;

    // CommandChecks.cpp
    void checkExecStatus(const std::vector<Target>& p_vecTargets);
    void checkVersionText();
    void checkSensorCheck();

    // ContractChecks.cpp
    struct Booked {
        uint64_t calls;
        uint64_t failedCalls;
        std::vector<std::string> failedTouched;  // failing calls that changed the record
        std::vector<std::string> trespasses;     // the first of each command and option
    };
    // What call() booked so far.
    Booked booked();
    void provokeFailures();
    void replayReadsFlushBefore();
    void summarizeFailedCalls();
    void summarizeGuards();

    // ConcurrencyCheck.cpp
    bool checkConcurrency();
    void aloneAnswers(Smoke& p_stSmoke);
    void smokeRound(Smoke& p_stSmoke, int p_nThread, int p_nRound);
    bool runSmokeThreads(const std::shared_ptr<Smoke>& p_pSmoke);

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

}  // namespace tool::checkisp
