// Single keys and the named accessors through the public API: what reaches the ISP and the
// video module, what the current scheme keeps, and what reads give back.
#include <algorithm>
#include <functional>

#include "ApiBoard.h"

namespace {

using apiboard::Notice;
using apiboard::records;
using apiboard::schemeFile;
using apiboard::sentTo;
using apiboard::valueOf;

using ApiParameters = ApiBoardTest;

TEST_F(ApiParameters, CachedSetIsSentOnceAndReadBackFromTheScheme) {
    boot();
    ispsim::clearJournal();
    EXPECT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
    EXPECT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));  // unchanged: not sent again
    EXPECT_EQ(std::vector<int32_t>{70}, sentTo(KEY_BRIGHTNESS));
    ispsim::clearJournal();
    EXPECT_EQ(70, value(KEY_BRIGHTNESS));
    EXPECT_TRUE(ispsim::journal().empty());
    // The change reaches flash only with flush.
    EXPECT_EQ(55, valueOf(records(schemeFile(0)), KEY_BRIGHTNESS));
}

TEST_F(ApiParameters, UncachedSetIsSentEveryTimeAndNotKept) {
    boot();
    ispsim::clearJournal();
    EXPECT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, false));
    EXPECT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, false));
    EXPECT_EQ((std::vector<int32_t>{70, 70}), sentTo(KEY_BRIGHTNESS));
    EXPECT_EQ(70, apiboard::ispValue(KEY_BRIGHTNESS));
    EXPECT_EQ(55, value(KEY_BRIGHTNESS));
}

