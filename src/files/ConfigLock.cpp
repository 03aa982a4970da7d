/*
 * Takes an exclusive flock in the constructor by polling until a deadline, and gives it back in
 * the destructor. The descriptor goes into m_nFd only once the lock is won, so a failed path
 * leaves it at -1, which held() and the destructor test. Failures are reported, not thrown, so
 * callers must ask held() before they write.
 */
#include "files/ConfigLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "DevicePath.h"
#include "TarvikTime.h"
#include "tables/DevicePaths.h"

namespace files {

namespace {

using devicepath::kConfigLockFile;

// How long the lock is waited for between tries.
constexpr long kPollUs = 10 * 1000;

long long monotonicMs() {
    struct timespec stNow;
    clock_gettime(CLOCK_MONOTONIC, &stNow);
    return static_cast<long long>(stNow.tv_sec) * 1000 + stNow.tv_nsec / 1000000;
}

}  // namespace

ConfigLock::ConfigLock(const diag::Site& p_stSite, const char* p_szWhat, long p_nWaitMs) {
    std::string strPath;
    try {
        strPath = resolveDevicePath(kConfigLockFile);
    } catch (...) {
        SENSOR_ERROR_AT(p_stSite, "%s: no lock of %s (no memory)\n", p_szWhat, kConfigLockFile);
        return;
    }
    int nFd;
    do {
        // Each object opens the file for itself: flock belongs to the open file description, so
        // two objects in one process exclude each other too. O_NOFOLLOW makes a symbolic link at
        // this name fail.
        nFd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    } while (nFd < 0 && errno == EINTR);
    if (nFd < 0) {
        SENSOR_ERROR_AT(p_stSite, "%s: the lock file %s cannot be opened: %s\n", p_szWhat,
                        kConfigLockFile, strerror(errno));
        return;
    }
    const long long nDeadline = monotonicMs() + p_nWaitMs;
    for (;;) {
        if (0 == ::flock(nFd, LOCK_EX | LOCK_NB)) {
            m_nFd = nFd;
            return;
        }
        if (EWOULDBLOCK != errno && EINTR != errno) {
            SENSOR_ERROR_AT(p_stSite, "%s: the lock %s cannot be taken: %s\n", p_szWhat,
                            kConfigLockFile, strerror(errno));
            break;
        }
        // Tested after a failed try, so a wait of 0 still tries once.
        if (monotonicMs() >= nDeadline) {
            SENSOR_ERROR_AT(p_stSite, "%s: another writer has held %s for %ld ms; given up\n",
                            p_szWhat, kConfigLockFile, p_nWaitMs);
            break;
        }
        TarvikTime(0, kPollUs).wait();
    }
    ::close(nFd);
}

ConfigLock::~ConfigLock() {
    if (m_nFd >= 0) {
        ::flock(m_nFd, LOCK_UN);
        ::close(m_nFd);
    }
}

}  // namespace files
