#include "Board.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "DevicePath.h"
#include "DevicePaths.h"
#include "ISensorController.h"

namespace tool {

namespace {

// The board's files and the device folders they go to; keep in step with
// scripts/lay-board.sh (tests/tools checks that both lay the same tree).
struct BoardFile {
    const char* file;
    const char* folder;
};
const BoardFile kBoardFiles[] = {
    {devicepath::kMachineInfoName, devicepath::kFactoryFolder},
    {devicepath::kModuleConfigName, devicepath::kModuleFolder},
    {devicepath::kStyleName, devicepath::kStyleFolder},
    {devicepath::kDiversityName, devicepath::kDiversityFolder},
    {devicepath::kSyncFovName, devicepath::kProgramFolder},
};
// Folders the camera has besides those: the scheme files, the error log, the merged style.
const char* const kBoardFolders[] = {devicepath::kConfigFolder, devicepath::kLogFolder,
                                     devicepath::kTmpFolder};
// The folders whose files the library reads and writes (none is below another).
const char* const kWatchedFolders[] = {devicepath::kCodeFolder, devicepath::kLogFolder,
                                       devicepath::kProgramFolder, devicepath::kModuleFolder,
                                       devicepath::kTmpFolder};

bool copyFile(const std::string& p_strFrom, const std::string& p_strTo, std::string& p_strWhy) {
    std::ifstream objIn(p_strFrom, std::ios::binary);
    if (!objIn) {
        p_strWhy = "cannot read " + p_strFrom;
        return false;
    }
    std::ofstream objOut(p_strTo, std::ios::binary | std::ios::trunc);
    objOut << objIn.rdbuf();
    objOut.close();
    if (!objOut) {
        p_strWhy = "cannot write " + p_strTo;
        return false;
    }
    return true;
}

// The state of the walk in snapshot() (nftw takes a plain function).
Snapshot* g_pSnapshot = nullptr;
size_t g_nRootLen = 0;

int addEntry(const char* p_szPath, const struct stat* p_pStat, int p_nType, struct FTW*) {
    if (p_nType == FTW_F || p_nType == FTW_SL) {
        FileStamp stStamp;
        stStamp.inode = static_cast<uint64_t>(p_pStat->st_ino);
        stStamp.size = static_cast<int64_t>(p_pStat->st_size);
        stStamp.mtimeNs =
            static_cast<int64_t>(p_pStat->st_mtim.tv_sec) * 1000000000 + p_pStat->st_mtim.tv_nsec;
        (*g_pSnapshot)[std::string(p_szPath + g_nRootLen)] = stStamp;
    }
    return 0;
}

int removeEntry(const char* p_szPath, const struct stat*, int p_nType, struct FTW*) {
    if (p_nType == FTW_DP)
        rmdir(p_szPath);
    else
        unlink(p_szPath);
    return 0;
}

}  // namespace

std::string defaultBoardDir() {
#ifdef IMGCTL_TOOL_BOARD_FROM_BIN
    // The board is found from the program's own folder: installed, bin/../share/imgctl/board; in
    // the build tree, the link the build puts at the same place to examples/board. So no path of
    // the build machine is compiled in, and an installed prefix can move.
    char szExe[4096];
    const ssize_t nLen = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (nLen <= 0)
        return std::string();
    szExe[nLen] = '\0';
    std::string strDir(szExe);
    const size_t nSlash = strDir.rfind('/');
    if (nSlash == std::string::npos)
        return std::string();
    strDir.resize(nSlash);
    char* szBoard = realpath((strDir + "/" IMGCTL_TOOL_BOARD_FROM_BIN).c_str(), nullptr);
    if (szBoard == nullptr)
        return std::string();
    const std::string strBoard(szBoard);
    std::free(szBoard);
    struct stat st;
    if (stat(strBoard.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return strBoard;
#endif
    return std::string();
}

bool makeTempRoot(std::string& p_strRoot, std::string& p_strWhy) {
    const char* szTmp = std::getenv("TMPDIR");
    std::string strTemplate = std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/imgctl-root.XXXXXX";
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    vecName.push_back('\0');
    if (mkdtemp(vecName.data()) == nullptr) {
        p_strWhy = "cannot create a device root in " + strTemplate + ": " + std::strerror(errno);
        return false;
    }
    p_strRoot = vecName.data();
    return true;
}

bool makeDirs(const std::string& p_strPath, std::string& p_strWhy) {
    for (size_t nPos = 1; nPos <= p_strPath.size(); ++nPos) {
        if (nPos != p_strPath.size() && p_strPath[nPos] != '/')
            continue;
        const std::string strPart = p_strPath.substr(0, nPos);
        if (mkdir(strPart.c_str(), 0755) != 0 && errno != EEXIST) {
            p_strWhy = "cannot create " + strPart + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (stat(p_strPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        p_strWhy = p_strPath + " is not a folder";
        return false;
    }
    return true;
}

void removeTree(const std::string& p_strRoot) {
    if (!p_strRoot.empty())
        nftw(p_strRoot.c_str(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void useDeviceRoot(const std::string& p_strRoot) {
    platformSetDeviceRoot(p_strRoot.c_str());
    // libimgctl.so has a platform of its own, which the call above does not reach: the
    // library's own re-read of the control file resolves the reports' gate there.
    updateDebugLevel();
}

bool layBoard(const std::string& p_strBoardDir, const std::string& p_strRoot,
              std::string& p_strWhy) {
    for (const BoardFile& stFile : kBoardFiles) {
        if (!makeDirs(p_strRoot + stFile.folder, p_strWhy))
            return false;
    }
    for (const char* szFolder : kBoardFolders) {
        if (!makeDirs(p_strRoot + szFolder, p_strWhy))
            return false;
    }
    for (const BoardFile& stFile : kBoardFiles) {
        if (!copyFile(p_strBoardDir + "/" + stFile.file,
                      p_strRoot + stFile.folder + "/" + stFile.file, p_strWhy))
            return false;
    }
    return true;
}

bool readHostConfig(MachineInfo& p_objInfo, ModuleConfigure& p_objModule, std::string& p_strWhy) {
    if (!SystemInfoParser::parseMachineInfo(devicepath::kMachineInfo, p_objInfo)) {
        p_strWhy = std::string("no valid machine information in ") + devicepath::kMachineInfo;
        return false;
    }
    std::vector<ModuleConfigure> vecModules;
    if (!ModuleConfigureParser::parse(devicepath::kModuleConfig, p_objInfo.getHardwareModel(),
                                      p_objInfo.getHardwareCode(), vecModules)) {
        p_strWhy = std::string("the module configuration ") + devicepath::kModuleConfig +
                   " is missing or does not parse";
        return false;
    }
    if (vecModules.empty()) {
        p_strWhy = std::string(devicepath::kModuleConfig) + " has no module for the hardware " +
                   p_objInfo.getHardwareModel() + " " + p_objInfo.getHardwareCode();
        return false;
    }
    p_objModule = vecModules.front();
    return true;
}

Snapshot snapshot(const std::string& p_strRoot) {
    // Only the library's folders: on a camera (root "/") the rest of the file system is not ours.
    Snapshot mapFiles;
    g_pSnapshot = &mapFiles;
    g_nRootLen = p_strRoot.size();
    for (const char* szFolder : kWatchedFolders) {
        nftw((p_strRoot + szFolder).c_str(), &addEntry, 16, FTW_PHYS);
    }
    g_pSnapshot = nullptr;
    return mapFiles;
}

}  // namespace tool
