// Control of the simulated ISP, for tests and the host simulator. The library itself only calls
// ia_ioctrl_v2 (ia_ioctrl.h) and never includes this header.
//
// The simulated ISP keeps a value per channel and command, honours the record commands with
// their layouts, describes the fitted sensor by a sensor model (dynamic command list, ranges,
// initial read values, version text), can be made to fail per command and option, and journals
// every call. All functions are safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ia_ioctrl.h"

// The simulator is a shared library of its own, built with hidden symbols: only this control API
// and ia_ioctrl_v2 leave it.
#define ISPSIM_API __attribute__((visibility("default")))

namespace ispsim {

// The range of one dynamic command.
struct Range {
    int32_t type = 0;  // 0: items lists the allowed values
    int32_t defaultValue = 0;
    int32_t minValue = 0;
    int32_t maxValue = 0;
    std::vector<int32_t> items;
    // -1: items_cnt is the number of items (at most 64). Any other value is reported as items_cnt
    // instead, so a test can make the ISP lie (100, -3); item never holds more than 64 values.
    // In-process only.
    int32_t reportedItemCount = -1;
};

// A lens action (zoom in, focus far, ...): a set of the action command with the value n >= 1 moves
// the stored value of the position command by n * step, and stops at the ends of the position's
// range.
struct LensMove {
    uint32_t position = 0;
    int32_t step = 0;
};

// The fitted sensor.
struct SensorModel {
    std::vector<uint32_t> dynamicCmds;    // answer of IA_CMD_DYNAMIC_PARAMS_CMDS_GET, in order
    std::map<uint32_t, Range> ranges;     // per command, answer of IA_CMD_OPT_GET_PARAM_RNAGE
    std::map<uint32_t, int32_t> initial;  // value a read returns before any write
    std::string versionText;              // answer of command 2496
    // false: a read of 2496 gives at most 49 characters and a terminating NUL. true: it fills
    // all 50 bytes without a terminator when the text has 50 characters or more (a misbehaving
    // module). In-process only.
    bool versionFillsBuffer = false;
    // -1: cmd_cnt is the list's size (at most 16). Any other value is reported as cmd_cnt instead,
    // so a test can make the ISP lie (40, -3); the list itself never exceeds 16 entries.
    int32_t reportedCmdCount = -1;
    std::map<uint32_t, LensMove> lens;  // per action command
};

// One call, as journalled.
struct Call {
    int channel = 0;
    uint32_t cmd = 0;
    uint32_t opt = 0;
    int32_t valueIn = 0;   // first 32-bit word behind the value pointer before the call (0 if null)
    int32_t valueOut = 0;  // the same word after the call
    int result = 0;
    std::vector<uint32_t> record;  // for record commands: the whole record after the call
    std::string text;              // version text (2496) a successful read returned
};

// The in-process journal keeps at most this many calls; beyond it the oldest are dropped.
constexpr std::size_t kJournalMax = 100000;

// Forgets all values, exec statuses, faults, journal entries and the model (the empty sensor), and
// stops writing the journal file. It does not read the environment again.
ISPSIM_API void reset();

// At the first use of any function here (or of ia_ioctrl_v2) the simulator reads the environment:
// IMGCTL_SENSOR_MODEL names a sensor model file to load, IMGCTL_ISP_JOURNAL a journal file to
// append to (both plain host paths), IMGCTL_ISP_FAULTS faults to inject as injectFault does,
// "CMD:OPT=RESULT" separated by commas (OPT a number or * for any option; "34:0=-5" fails every
// set of command 34 with -5), so that a test can make a separate process's ISP fail.
// applyEnvironment reads it again now; false when a named model file could not be loaded (the
// current model then stays) or the faults are malformed (none of them is taken); p_strError
// says why.
ISPSIM_API bool applyEnvironment(std::string* p_strError = nullptr);

ISPSIM_API void setModel(const SensorModel& p_stModel);
// The range the model gives a command (as a range query answers it); false when it gives none.
ISPSIM_API bool modelRange(uint32_t p_nCmd, Range& p_stRange);
// Loads a sensor model file (format in docs/formats.md). True on success; on failure the current
// model stays and p_strError says why.
ISPSIM_API bool loadModel(const std::string& p_strPath, std::string* p_strError = nullptr);
ISPSIM_API bool parseModel(const std::string& p_strText, SensorModel& p_stModel,
                           std::string* p_strError);

// Makes every call of this command (and option; -1 for any option) fail with the result, which
// must be non-zero (0 removes that fault). A fault for the exact option wins over an any-option
// fault. A failing call changes no state and no caller memory. clearFaults removes them all.
ISPSIM_API void injectFault(uint32_t p_nCmd, int p_nOpt, int p_nResult);
ISPSIM_API void clearFaults();

// Stored 32-bit value of a channel's command (as a read would return it); false when none.
// For the day/night records it is the record's first word, for the sensor check (2816) the
// answer a read fills. setStoredValue writes that word and keeps the record's other words.
ISPSIM_API bool storedValue(int p_nChannel, uint32_t p_nCmd, int32_t& p_nValue);
ISPSIM_API void setStoredValue(int p_nChannel, uint32_t p_nCmd, int32_t p_nValue);
// Execution status a read with IA_CMD_OPT_GET_EXEC_STATUS returns for the command (default 0).
ISPSIM_API void setExecStatus(int p_nChannel, uint32_t p_nCmd, int32_t p_nStatus);
// Stored record of a record command (its 32-bit words; one word for a plain command); empty when
// none.
ISPSIM_API std::vector<uint32_t> storedRecord(int p_nChannel, uint32_t p_nCmd);

// A function called after every call of ia_ioctrl_v2, on the caller's thread, with the call as
// journalled (outside the simulator's lock: it may call ia_ioctrl_v2 itself). An empty function
// removes it; reset() removes it too. Lets a test act at a given moment of a sequence of calls.
ISPSIM_API void setCallHook(std::function<void(const Call&)> p_fnHook);

ISPSIM_API std::vector<Call> journal();
ISPSIM_API void clearJournal();
// Appends every later call as one text line to this file (empty path: stop writing). The path is
// a plain host path, not a device path.
ISPSIM_API void setJournalFile(const std::string& p_strPath);

}  // namespace ispsim
