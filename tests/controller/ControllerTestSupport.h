// Shared support of the controller tests: access to the controller's setup steps and state,
// a recording video module, and a fixture with a controller whose schemes come from a factory
// set given by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GThread.h"
#include "ISensorController.h"
#include "IspSim.h"
#include "Sandbox.h"
#include "controller/ControllerSteps.h"
#include "controller/FovRequest.h"
#include "tables/KeyTable.h"

// Reaches the controller's internal setup steps (the ones init composes) and its state. Like
// init, the setup steps are not checked for the controller lock: they run on a controller that
// the test has to itself.
class ISensorControllerTestAccess {
public:
    // The storage init builds: factory buffers, the scheme block from the factory set, the
    // key-command table, the scratch array.
    static void setUpStorage(ISensorController& c, u32 p_nSchemeSum,
                             const std::vector<KeyVal>& p_vecFct) IMGCTL_NO_THREAD_SAFETY_ANALYSIS {
        c.m_stSysConf.nSchemeSum = p_nSchemeSum;
        ASSERT_TRUE(ControllerSteps::allocFactoryBuffers(c));
        ASSERT_TRUE(ControllerSteps::allocSchemeStorage(c, p_vecFct.data(),
                                                        static_cast<u32>(p_vecFct.size())));
        ASSERT_TRUE(ControllerSteps::buildKeyCmdTable(c));
        ASSERT_TRUE(ControllerSteps::allocScratch(c));
    }
    // The same, with every user scheme a copy of the factory set (as after a first boot).
    static void setUpSchemes(ISensorController& c, u32 p_nSchemeSum,
                             const std::vector<KeyVal>& p_vecFct) IMGCTL_NO_THREAD_SAFETY_ANALYSIS {
        setUpStorage(c, p_nSchemeSum, p_vecFct);
        for (u32 s = 0; s < p_nSchemeSum; ++s) {
            std::copy(c.m_pFctKeyVal, c.m_pFctKeyVal + c.m_nKeyValSum, c.m_ppUserKeyVal[s]);
        }
    }
    static void releaseStorage(ISensorController& c) IMGCTL_NO_THREAD_SAFETY_ANALYSIS {
        ControllerSteps::releaseStorage(c);
    }
    // The first two steps alone, with their results.
    static bool allocFactoryBuffers(ISensorController& c) IMGCTL_NO_THREAD_SAFETY_ANALYSIS {
        return ControllerSteps::allocFactoryBuffers(c);
    }
    static bool allocSchemeStorage(ISensorController& c, u32 p_nSchemeSum,
                                   const std::vector<KeyVal>& p_vecFct)
        IMGCTL_NO_THREAD_SAFETY_ANALYSIS {
        c.m_stSysConf.nSchemeSum = p_nSchemeSum;
        return ControllerSteps::allocSchemeStorage(c, p_vecFct.data(),
                                                   static_cast<u32>(p_vecFct.size()));
    }

    static KeyVal* slot(ISensorController& c, u32 p_nScheme) IMGCTL_NO_THREAD_SAFETY_ANALYSIS {
        return c.m_ppUserKeyVal[p_nScheme];
    }
    static KeyVal** schemeTable(ISensorController& c) { return c.m_ppUserKeyVal; }
    static KeyVal* factory(ISensorController& c) { return c.m_pFctKeyVal; }
    static const keycmd* keyCmdMap(ISensorController& c) { return c.m_pKeyCmdMap; }
    static u32 keyCmdSum(ISensorController& c) { return c.m_nKeyCmdSum; }
    static u32 keyValSum(ISensorController& c) { return c.m_nKeyValSum; }
    static u32 schemeSum(ISensorController& c) { return c.m_stSysConf.nSchemeSum; }

