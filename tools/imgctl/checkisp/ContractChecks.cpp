// The contract on the caller's memory: calls a sound ISP refuses, the reads again with the
// record flush against the fence before it, and the summaries of what every call did outside its
// record or to the record of a call that failed.
#include "Checker.h"
#include "KeyTable.h"

namespace tool::checkisp {

namespace {

// An option outside the interface, which a sound ISP refuses, and a command no table names,
// which it may refuse: calls whose failure must leave the caller's memory alone.
constexpr uint32_t kBadOption = 99;
constexpr uint32_t kUnknownCmd = 0x7fff0000;

}  // namespace

void Checker::provokeFailures() {
    begin();
    // Calls that a sound ISP refuses: what they do to the caller's memory is booked by call().
    uint32_t nPlain = KEY_BRIGHTNESS;
    if (contains(m_vecListed, nPlain))
        nPlain = KEY_SATURATION;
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
         words(kRangeWords, kFillA)},
        {"the correction of a command not listed", m_nChannel, nPlain, IA_CMD_OPT_CORRECT_PARAM,
         words(1, kFillA)},
    };
    for (const Provocation& stCall : aCalls) {
        if (call(stCall.cmd, stCall.opt, stCall.in, stCall.channel).rc != 0)
            m_vecProvoked.push_back(stCall.what);
    }
    dropFaults();  // named by the summary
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
    m_nReplayed = mapReplay.size();
    dropFaults();  // named by the guard summary
}

Checker::Booked Checker::booked() {
    std::lock_guard<std::mutex> objLock(m_objMutex);
    return Booked{m_nCalls, m_nFailedCalls, m_vecFailedTouched, m_vecTrespasses};
}

void Checker::summarizeFailedCalls() {
    begin();
    const Booked stBooked = booked();
    const uint64_t nFailed = stBooked.failedCalls;
    const std::vector<std::string>& vecTouched = stBooked.failedTouched;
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
    const std::string strProvoked = joinTexts(m_vecProvoked, ", ");
    finish(Status::Pass, "failing-calls",
           std::to_string(nFailed) + " calls failed" +
               (strProvoked.empty() ? std::string() : " (among them " + strProvoked + ")") +
               ", none changed the caller's memory");
}

void Checker::summarizeGuards() {
    begin();
    const Booked stBooked = booked();
    const std::vector<std::string>& vecTrespasses = stBooked.trespasses;
    const std::string strCalls = std::to_string(stBooked.calls) +
                                 " calls, each record flush against a guard zone after it, " +
                                 std::to_string(m_nReplayed) +
                                 " reads again flush against one before it";
    if (vecTrespasses.empty()) {
        finish(Status::Pass, "guard-zones",
               strCalls + ": no call wrote or read outside its record");
        return;
    }
    finish(Status::Fail, "guard-zones",
           firstNamed(vecTrespasses, "more kinds of call") + " (" + strCalls + ")");
}

}  // namespace tool::checkisp
