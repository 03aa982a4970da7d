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

// The range the sensor model gives a position command (the zoom's, the focus's); false when the
// sensor describes none (or this imgctl drives the board's ISP, whose lens decides).
bool positionRange(uint32_t p_nCmd, int32_t& p_nMin, int32_t& p_nMax);

// Counts every ISP call from now on, by option.
void startCounting();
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

}  // namespace tool