    // Makes a scheme current the way a switch does, without applying it.
    static void makeCurrent(ISensorController& c, int p_nScheme) {
        ControllerSteps::beginSchemeSwitch(c, p_nScheme);
        ControllerSteps::endSchemeSwitch(c);
    }
    static void beginSwitch(ISensorController& c, int p_nScheme) {
        ControllerSteps::beginSchemeSwitch(c, p_nScheme);
    }
    static void endSwitch(ISensorController& c) { ControllerSteps::endSchemeSwitch(c); }
    static int curScheme(ISensorController& c) { return c.m_nCurScheme; }
    static int prevScheme(ISensorController& c) { return c.m_nPrevScheme; }
    static int paramMode(ISensorController& c) { return c.m_nParamMode; }

    static void setIniting(ISensorController& c, bool b) { c.m_stFlags.bIniting = b; }
    static void setResetting(ISensorController& c, bool b) { c.m_stFlags.bResetting = b; }
    static void setRestoring(ISensorController& c, bool b) { c.m_stFlags.bRestoring = b; }
    static void setSwitching(ISensorController& c, bool b) { c.m_stFlags.bSwitching = b; }
    static void setUniniting(ISensorController& c, bool b) { c.m_stFlags.bUniniting = b; }
    static bool busy(ISensorController& c) { return ControllerSteps::isBusy(c); }
    static bool busyOrIniting(ISensorController& c) { return ControllerSteps::isBusyOrIniting(c); }

    static void setLimitedIrPower(ISensorController& c, bool b) { c.m_bisLimitedIrPower = b; }
    static void setHasLens(ISensorController& c, bool b) { c.m_bHasLens = b; }
    static void setShowWDR(ISensorController& c, bool b) { c.m_bShowWDRFalg = b; }
    static void setShutterOnce(ISensorController& c, bool b) { c.m_bShutterOnce = b; }
    static bool shutterOnce(ISensorController& c) { return c.m_bShutterOnce; }
    static void setLockZoomFocus(ISensorController& c, bool b) {
        SensorZoomFocusParam objParam;
        objParam.setLockZoomFocusEnable(b);
        c.setSensorZoomFocusParam(objParam);
    }
    static void setModes(ISensorController& c, bool p_bSchedule, bool p_bDayNight) {
        c.m_bScheduleMode = p_bSchedule;
        c.m_bDayNightMode = p_bDayNight;
    }
    static void setParamMode(ISensorController& c, int p_nMode) { c.m_nParamMode = p_nMode; }
    static void setLprMode(ISensorController& c, bool b) { c.m_bLprMode = b; }
    static u32 lastSchedule(ISensorController& c) { return c.m_nLastSchedule; }
    static bool scheduleMode(ISensorController& c) { return c.m_bScheduleMode; }
    static bool dayNightMode(ISensorController& c) { return c.m_bDayNightMode; }
    static bool isThermal(ISensorController& c) { return c.m_bIsThermal; }
    static int cameraId(ISensorController& c) { return c.m_nCameraID; }
    static u32 version(ISensorController& c) { return c.m_nVersion; }
    static GThread* thread(ISensorController& c) { return c.m_pSensorThread; }
    static QXMutex& mutex(ISensorController& c) IMGCTL_RETURN_CAPABILITY(c.m_objMutex) {
        return c.m_objMutex;
    }

    // The channel's merged style text (a heap copy, as initSysConf leaves it) and UI file table.
    static void setStyle(ISensorController& c, const std::string& p_strStyle) {
        free(c.m_stSysConf.szUIStyle);
        c.m_stSysConf.szUIStyle = strdup(p_strStyle.c_str());
    }
    static void setUIFiles(ISensorController& c, UIFile* p_pFiles, u32 p_nCount) {
        c.m_stSysConf.pstUIFile = p_pFiles;
        c.m_stSysConf.nUIFileSum = p_nCount;
    }
    static SysConfig& sysConf(ISensorController& c) { return c.m_stSysConf; }

