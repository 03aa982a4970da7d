// The direct accessors: named getters and setters of everyday image settings. Each one names a
// key or ISP command and takes one of four paths (cached get and set, ISP get and set).
#include <cstring>

#include "ISensorController.h"
#include "controller/ControllerSteps.h"
#include "controller/SharedConfig.h"
#include "ia_ioctrl.h"
#include "tables/KeyTable.h"

namespace {

// The iris position the ISP takes: from 256 to 25600; a larger request opens it fully.
constexpr int kIrisMin = 256;
// A request of exactly 25600 is still passed on as it is; only 25601 and above become
// kIrisFullyOpen.
constexpr int kIrisMax = 25600;
// This is 1048576, well above kIrisMax, so a request that is too large is replaced by a value of
// its own and not cut down to 25600.
constexpr int kIrisFullyOpen = 1 << 20;
// The exposure mode under which the iris position is set by hand.
constexpr int kExposeModeIris = 3;
// The highest light type.
constexpr unsigned kLightTypeMax = 3;

// Infrared and white light exclude each other: before one is switched on, the other's switch is
// read from the ISP and, when on, switched off. False when that read or switch-off fails.
bool otherLightOff(ISensorController& p_objCtrl, bool (ISensorController::*p_pGetOther)(int&),
                   bool (ISensorController::*p_pSetOther)(int)) {
    // Zero stands for off, so a getter that succeeds without writing a value leaves the other
    // light counted as off.
    int nOther = 0;
    // Both getters passed in here go through ispGet, so the decision rests on what the ISP reports
    // and not on the cached key value.
    if (!(p_objCtrl.*p_pGetOther)(nOther)) {
        return false;
    }
    // Only a reading of 1 counts as on. Switching off passes 0, for which the light setters skip
    // this check, so the two setters cannot call each other endlessly: setIRSwitch(1) reads white
    // as 1, calls setWhiteSwitch(0), and that goes straight to cachedSet.
    return 1 != nOther || (p_objCtrl.*p_pSetOther)(0);
}

// The zoom/focus lock record's small lock: held only while the record is copied.
class SpinGuard {
public:
    explicit SpinGuard(std::atomic_flag& p_objFlag) : m_objFlag(p_objFlag) {
        // Spins until the flag was found clear. The acquire order pairs with the release in the
        // destructor, so the new holder sees everything the previous one wrote. The lock is not
        // recursive: a second guard on the same flag in the same thread would spin for ever.
        while (m_objFlag.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SpinGuard() { m_objFlag.clear(std::memory_order_release); }
    // A copied guard would clear the flag a second time, possibly while another thread holds it.
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    // Held by reference, so the flag must outlive the guard.
    std::atomic_flag& m_objFlag;
};

}  // namespace

// ---- The four paths -----------------------------------------------------------------------

bool ControllerSteps::cachedGet(ISensorController& p_objCtrl, u32 p_nKey, int& p_nVal) {
    return p_objCtrl.getParameter(static_cast<int>(p_nKey), p_nVal);
}

bool ControllerSteps::cachedSet(ISensorController& p_objCtrl, u32 p_nKey, int p_nVal) {
    // setParameter answers with a result code, unlike getParameter, whose result is returned as it
    // is; the comparison turns it into the bool the setters hand out.
    return QXS_SUCCESS == p_objCtrl.setParameter(static_cast<int>(p_nKey), p_nVal, true);
}

bool ControllerSteps::ispGet(ISensorController& p_objCtrl, u32 p_nCmd, int& p_nVal) {
    // Storage of the command's record size, preset with the output: a read held back by the
    // zoom/focus lock, or a failed one, leaves the output as it was.
    ia_value_buf uValue;
    // Clears only as many bytes as this command's record has for a get; the rest of the buffer
    // stays uninitialised. It must come before the preset below, which it would otherwise wipe
    // out.
    memset(&uValue, 0, ia_value_size(p_nCmd, IA_CMD_OPT_GET));
    uValue.word = p_nVal;
    if (QXS_SUCCESS != p_objCtrl.doIaCmd(p_nCmd, IA_CMD_OPT_GET, &uValue)) {
        return false;
    }
    // Reached only on success, so after a failure the caller's value is untouched.
    p_nVal = uValue.word;
    return true;
}

bool ControllerSteps::ispSet(ISensorController& p_objCtrl, u32 p_nCmd, int p_nVal) {
    ia_value_buf uValue;
    // The size is asked for the set option, not the get option. Bytes of the record that the word
    // does not cover go out as zero.
    memset(&uValue, 0, ia_value_size(p_nCmd, IA_CMD_OPT_SET));
    uValue.word = p_nVal;
    return QXS_SUCCESS == p_objCtrl.doIaCmd(p_nCmd, IA_CMD_OPT_SET, &uValue);
}

// ---- Cached getters -----------------------------------------------------------------------

bool ISensorController::getWDRSwitch(int& p_nVal) {
    // The switch through the cached path; getWDR names the same key but asks the ISP.
    return ControllerSteps::cachedGet(*this, KEY_WDR_MODE, p_nVal);
}
bool ISensorController::getWDRStrength(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_WDR_STRG, p_nVal);
}
bool ISensorController::getHLCSwitch(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_HLC_SWITCH, p_nVal);
}
bool ISensorController::getHLCStrength(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_HLC_STRG, p_nVal);
}
bool ISensorController::getBLCSwitch(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_BLC_SWITCH, p_nVal);
}
bool ISensorController::getBLCStrength(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_BLC_STRG, p_nVal);
}
bool ISensorController::getDefogSwitch(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_DEFLG_SWITCH, p_nVal);
}
bool ISensorController::getDefogStrength(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_DEFLG_STRG, p_nVal);
}
bool ISensorController::get2DSwitch(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_2D_NR_SWITCH, p_nVal);
}
bool ISensorController::get2DMode(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_2D_NR_MODE, p_nVal);
}
bool ISensorController::get2DAutoMaxStrength(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_2D_NR_STRG_A, p_nVal);
}
bool ISensorController::get2DManualMaxStrength(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_2D_NR_STRG_M, p_nVal);
}
bool ISensorController::get3DSwitch(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_3D_NR_SWITCH, p_nVal);
}
bool ISensorController::get3DMode(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_3D_NR_MODE, p_nVal);
}
bool ISensorController::get3DAutoMaxStrength(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_3D_NR_STRG_A, p_nVal);
}
bool ISensorController::get3DManualMaxStrength(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_3D_NR_STRG_M, p_nVal);
}
bool ISensorController::getMirrorValue(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_MIRROR, p_nVal);
}
bool ISensorController::getBeaway(int& p_nVal) {
    return ControllerSteps::cachedGet(*this, KEY_BEAWAY, p_nVal);
}
bool ISensorController::getDNMode(int& p_nVal) {
    (void)ControllerSteps::cachedGet(*this, KEY_DN_MODE, p_nVal);
    // The result of the read is dropped, so true does not tell the caller that p_nVal was filled.
    return true;
}

