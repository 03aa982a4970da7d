// `imgctl replay`: an ISP call journal of the recorder (libimgctl_isprec.so), recorded on a
// camera, read on the desk: the calls with their names and decoded values, a summary per key,
// the calls driven into the simulated ISP to find where it answers otherwise, and a timeline.
#pragma once

#include <string>
#include <vector>

namespace tool {

struct ReplayOptions {
    std::string journal;            // the journal file
    bool json = false;              // JSON for scripts instead of the text
    std::string since;              // the calls from this time on: monotonic seconds or UTC
    std::vector<std::string> keys;  // only the calls of these keys (names, numbers, IA_CMD_...)
    bool drive = false;             // the calls into the simulated ISP, answers compared
    std::string model;              // --drive: the sensor model file
    std::string board;              // --drive: the board whose sensor.model to take
    std::string svg;                // the timeline's SVG file to write; empty: none
};

// Whether a --key text names something the journal may hold: a key whose row reaches the ISP,
// an ISP command of its own (IA_CMD_DN_STATE) or a number; the reason otherwise.
bool checkReplayKey(const std::string& p_strText, std::string& p_strWhy);
// Whether a --since text is a time (monotonic seconds or a wall time in UTC).
bool checkReplaySince(const std::string& p_strText);

// The listing: 0, or 1 when the journal is refused. --drive: 0 when every call was answered as
// recorded, 1 when one was not (or the journal is refused).
int runReplay(const ReplayOptions& p_stOptions);

}  // namespace tool
