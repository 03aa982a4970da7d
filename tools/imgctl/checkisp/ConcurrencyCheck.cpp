// The concurrency smoke: several threads at once make the calls whose answers are known from
// calls made alone (reads of settled values, sets of the values they hold, range queries, the
// dynamic list) and must get the same answers, within a time limit.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include "Checker.h"

namespace tool::checkisp {

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 50;
// One limit for all the threads together, counted from the start of the wait in runSmokeThreads,
// not a limit for each thread or call.
constexpr std::chrono::seconds kThreadTimeout(120);
// The settled values read at once.
constexpr size_t kValuesRead = 8;

}  // namespace

// What the threads call and what each call answered alone; what they found. Shared by the
// threads, which keep it alive when they cannot be joined.
struct Checker::Smoke {
    // Each command with the value it read when alone. Like ranges and list, it is filled before
    // the threads start and not changed afterwards, so the threads read it without a lock.
    std::vector<std::pair<uint32_t, int32_t>> values;
    // Each command with the whole range record, which is compared byte for byte.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ranges;
    std::vector<uint8_t> list;

    // Guards mismatches while the threads run; once they are joined, checkConcurrency reads the
    // texts without it.
    std::mutex mismatchMutex;
    std::vector<std::string> mismatches;  // the first kFaultsNamed
    // Counts the calls made in smokeRound, not those made alone before or the reads afterwards.
    std::atomic<uint64_t> calls{0};

    // Guards ended, and is the mutex that done waits with.
    std::mutex doneMutex;
    std::condition_variable done;
    int ended = 0;  // threads that made all their rounds

    bool empty() const { return values.empty() && ranges.empty() && list.empty(); }
    void mismatch(const std::string& p_strText) {
        std::lock_guard<std::mutex> objLock(mismatchMutex);
        if (mismatches.size() < kFaultsNamed)
            mismatches.push_back(p_strText);
    }
};

// The order matters: the answers alone come first, then the threads, then a last read of the
// values. A mismatch fails the check but still returns true, since false says only that threads
// are left running.
bool Checker::checkConcurrency() {
    begin();
    // Every thread holds its own share, so the record outlives this function if the threads are
    // detached. They also use the checker through this, which has to stay alive as long as they
    // run.
    const auto pSmoke = std::make_shared<Smoke>();
    Smoke& stSmoke = *pSmoke;
    aloneAnswers(stSmoke);
    if (stSmoke.empty()) {
        finish(Status::Warn, "concurrency", "nothing to call: no read answered when alone");
        return true;
    }
    // The failure line has already been added there. The values are not read again, as that would
    // be one more call into an ISP that seems to block.
    if (!runSmokeThreads(pSmoke))
        return false;
    // The threads set each value only to what it already was, so every command must still read as
    // it did alone.
    for (const auto& stRead : stSmoke.values) {
        const IntRead stAfter = readInt(stRead.first);
        if (stAfter.rc != 0 || stAfter.value != stRead.second)
            stSmoke.mismatch("afterwards " + cmdText(stRead.first) + " no longer reads " +
                             std::to_string(stRead.second));
    }
    // With values, ranges and a list to call, a round makes 2 + 1 + 1 calls, so 4 threads of 50
    // rounds make 800.
    const std::string strWhat = std::to_string(kThreads) + " threads x " + std::to_string(kRounds) +
                                " rounds at once: " + std::to_string(stSmoke.calls.load()) +
                                " calls";
    if (!stSmoke.mismatches.empty()) {
        finish(Status::Fail, "concurrency", strWhat + ": " + joinTexts(stSmoke.mismatches));
        return true;
    }
    finish(Status::Pass, "concurrency", strWhat + ", every answer as when alone");
    return true;
}

void Checker::aloneAnswers(Smoke& p_stSmoke) {
    for (uint32_t nCmd : m_vecSettled) {
        const IntRead stRead = readInt(nCmd);
        if (stRead.rc == 0 && stRead.filled)
            p_stSmoke.values.emplace_back(nCmd, stRead.value);
        // Only values that could be read count towards the limit; a command that fails here is
        // passed over for the next.
        if (p_stSmoke.values.size() == kValuesRead)
            break;
    }
    for (uint32_t nCmd : m_vecSoundRanges) {
        // Zeroed as in smokeRound: words the ISP does not write are then zero in both records, and
        // the whole records can be compared.
        const CallOut stOut = call(nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, words(kRangeWords, 0));
        if (stOut.rc == 0)
            p_stSmoke.ranges.emplace_back(nCmd, stOut.out);
    }
    // Empty when the list query failed; the rounds then leave the list out.
    p_stSmoke.list = m_vecListAnswer;
}