// ---- Cached setters -----------------------------------------------------------------------

bool ISensorController::setWDRSwitch(int& p_nVal) {
    // The reference is only read: cachedSet takes the value by copy, so the caller's variable does
    // not change here or in the other setters that take an int&.
    return ControllerSteps::cachedSet(*this, KEY_WDR_MODE, p_nVal);
}
bool ISensorController::setWDRStrength(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_WDR_STRG, p_nVal);
}
bool ISensorController::setHLCSwitch(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_HLC_SWITCH, p_nVal);
}
bool ISensorController::setHLCStrength(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_HLC_STRG, p_nVal);
}
bool ISensorController::setBLCSwitch(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_BLC_SWITCH, p_nVal);
}
bool ISensorController::setBLCStrength(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_BLC_STRG, p_nVal);
}
bool ISensorController::setDefogSwitch(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_DEFLG_SWITCH, p_nVal);
}
bool ISensorController::setDefogStrength(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_DEFLG_STRG, p_nVal);
}
bool ISensorController::set2DSwitch(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_2D_NR_SWITCH, p_nVal);
}
bool ISensorController::set2DMode(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_2D_NR_MODE, p_nVal);
}
bool ISensorController::set2DAutoMaxStrength(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_2D_NR_STRG_A, p_nVal);
}
bool ISensorController::set2DManualMaxStrength(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_2D_NR_STRG_M, p_nVal);
}
bool ISensorController::set3DSwitch(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_3D_NR_SWITCH, p_nVal);
}
bool ISensorController::set3DMode(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_3D_NR_MODE, p_nVal);
}
bool ISensorController::set3DAutoMaxStrength(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_3D_NR_STRG_A, p_nVal);
}
bool ISensorController::set3DManualMaxStrength(int& p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_3D_NR_STRG_M, p_nVal);
}
bool ISensorController::setDNMode(int p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_DN_MODE, p_nVal);
}
bool ISensorController::setWhiteMode(int p_nVal) {
    return ControllerSteps::cachedSet(*this, KEY_WHITE_MODE, p_nVal);
}

// Returns 0 whatever the set gave. Unlike the bool setters around it, 0 here does not mean
// failure.
int ISensorController::setBeaway(int& p_nVal) {
    (void)ControllerSteps::cachedSet(*this, KEY_BEAWAY, p_nVal);
    return 0;
}

