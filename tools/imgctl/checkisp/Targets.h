// What check-isp calls: the ISP commands of the key table and of the accessors, each as a
// setting, a user action or a reading, and the day/night record commands with their fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tool::checkisp {

// The day/night record commands and their fields.
struct DnRecord {
    uint32_t cmd;
    size_t own;                      // the field this command sets
    std::vector<size_t> relied;      // the fields the library fills for it
    std::vector<const char*> names;  // all the record's fields
    int32_t wrap;                    // values of the own field: 0..wrap-1 (0: a threshold)
};

const std::vector<DnRecord>& dnRecords();

// The commands the checker reads (and sets, for settings): every ISP command a row of the key
// table sends through a handler that reaches the ISP, and those the accessors send.
enum class Use { Setting, Action, Reading };
struct Target {
    uint32_t cmd;
    std::string name;
    Use use;
};

// In the key table's order, then the accessors'; each command once, the records left out.
std::vector<Target> targets();

}  // namespace tool::checkisp