void Checker::smokeRound(Smoke& p_stSmoke, int p_nThread, int p_nRound) {
    // Shifts the choice by thread and round, so that different commands meet. With 8 values,
    // thread 3 in round 5 reads entry 0 (8 % 8) and sets entry 1.
    const size_t nPick = static_cast<size_t>(p_nThread + p_nRound);
    const auto& vecValues = p_stSmoke.values;
    if (!vecValues.empty()) {
        const auto& stRead = vecValues[nPick % vecValues.size()];
        // A read that returns 0 without writing leaves the fill, which then shows as a mismatch.
        const CallOut stOut = call(stRead.first, IA_CMD_OPT_GET, words(1, kFillA));
        if (stOut.rc != 0 || wordAt(stOut.out, 0) != stRead.second) {
            p_stSmoke.mismatch(
                "a read of " + cmdText(stRead.first) + " gave " +
                (stOut.rc != 0 ? resultText(stOut.rc) : std::to_string(wordAt(stOut.out, 0))) +
                ", alone " + std::to_string(stRead.second));
        }
        // Setting the value it has: the state stays as it was.
        const auto& stSet = vecValues[(nPick + 1) % vecValues.size()];
        const int nSet = call(stSet.first, IA_CMD_OPT_SET, words(1, stSet.second)).rc;
        if (nSet != 0)
            p_stSmoke.mismatch("a set of " + cmdText(stSet.first) + " failed (" + resultText(nSet) +
                               ")");
        p_stSmoke.calls += 2;
    }
    if (!p_stSmoke.ranges.empty()) {
        const auto& stRange = p_stSmoke.ranges[nPick % p_stSmoke.ranges.size()];
        const CallOut stOut =
            call(stRange.first, IA_CMD_OPT_GET_PARAM_RNAGE, words(kRangeWords, 0));
        if (stOut.rc != 0 || stOut.out != stRange.second)
            p_stSmoke.mismatch("the range of " + cmdText(stRange.first) + " differed from alone");
        ++p_stSmoke.calls;
    }
    if (!p_stSmoke.list.empty()) {
        // The kept answer is in bytes and words() takes a count of words, so the division asks for
        // a record of the same size as the first query's.
        const CallOut stOut = call(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET,
                                   words(p_stSmoke.list.size() / sizeof(int32_t), 0));
        if (stOut.rc != 0 || stOut.out != p_stSmoke.list)
            p_stSmoke.mismatch("the dynamic list differed from alone");
        ++p_stSmoke.calls;
    }
}

bool Checker::runSmokeThreads(const std::shared_ptr<Smoke>& p_pSmoke) {
    std::vector<std::thread> vecThreads;
    for (int i = 0; i < kThreads; ++i) {
        // The share and the index are captured by value: i changes with the next pass of the loop,
        // and the thread may outlive this function.
        vecThreads.emplace_back([this, p_pSmoke, i] {
            for (int nRound = 0; nRound < kRounds; ++nRound)
                smokeRound(*p_pSmoke, i, nRound);
            // Raised under the mutex, so the change cannot fall between the waiter's test of ended
            // and its going to sleep.
            std::lock_guard<std::mutex> objLock(p_pSmoke->doneMutex);
            ++p_pSmoke->ended;
            p_pSmoke->done.notify_all();
        });
    }
    bool bEnded = false;
    {
        std::unique_lock<std::mutex> objLock(p_pSmoke->doneMutex);
        // The condition covers wake-ups without cause and threads that all ended before the wait
        // began.
        bEnded = p_pSmoke->done.wait_for(objLock, kThreadTimeout,
                                         [&p_pSmoke] { return p_pSmoke->ended == kThreads; });
    }
    // Joining would wait for a blocked thread without limit, and destroying a std::thread that is
    // neither joined nor detached ends the program.
    if (!bEnded) {
        for (std::thread& objThread : vecThreads)
            objThread.detach();
        std::lock_guard<std::mutex> objLock(p_pSmoke->doneMutex);
        addLine({Status::Fail, "concurrency",
                 std::to_string(kThreads - p_pSmoke->ended) + " of " + std::to_string(kThreads) +
                     " threads still inside the ISP after " +
                     std::to_string(kThreadTimeout.count()) +
                     " s: calls from several threads at once block (a deadlock?)"});
        return false;
    }
    // A thread that raised ended may still be leaving its function; after the join none of them
    // touches the checker or the smoke's data.
    for (std::thread& objThread : vecThreads)
        objThread.join();
    return true;
}

}  // namespace tool::checkisp