bool ISensorController::setMirrorMode(int p_nVal) {
    // flush runs only after a successful set, and its own result is dropped, so true speaks for
    // the set alone.
    if (!ControllerSteps::cachedSet(*this, KEY_MIRROR, p_nVal)) {
        return false;
    }
    (void)flush();
    return true;
}

bool ISensorController::setLightType(int p_nVal) {
    // The cast lets one comparison reject both ends: -1 becomes 4294967295, which is above 3. Only
    // 0 to 3 pass.
    if (static_cast<unsigned>(p_nVal) > kLightTypeMax) {
        return false;
    }
    return ControllerSteps::cachedSet(*this, KEY_LIGHT_TYPE, p_nVal);
}

bool ISensorController::setIRSwitch(int p_nVal) {
    // Only the value 1 triggers the exclusion. When the white light cannot be read or switched
    // off, the infrared key is not set at all, so the call never adds one light to the other.
    if (1 == p_nVal && !otherLightOff(*this, &ISensorController::getWhiteSwitch,
                                      &ISensorController::setWhiteSwitch)) {
        return false;
    }
    return ControllerSteps::cachedSet(*this, KEY_IR_SWITCH, p_nVal);
}

bool ISensorController::setWhiteSwitch(int p_nVal) {
    // The mirror image of setIRSwitch: infrared has to be off before the white key is set.
    if (1 == p_nVal &&
        !otherLightOff(*this, &ISensorController::getIRSwitch, &ISensorController::setIRSwitch)) {
        return false;
    }
    return ControllerSteps::cachedSet(*this, KEY_WHITE_SWITCH, p_nVal);
}

// ---- ISP getters --------------------------------------------------------------------------

bool ISensorController::getIRSwitch(int& p_nVal) {
    // The infrared key serves directly as the ISP command, while the white light's keys below are
    // first translated by ispCommandOf.
    return ControllerSteps::ispGet(*this, KEY_IR_SWITCH, p_nVal);
}

bool ISensorController::getWhiteSwitch(int& p_nVal) {
    // As a constexpr the translation happens at compile time, so a key that ispCommandOf cannot
    // translate in a constant expression stops the build.
    constexpr u32 kCmd = ispCommandOf(KEY_WHITE_SWITCH);
    return ControllerSteps::ispGet(*this, kCmd, p_nVal);
}

bool ISensorController::getWhiteMode(int& p_nVal) {
    constexpr u32 kCmd = ispCommandOf(KEY_WHITE_MODE);
    return ControllerSteps::ispGet(*this, kCmd, p_nVal);
}

bool ISensorController::getLightType(int& p_nVal) {
    return ControllerSteps::ispGet(*this, KEY_LIGHT_TYPE, p_nVal);
}
bool ISensorController::getIrisValue(int& p_nVal) {
    return ControllerSteps::ispGet(*this, KEY_IRIS_POSITION, p_nVal);
}
bool ISensorController::getWDR(int& p_nVal) {
    return ControllerSteps::ispGet(*this, KEY_WDR_MODE, p_nVal);
}
bool ISensorController::getDNState(int& p_nVal) {
    // Asks the ISP for the day/night state, whereas getDNMode reads the configured mode through
    // the cached path.
    return ControllerSteps::ispGet(*this, IA_CMD_DN_STATE, p_nVal);
}
bool ISensorController::getFocusMode(int& p_nVal) {
    return ControllerSteps::ispGet(*this, KEY_AUTO_FOCUS_MODE, p_nVal);
}

bool ISensorController::getFocusValue(int& p_nVal) {
    // Without a lens the ISP is not asked: the position reads as 0 and the call succeeds.
    if (!sharedconfig::load(m_bHasLens)) {
        p_nVal = 0;
        return true;
    }
    return ControllerSteps::ispGet(*this, KEY_MF_POSITION, p_nVal);
}

bool ISensorController::getAFStatistic(unsigned int& p_nVal) {
    // ispGet works on an int, so the value travels through a signed copy. It starts from the
    // caller's value, so the copy back after a failed read restores what was there.
    int nVal = static_cast<int>(p_nVal);
    const bool bOk = ControllerSteps::ispGet(*this, IA_CMD_AF_STATISTIC, nVal);
    p_nVal = static_cast<unsigned int>(nVal);
    return bOk;
}

bool ISensorController::getTempValue(int& p_nVal) {
    return ControllerSteps::ispGet(*this, IA_CMD_TEMPERATURE, p_nVal);
}

bool ISensorController::getHeatStatus(bool& p_bVal) {
    // Preset from the caller's flag, so a failed read gives the same flag back.
    int nVal = p_bVal ? 1 : 0;
    const bool bOk = ControllerSteps::ispGet(*this, IA_CMD_HEAT_STATUS, nVal);
    // Any non-zero reading counts as true, 2 as well as 1.
    p_bVal = (0 != nVal);
    return bOk;
}

