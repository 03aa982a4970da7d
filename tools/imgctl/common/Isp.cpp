/*
 * Gives the tool one set of functions over two builds: against the simulated ISP they drive the
 * simulator and watch its calls, and against the board's library they refuse or report nothing. In
 * the simulated build startCounting installs a hook that runs on the calling thread and feeds
 * three things: atomic counters, a bounded queue of the latest calls, and the recorder of that
 * thread. callCount, callsSince and CallRecorder read these, so they stay at zero or empty until
 * startCounting has run, while lastCalls reads the simulator's own journal.
 */
#include "Isp.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "BoundedFile.h"
#include "Keys.h"
#include "ia_ioctrl.h"

#if IMGCTL_TOOL_SIM
#include "IspSim.h"
#endif

namespace tool {

namespace {

std::string plural(uint64_t p_n, const char* p_szOne, const char* p_szMany) {
    return std::to_string(p_n) + " " + (p_n == 1 ? p_szOne : p_szMany);
}

#if IMGCTL_TOOL_SIM
// Written by the hook on whichever thread calls the ISP (the host's or the scheduler's).
std::atomic<uint64_t> g_nTotal{0};
std::atomic<uint64_t> g_nSets{0};
std::atomic<uint64_t> g_nReads{0};
std::atomic<uint64_t> g_nRanges{0};
std::atomic<uint64_t> g_nCorrections{0};

// The last calls, in the order the hook saw them, and the number of the first one kept.
std::mutex g_objKeptMutex;
std::deque<ispsim::Call> g_deqKept;
// The call at index i of g_deqKept has number g_nFirstKept + i. After 5000 calls with 4096 kept
// this is 904. Change both only under g_objKeptMutex.
uint64_t g_nFirstKept = 0;

// The lines of the calls of this thread's recorder, while one lives.
thread_local std::vector<std::string>* t_pRecorded = nullptr;

std::string callLine(const ispsim::Call& c) {
    const char* szName = commandName(c.cmd);
    const ia_cmd_opt_name_st* pOpt = ia_cmd_opt_name(c.opt);
    std::string strLine = "ch=" + std::to_string(c.channel) + " cmd=" + std::to_string(c.cmd) +
                          (szName ? std::string(" ") + szName : std::string()) +
                          " opt=" + std::to_string(c.opt) + "(" + (pOpt ? pOpt->word : "?") + ")" +
                          " in=" + std::to_string(c.valueIn) +
                          " out=" + std::to_string(c.valueOut) + " rc=" + std::to_string(c.result);
    if (!c.text.empty())
        strLine += " text=\"" + c.text + "\"";
    return strLine;
}
#endif

}  // namespace

#if IMGCTL_TOOL_SIM

bool ispIsSimulated() {
    return true;
}

// The reset comes first, or it would wipe the model that the environment names. The counters and
// the kept calls stay, so a number handed out by callsSince remains good.
void resetSimulatedIsp() {
    ispsim::reset();
    ispsim::applyEnvironment();  // the sensor model and journal the environment names, if any
}

// Parses into a local model and installs it only after reading and parsing both succeed, so a
// failed load leaves the simulator's earlier model in force.
bool loadSensorModel(const std::string& p_strPath, std::string& p_strWhy) {
    // The model comes with the board: read as the board's other files are, then parsed.
    constexpr FileLimits kModelLimits = {1024 * 1024, "a sensor model", true};
    std::string strText;
    ispsim::SensorModel stModel;
    if (!readBoundedFile(p_strPath, kModelLimits, strText, p_strWhy) ||
        !ispsim::parseModel(strText, stModel, &p_strWhy)) {
        p_strWhy = p_strPath + ": " + p_strWhy;
        return false;
    }
    ispsim::setModel(stModel);
    return true;
}

bool dayNightState(int p_nIspChannel, int32_t& p_nState) {
    if (!ispsim::storedValue(p_nIspChannel, IA_CMD_DN_STATE, p_nState))
        p_nState = 0;  // a sensor told nothing reports day
    return true;
}

bool setDayNightState(int p_nIspChannel, int32_t p_nState, std::string&) {
    ispsim::setStoredValue(p_nIspChannel, IA_CMD_DN_STATE, p_nState);
    return true;
}

bool setSensorReading(int p_nIspChannel, uint32_t p_nCmd, uint32_t p_nOpt, int32_t p_nValue) {
    // Execution status is set apart from the stored value; any option but that one writes the
    // stored value, the same place setDayNightState writes for IA_CMD_DN_STATE.
    if (p_nOpt == IA_CMD_OPT_GET_EXEC_STATUS)
        ispsim::setExecStatus(p_nIspChannel, p_nCmd, p_nValue);
    else
        ispsim::setStoredValue(p_nIspChannel, p_nCmd, p_nValue);
    return true;
}

bool positionRange(uint32_t p_nCmd, int32_t& p_nMin, int32_t& p_nMax) {
    ispsim::Range stRange;
    if (!ispsim::modelRange(p_nCmd, stRange))
        return false;
    p_nMin = stRange.minValue;
    p_nMax = stRange.maxValue;
    return true;
}

void startCounting() {
    ispsim::setCallHook([](const ispsim::Call& p_stCall) {
        ++g_nTotal;
        switch (p_stCall.opt) {
            case IA_CMD_OPT_SET:
                ++g_nSets;
                break;
            case IA_CMD_OPT_GET:
            case IA_CMD_OPT_GET_EXEC_STATUS:
                ++g_nReads;
                break;
            case IA_CMD_OPT_GET_PARAM_RNAGE:
                ++g_nRanges;
                break;
            case IA_CMD_OPT_CORRECT_PARAM:
                ++g_nCorrections;
                break;
            default:
                break;
        }
        {
            // The queue and its first number change under one lock, so callsSince cannot see one
            // without the other. The block ends before the recorder part, which needs no lock
            // because t_pRecorded belongs to the calling thread.
            const std::lock_guard<std::mutex> objLock(g_objKeptMutex);
            g_deqKept.push_back(p_stCall);
            if (g_deqKept.size() > kKeptCalls) {
                g_deqKept.pop_front();
                ++g_nFirstKept;
            }
        }
        if (t_pRecorded != nullptr)
            t_pRecorded->push_back(callLine(p_stCall));
    });
}

bool callCount(CallCount& p_stCount) {
    // Five separate atomic reads: while another thread calls the ISP, the total and the kinds may
    // come from slightly different moments.
    p_stCount = CallCount{g_nTotal, g_nSets, g_nReads, g_nRanges, g_nCorrections};
    return true;
}

bool lastCalls(size_t p_nCount, std::vector<std::string>& p_vecLines) {
    const std::vector<ispsim::Call> vecCalls = ispsim::journal();
    const size_t nFirst = vecCalls.size() > p_nCount ? vecCalls.size() - p_nCount : 0;
    p_vecLines.clear();
    for (size_t i = nFirst; i < vecCalls.size(); ++i)
        p_vecLines.push_back(callLine(vecCalls[i]));
    return true;
}

bool callsSince(uint64_t p_nSince, size_t p_nMax, std::vector<std::string>& p_vecLines,
                uint64_t& p_nNext) {
    p_vecLines.clear();
    const std::lock_guard<std::mutex> objLock(g_objKeptMutex);
    // With calls 904 to 4999 kept, nEnd is 5000: asking from 100 with a maximum of 50 gives 904 to
    // 953 and p_nNext 954, and asking from 6000 gives nothing and p_nNext 5000.
    const uint64_t nEnd = g_nFirstKept + g_deqKept.size();
    // A number before the first kept starts there, one beyond the end at the end.
    uint64_t nAt = p_nSince < g_nFirstKept ? g_nFirstKept : p_nSince > nEnd ? nEnd : p_nSince;
    for (; nAt < nEnd && p_vecLines.size() < p_nMax; ++nAt)
        p_vecLines.push_back(callLine(g_deqKept[static_cast<size_t>(nAt - g_nFirstKept)]));
    p_nNext = nAt;
    return true;
}

// Recorders on a thread form a stack through m_pPrevious, so they must end in reverse order of
// their making and on the same thread; scoped locals do this. The hook writes straight into
// m_vecLines, hence no copying.
CallRecorder::CallRecorder() : m_pPrevious(t_pRecorded) {
    t_pRecorded = &m_vecLines;
}

CallRecorder::~CallRecorder() {
    t_pRecorded = m_pPrevious;
}

#else  // the board's ISP library

bool ispIsSimulated() {
    return false;
}

void resetSimulatedIsp() {}

bool loadSensorModel(const std::string&, std::string& p_strWhy) {
    p_strWhy = "the camera's sensor is fitted: this imgctl drives the board's ISP";
    return false;
}

bool dayNightState(int, int32_t&) {
    return false;
}

bool setDayNightState(int, int32_t, std::string& p_strWhy) {
    p_strWhy = "the board's sensor decides the day/night state: this imgctl drives the board's ISP";
    return false;
}

bool setSensorReading(int, uint32_t, uint32_t, int32_t) {
    return false;
}

bool positionRange(uint32_t, int32_t&, int32_t&) {
    return false;
}

void startCounting() {}

bool callCount(CallCount& p_stCount) {
    p_stCount = CallCount();
    return false;
}

bool lastCalls(size_t, std::vector<std::string>&) {
    return false;
}

bool callsSince(uint64_t p_nSince, size_t, std::vector<std::string>& p_vecLines,
                uint64_t& p_nNext) {
    p_vecLines.clear();
    // Hands the caller's number back, so a poller keeps its place.
    p_nNext = p_nSince;
    return false;
}

CallRecorder::CallRecorder() : m_pPrevious(nullptr) {}

CallRecorder::~CallRecorder() {}

#endif

std::string callText(const CallCount& p_stCount) {
    if (!ispIsSimulated())
        return std::string();
    if (p_stCount.total == 0)
        return "no ISP call";
    return plural(p_stCount.total, "ISP call", "ISP calls") + callKinds(p_stCount);
}

// Kinds with a zero count are left out; 2 range queries and 1 correction give " (2 range queries,
// 1 correction)". The leading space lets callText append it to the total directly.
std::string callKinds(const CallCount& p_stCount) {
    std::string strParts;
    auto add = [&strParts](uint64_t n, const char* szOne, const char* szMany) {
        if (n == 0)
            return;
        strParts += (strParts.empty() ? "" : ", ") + plural(n, szOne, szMany);
    };
    add(p_stCount.sets, "set", "sets");
    add(p_stCount.reads, "read", "reads");
    add(p_stCount.ranges, "range query", "range queries");
    add(p_stCount.corrections, "correction", "corrections");
    return strParts.empty() ? std::string() : " (" + strParts + ")";
}

}  // namespace tool