    static int fovChannel() { return fovrequest::channelOf(ISensorController::m_nFovRequest); }
    static int fovKeyCmd() { return fovrequest::keyCmdOf(ISensorController::m_nFovRequest); }
    static void clearFov() { ISensorController::m_nFovRequest = fovrequest::kNone; }
    static void requestFov(int p_nChannel, int p_nKeyCmd) {
        ISensorController::m_nFovRequest = fovrequest::make(p_nChannel, p_nKeyCmd);
    }
};
using Access = ISensorControllerTestAccess;

// One notification the video module received.
struct Notice {
    int channel;
    int key;
    int value;
    bool operator==(const Notice& o) const {
        return channel == o.channel && key == o.key && value == o.value;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Notice& n) {
    return os << "{ch " << n.channel << ", key " << n.key << ", val " << n.value << "}";
}

// A video module that records every notification in order; its result (per key or for all)
// and its busy state are set by the test.
class RecordingVideoModule : public VideoStreamModule {
public:
    int getAVStreamParamList(std::vector<AVStreamParam>& p_vecList) const override {
        p_vecList = streams;
        return 0;
    }
    int getLimitedFramesWDRModeParam(int, LimitedFramesWDRModeParam& p_objParam) const override {
        p_objParam = wdrLimit;
        return 0;
    }
    int notifyVideoParam(int p_nChannel, int p_nKey, int p_nValue) const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.push_back(Notice{p_nChannel, p_nKey, p_nValue});
        m_ispCallsAt.push_back(ispsim::journal().size());
        return (p_nKey == failKey || failKey == kAllKeys) ? result : 0;
    }
    int isBusy() const override { return busy; }

    std::vector<Notice> notices() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notices;
    }
    // For each notification, the number of ISP calls made before it.
    std::vector<size_t> ispCallsAt() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ispCallsAt;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.clear();
        m_ispCallsAt.clear();
    }

    static constexpr int kAllKeys = -2;
    static constexpr int kNoKey = -3;
    int failKey = kNoKey;  // key whose notification returns `result` (kAllKeys: every key)
    int result = 0;
    int busy = 0;
    std::vector<AVStreamParam> streams;
    LimitedFramesWDRModeParam wdrLimit;

private:
    mutable std::mutex m_mutex;
    mutable std::vector<Notice> m_notices;
    mutable std::vector<size_t> m_ispCallsAt;
};

// The ISP calls journalled since the last clear, as (cmd, opt) pairs and the full records.
inline std::vector<ispsim::Call> ispCalls() {
    return ispsim::journal();
}

