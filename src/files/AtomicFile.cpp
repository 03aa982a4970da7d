#include "files/AtomicFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "DevicePath.h"
#include "FileOps.h"

namespace {

// The temporary file's name beside the target: "." + name + "." + six characters mkostemp picks.
const char kTempSuffix[] = "XXXXXX";
const size_t kTempSuffixLen = sizeof(kTempSuffix) - 1;

// Serialises the writer with the removal of leftovers: a temporary file that another controller
// of this process is writing at the moment is never taken for a leftover.
std::mutex& writerLock() {
    static std::mutex s_objLock;
    return s_objLock;
}

// Writes all bytes, resuming after signals and short writes.
bool writeAll(int p_nFd, const char* p_pData, size_t p_nLen) {
    while (p_nLen > 0) {
        ssize_t n = fileops::write(p_nFd, p_pData, p_nLen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        p_pData += n;
        p_nLen -= static_cast<size_t>(n);
    }
    return true;
}

// Syncs a folder so that a rename in it is durable. Filesystems that cannot sync a folder
// (EINVAL) keep the rename anyway.
bool syncFolder(const std::string& p_strFolder) {
    int fd = fileops::open(p_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fileops::syncFolder(fd) == 0 || errno == EINVAL;
    if (fileops::close(fd) != 0)
        ok = false;
    return ok;
}

// The folder and the name of a resolved path; false when it names no file.
bool splitPath(const std::string& p_strPath, std::string& p_strFolder, std::string& p_strBase) {
    const std::string::size_type slash = p_strPath.rfind('/');
    p_strFolder =
        slash == std::string::npos ? std::string(".") : p_strPath.substr(0, slash ? slash : 1);
    p_strBase = slash == std::string::npos ? p_strPath : p_strPath.substr(slash + 1);
    return !p_strBase.empty();
}

// Whether p_szName is a temporary file name of the writer for the file p_strBase.
bool isTempName(const char* p_szName, const std::string& p_strBase) {
    const size_t nLen = std::strlen(p_szName);
    if (nLen != 1 + p_strBase.size() + 1 + kTempSuffixLen || p_szName[0] != '.' ||
        p_strBase.compare(0, std::string::npos, p_szName + 1, p_strBase.size()) != 0 ||
        p_szName[1 + p_strBase.size()] != '.') {
        return false;
    }
    for (const char* p = p_szName + nLen - kTempSuffixLen; *p; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

}  // namespace

int atomicWriteFile(const char* p_szDevicePath, const void* p_pData, size_t p_nLen,
                    bool* p_pbCreated) {
    if (p_pbCreated)
        *p_pbCreated = false;
    if (!p_szDevicePath || (!p_pData && p_nLen > 0) || p_nLen > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    const std::string strTarget = resolveDevicePath(p_szDevicePath);
    std::string strFolder;
    std::string strBase;
    if (!splitPath(strTarget, strFolder, strBase))
        return -1;

    // Hidden name, so that the file patterns of the parameter files never match a leftover.
    std::string strTemplate = strFolder + "/." + strBase + "." + kTempSuffix;
    std::vector<char> szTemp(strTemplate.begin(), strTemplate.end());
    szTemp.push_back('\0');
    std::lock_guard<std::mutex> objLock(writerLock());
    int fd = fileops::openTemp(szTemp.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (p_pbCreated)
        *p_pbCreated = true;

    bool ok = fileops::fchmod(fd, 0644) == 0;
    ok = ok && writeAll(fd, static_cast<const char*>(p_pData), p_nLen);
    ok = ok && fileops::fsync(fd) == 0;
    if (fileops::close(fd) != 0)
        ok = false;
    ok = ok && fileops::rename(szTemp.data(), strTarget.c_str()) == 0;
    if (!ok) {
        fileops::unlink(szTemp.data());
        return -1;
    }
    if (!syncFolder(strFolder))
        return -1;
    return static_cast<int>(p_nLen);
}

int removeAtomicLeftovers(const char* const* p_pszDevicePaths, size_t p_nCount) {
    int nRemoved = 0;
    std::lock_guard<std::mutex> objLock(writerLock());
    for (size_t i = 0; i < p_nCount; ++i) {
        if (!p_pszDevicePaths[i])
            continue;
        std::string strFolder;
        std::string strBase;
        if (!splitPath(resolveDevicePath(p_pszDevicePaths[i]), strFolder, strBase))
            continue;
        DIR* pDir = opendir(strFolder.c_str());
        if (!pDir)
            continue;
        std::vector<std::string> vecFound;
        while (const dirent* pEntry = readdir(pDir)) {
            if (isTempName(pEntry->d_name, strBase))
                vecFound.push_back(strFolder + "/" + pEntry->d_name);
        }
        closedir(pDir);
        // Only regular files of this user: never a folder, a link or someone else's file.
        for (const std::string& strPath : vecFound) {
            struct stat st;
            if (lstat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                fileops::unlink(strPath.c_str()) == 0) {
                ++nRemoved;
            }
        }
    }
    return nRemoved;
}
