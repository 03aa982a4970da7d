/*
 * Loads a whole regular file into a string through a single descriptor: the path is opened first
 * and fstat then judges that descriptor, so what was checked is also what is read. The checks form
 * one else-if chain in which the first failure gives the reason and the last branch does the
 * reading. Once the open succeeds, every path reaches the one close at the end.
 */
#include "BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tool {

bool readBoundedFile(const std::string& p_strPath, const FileLimits& p_stLimits,
                     std::string& p_strData, std::string& p_strWhy) {
    // Non-blocking, so that a FIFO named by mistake is refused instead of waited on; a link is
    // not followed, so that a file cannot stand for one elsewhere (/dev/zero, another's file).
    const int fd = open(p_strPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        p_strWhy = errno == ELOOP ? std::string("is a symbolic link (not followed)")
                                  : std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    bool bOk = false;
    if (fstat(fd, &st) != 0) {
        p_strWhy = std::string("cannot stat it: ") + std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        p_strWhy = std::string("is a directory, not ") + p_stLimits.kind;
    } else if (!S_ISREG(st.st_mode)) {
        p_strWhy =
            std::string("is not a regular file (a FIFO, device or socket), not ") + p_stLimits.kind;
    } else if (p_stLimits.ownedByUsOrRoot && st.st_uid != geteuid() && st.st_uid != 0) {
        p_strWhy = "is owned by user " + std::to_string(st.st_uid) +
                   ", neither by the user running imgctl nor by root";
    } else if (p_stLimits.ownerOnly && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        // The mask keeps the permission bits with setuid, setgid and sticky, so at most four octal
        // digits are printed: a mode of 0640 is shown as "0640".
        char szMode[8];
        std::snprintf(szMode, sizeof(szMode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
        p_strWhy = std::string("its permissions ") + szMode +
                   " let other users read or change it: chmod 600 it";
    } else if (static_cast<unsigned long long>(st.st_size) > p_stLimits.maxSize) {
        p_strWhy = std::to_string(st.st_size) + " bytes: too large for " + p_stLimits.kind +
                   " (at most " + std::to_string(p_stLimits.maxSize) + ")";
    } else {
        p_strData.resize(static_cast<size_t>(st.st_size));
        size_t nDone = 0;
        bOk = true;
        // read may return less than was asked or be interrupted, so the loop goes on from nDone
        // until the size fstat gave is filled; bytes appended to the file since then are left out.
        // A failure leaves p_strData partly filled, so callers may use it only when the result is
        // true.
        while (nDone < p_strData.size()) {
            const ssize_t n = read(fd, &p_strData[nDone], p_strData.size() - nDone);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                p_strWhy = n < 0 ? std::string("cannot read it: ") + std::strerror(errno)
                                 : "it shrank while being read";
                bOk = false;
                break;
            }
            nDone += static_cast<size_t>(n);
        }
    }
    close(fd);
    return bOk;
}

}  // namespace tool
