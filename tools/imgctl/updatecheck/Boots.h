// The boots update-check makes: a board laid into a temporary device root of its own, the saved
// configuration files put in its configuration folder first, a controller booted on it as a host
// boots it (with imgctl_keep_settings on or off), and what it came up with. The root is removed
// afterwards: no boot touches the files it was given.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ISensorController.h"

namespace tool::updatecheck {

// One record of a scheme file.
struct Record {
    uint32_t key = 0;
    int32_t value = 0;
};

// The files of a configuration folder: name ("sensor1_0.cfg", "qxsversion.cfg") to bytes.
using ConfigFiles = std::map<std::string, std::string>;

// A scheme file's whole records; p_bWhole: the size is a whole number of records.
std::vector<Record> recordsOf(const std::string& p_strBytes, bool& p_bWhole);
// A version file's number; false when it is no 4-byte file.
bool versionOf(const std::string& p_strBytes, uint32_t& p_nVersion);
// The name of a channel's scheme file in the configuration folder ("sensor1_0.cfg").
std::string schemeName(int p_nChannel, int p_nScheme);

// The scheme and version files of a device root's configuration folder, read as given files are
// (regular files, bounded); false with the reason.
bool readConfigFiles(const std::string& p_strRoot, ConfigFiles& p_mapFiles, std::string& p_strWhy);

struct BootResult {
    ImgctlHealth health;
    int schemes = 0;    // the user schemes init made
    ConfigFiles files;  // the configuration folder after init
    // Per user scheme, the value the controller holds for each of the keys asked for (a key it
    // does not hold is missing).
    std::vector<std::map<uint32_t, int32_t>> values;
    // The lines of the error log that report a scheme file of the channel migrated or not.
    std::vector<std::string> reports;
};

// Boots p_strBoard's controller for p_nChannel on a fresh temporary root that holds p_mapSaved
// in its configuration folder; p_vecKeys: the keys whose values to read. False with the reason.
bool bootWith(const std::string& p_strBoard, int p_nChannel, const ConfigFiles& p_mapSaved,
              bool p_bKeep, const std::vector<uint32_t>& p_vecKeys, BootResult& p_stResult,
              std::string& p_strWhy);

}  // namespace tool::updatecheck
