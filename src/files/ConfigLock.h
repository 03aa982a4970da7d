// One writer per device root: an advisory lock (flock) on a lock file in the configuration folder,
// held around what writes or removes the files there (saves, the removal of leftovers and stale
// files, the first-boot creation and the migration of the schemes). Processes that share a device
// root (the camera's application and a field tool) and controllers of one process (two channels
// booting at once) take turns; the lock goes with the process that holds it, killed or not.
#pragma once

#include "diag/SensorDiag.h"

namespace files {

// The lock file is devicepath::kConfigLockFile.
class ConfigLock {
public:
    // Waits up to p_nWaitMs milliseconds for the lock; a lock that cannot be had (held by another
    // writer all that time, or a lock file that cannot be opened) is reported at p_stSite and
    // held() is false.
    ConfigLock(const diag::Site& p_stSite, const char* p_szWhat, long p_nWaitMs = kDefaultWaitMs);
    ~ConfigLock();
    ConfigLock(const ConfigLock&) = delete;
    ConfigLock& operator=(const ConfigLock&) = delete;

    bool held() const { return m_nFd >= 0; }

    static constexpr long kDefaultWaitMs = 2000;

private:
    int m_nFd = -1;
};

}  // namespace files
