// The key handlers other than the base handler, and the path to the host's video module.
#include "ISensorController.h"
#include "controller/ControllerSteps.h"
#include "controller/FovRequest.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "tables/DeviceTypes.h"
#include "tables/KeyTable.h"

namespace {

// The pointer leads either to the value word of dispatchRecord's buffer or, when applyOwnPath
// calls a handler, straight to the record's value. Only that first word may be read here, and it
// is taken as signed.
int valueOf(const void* p_pVal) {
    return *static_cast<const int*>(p_pVal);
}

// The result of a key that reaches both the video module and the ISP: the video module's failure
// as it is, else the ISP's. A failed ISP call must fail the key, or the cache would store a value
// the ISP never took and a later equal set would be skipped.
int videoOrIspResult(int p_nVideoRet, int p_nIspRet) {
    return (QXS_SUCCESS != p_nVideoRet) ? p_nVideoRet : p_nIspRet;
}

}  // namespace

namespace {

// The video module refused a key on this thread (see controllerstate::takeVideoRefused).
thread_local bool t_bVideoRefused = false;

}  // namespace

void controllerstate::noteVideoRefused() {
    t_bVideoRefused = true;
}

bool controllerstate::takeVideoRefused() {
    const bool bRefused = t_bVideoRefused;
    t_bVideoRefused = false;
    return bRefused;
}

int ISensorController::notifyToVideo(int p_nKey, int p_nVal) {
    if (nullptr == m_pVideoStreamModule) {
        return 0;
    }
    const int nChannel = isThermalAlone(m_objMachineInfo.getDeviceType()) ? 1 : m_nCameraID;
    const int nRet = m_pVideoStreamModule->notifyVideoParam(nChannel, p_nKey, p_nVal);
    if (QXS_SUCCESS != nRet) {
        controllerstate::noteVideoRefused();
    }
    return nRet;
}

int ISensorController::doIaCmd_User(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    if (ControllerSteps::isBusyOrIniting(*this)) {
        return 0;
    }
    if (KEY_AUTO_FOCUS_ONCE == p_nKey && !m_bHasLens) {
        return 0;
    }
    return doIaCmd(p_nKey, p_nDir, p_pVal);
}

int ISensorController::doIaCmdShutter(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    // The one-time permission is taken in one step: uinit may grant it on another thread.
    if (!m_bShutterOnce.exchange(false) && ControllerSteps::isBusyOrIniting(*this)) {
        return 0;
    }
    return doIaCmd(p_nKey, p_nDir, p_pVal);
}

int ISensorController::doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    // The zero written here travels back through dispatchRecord into the record: a requested 1 is
    // stored as 0 while WDR is not shown.
    if (!m_bShowWDRFalg) {
        *static_cast<u32*>(p_pVal) = 0;
        return 0;
    }
    // The 0 and 1 notifications bracket the change. There is no early return between them, so the
    // closing one is sent even when the ISP call fails.
    notifyToVideo(KEY_NOTIFY_WDR_CHANGE, 0);
    const int nVideoRet = notifyToVideo(static_cast<int>(p_nKey), valueOf(p_pVal));
    const int nIspRet = doIaCmd(p_nKey, p_nDir, p_pVal);
    SENSOR_ASSERT(QXS_SUCCESS == nIspRet, "QXS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)");
    notifyToVideo(KEY_NOTIFY_WDR_CHANGE, 1);
    return videoOrIspResult(nVideoRet, nIspRet);
}

// The ISP goes first here, so the video module is told the value doIaCmd left in the buffer, and
// is told it after a failed call too.
int ISensorController::doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    const int nIspRet = doIaCmd(p_nKey, p_nDir, p_pVal);
    SENSOR_ASSERT(QXS_SUCCESS == nIspRet, "QXS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)");
    return videoOrIspResult(notifyToVideo(static_cast<int>(p_nKey), valueOf(p_pVal)), nIspRet);
}

// A video failure is only reported; the ISP's result decides. The notification is made inside the
// assertion's argument, so SENSOR_ASSERT must evaluate it in every build.
int ISensorController::doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SENSOR_ASSERT(QXS_SUCCESS == notifyToVideo(static_cast<int>(p_nKey), valueOf(p_pVal)),
                  "QXS_SUCCESS == notifyToVideo(p_nKey, *(u32*)p_pVal)");
    return doIaCmd(p_nKey, p_nDir, p_pVal);
}

// The ISP works on a local copy, so nothing it writes reaches the record.
int ISensorController::doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    int nMirror = valueOf(p_pVal);
    SENSOR_ASSERT(QXS_SUCCESS == notifyToVideo(static_cast<int>(p_nKey), nMirror),
                  "QXS_SUCCESS == notifyToVideo(p_nKey, nMirror)");
    return doIaCmd(p_nKey, p_nDir, &nMirror);
}

// As in doHwdr, a hidden setting is forced to 0 in the record and nothing is sent.
int ISensorController::doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    if (!getshowBeawayFalg()) {
        *static_cast<u32*>(p_pVal) = 0;
        return 0;
    }
    int nBeaway = valueOf(p_pVal);
    SENSOR_ASSERT(QXS_SUCCESS == notifyToVideo(static_cast<int>(p_nKey), nBeaway),
                  "QXS_SUCCESS == notifyToVideo(p_nKey, nBeaway)");
    return doIaCmd(p_nKey, p_nDir, &nBeaway);
}