// One ISP call as (command, option, the first word sent).
struct Sent {
    uint32_t cmd;
    uint32_t opt;
    int32_t value;
    bool operator==(const Sent& o) const {
        return cmd == o.cmd && opt == o.opt && value == o.value;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << "{" << s.cmd << "," << s.opt << "," << s.value << "}";
}
// The ISP calls journalled since the last clear, as Sent triples.
inline std::vector<Sent> sent() {
    std::vector<Sent> vec;
    for (const ispsim::Call& c : ispsim::journal())
        vec.push_back({c.cmd, c.opt, c.valueIn});
    return vec;
}

inline std::vector<uint32_t> ispSetCmds() {
    std::vector<uint32_t> cmds;
    for (const ispsim::Call& call : ispsim::journal()) {
        if (call.opt == 0)
            cmds.push_back(call.cmd);
    }
    return cmds;
}

// Debug level and abort switch through the control file of the sandbox root.
inline void setDebugLevel(int p_nLevel) {
    sandbox::writeFile("/tmp/Debug.sign", std::to_string(p_nLevel) + "\n0\n");
}

// A factory set covering the keys with treatments of their own. Positions 0 to 4 hold the
// scheme keys, as the UI style lists them.
inline std::vector<KeyVal> defaultFactorySet() {
    return {
        {KEY_SCHEME_MODE, 0},
        {KEY_SCHEME_START_HOUR, 8},
        {KEY_SCHEME_START_MIN, 0},
        {KEY_SCHEME_END_HOUR, 18},
        {KEY_SCHEME_END_MIN, 0},
        {KEY_BRIGHTNESS, 50},
        {KEY_SATURATION, 60},
        {KEY_DN_MODE, 0},
        {KEY_DTN_THR, 30},
        {KEY_NTD_THR, 70},
        {KEY_DELAY, 5},
        {KEY_DTN_H, 6},
        {KEY_DTN_M, 0},
        {KEY_NTD_H, 18},
        {KEY_NTD_M, 0},
        {KEY_DN_SENSITIVITY, 3},
        {KEY_IR_SWITCH, 0},
        {KEY_IR_MODE, 1},
        {KEY_IR_MANUAL_STRG_NEAR, 10},
        {KEY_IR_MANUAL_STRG_MEDIUM, 20},
        {KEY_IR_MANUAL_STRG_FAR, 30},
        {KEY_IR_MODE_INTELL, 1},
        {KEY_IR_MANUAL_STRG_NEAR_INTELL, 11},
        {KEY_IR_MANUAL_STRG_MEDIUM_INTELL, 21},
        {KEY_IR_MANUAL_STRG_FAR_INTELL, 31},
        {KEY_WHITE_MODE, 0},
        {KEY_WHITE_MODE_INTELL, 0},
        {KEY_WHITE_MANUAL_STRG, 40},
        {KEY_WHITE_MANUAL_STRG_INTELL, 41},
        {KEY_LIGHT_TYPE, 0},
        {KEY_WDR_MODE, 0},
        {KEY_BEAWAY, 0},
        {KEY_MIRROR, 0},
        {KEY_ANTI_SHAKE_SWITCH, 0},
        {KEY_NONE_COLOR_MODE, 0},
        {KEY_TEMPERATURE_STRIP_SWITCH, 0},
        {KEY_EMPTY1, 0},
        {KEY_EMPTY2, 0},
        {KEY_ZOOM_IN, 0},
        {KEY_SHUTTER_ADJUST, 0},
        {KEY_AUTO_FOCUS_ONCE, 0},
        {KEY_CAP_OFF_ADJ_DIRECTION, 0},
        {KEY_PANO_STITCH_DIST, 0},
        {KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV, 0},
        {KEY_TEST_PARAM1, 0},
        {KEY_CAP_OFF_ADJ_H_CUR, 0},
    };
}

// A controller on channel 1 with four user schemes built from the factory set, scheme 0
// current, the simulated ISP empty and the recording video module attached.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ispsim::reset();
        Access::clearFov();
        setshowBeawayFalg(true);
        ctrl.reset(new ISensorController());
        ctrl->setChannelID(1);
        ctrl->setVideoStreamModule(&video);
        Access::setUpSchemes(*ctrl, 4, factorySet());
        Access::makeCurrent(*ctrl, 0);
        ispsim::clearJournal();
    }
    void TearDown() override {
        if (ctrl)
            Access::releaseStorage(*ctrl);
        ctrl.reset();
        Access::clearFov();
        setshowBeawayFalg(true);
    }
    virtual std::vector<KeyVal> factorySet() const { return defaultFactorySet(); }

    // The cached value of a key in a scheme; -1 when the scheme has no record of it.
    int cached(u32 p_nScheme, u32 p_nKey) {
        QXMutexManager objLock(Access::mutex(*ctrl), __FILE__, __LINE__);
        u32 v = static_cast<u32>(-1);
        ctrl->getKeyValFromCache(p_nScheme, p_nKey, v);
        return static_cast<int>(v);
    }
    // Applies records through the engine, with the controller lock held as the applying
    // operations hold it.
    int apply(std::vector<KeyVal> p_vecRecords, bool p_bCache = true) {
        QXMutexManager objLock(Access::mutex(*ctrl), __FILE__, __LINE__);
        return ctrl->setParameters(p_vecRecords.data(), static_cast<u32>(p_vecRecords.size()),
                                   p_bCache);
    }

    RecordingVideoModule video;
    std::unique_ptr<ISensorController> ctrl;
};