bool ISensorController::getCmdExecStatus(int p_nCmd, int& p_nVal) {
    // A local copy goes to doIaCmd and is copied back only on success, so a failure leaves p_nVal
    // as it was.
    int nVal = p_nVal;
    // Calls doIaCmd directly because ispGet always uses the plain get option. The command number
    // is the caller's and is not checked here.
    if (QXS_SUCCESS != doIaCmd(static_cast<u32>(p_nCmd), IA_CMD_OPT_GET_EXEC_STATUS, &nVal)) {
        return false;
    }
    p_nVal = nVal;
    return true;
}

// ---- ISP setters --------------------------------------------------------------------------

bool ISensorController::zoomIn() {
    return ControllerSteps::ispSet(*this, KEY_ZOOM_IN, 1);
}
bool ISensorController::zoomOut() {
    return ControllerSteps::ispSet(*this, KEY_ZOOM_OUT, 1);
}
bool ISensorController::setZoomValue(int p_nVal) {
    // Without a lens the call succeeds and sends nothing. The short circuit does this, so the lens
    // test must stay on the left; the next two setters follow the same rule.
    return !sharedconfig::load(m_bHasLens) ||
           ControllerSteps::ispSet(*this, KEY_MZ_POSITION, p_nVal);
}
bool ISensorController::setFocusValue(int p_nVal) {
    return !sharedconfig::load(m_bHasLens) ||
           ControllerSteps::ispSet(*this, KEY_MF_POSITION, p_nVal);
}
bool ISensorController::setPTZRunState(int p_nVal) {
    return !sharedconfig::load(m_bHasLens) ||
           ControllerSteps::ispSet(*this, IA_CMD_PTZ_RUN_STATE, p_nVal);
}
bool ISensorController::setFocusMode(int p_nVal) {
    // Sent whether or not there is a lens, unlike the position setters above.
    return ControllerSteps::ispSet(*this, KEY_AUTO_FOCUS_MODE, p_nVal);
}
bool ISensorController::setDNState(int p_nVal) {
    return ControllerSteps::ispSet(*this, IA_CMD_DN_STATE, p_nVal);
}
bool ISensorController::setExposureStrategy(int& p_nVal) {
    return ControllerSteps::ispSet(*this, IA_CMD_EXPOSURE_STRATEGY, p_nVal);
}

bool ISensorController::setIrisValue(int p_nVal) {
    int nIris = p_nVal;
    // Examples: 100 becomes 256, 25600 stays, and 30000 becomes 1048576.
    if (nIris < kIrisMin) {
        nIris = kIrisMin;
    } else if (nIris > kIrisMax) {
        nIris = kIrisFullyOpen;
    }
    // The mode goes first, since the position is set by hand only under it; if the mode is
    // refused, no position is sent. It goes by ispSet, not through setParameter as the cached
    // setters do.
    if (!ControllerSteps::ispSet(*this, KEY_EXPOSE_MODE, kExposeModeIris)) {
        return false;
    }
    return ControllerSteps::ispSet(*this, KEY_IRIS_POSITION, nIris);
}

// ---- Flags and the zoom/focus lock record -------------------------------------------------

void ISensorController::setShowWDRFalg(bool p_bShowWDRFalg) {
    m_bShowWDRFalg = p_bShowWDRFalg;
}

bool ISensorController::getShowWDRFalg(bool& p_bShowWDRFalg) {
    p_bShowWDRFalg = m_bShowWDRFalg;
    return true;
}

void ISensorController::setShowBeawayFalg(bool p_bShowBeawayFalg) {
    // The beaway flag is reached through a separate accessor pair, while the WDR flag above is a
    // member used directly.
    setshowBeawayFalg(p_bShowBeawayFalg);
}

bool ISensorController::getShowBeawayFalg(bool& p_bShowBeawayFalg) {
    p_bShowBeawayFalg = getshowBeawayFalg();
    return true;
}

int ISensorController::setSensorZoomFocusParam(SensorZoomFocusParam& p_objParam) {
    // Covers the record and the flag derived from it, so two setters cannot leave one call's
    // record beside the other's flag. Keep slow calls out of this scope, because waiters spin.
    SpinGuard objGuard(m_objZoomFocusGuard);
    m_objZoomFocusParam = p_objParam;
    // Taken from the stored copy, so the flag matches the record just written. Code that changes
    // the record must renew it too.
    m_bLockZoomFocus = m_objZoomFocusParam.getLockZoomFocusEnable();
    return 0;
}

int ISensorController::getSensorZoomFocusParam(SensorZoomFocusParam& p_objParam) {
    // The same lock as in the setter, so the copy handed out is one whole record and not a mix of
    // two.
    SpinGuard objGuard(m_objZoomFocusGuard);
    p_objParam = m_objZoomFocusParam;
    return 0;
}
