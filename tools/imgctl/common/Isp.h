// The ISP behind the tool's controller. In a build against the simulated ISP the tool loads the
// board's sensor model, sets the day/night state the sensor reports, and counts and lists the
// calls the library makes. In a build against a board's ISP library (IMGCTL_TOOL_SIM 0) the
// sensor is the camera's own and those operations say so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// True when the tool drives the simulated ISP.
bool ispIsSimulated();

// Forgets everything the simulated ISP holds (values, model, journal) and takes the sensor model
// and journal file the environment names again, as a camera that was just switched on; nothing
// to do on the board's ISP.
void resetSimulatedIsp();

// Loads a sensor model file into the simulated ISP; false with the reason.
bool loadSensorModel(const std::string& p_strPath, std::string& p_strWhy);

// The day/night state the sensor reports on a 0-based ISP channel (0 day, else night).
bool dayNightState(int p_nIspChannel, int32_t& p_nState);
bool setDayNightState(int p_nIspChannel, int32_t p_nState, std::string& p_strWhy);

// Makes the simulated sensor answer p_nValue to the next reads of a channel's command with the
// option: IA_CMD_OPT_GET, the value it stores; IA_CMD_OPT_GET_EXEC_STATUS, its execution status.
// False on the board's ISP, whose sensor answers for itself.
bool setSensorReading(int p_nIspChannel, uint32_t p_nCmd, uint32_t p_nOpt, int32_t p_nValue);

// The range the sensor model gives a position command (the zoom's, the focus's); false when the
// sensor describes none (or this imgctl drives the board's ISP, whose lens decides).
bool positionRange(uint32_t p_nCmd, int32_t& p_nMin, int32_t& p_nMax);

// Counts every ISP call from now on, by option, keeps the last kKeptCalls of them in order (for
// callsSince) and gives each thread's calls to its CallRecorder.
void startCounting();
constexpr size_t kKeptCalls = 4096;
struct CallCount {
    uint64_t total = 0;
    uint64_t sets = 0;         // IA_CMD_OPT_SET
    uint64_t reads = 0;        // IA_CMD_OPT_GET and IA_CMD_OPT_GET_EXEC_STATUS
    uint64_t ranges = 0;       // IA_CMD_OPT_GET_PARAM_RNAGE
    uint64_t corrections = 0;  // IA_CMD_OPT_CORRECT_PARAM
    CallCount operator-(const CallCount& o) const {
        return CallCount{total - o.total, sets - o.sets, reads - o.reads, ranges - o.ranges,
                         corrections - o.corrections};
    }
};
// False when the calls cannot be counted (the board's ISP).
bool callCount(CallCount& p_stCount);
// Calls as a phrase: "3 ISP calls (2 sets, 1 read)"; empty when not counted.
std::string callText(const CallCount& p_stCount);
// Their kinds alone: " (2 sets, 1 read)"; empty for none.
std::string callKinds(const CallCount& p_stCount);

// The last calls, oldest first, one line each (channel, command and its name, option, value in
// and out, result); false when there is no journal (the board's ISP).
bool lastCalls(size_t p_nCount, std::vector<std::string>& p_vecLines);

// The calls counted from number p_nSince on (the first counted is 0), at most p_nMax of them,
// one line each as lastCalls writes them; those no longer kept are skipped, a number beyond the
// last call counted starts after it. p_nNext is the number to ask for next. False when there is no
// journal (the board's ISP).
bool callsSince(uint64_t p_nSince, size_t p_nMax, std::vector<std::string>& p_vecLines,
                uint64_t& p_nNext);

// The calls made on this thread while the recorder lives (counting started), one line each as
// lastCalls writes them: what one operation of the controller sent the ISP, whatever other
// threads call meanwhile. A recorder within another takes the calls while it lives.
class CallRecorder {
public:
    CallRecorder();
    ~CallRecorder();
    CallRecorder(const CallRecorder&) = delete;
    CallRecorder& operator=(const CallRecorder&) = delete;
    const std::vector<std::string>& lines() const { return m_vecLines; }

private:
    std::vector<std::string> m_vecLines;
    std::vector<std::string>* m_pPrevious;
};

}  // namespace tool
