/*
 * Boots a controller on a throwaway root and collects what it came up with, and decodes the raw
 * bytes of the files involved. bootWith lays the board, puts the saved files over it and only then
 * runs init, so init meets them in place. Health and scheme values are taken while the controller
 * is up; the configuration files and the log are read after its uinit. Each failing step returns
 * false with the reason in p_strWhy.
 */
#include "Boots.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "BenchVideoModule.h"
#include "DevicePaths.h"
#include "common/Board.h"
#include "common/Boot.h"
#include "common/BoundedFile.h"
#include "common/Console.h"
#include "common/Isp.h"

namespace tool::updatecheck {

namespace {

// Four bytes of key, then four of value; recordsOf relies on this layout for its offsets.
constexpr size_t kRecordSize = 8;
// A scheme file of 16 user schemes' largest layout is some KiB; the error log is bounded by the
// logger's own size.
constexpr FileLimits kSavedLimits = {1024 * 1024, "a saved settings file", false};
constexpr FileLimits kLogLimits = {8 * 1024 * 1024, "the error log", false};

bool isConfigFile(const std::string& p_strName) {
    const std::string strPrefix = devicepath::kSchemeNamePrefix;
    const std::string strSuffix = devicepath::kSchemeNameSuffix;
    if (p_strName == devicepath::kVersionName)
        return true;
    // The strict comparison demands at least one character between prefix and suffix, and it keeps
    // the subtraction below from wrapping on a short name. What stands between them is not
    // checked.
    return p_strName.size() > strPrefix.size() + strSuffix.size() &&
           p_strName.compare(0, strPrefix.size(), strPrefix) == 0 &&
           p_strName.compare(p_strName.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0;
}

// Writes a file of the tool's own temporary root.
bool writeFile(const std::string& p_strPath, const std::string& p_strBytes, std::string& p_strWhy) {
    std::ofstream objOut(p_strPath, std::ios::binary | std::ios::trunc);
    objOut << p_strBytes;
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, is still
    // caught by the test below.
    objOut.close();
    if (!objOut) {
        p_strWhy = "cannot write " + p_strPath;
        return false;
    }
    return true;
}

// The error log's lines that report on the channel's scheme files being migrated or not.
std::vector<std::string> migrationReports(const std::string& p_strRoot, int p_nChannel) {
    std::vector<std::string> vecLines;
    std::string strLog;
    std::string strWhy;
    // A log that cannot be read counts as no reports, and the boot does not fail for it.
    if (!readBoundedFile(p_strRoot + devicepath::kErrorLog, kLogLimits, strLog, strWhy))
        return vecLines;
    // The closing underscore keeps channels apart: "sensor1_" does not match inside
    // "sensor10_0.cfg".
    const std::string strFiles =
        std::string(devicepath::kConfigFolder) + "/sensor" + std::to_string(p_nChannel) + "_";
    std::istringstream objIn(strLog);
    std::string strLine;
    while (std::getline(objIn, strLine)) {
        // From the file's name on: the log's time and kind before it are the logger's.
        const size_t nAt = strLine.find(strFiles);
        if (nAt != std::string::npos &&
            (strLine.find(" migrated onto the factory set") != std::string::npos ||
             strLine.find(" is not migrated") != std::string::npos))
            vecLines.push_back(strLine.substr(nAt));
    }
    return vecLines;
}

}  // namespace

// Bytes after the last whole record are left out: 20 bytes give two records and p_bWhole false. An
// empty file gives no records and counts as whole. Numbers are taken in the host's byte order.
std::vector<Record> recordsOf(const std::string& p_strBytes, bool& p_bWhole) {
    p_bWhole = p_strBytes.size() % kRecordSize == 0;
    std::vector<Record> vecRecords(p_strBytes.size() / kRecordSize);
    for (size_t i = 0; i < vecRecords.size(); ++i) {
        std::memcpy(&vecRecords[i].key, p_strBytes.data() + i * kRecordSize, 4);
        std::memcpy(&vecRecords[i].value, p_strBytes.data() + i * kRecordSize + 4, 4);
    }
    return vecRecords;
}

bool versionOf(const std::string& p_strBytes, uint32_t& p_nVersion) {
    // p_nVersion keeps its old value when the size is wrong.
    if (p_strBytes.size() != sizeof(p_nVersion))
        return false;
    std::memcpy(&p_nVersion, p_strBytes.data(), sizeof(p_nVersion));
    return true;
}

std::string schemeName(int p_nChannel, int p_nScheme) {
    const std::string strPath = devicepath::schemeFile(p_nChannel, p_nScheme);
    return strPath.substr(strPath.rfind('/') + 1);
}

bool readConfigFiles(const std::string& p_strRoot, ConfigFiles& p_mapFiles, std::string& p_strWhy) {
    p_mapFiles.clear();
    const std::string strFolder = p_strRoot + devicepath::kConfigFolder;
    DIR* pDir = opendir(strFolder.c_str());
    if (pDir == nullptr) {
        p_strWhy = std::string("no configuration folder ") + devicepath::kConfigFolder + ": " +
                   std::strerror(errno);
        return false;
    }
    // Names are gathered and the folder closed before any file is read, so the early return below
    // leaves no open handle.
    std::vector<std::string> vecNames;
    while (const struct dirent* pEntry = readdir(pDir)) {
        if (isConfigFile(pEntry->d_name))
            vecNames.push_back(pEntry->d_name);
    }
    closedir(pDir);
    for (const std::string& strName : vecNames) {
        std::string strBytes;
        // One unreadable file fails the whole call, and p_mapFiles then holds just the files read
        // before it.
        if (!readBoundedFile(strFolder + "/" + strName, kSavedLimits, strBytes, p_strWhy)) {
            p_strWhy = std::string(devicepath::kConfigFolder) + "/" + strName + ": " + p_strWhy;
            return false;
        }
        p_mapFiles[strName] = strBytes;
    }
    return true;
}

// p_stResult is emptied first and filled step by step, so after a false return it may be partly
// filled and must not be used.
bool bootWith(const std::string& p_strBoard, int p_nChannel, const ConfigFiles& p_mapSaved,
              bool p_bKeep, const std::vector<uint32_t>& p_vecKeys, BootResult& p_stResult,
              std::string& p_strWhy) {
    p_stResult = BootResult();
    TemporaryBoard objBoard;  // removed last, after the controller's uinit
    if (!objBoard.lay(p_strBoard, p_strWhy))
        return false;
    const std::string strFolder = objBoard.root() + devicepath::kConfigFolder;
    if (!makeDirs(strFolder, p_strWhy))
        return false;
    for (const auto& stFile : p_mapSaved) {
        if (!writeFile(strFolder + "/" + stFile.first, stFile.second, p_strWhy))
            return false;
    }
    std::string strModel;
    if (ispIsSimulated()) {
        resetSimulatedIsp();
        if (!loadBoardModel(p_strBoard, strModel, p_strWhy))
            return false;
    }
    MachineInfo objInfo;
    ModuleConfigure objModule;
    if (!readHostConfig(objInfo, objModule, p_strWhy))
        return false;
    // Declared outside the block because the controller is given its address and must be destroyed
    // before it.
    BenchVideoModule objVideo;  // told silently
    {
        std::unique_ptr<ISensorController> pCtrl(new ISensorController());
        pCtrl->setChannelID(p_nChannel);
        pCtrl->setVideoStreamModule(&objVideo);
        // Set before init, as the choice has to be known when init meets the saved files.
        imgctl_keep_settings(pCtrl.get(), p_bKeep ? 1 : 0);
        const bool bInit = pCtrl->init(objModule);
        // The scheduler's turns switch nothing while the values are read from the cache (which
        // nothing else writes then).
        pCtrl->setParamMode(0);
        if (!bInit) {
            // Even a failed init is followed by uinit before the controller is destroyed.
            pCtrl->uinit();
            p_strWhy = "init failed on the board " + p_strBoard;
            return false;
        }
        std::memset(&p_stResult.health, 0, sizeof(p_stResult.health));
        // The size is filled in after the clearing and before the call, since imgctl_health
        // receives the struct with it.
        p_stResult.health.size = sizeof(p_stResult.health);
        imgctl_health(pCtrl.get(), &p_stResult.health);
        p_stResult.schemes = probeSchemeCount(*pCtrl);
        p_stResult.values.resize(static_cast<size_t>(p_stResult.schemes));
        for (int s = 0; s < p_stResult.schemes; ++s) {
            for (uint32_t nKey : p_vecKeys) {
                u32 nValue = 0;
                // A negative return leaves the key out of the map, so a missing key stays distinct
                // from a stored 0. The cast restores the sign: 4294967295 is kept as -1.
                if (pCtrl->getKeyValFromCache(static_cast<u32>(s), nKey, nValue) >= 0)
                    p_stResult.values[static_cast<size_t>(s)][nKey] = static_cast<int32_t>(nValue);
            }
        }
        pCtrl->uinit();
    }
    // By now the controller is gone, so whatever uinit wrote is in the files and the log too,
    // while objBoard still keeps the root in place.
    if (!readConfigFiles(objBoard.root(), p_stResult.files, p_strWhy))
        return false;
    p_stResult.reports = migrationReports(objBoard.root(), p_nChannel);
    return true;
}

}  // namespace tool::updatecheck
