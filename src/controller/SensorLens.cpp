// Lens, iris and shutter steps: one-step focus and iris moves and the zoom ratio straight through
// the ISP, the module's version text, and the maximum shutter stepped through its allowed values.
#include <cstring>
#include <string>

#include "ISensorController.h"
#include "StringHandler.h"
#include "controller/ControllerSteps.h"
#include "controller/SharedConfig.h"
#include "controller/ShutterValues.h"
#include "ia_ioctrl.h"
#include "tables/KeyTable.h"

namespace {

// The values the moves and the iris steps send.
constexpr int kStep = 1;
constexpr int kFocusModeStep = 1;
constexpr int kExposeModeIris = 3;

// The zoom position of each whole zoom ratio from 1 (index 0) to 16.
constexpr u32 kZoomRatioPos[] = {16384, 24576, 27264, 28672, 29056, 29440, 29728, 30016,
                                 30208, 30400, 30560, 30720, 30912, 31104, 31232, 31424};
constexpr u32 kZoomRatioCount = sizeof(kZoomRatioPos) / sizeof(kZoomRatioPos[0]);
// The ratio's unit: thousandths.
constexpr u32 kRatioUnit = 1000;

// The maximum-shutter values the ISP allows, in its order. Their count.
int shutterValues(ISensorController& p_objCtrl, int (&p_nValues)[kShutterValuesMax]) {
    int nDefault = 0;
    std::string strRange;
    p_objCtrl.getSensorParamRange(KEY_MAX_SHUTTER, nDefault, strRange);
    return shutterValuesOf(strRange, p_nValues);
}

// The index of the first entry equal to the value, or -1.
int indexOf(const int (&p_nValues)[kShutterValuesMax], int p_nCount, int p_nValue) {
    for (int i = 0; i < p_nCount; ++i) {
        if (p_nValues[i] == p_nValue) {
            return i;
        }
    }
    return -1;
}

}  // namespace

int shutterValuesOf(const std::string& p_strRange, int (&p_nValues)[kShutterValuesMax]) {
    std::string strRest = p_strRange;
    int nCount = 0;
    std::string::size_type nSpace;
    while (nCount < kShutterValuesMax && std::string::npos != (nSpace = strRest.find(' '))) {
        p_nValues[nCount++] = StringHandler::str2type<int>(strRest.substr(0, nSpace));
        strRest.erase(0, nSpace + 1);
    }
    if (nCount < kShutterValuesMax && !strRest.empty()) {
        p_nValues[nCount++] = StringHandler::str2type<int>(strRest);
    }
    return nCount;
}

bool ISensorController::focusFar() {
    if (!sharedconfig::load(m_bHasLens)) {
        return true;
    }
    (void)ControllerSteps::ispSet(*this, KEY_AUTO_FOCUS_MODE, kFocusModeStep);
    return ControllerSteps::ispSet(*this, KEY_FOCUS_FAR, kStep);
}

bool ISensorController::focusNear() {
    if (!sharedconfig::load(m_bHasLens)) {
        return true;
    }
    (void)ControllerSteps::ispSet(*this, KEY_AUTO_FOCUS_MODE, kFocusModeStep);
    return ControllerSteps::ispSet(*this, KEY_FOCUS_NEAR, kStep);
}

bool ISensorController::irisUp() {
    if (!ControllerSteps::ispSet(*this, KEY_EXPOSE_MODE, kExposeModeIris)) {
        return false;
    }
    constexpr u32 kCmd = ispCommandOf(KEY_IRIS_UP);
    return ControllerSteps::ispSet(*this, kCmd, kStep);
}

bool ISensorController::irisDown() {
    if (!ControllerSteps::ispSet(*this, KEY_EXPOSE_MODE, kExposeModeIris)) {
        return false;
    }
    constexpr u32 kCmd = ispCommandOf(KEY_IRIS_DOWN);
    return ControllerSteps::ispSet(*this, kCmd, kStep);
}

