#include "Board.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BoundedFile.h"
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

// A board's files are small texts; the library trusts what is laid, so only a regular file of the
// user (or root) is copied, read without following a link or waiting on a FIFO.
constexpr FileLimits kBoardFileLimits = {4 * 1024 * 1024, "a board file", true};

bool copyFile(const std::string& p_strFrom, const std::string& p_strTo, std::string& p_strWhy) {
    std::string strData;
    if (!readBoundedFile(p_strFrom, kBoardFileLimits, strData, p_strWhy)) {
        p_strWhy = p_strFrom + ": " + p_strWhy;
        return false;
    }
    const int fd =
        open(p_strTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool bOk = fd >= 0;
    for (size_t nDone = 0; bOk && nDone < strData.size();) {
        const ssize_t n = write(fd, strData.data() + nDone, strData.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        bOk = n > 0;
        if (bOk)
            nDone += static_cast<size_t>(n);
    }
    if (!bOk)
        p_strWhy = "cannot write " + p_strTo + ": " + std::strerror(errno);
    if (fd >= 0 && close(fd) != 0 && bOk) {
        p_strWhy = "cannot write " + p_strTo + ": " + std::strerror(errno);
        bOk = false;
    }
    return bOk;
}

// ---- The temporary roots, removed on every way out ------------------------------------------
// A root made by makeTempRoot is listed here until removeTree removes it; what is still listed
// is removed at exit and by the handler of a signal that ends the program, which then dies of
// that signal. The removal runs in a signal handler, so it uses only system calls on fixed
// buffers: no heap, no stdio, no locks.

constexpr int kMaxTempRoots = 4;
constexpr int kMaxDepth = 16;  // a device root is a few folders deep
char g_aTempRoots[kMaxTempRoots][PATH_MAX];
volatile sig_atomic_t g_aTempRootUsed[kMaxTempRoots];
// The signals that end the program (by a user, a closed pipe or a crash).
const int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
                              SIGSEGV, SIGBUS,  SIGFPE, SIGILL,  SIGABRT};

// Removes what is below the open folder, then the caller removes the folder.
void removeBelow(int p_nDir, int p_nDepth) {
    alignas(8) char aBuffer[1024];
    // Entries go while the folder is read: read it again until a pass finds nothing.
    for (int nPass = 0; nPass < 4; ++nPass) {
        bool bFound = false;
        lseek(p_nDir, 0, SEEK_SET);
        for (;;) {
            const long nRead = syscall(SYS_getdents64, p_nDir, aBuffer, sizeof(aBuffer));
            if (nRead <= 0)
                break;
            for (long nAt = 0; nAt < nRead;) {
                const auto* pEntry = reinterpret_cast<const struct dirent64*>(aBuffer + nAt);
                nAt += pEntry->d_reclen;
                const char* szName = pEntry->d_name;
                if (szName[0] == '.' &&
                    (szName[1] == '\0' || (szName[1] == '.' && szName[2] == '\0')))
                    continue;
                bFound = true;
                if (unlinkat(p_nDir, szName, 0) == 0 || p_nDepth >= kMaxDepth)
                    continue;
                const int nSub =
                    openat(p_nDir, szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (nSub >= 0) {
                    removeBelow(nSub, p_nDepth + 1);
                    close(nSub);
                    unlinkat(p_nDir, szName, AT_REMOVEDIR);
                }
            }
        }
        if (!bFound)
            break;
    }
}

void removeTreeNow(const char* p_szRoot) {
    const int nDir = open(p_szRoot, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (nDir < 0)
        return;
    removeBelow(nDir, 0);
    close(nDir);
    rmdir(p_szRoot);
}

void removeListedRoots() {
    for (int i = 0; i < kMaxTempRoots; ++i) {
        if (g_aTempRootUsed[i]) {
            removeTreeNow(g_aTempRoots[i]);
            g_aTempRootUsed[i] = 0;
        }
    }
}

void onEndingSignal(int p_nSignal) {
    const int nSavedErrno = errno;
    removeListedRoots();
    // Die of the signal as without the handler: it is blocked while the handler runs, so the
    // raised one comes when the handler returns (a crash's comes at once, from its instruction).
    signal(p_nSignal, SIG_DFL);
    raise(p_nSignal);
    errno = nSavedErrno;
}

void guardTempRoots() {
    static bool s_bInstalled = false;
    if (s_bInstalled)
        return;
    s_bInstalled = true;
    std::atexit(removeListedRoots);
    // A crash by a full stack still finds a stack for the handler.
    static char s_aAltStack[64 * 1024];
    stack_t stStack = {};
    stStack.ss_sp = s_aAltStack;
    stStack.ss_size = sizeof(s_aAltStack);
    sigaltstack(&stStack, nullptr);
    for (int nSignal : kEndingSignals) {
        struct sigaction stOld = {};
        sigaction(nSignal, nullptr, &stOld);
        if (stOld.sa_handler == SIG_IGN)
            continue;  // ignored on purpose (a terminal's Ctrl-C in the shell, nohup)
        struct sigaction stNew = {};
        stNew.sa_handler = &onEndingSignal;
        sigemptyset(&stNew.sa_mask);
        stNew.sa_flags = SA_ONSTACK;
        sigaction(nSignal, &stNew, nullptr);
    }
}

void listTempRoot(const std::string& p_strRoot) {
    guardTempRoots();
    if (p_strRoot.size() >= PATH_MAX)
        return;
    for (int i = 0; i < kMaxTempRoots; ++i) {
        if (!g_aTempRootUsed[i]) {
            std::memcpy(g_aTempRoots[i], p_strRoot.c_str(), p_strRoot.size() + 1);
            g_aTempRootUsed[i] = 1;
            return;
        }
    }
}

void unlistTempRoot(const std::string& p_strRoot) {
    for (int i = 0; i < kMaxTempRoots; ++i) {
        if (g_aTempRootUsed[i] && p_strRoot == g_aTempRoots[i])
            g_aTempRootUsed[i] = 0;
    }
}

// Renames a folder to a name nothing has, never over what appeared there meanwhile (a plain
// rename would replace an empty folder). False with errno.
bool renameNoReplace(const std::string& p_strFrom, const std::string& p_strTo) {
    if (renameat2(AT_FDCWD, p_strFrom.c_str(), AT_FDCWD, p_strTo.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without RENAME_NOREPLACE.
    struct stat st;
    if (lstat(p_strTo.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(p_strFrom.c_str(), p_strTo.c_str()) == 0;
}

// The state of the walk in snapshot() (nftw takes a plain function).
Snapshot* g_pSnapshot = nullptr;
size_t g_nRootLen = 0;

int addEntry(const char* p_szPath, const struct stat* p_pStat, int p_nType, struct FTW*) {
    // The library's lock of the configuration folder holds no setting: not shown as a change.
    const std::string strDevice(p_szPath + g_nRootLen);
    if (strDevice == devicepath::kConfigLockFile)
        return 0;
    if (p_nType == FTW_F || p_nType == FTW_SL) {
        FileStamp stStamp;
        stStamp.inode = static_cast<uint64_t>(p_pStat->st_ino);
        stStamp.size = static_cast<int64_t>(p_pStat->st_size);
        stStamp.mtimeNs =
            static_cast<int64_t>(p_pStat->st_mtim.tv_sec) * 1000000000 + p_pStat->st_mtim.tv_nsec;
        (*g_pSnapshot)[strDevice] = stStamp;
    }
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
    listTempRoot(p_strRoot);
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
    if (p_strRoot.empty())
        return;
    removeTreeNow(p_strRoot.c_str());
    unlistTempRoot(p_strRoot);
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

bool layNewRoot(const std::string& p_strBoardDir, const std::string& p_strRoot,
                std::string& p_strWhy) {
    std::string strRoot = p_strRoot;
    while (strRoot.size() > 1 && strRoot.back() == '/')
        strRoot.pop_back();
    const size_t nSlash = strRoot.rfind('/');
    const std::string strParent = nSlash == std::string::npos ? std::string(".")
                                  : nSlash == 0               ? std::string("/")
                                                              : strRoot.substr(0, nSlash);
    const std::string strName = nSlash == std::string::npos ? strRoot : strRoot.substr(nSlash + 1);
    struct stat st;
    if (strName.empty() || strName == "." || strName == ".." || lstat(strRoot.c_str(), &st) == 0) {
        p_strWhy = p_strRoot + " is not a folder";
        return false;
    }
    if (!makeDirs(strParent, p_strWhy))
        return false;
    // A hidden folder of our own beside the root (mkdtemp: mode 0700, a name nobody else has),
    // so that the rename below stays on one file system. The root is a folder inside it, made as
    // a new root always was (its mode from the umask).
    std::vector<char> vecStage;
    const std::string strTemplate = strParent + "/." + strName + ".imgctl-XXXXXX";
    vecStage.assign(strTemplate.begin(), strTemplate.end());
    vecStage.push_back('\0');
    if (mkdtemp(vecStage.data()) == nullptr) {
        p_strWhy = "cannot create a folder in " + strParent +
                   " to lay the board into: " + std::strerror(errno);
        return false;
    }
    const std::string strStage = vecStage.data();
    listTempRoot(strStage);
    const std::string strLaid = strStage + "/root";
    bool bOk = mkdir(strLaid.c_str(), 0755) == 0;
    if (!bOk)
        p_strWhy = "cannot create " + strLaid + ": " + std::strerror(errno);
    bOk = bOk && layBoard(p_strBoardDir, strLaid, p_strWhy);
    if (bOk) {
        if (!renameNoReplace(strLaid, strRoot)) {
            const int nError = errno;
            p_strWhy =
                nError == EEXIST || nError == ENOTEMPTY
                    ? strRoot + " appeared while the board was laid: run again"
                    : "cannot rename " + strLaid + " to " + strRoot + ": " + std::strerror(nError);
            bOk = false;
        }
    }
    // Empty once renamed; on a failure, with what was laid.
    removeTree(strStage);
    return bOk;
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
