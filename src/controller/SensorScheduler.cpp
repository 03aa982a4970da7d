// The scheme scheduler: one turn of "SensorThread", and the field-of-view sync it carries out.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "QXFile.h"
#include "TarvikTime.h"
#include "controller/ControllerSteps.h"
#include "controller/FovRequest.h"
#include "files/FileRead.h"
#include "tables/DevicePaths.h"
#include "tables/KeyTable.h"

namespace {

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

bool isBlank(char p_c) {
    return ' ' == p_c || '\t' == p_c;
}

bool isNameChar(char p_c) {
    return 0 != isalnum(static_cast<unsigned char>(p_c)) || '_' == p_c;
}

// A decimal int with an optional sign, from p_nPos up to a blank, a "," or the end of the line;
// false when there is none or it does not fit an int.
bool parseSyncNumber(const std::string& p_strLine, std::string::size_type p_nPos, int& p_nVal) {
    bool bNegative = false;
    if (p_nPos < p_strLine.size() && ('-' == p_strLine[p_nPos] || '+' == p_strLine[p_nPos])) {
        bNegative = ('-' == p_strLine[p_nPos]);
        ++p_nPos;
    }
    const int64_t nLimit = bNegative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    int64_t nMagnitude = 0;
    std::string::size_type nDigits = 0;
    for (; p_nPos < p_strLine.size() && isdigit(static_cast<unsigned char>(p_strLine[p_nPos]));
         ++p_nPos, ++nDigits) {
        nMagnitude = nMagnitude * 10 + (p_strLine[p_nPos] - '0');
        if (nMagnitude > nLimit) {
            return false;
        }
    }
    if (0 == nDigits ||
        (p_nPos < p_strLine.size() && !isBlank(p_strLine[p_nPos]) && ',' != p_strLine[p_nPos])) {
        return false;
    }
    p_nVal = static_cast<int>(bNegative ? -nMagnitude : nMagnitude);
    return true;
}

// The entry "name=number" of the line, its name standing whole (not part of a longer name, so
// "zoom1" is not found in "zoom12=") and a "," somewhere after its "=". Blanks may surround the
// "=" and the number. p_nVal is left as it was when the line holds no such entry.
bool findSyncEntry(const std::string& p_strLine, const std::string& p_strEntry, int& p_nVal) {
    for (std::string::size_type nPos = p_strLine.find(p_strEntry); std::string::npos != nPos;
         nPos = p_strLine.find(p_strEntry, nPos + 1)) {
        if (nPos > 0 && isNameChar(p_strLine[nPos - 1])) {
            continue;
        }
        std::string::size_type nEq = nPos + p_strEntry.size();
        while (nEq < p_strLine.size() && isBlank(p_strLine[nEq])) {
            ++nEq;
        }
        if (nEq >= p_strLine.size() || '=' != p_strLine[nEq]) {
            continue;
        }
        if (std::string::npos == p_strLine.find(',', nEq + 1)) {
            return false;
        }
        std::string::size_type nNum = nEq + 1;
        while (nNum < p_strLine.size() && isBlank(p_strLine[nNum])) {
            ++nNum;
        }
        return parseSyncNumber(p_strLine, nNum, p_nVal);
    }
    return false;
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

// A request for this channel is claimed before it is carried out, so that a request made while
// sync_fov runs stays pending for the next turn.
void ControllerSteps::carryOutFovRequest(ISensorController& p_objCtrl) {
    uint32_t nRequest = p_objCtrl.m_nFovRequest.load();
    if (fovrequest::channelOf(nRequest) == p_objCtrl.m_nCameraID &&
        p_objCtrl.m_nFovRequest.compare_exchange_strong(nRequest, fovrequest::kNone)) {
        if (static_cast<int32_t>(KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV) ==
            fovrequest::keyCmdOf(nRequest)) {
            p_objCtrl.sync_fov();
        }
    }
}

// Switches to nScheme unless the controller is busy; a turn that keeps the current scheme
// retries it when its apply is incomplete.
void ControllerSteps::switchOrRetry(ISensorController& p_objCtrl, int p_nScheme) {
    if (isBusy(p_objCtrl)) {
        return;
    }
    if (p_nScheme == p_objCtrl.m_nCurScheme) {
        retryIncompleteScheme(p_objCtrl);
        return;
    }
    switch_to(p_objCtrl, p_nScheme, false);
}

// Day-night mode: scheme 0 by day, 1 by night.
void ControllerSteps::dayNightTurn(ISensorController& p_objCtrl) {
    int nState = 0;
    if (!p_objCtrl.getDNState(nState)) {
        nState = 0;  // a failed read counts as day
    }
    switchOrRetry(p_objCtrl, (0 == nState) ? 0 : 1);
}

// Schedule mode on an LPR device: inside a window (nSchedule 1) the window's scheme, applied in
// full when the turn enters the window; outside, scheme 0 or 1 by day/night state as
// LPR_switch_to applies it.
void ControllerSteps::lprScheduleTurn(ISensorController& p_objCtrl, int p_nScheme,
                                      int p_nSchedule) {
    if (1 == p_nSchedule) {
        if (isBusy(p_objCtrl)) {
            return;
        }
        if (static_cast<u32>(p_nSchedule) == p_objCtrl.m_nLastSchedule &&
            p_nScheme == p_objCtrl.m_nCurScheme) {
            retryIncompleteScheme(p_objCtrl);
            return;
        }
        switch_to(p_objCtrl, p_nScheme, static_cast<u32>(p_nSchedule) != p_objCtrl.m_nLastSchedule);
        p_objCtrl.m_nLastSchedule = 1;
        return;
    }

    int nState = 0;
    if (!p_objCtrl.getDNState(nState)) {
        nState = 0;
    }
    const int nScheme = (0 == nState) ? 0 : 1;
    if (isBusy(p_objCtrl)) {
        return;
    }
    if (0 == p_objCtrl.m_nLastSchedule && nScheme == p_objCtrl.m_nCurScheme) {
        retryIncompleteScheme(p_objCtrl);
        return;
    }
    LPR_switch_to(p_objCtrl, nScheme);
    p_objCtrl.m_nLastSchedule = 0;
}

// Schedule mode: the scheme whose window holds the present time.
void ControllerSteps::scheduleTurn(ISensorController& p_objCtrl) {
    int nScheme = 0;
    int nSchedule = 0;
    judgeCurScheme(p_objCtrl, nScheme, nSchedule);
    if (!p_objCtrl.m_bLprMode) {
        switchOrRetry(p_objCtrl, nScheme);
        return;
    }
    lprScheduleTurn(p_objCtrl, nScheme, nSchedule);
}

int ISensorController::sensorThread() {
    if (!m_stFlags.bResetting) {
        TarvikTime(1, 0).wait();
    }
    ControllerSteps::carryOutFovRequest(*this);

    if (0 == m_nParamMode) {
        return 0;
    }
    // Without a switching mode the turn only completes a current scheme whose apply stopped at a
    // failed record (the first apply of init, a host's selection).
    if (!m_bDayNightMode && !m_bScheduleMode && !m_stFlags.bApplyIncomplete) {
        return 0;
    }

    // The decision reads the scheme arrays and the switch applies parameters: both run under
    // the controller lock, which the turn only tries, so that it never waits behind a reset.
    TryLockGuard objLock(m_objMutex);
    if (!objLock.locked()) {
        return 0;
    }

    // Where the turn keeps the current scheme, it retries the scheme if its apply is incomplete:
    // the way the mode applies it (LPR_switch_to outside the LPR windows, else in full).
    if (m_bDayNightMode) {
        ControllerSteps::dayNightTurn(*this);
    } else if (m_bScheduleMode) {
        ControllerSteps::scheduleTurn(*this);
    } else if (!ControllerSteps::isBusy(*this)) {
        ControllerSteps::retryIncompleteScheme(*this);
    }
    return 0;
}

int ISensorController::sync_fov() {
    // The file is read with bounds: a huge or endless file, a FIFO or a device must not stall
    // the turn. Lines longer than the bound are cut, lines beyond the count are not read.
    std::vector<std::string> vecLines;
    QXFile objFile;
    if (objFile.open(devicepath::kSyncFov, QXFile::modeRead)) {
        std::string strText(kSyncFovMaxBytes, '\0');
        const int nRead = objFile.read(&strText[0], static_cast<int>(strText.size()));
        strText.resize(nRead > 0 ? static_cast<size_t>(nRead) : 0);
        splitLines(strText, vecLines);
        objFile.close();
    } else {
        files::reportRefusal(SENSOR_DIAG_SITE, devicepath::kSyncFov);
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