bool ISensorController::getZoomValue(int& p_nPos, int& p_nRatio) {
    if (!sharedconfig::load(m_bHasLens)) {
        p_nPos = 0;
        return true;
    }
    if (!ControllerSteps::ispGet(*this, KEY_MZ_POSITION, p_nPos)) {
        return false;
    }
    const u32 nPos = static_cast<u32>(p_nPos);
    if (nPos <= kZoomRatioPos[0]) {
        p_nRatio = static_cast<int>(kRatioUnit);
        return true;
    }
    // Linear between the whole ratios i + 1 and i + 2, in unsigned arithmetic; a position beyond
    // the last one leaves the ratio as it was.
    for (u32 i = 0; i + 1 < kZoomRatioCount; ++i) {
        const u32 nLow = kZoomRatioPos[i];
        const u32 nHigh = kZoomRatioPos[i + 1];
        if (nLow < nPos && nPos <= nHigh) {
            p_nRatio = static_cast<int>(kRatioUnit * (i + 2) -
                                        (nHigh - nPos) * kRatioUnit / (nHigh - nLow));
            break;
        }
    }
    return true;
}

bool ISensorController::getCameraVerInf(std::string& p_strVer) {
    char szVersion[IA_VERSION_TEXT_LEN];
    memset(szVersion, 0, sizeof(szVersion));
    if (QXS_SUCCESS != doIaCmd(IA_CMD_VERSION_TEXT, IA_CMD_OPT_GET, szVersion)) {
        return false;
    }
    // The ISP may fill the whole buffer without a terminator: at most one character less.
    p_strVer.assign(szVersion, strnlen(szVersion, sizeof(szVersion) - 1));
    return true;
}

bool ISensorController::getShutterValue(int& p_nIndex) {
    int nValues[kShutterValuesMax];
    int nCount = 0;
    int nCur = 0;
    int nIndex = -1;
    if (!ControllerSteps::shutterPosition(*this, nValues, nCount, nCur, nIndex)) {
        return false;
    }
    p_nIndex = nIndex;
    return true;
}

bool ISensorController::setShutterValue(int p_nIndex) {
    int nValues[kShutterValuesMax];
    const int nCount = shutterValues(*this, nValues);
    if (0 == nCount || p_nIndex < 0 || p_nIndex >= nCount) {
        return false;
    }
    return QXS_SUCCESS == setParameter(KEY_MAX_SHUTTER, nValues[p_nIndex], true);
}

bool ISensorController::shutterUp() {
    return ControllerSteps::shutterStep(*this, 1);
}

bool ISensorController::shutterDown() {
    return ControllerSteps::shutterStep(*this, -1);
}

bool ControllerSteps::shutterPosition(ISensorController& p_objCtrl,
                                      int (&p_nValues)[kShutterListMax], int& p_nCount, int& p_nCur,
                                      int& p_nIndex) {
    static_assert(static_cast<int>(kShutterListMax) == kShutterValuesMax, "one bound");
    p_nCount = shutterValues(p_objCtrl, p_nValues);
    p_nCur = 0;
    if (!ispGet(p_objCtrl, KEY_MAX_SHUTTER, p_nCur)) {
        return false;
    }
    p_nIndex = indexOf(p_nValues, p_nCount, p_nCur);
    return p_nIndex >= 0;
}

bool ControllerSteps::shutterStep(ISensorController& p_objCtrl, int p_nStep) {
    int nValues[kShutterValuesMax];
    int nCount = 0;
    int nCur = 0;
    int nIndex = -1;
    if (!shutterPosition(p_objCtrl, nValues, nCount, nCur, nIndex)) {
        return false;
    }
    // At either end of the list the current value is applied again.
    const int nNext = nIndex + p_nStep;
    const int nValue = (nNext >= 0 && nNext < nCount) ? nValues[nNext] : nCur;
    return QXS_SUCCESS == p_objCtrl.setParameter(KEY_MAX_SHUTTER, nValue, true);
}
