// The controller object: construction, channel, status and the state flags.
#include "GThread.h"
#include "ISensorController.h"
#include "controller/ControllerState.h"
#include "controller/ControllerSteps.h"
#include "controller/FovRequest.h"
#include "controller/SharedConfig.h"
#include "tables/DevicePaths.h"
#include "tables/DeviceTypes.h"

std::atomic<uint32_t> ISensorController::m_nFovRequest{fovrequest::kNone};

ISensorController::ISensorController()
    : m_nCameraID(1),
      m_pSensorThread(nullptr),
      m_nPrevScheme(-1),
      m_nCurScheme(-1),
      m_nParamMode(1),
      m_ppUserKeyVal(nullptr),
      m_pstKeyValTmp(nullptr),
      m_pFctKeyVal(nullptr),
      m_nKeyValSum(0),
      m_pstLprKeyVal(nullptr),
      m_pKeyCmdMap(nullptr),
      m_nVersion(8),
      m_pVideoStreamModule(nullptr),
      m_nKeyCmdSum(IMGCTL_FACTORY_CAPACITY),
      m_nLastSchedule(255),
      m_bLprMode(false),
      m_bShowWDRFalg(true),
      m_bScheduleMode(false),
      m_bDayNightMode(false),
      m_bisLimitedIrPower(false),
      m_bHasLens(true),
      m_bShutterOnce(false),
      m_bIsThermal(false),
      m_bLockZoomFocus(false) {
    // Not filled before init; zeroed so that nothing reads indeterminate memory.
    m_stSysConf = SysConfig();
    // The thread object carries the controller's state that its fixed layout has no room for.
    m_pSensorThread = new controllerstate::ControllerThread(
        function<int>(this, &ISensorController::sensorThread), "SensorThread",
        function<int>(&GThread::emptyFun), function<int>(&GThread::emptyFun));
    (void)SystemInfoParser::parseMachineInfo(devicepath::kMachineInfo, m_objMachineInfo);
}

ISensorController::~ISensorController() {
    if (m_pSensorThread != nullptr) {
        m_pSensorThread->stop();
        delete static_cast<controllerstate::ControllerThread*>(m_pSensorThread);
        m_pSensorThread = nullptr;
    }
    // A host that destroys the controller without uinit would leave what init allocated behind.
    // With the thread gone nothing uses it any more. Both releases clear what they free, so after
    // a uinit they find nothing left.
    ControllerSteps::releaseStorage(*this);
    uinitSysConf(&m_stSysConf);
}

void ISensorController::setChannelID(int p_nChannelID) {
    m_nCameraID = p_nChannelID;
    const int nDeviceType = m_objMachineInfo.getDeviceType();
    if (isThermalAlone(nDeviceType)) {
        m_nCameraID = 2;
    }
    if (2 == m_nCameraID && isThermalPair(nDeviceType)) {
        m_bIsThermal = true;
    }
}

int ISensorController::getSensorType() {
    // No lock: during a reset the previous module id until init publishes the new one.
    return sharedconfig::load(m_stSysConf.moduleConfig.nModuleId);
}

bool ISensorController::getSensorStatus() {
    return m_stFlags.bInited;
}

void ISensorController::setVideoStreamModule(const VideoStreamModule* p_pVideoStreamModule) {
    m_pVideoStreamModule = p_pVideoStreamModule;
}

void ISensorController::printDebugMsg() {}

bool ControllerSteps::isBusy(const ISensorController& p_objCtrl) {
    return p_objCtrl.m_stFlags.bResetting || p_objCtrl.m_stFlags.bRestoring ||
           p_objCtrl.m_stFlags.bSwitching;
}

bool ControllerSteps::isBusyOrIniting(const ISensorController& p_objCtrl) {
    return isBusy(p_objCtrl) || p_objCtrl.m_stFlags.bIniting;
}

void ControllerSteps::beginSchemeSwitch(ISensorController& p_objCtrl, int p_nScheme) {
    p_objCtrl.m_stFlags.bSwitching = true;
    p_objCtrl.m_nPrevScheme = p_objCtrl.m_nCurScheme.load();
    p_objCtrl.m_nCurScheme = p_nScheme;
}

void ControllerSteps::endSchemeSwitch(ISensorController& p_objCtrl) {
    p_objCtrl.m_stFlags.bSwitching = false;
}

int imgctl_keep_settings(ISensorController* p_pCtrl, int p_bKeep) {
    if (nullptr == p_pCtrl) {
        return -1;
    }
    ControllerSteps::state(*p_pCtrl).bKeepSettings = (0 != p_bKeep);
    return 0;
}