int ControllerSteps::doDNThr(ISensorController& p_objCtrl, u32 p_nKey, u32 p_nDir, void* p_pVal) {
    // Fields the key does not set come from the current scheme (0 when it has no record).
    const u32 nScheme = static_cast<u32>(p_objCtrl.m_nCurScheme.load());
    dn_thr_st stThr = {0, 0, 0};
    getKeyValFromCache(p_objCtrl, nScheme, KEY_DTN_THR, stThr.d2n_thr);
    getKeyValFromCache(p_objCtrl, nScheme, KEY_NTD_THR, stThr.n2d_thr);
    getKeyValFromCache(p_objCtrl, nScheme, KEY_DN_SENSITIVITY, stThr.dn_sensitivity);
    const u32 nVal = *static_cast<const u32*>(p_pVal);
    if (KEY_DTN_THR == p_nKey) {
        stThr.d2n_thr = nVal;
    } else if (KEY_NTD_THR == p_nKey) {
        stThr.n2d_thr = nVal;
    } else {
        stThr.dn_sensitivity = nVal;
    }
    SENSOR_PRINT(0,
                 "m_nCurScheme(%u) dn_thr_st.d2n_thr(%u) dn_thr_st.n2d_thr(%u)  "
                 "dn_thr_st.dn_sensitivity(%u)\n",
                 nScheme, stThr.d2n_thr, stThr.n2d_thr, stThr.dn_sensitivity);
    const int nRet = p_objCtrl.doIaCmd(p_nKey, p_nDir, &stThr);
    if (p_objCtrl.m_stFlags.bRestoring) {
        return 0;
    }
    return nRet;
}

// The host-visible form of the library's own step (ControllerSteps), which the analysis checks.
IMGCTL_NO_THREAD_SAFETY_ANALYSIS int ISensorController::doDNThr(u32 p_nKey, u32 p_nDir,
                                                                void* p_pVal) {
    return ControllerSteps::doDNThr(*this, p_nKey, p_nDir, p_pVal);
}

int ControllerSteps::doDNTime(ISensorController& p_objCtrl, u32 p_nKey, u32 p_nDir, void* p_pVal) {
    const u32 nScheme = static_cast<u32>(p_objCtrl.m_nCurScheme.load());
    dn_time_st stTime = {0, 0, 0, 0};
    getKeyValFromCache(p_objCtrl, nScheme, KEY_DTN_H, stTime.d2n_hour);
    getKeyValFromCache(p_objCtrl, nScheme, KEY_DTN_M, stTime.d2n_min);
    getKeyValFromCache(p_objCtrl, nScheme, KEY_NTD_H, stTime.n2d_hour);
    getKeyValFromCache(p_objCtrl, nScheme, KEY_NTD_M, stTime.n2d_min);
    const u32 nVal = *static_cast<const u32*>(p_pVal);
    switch (p_nKey) {
        case KEY_DTN_H:
            stTime.d2n_hour = nVal;
            break;
        case KEY_DTN_M:
            stTime.d2n_min = nVal;
            break;
        case KEY_NTD_H:
            stTime.n2d_hour = nVal;
            break;
        default:
            stTime.n2d_min = nVal;
            break;
    }
    SENSOR_PRINT(0,
                 "m_nCurScheme(%u) dn_time_st.d2n_hour(%u) dn_time_st.d2n_min(%u) "
                 "dn_time_st.n2d_hour(%u) dn_time_st.n2d_min(%u) \n",
                 nScheme, stTime.d2n_hour, stTime.d2n_min, stTime.n2d_hour, stTime.n2d_min);
    return p_objCtrl.doIaCmd(p_nKey, p_nDir, &stTime);
}

// The host-visible form of the library's own step (ControllerSteps), which the analysis checks.
IMGCTL_NO_THREAD_SAFETY_ANALYSIS int ISensorController::doDNTime(u32 p_nKey, u32 p_nDir,
                                                                 void* p_pVal) {
    return ControllerSteps::doDNTime(*this, p_nKey, p_nDir, p_pVal);
}

int ISensorController::test_debugParam(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    (void)p_nDir;
    notifyToVideo(static_cast<int>(p_nKey), valueOf(p_pVal));
    return 0;
}

// Nothing is sent to the ISP, and a video failure is reported but not returned, so the record can
// still be stored.
int ISensorController::doIaCmd_PanoTuning(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    (void)p_nDir;
    const int nKey = static_cast<int>(p_nKey);
    const int nVal = valueOf(p_pVal);
    SENSOR_ASSERT(QXS_SUCCESS == notifyToVideo(nKey, nVal),
                  "QXS_SUCCESS == notifyToVideo(nKey, nVal)");
    return 0;
}

// Setting the key is itself the request, and its value is not used. A second request before the
// pickup replaces the first.
int ISensorController::doIoCrtl(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    (void)p_nDir;
    (void)p_pVal;
    if (KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV != p_nKey) {
        return 0;
    }
    // Picked up and cleared by the scheduler turn of channel 1.
    m_nFovRequest = fovrequest::make(1, KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV);
    return 0;
}
