#include "files/AtomicFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "DevicePath.h"
#include "FileOps.h"

namespace {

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

}  // namespace

int atomicWriteFile(const char* p_szDevicePath, const void* p_pData, size_t p_nLen,
                    bool* p_pbCreated) {
    if (p_pbCreated)
        *p_pbCreated = false;
    if (!p_szDevicePath || (!p_pData && p_nLen > 0) || p_nLen > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    const std::string strTarget = resolveDevicePath(p_szDevicePath);
    const std::string::size_type slash = strTarget.rfind('/');
    const std::string strFolder =
        slash == std::string::npos ? std::string(".") : strTarget.substr(0, slash ? slash : 1);
    const std::string strBase =
        slash == std::string::npos ? strTarget : strTarget.substr(slash + 1);
    if (strBase.empty())
        return -1;

    // Hidden name, so that the file patterns of the parameter files never match a leftover.
    std::string strTemplate = strFolder + "/." + strBase + ".XXXXXX";
    std::vector<char> szTemp(strTemplate.begin(), strTemplate.end());
    szTemp.push_back('\0');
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
