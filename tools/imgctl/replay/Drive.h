// The recorded calls sent into the simulated ISP one at a time, in the order they started, and
// the simulator's answers (result, the value's bytes after the call) compared with the recorded
// ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "JournalReader.h"

namespace tool::replay {

// A call the simulator answered otherwise than the recorded ISP.
struct Difference {
    size_t index = 0;  // of the entry in the journal
    int32_t result = 0;
    std::vector<unsigned char> out;  // the value's bytes after the simulator's call
};

struct DriveReport {
    std::string model;        // the sensor model file driven; empty: the empty sensor
    size_t driven = 0;        // calls sent
    size_t compared = 0;      // of those, compared (finished when recorded)
    size_t readings = 0;      // sensor readings whose answers were taken from the recording
    size_t unfinished = 0;    // sent, not compared: the recorded call had not returned
    size_t notForwarded = 0;  // not sent: the recorded call reached no ISP library
    size_t sessions = 0;      // the simulator was started afresh for each
    std::vector<Difference> differences;
    std::string modelVersion;  // the model's version text
};

// Sends every entry of the journal (p_vecCompared says which of them to compare; the others are
// sent for the state they leave). p_strModel: the sensor model file, empty for the one the
// environment names (IMGCTL_SENSOR_MODEL) or else none. The simulator is reset and the model
// loaded again at each new session of the journal (the application started again). False with
// the reason when this imgctl drives the board's ISP or the model does not load.
bool drive(const ispjournal::Journal& p_stJournal, const std::vector<bool>& p_vecCompared,
           const std::string& p_strModel, DriveReport& p_stReport, std::string& p_strWhy);

}  // namespace tool::replay