TEST_F(ApiParameters, FailedSetIsTheNegatedKeyAndKeepsNothing) {
    boot();
    ispsim::injectFault(KEY_BRIGHTNESS, IA_CMD_OPT_SET, -4);
    EXPECT_EQ(-KEY_BRIGHTNESS, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
    EXPECT_EQ(55, value(KEY_BRIGHTNESS));
    // Nothing claims the value was applied: once the ISP takes it, it is sent again.
    ispsim::clearFaults();
    ispsim::clearJournal();
    EXPECT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
    EXPECT_EQ(std::vector<int32_t>{70}, sentTo(KEY_BRIGHTNESS));
    EXPECT_EQ(70, value(KEY_BRIGHTNESS));
}

// A key the scheme does not hold is read from the ISP; a failed read is false.
TEST_F(ApiParameters, KeyOutsideTheSchemeIsReadFromTheIsp) {
    boot();
    ASSERT_EQ(-1, valueOf(records(schemeFile(0)), KEY_GAMMA));
    ispsim::setStoredValue(0, commandOf(KEY_GAMMA), 9);
    EXPECT_EQ(9, value(KEY_GAMMA));
    ispsim::injectFault(commandOf(KEY_GAMMA), IA_CMD_OPT_GET, -1);
    int nValue = 0;
    EXPECT_FALSE(ctrl->getParameter(KEY_GAMMA, nValue));
}

// The cached setters and getters of one setting meet in the current scheme: what a setter
// applied, the ISP received, the getter answers and flush saves.
struct CachedPair {
    u32 key;
    std::function<bool(ISensorController&, int)> set;
    bool (ISensorController::*get)(int&);
    bool toVideo;  // the video module is told too
};

// A setter that takes its value by reference, called with a value.
template <typename R>
std::function<bool(ISensorController&, int)> byRef(R (ISensorController::*p_fnSet)(int&)) {
    return [p_fnSet](ISensorController& p_objCtrl, int p_nValue) {
        return static_cast<bool>((p_objCtrl.*p_fnSet)(p_nValue));
    };
}

TEST_F(ApiParameters, NamedSettersAndGettersMeetInTheCurrentScheme) {
    using C = ISensorController;
    const CachedPair cases[] = {
        {KEY_WDR_MODE, byRef(&C::setWDRSwitch), &C::getWDRSwitch, true},
        {KEY_WDR_STRG, byRef(&C::setWDRStrength), &C::getWDRStrength, false},
        {KEY_HLC_SWITCH, byRef(&C::setHLCSwitch), &C::getHLCSwitch, false},
        {KEY_HLC_STRG, byRef(&C::setHLCStrength), &C::getHLCStrength, false},
        {KEY_BLC_SWITCH, byRef(&C::setBLCSwitch), &C::getBLCSwitch, false},
        {KEY_BLC_STRG, byRef(&C::setBLCStrength), &C::getBLCStrength, false},
        {KEY_DEFLG_SWITCH, byRef(&C::setDefogSwitch), &C::getDefogSwitch, false},
        {KEY_DEFLG_STRG, byRef(&C::setDefogStrength), &C::getDefogStrength, false},
        {KEY_2D_NR_SWITCH, byRef(&C::set2DSwitch), &C::get2DSwitch, false},
        {KEY_2D_NR_MODE, byRef(&C::set2DMode), &C::get2DMode, false},
        {KEY_2D_NR_STRG_A, byRef(&C::set2DAutoMaxStrength), &C::get2DAutoMaxStrength, false},
        {KEY_2D_NR_STRG_M, byRef(&C::set2DManualMaxStrength), &C::get2DManualMaxStrength, false},
        {KEY_3D_NR_SWITCH, byRef(&C::set3DSwitch), &C::get3DSwitch, false},
        {KEY_3D_NR_MODE, byRef(&C::set3DMode), &C::get3DMode, false},
        {KEY_3D_NR_STRG_A, byRef(&C::set3DAutoMaxStrength), &C::get3DAutoMaxStrength, false},
        {KEY_3D_NR_STRG_M, byRef(&C::set3DManualMaxStrength), &C::get3DManualMaxStrength, false},
        {KEY_DN_MODE, [](C& c, int v) { return c.setDNMode(v); }, &C::getDNMode, false},
        {KEY_BEAWAY, [](C& c, int v) { return 0 == c.setBeaway(v); }, &C::getBeaway, true},
        {KEY_MIRROR, [](C& c, int v) { return c.setMirrorMode(v); }, &C::getMirrorValue, true},
    };
    boot();
    const std::vector<KeyVal> vecBefore = records(schemeFile(0));
    std::vector<KeyVal> vecExpected = vecBefore;
    for (const CachedPair& stCase : cases) {
        SCOPED_TRACE(stCase.key);
        int nOld = -1;
        ASSERT_TRUE((ctrl.get()->*stCase.get)(nOld));
        const int nNew = nOld + 1;
        ispsim::clearJournal();
        EXPECT_TRUE(stCase.set(*ctrl, nNew));
        EXPECT_EQ(std::vector<int32_t>{nNew}, sentTo(commandOf(stCase.key)));
        int nRead = -1;
        EXPECT_TRUE((ctrl.get()->*stCase.get)(nRead));
        EXPECT_EQ(nNew, nRead);
        const std::vector<Notice> vecNotices = video.notices();
        const Notice stNotice{1, static_cast<int>(stCase.key), nNew};
        EXPECT_EQ(stCase.toVideo,
                  vecNotices.end() != std::find(vecNotices.begin(), vecNotices.end(), stNotice));
        for (KeyVal& stRecord : vecExpected) {
            if (stRecord.key == stCase.key)
                stRecord.value = static_cast<u32>(nNew);
        }
    }
    ASSERT_NE(vecBefore, vecExpected);
    EXPECT_EQ(0, ctrl->flush());
    EXPECT_EQ(vecExpected, records(schemeFile(0)));
}

// The ISP accessors read and write the ISP, the scheme neither consulted nor changed.
TEST_F(ApiParameters, IspAccessorsGoStraightToTheIsp) {
    using C = ISensorController;
    const struct {
        bool (C::*get)(int&);
        uint32_t cmd;
    } getters[] = {
        {&C::getIRSwitch, KEY_IR_SWITCH},
        {&C::getLightType, KEY_LIGHT_TYPE},
        {&C::getWDR, KEY_WDR_MODE},
        {&C::getDNState, IA_CMD_DN_STATE},
        {&C::getFocusMode, KEY_AUTO_FOCUS_MODE},
        {&C::getTempValue, IA_CMD_TEMPERATURE},
        {&C::getIrisValue, KEY_IRIS_POSITION},
    };
    boot();
    for (const auto& stCase : getters) {
        SCOPED_TRACE(stCase.cmd);
        ispsim::setStoredValue(0, stCase.cmd, 77);
        int nValue = -1;
        EXPECT_TRUE((ctrl.get()->*stCase.get)(nValue));
        EXPECT_EQ(77, nValue);
        ispsim::injectFault(stCase.cmd, IA_CMD_OPT_GET, -1);
        nValue = -1;
        EXPECT_FALSE((ctrl.get()->*stCase.get)(nValue));
        EXPECT_EQ(-1, nValue);
        ispsim::clearFaults();
    }
    // The cached getter of the same key still answers the scheme's value.
    int nWdr = -1;
    EXPECT_TRUE(ctrl->getWDRSwitch(nWdr));
    EXPECT_EQ(0, nWdr);

    ispsim::clearJournal();
    EXPECT_TRUE(ctrl->setFocusMode(3));
    EXPECT_EQ(std::vector<int32_t>{3}, sentTo(KEY_AUTO_FOCUS_MODE));
    EXPECT_EQ(0, value(KEY_AUTO_FOCUS_MODE));
    ispsim::injectFault(KEY_AUTO_FOCUS_MODE, IA_CMD_OPT_SET, -1);
    EXPECT_FALSE(ctrl->setFocusMode(2));
}

// Switching one light on switches the other off first; when the other cannot be read, nothing
// is switched.
TEST_F(ApiParameters, InfraredAndWhiteLightExcludeEachOther) {
    boot();
    const struct {
        bool (ISensorController::*set)(int);
        uint32_t on;   // the command of the light switched on
        uint32_t off;  // the command of the other light
    } steps[] = {
        {&ISensorController::setWhiteSwitch, commandOf(KEY_WHITE_SWITCH), KEY_IR_SWITCH},
        {&ISensorController::setIRSwitch, KEY_IR_SWITCH, commandOf(KEY_WHITE_SWITCH)},
        {&ISensorController::setWhiteSwitch, commandOf(KEY_WHITE_SWITCH), KEY_IR_SWITCH},
    };
    for (const auto& stStep : steps) {
        SCOPED_TRACE(stStep.on);
        EXPECT_TRUE((ctrl.get()->*stStep.set)(1));
        EXPECT_EQ(1, apiboard::ispValue(stStep.on));
        EXPECT_EQ(0, apiboard::ispValue(stStep.off));
    }
    EXPECT_EQ(1, value(KEY_WHITE_SWITCH));
    EXPECT_EQ(0, value(KEY_IR_SWITCH));

    ispsim::injectFault(commandOf(KEY_WHITE_SWITCH), IA_CMD_OPT_GET, -1);
    ispsim::clearJournal();
    EXPECT_FALSE(ctrl->setIRSwitch(1));
    EXPECT_TRUE(apiboard::sets().empty());
    EXPECT_EQ(0, value(KEY_IR_SWITCH));
}

TEST_F(ApiParameters, LightTypeAboveThreeIsRefusedWithoutACall) {
    boot();
    ispsim::clearJournal();
    for (int nType : {4, -1, 1000})
        EXPECT_FALSE(ctrl->setLightType(nType)) << nType;
    EXPECT_TRUE(ispsim::journal().empty());
    EXPECT_TRUE(ctrl->setLightType(3));
    EXPECT_EQ(3, value(KEY_LIGHT_TYPE));
}

// Sets the zoom/focus lock record; the lock flag of the record read back.
bool lockLens(ISensorController& p_objCtrl, bool p_bLock) {
    SensorZoomFocusParam objParam;
    objParam.setLockZoomFocusEnable(p_bLock);
    EXPECT_EQ(0, p_objCtrl.setSensorZoomFocusParam(objParam));
    SensorZoomFocusParam objRead;
    EXPECT_EQ(0, p_objCtrl.getSensorZoomFocusParam(objRead));
    return objRead.getLockZoomFocusEnable();
}

// While the zoom/focus lock holds, the lens commands send nothing and report success.
TEST_F(ApiParameters, ZoomFocusLockHoldsTheLensCommandsBack) {
    boot();
    for (bool bLock : {true, false}) {
        SCOPED_TRACE(bLock);
        EXPECT_EQ(bLock, lockLens(*ctrl, bLock));
        ispsim::clearJournal();
        EXPECT_TRUE(ctrl->setFocusValue(41));
        EXPECT_TRUE(ctrl->setZoomValue(40));
        EXPECT_EQ(bLock ? std::vector<int32_t>{} : std::vector<int32_t>{41},
                  sentTo(KEY_MF_POSITION));
        EXPECT_EQ(bLock ? std::vector<int32_t>{} : std::vector<int32_t>{40},
                  sentTo(KEY_MZ_POSITION));
    }
}

}  // namespace
