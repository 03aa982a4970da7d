// The scheme scheduler: one turn of "SensorThread", and the field-of-view sync it carries out.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "QXFile.h"
#include "TarvikTime.h"
#include "controller/FovRequest.h"
#include "controller/SensorKeys.h"

namespace {

const char* const kSyncFovPath = "/mnt/mtd/hd1/program/config/sync_fov.ini";

// Tries the controller lock; the turn gives up instead of waiting when it is held. For the lock
// analysis the guard holds the lock from a true locked() on (a try-lock in a constructor cannot
// be expressed), until it is destroyed.
class IMGCTL_SCOPED_CAPABILITY TryLockGuard {
public:
    explicit TryLockGuard(QXMutex& p_objMutex) IMGCTL_EXCLUDES(p_objMutex)
        : m_objMutex(p_objMutex), m_bLocked(p_objMutex.TryLock(__FILE__, __LINE__)) {}
    ~TryLockGuard() IMGCTL_RELEASE() {
        if (m_bLocked) {
            m_objMutex.Unlock(__FILE__, __LINE__);
        }
    }
    TryLockGuard(const TryLockGuard&) = delete;
    TryLockGuard& operator=(const TryLockGuard&) = delete;
    bool locked() const IMGCTL_TRY_ACQUIRE(true) { return m_bLocked; }

private:
    QXMutex& m_objMutex;
    bool m_bLocked;
};

// The integer after the first "=" behind the entry, when a "," follows that "=".
bool findSyncEntry(const std::string& p_strLine, const std::string& p_strEntry, int& p_nVal) {
    const std::string::size_type nPos = p_strLine.find(p_strEntry);
    if (std::string::npos == nPos) {
        return false;
    }
    const std::string::size_type nEq = p_strLine.find('=', nPos + p_strEntry.size());
    if (std::string::npos == nEq || std::string::npos == p_strLine.find(',', nEq + 1)) {
        return false;
    }
    p_nVal = atoi(p_strLine.c_str() + nEq + 1);
    return true;
}

// Bounds of the field-of-view sync file: it holds a few short lines.
constexpr size_t kSyncFovMaxBytes = 16 * 1024;
constexpr size_t kSyncFovMaxLines = 64;
constexpr size_t kSyncFovMaxLineLen = 256;

// The text's lines (without "\n" or "\r\n"), each cut to kSyncFovMaxLineLen, at most
// kSyncFovMaxLines of them.
void splitLines(const std::string& p_strText, std::vector<std::string>& p_vecLines) {
    size_t nPos = 0;
    while (nPos < p_strText.size() && p_vecLines.size() < kSyncFovMaxLines) {
        size_t nEnd = p_strText.find('\n', nPos);
        if (std::string::npos == nEnd) {
            nEnd = p_strText.size();
        }
        std::string strLine = p_strText.substr(nPos, std::min(nEnd - nPos, kSyncFovMaxLineLen));
        if (!strLine.empty() && '\r' == strLine.back()) {
            strLine.pop_back();
        }
        p_vecLines.push_back(strLine);
        nPos = nEnd + 1;
    }
}

}  // namespace

int ISensorController::sensorThread() {
    if (!m_stFlags.bResetting) {
        TarvikTime(1, 0).wait();
    }

    // A request for this channel is claimed before it is carried out, so that a request made
    // while sync_fov runs stays pending for the next turn.
    uint32_t nRequest = m_nFovRequest.load();
    if (fovrequest::channelOf(nRequest) == m_nCameraID &&
        m_nFovRequest.compare_exchange_strong(nRequest, fovrequest::kNone)) {
        if (static_cast<int32_t>(KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV) ==
            fovrequest::keyCmdOf(nRequest)) {
            sync_fov();
        }
    }

    if (0 == m_nParamMode) {
        return 0;
    }
    if (!m_bDayNightMode && !m_bScheduleMode) {
        return 0;
    }

    // The decision reads the scheme arrays and the switch applies parameters: both run under
    // the controller lock, which the turn only tries, so that it never waits behind a reset.
    TryLockGuard objLock(m_objMutex);
    if (!objLock.locked()) {
        return 0;
    }

    if (m_bDayNightMode) {
        int nState = 0;
        if (!getDNState(nState)) {
            nState = 0;  // a failed read counts as day
        }
        const int nScheme = (0 == nState) ? 0 : 1;
        if (nScheme == m_nCurScheme || isBusy()) {
            return 0;
        }
        switch_to(nScheme, false);
        return 0;
    }

    int nScheme = 0;
    int nSchedule = 0;
    judgeCurScheme(nScheme, nSchedule);
    if (!m_bLprMode) {
        if (nScheme == m_nCurScheme || isBusy()) {
            return 0;
        }
        switch_to(nScheme, false);
        return 0;
    }

    if (1 == nSchedule) {
        if (static_cast<u32>(nSchedule) == m_nLastSchedule && nScheme == m_nCurScheme) {
            return 0;
        }
        if (isBusy()) {
            return 0;
        }
        switch_to(nScheme, static_cast<u32>(nSchedule) != m_nLastSchedule);
        m_nLastSchedule = 1;
        return 0;
    }

    int nState = 0;
    if (!getDNState(nState)) {
        nState = 0;
    }
    nScheme = (0 == nState) ? 0 : 1;
    if (0 == m_nLastSchedule && nScheme == m_nCurScheme) {
        return 0;
    }
    if (isBusy()) {
        return 0;
    }
    LPR_switch_to(nScheme);
    m_nLastSchedule = 0;
    return 0;
}

int ISensorController::sync_fov() {
    // The file is read with bounds: a huge or endless file, a FIFO or a device must not stall
    // the turn. Lines longer than the bound are cut, lines beyond the count are not read.
    std::vector<std::string> vecLines;
    QXFile objFile;
    if (objFile.open(kSyncFovPath, QXFile::modeRead | QXFile::modeNonBlock)) {
        struct stat st;
        if (0 == fstat(objFile.getFileHandle(), &st) && S_ISREG(st.st_mode)) {
            std::string strText(kSyncFovMaxBytes, '\0');
            const int nRead = objFile.read(&strText[0], static_cast<int>(strText.size()));
            strText.resize(nRead > 0 ? static_cast<size_t>(nRead) : 0);
            splitLines(strText, vecLines);
        }
        objFile.close();
    }

    char szZoom[32];
    char szFocus[32];
    snprintf(szZoom, sizeof(szZoom), "zoom%d", m_nCameraID);
    snprintf(szFocus, sizeof(szFocus), "focus%d", m_nCameraID);
    int nZoom = -1;
    int nFocus = -1;
    for (const std::string& strLine : vecLines) {
        findSyncEntry(strLine, szZoom, nZoom);
        findSyncEntry(strLine, szFocus, nFocus);
        printf("zoom= %d,focus= %d \n", nZoom, nFocus);
        if (nZoom > 0 && nFocus > 0) {
            break;
        }
    }
    fflush(stdout);
    if (nZoom > 0) {
        setZoomValue(nZoom);
    }
    return 1;
}
