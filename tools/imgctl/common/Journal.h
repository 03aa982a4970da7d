// The ISP call recorder's journal as the tool shows it: each call with its command's name (the
// key whose row sends it, or the ISP's own IA_CMD_ name), its option's word and its values
// decoded by the record the command takes (a word, the day/night thresholds or times, the sensor
// check, the version text, the dynamic command list, a range record), as text and as JSON; and
// the state the calls leave: per channel and command, the sets, the last value set and the
// failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "JournalReader.h"
#include "JsonText.h"

namespace tool::journal {

// Reads a journal file: a regular file, at most a journal's largest size, that decodes as a
// journal of the recorder's version. False with the reason (which names the file) otherwise.
bool readJournal(const std::string& p_strPath, ispjournal::Journal& p_stJournal,
                 std::string& p_strWhy);

// What the bytes of a call's value are, by its command and option (ia_value_size's records).
enum class ValueKind {
    Word,         // an int32
    Thresholds,   // dn_thr_st
    Times,        // dn_time_st
    SensorCheck,  // ia_sensor_check_st
    VersionText,  // 50 bytes of text
    CommandList,  // dnaCmdList
    Range,        // ia_dynamic_params_attr_st
};
ValueKind valueKind(uint32_t p_nCmd, uint32_t p_nOpt);

// "KEY_BRIGHTNESS (34)", "IA_CMD_DN_STATE (153)", or "command 7777" for a number nobody names.
std::string commandLabel(uint32_t p_nCmd);
// The option's word ("set", "get", "range", "correct", "status"), or "option N".
std::string optionWord(uint32_t p_nOpt);

// The value's bytes decoded, as text ("60", "{d2n_thr 70, n2d_thr 30, dn_sensitivity 5}",
// "kind 0, default 8, items 1 2 4 8") and as JSON (a number, an object, a string). Bytes that are
// not the size the record has (a journal from another ISP interface) are shown as they are: "N
// bytes: 01 02 ..." and {"bytes": "0102..."}.
std::string valueText(uint32_t p_nCmd, uint32_t p_nOpt, const std::vector<unsigned char>& p_vec);
Json valueJson(uint32_t p_nCmd, uint32_t p_nOpt, const std::vector<unsigned char>& p_vec);

// The value a set gives the command's key: the word, or for a day/night record the field the
// command sets (d2n_thr for IA_CMD_DTN_THR, n2d_min for IA_CMD_NTD_M, ...). False for a call that
// is no set or carries no value.
bool setValue(const ispjournal::Entry& p_stEntry, int32_t& p_nValue);

// Whether the call failed: it returned another result than 0, or reached no ISP library. An
// unfinished call has not failed (its result is unknown).
bool failed(const ispjournal::Entry& p_stEntry);

// The monotonic clock of the call's start in seconds, and the wall clock as an ISO 8601 text in
// UTC with milliseconds ("2024-05-01T07:30:12.345Z").
double monoSeconds(const ispjournal::Entry& p_stEntry);
std::string wallText(int64_t p_nWallNs);
// A time given to --since: monotonic seconds ("12.5", as the listing prints them) or a wall time
// in UTC ("2024-05-01T07:30:12", a space for the T, fractions and a final Z allowed). False when
// it is neither.
struct Since {
    bool wall = false;  // false: monotonic
    int64_t ns = 0;     // the monotonic or the wall clock, ns
};
bool parseSince(const std::string& p_strText, Since& p_stSince);
bool atOrAfter(const ispjournal::Entry& p_stEntry, const Since& p_stSince);

// What a call did, in words: "set 60", "get -> 60", "correct 75 -> 60", "range -> kind 0, ...",
// with " FAILED rc=-1" after a failure, " (unfinished)" for a call that had not returned, " (no
// ISP library)" for one that reached none.
std::string callText(const ispjournal::Entry& p_stEntry);
// One line of the listing: the monotonic seconds, the wall clock, the channel, the command and
// what the call did.
std::string callLine(const ispjournal::Entry& p_stEntry);
Json callJson(const ispjournal::Entry& p_stEntry);

// What the calls of one channel's command left.
struct KeyState {
    int32_t channel = 0;
    uint32_t cmd = 0;
    uint64_t calls = 0;
    uint64_t sets = 0;
    uint64_t failures = 0;     // failed calls of any option
    uint64_t setFailures = 0;  // failed sets
    bool hasValue = false;     // a set succeeded
    int32_t lastValue = 0;     // the value of the last set that succeeded
    double lastValueAt = 0;    // its monotonic seconds
    bool hasFailure = false;
    int32_t lastFailureResult = 0;
    double lastFailureAt = 0;
    std::string lastFailure;  // the failed call, as callText writes it
};

// The state of the calls added to it, one KeyState per channel and command, in the order they
// first appeared.
class State {
public:
    void add(const ispjournal::Entry& p_stEntry);
    const std::vector<KeyState>& keys() const { return m_vecKeys; }
    const KeyState* find(int32_t p_nChannel, uint32_t p_nCmd) const;
    Json json() const;

private:
    std::vector<KeyState> m_vecKeys;
    std::map<std::pair<int32_t, uint32_t>, size_t> m_mapIndex;
};
Json keyStateJson(const KeyState& p_stKey);

// The reads that report what the sensor measures or the ISP is doing, rather than what it was
// told: the day/night state, the heater's state, the temperature, the focus statistic, and any
// command's execution status. A replay takes their answers from the recording.
bool isSensorReading(uint32_t p_nCmd, uint32_t p_nOpt);

}  // namespace tool::journal
