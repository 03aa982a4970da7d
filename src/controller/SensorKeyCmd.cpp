// The key-command table (key, ISP command, handler, name), its lookup and the base handler.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ISensorController.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"

namespace {

// One row of the table as written in the source; the controller copies it into its keycmd
// array, whose name field is bounded to 32 characters.
struct KeyCmdRow {
    u32 key;
    u32 cmd;
    KeyCmdHandler handler;
    const char* funcName;
    const char* name;
};

#define H(fn) &ISensorController::fn, "&ISensorController::" #fn
#define NONE nullptr, "NULL"

// In fill order; lookups take the first match. Rows without handler carry command 0.
// clang-format off
const KeyCmdRow kKeyCmdRows[] = {
    {8240, 8240, H(doIaCmd), "KEY__DDE_MANUAL_STRG"},
    {34, 34, H(doIaCmd), "KEY_BRIGHTNESS"},
    {2337, 2337, H(doIaCmd), "KEY_SATURATION"},
    {2353, 2353, H(doIaCmd), "KEY_CONTRAST"},
    {2321, 2321, H(doIaCmd), "KEY_SHARPNESS"},
    {96, 96, H(doIaCmd), "KEY_METER_AREA"},
    {16, 16, H(doIaCmd), "KEY_EXPOSE_MODE"},
    {49, 49, H(doIaCmd), "KEY_MAX_SHUTTER"},
    {50, 50, H(doIaCmd), "KEY_FIX_SHUTTER"},
    {65, 65, H(doIaCmd), "KEY_MAX_GAIN"},
    {66, 66, H(doIaCmd), "KEY_FIX_GAIN"},
    {80, 80, H(doIaCmd), "KEY_IRIS_SWITCH"},
    {81, 81, H(doIaCmd), "KEY_IRIS_SPEED"},
    {82, 82, H(doIaCmd), "KEY_IRIS_POSITION"},
    {83, 85, H(doIaCmd), "KEY_IRIS_SIZE"},
    {17, 83, H(doIaCmd_User), "KEY_IRIS_UP"},
    {18, 84, H(doIaCmd_User), "KEY_IRIS_DOWN"},
    {768, 768, H(doIaCmd), "KEY_WB_MODE"},
    {770, 770, H(doIaCmd), "KEY_R_GAIN"},
    {771, 771, H(doIaCmd), "KEY_B_GAIN"},
    {144, 144, H(doIaCmd), "KEY_DN_MODE"},
    {147, 147, H(doIaCmd), "KEY_DELAY"},
    {160, 160, H(doIaCmd), "KEY_IR_SWITCH"},
    {161, 161, H(doIaCmd), "KEY_IR_MODE"},
    {162, 162, H(doIaCmd), "KEY_IR_AUTO_STRG_NEAR"},
    {163, 163, H(doIaCmd), "KEY_IR_MANUAL_STRG_NEAR"},
    {164, 164, H(doIaCmd), "KEY_IR_AUTO_STRG_MEDIUM"},
    {165, 165, H(doIaCmd), "KEY_IR_MANUAL_STRG_MEDIUM"},
    {166, 166, H(doIaCmd), "KEY_IR_AUTO_STRG_FAR"},
    {167, 167, H(doIaCmd), "KEY_IR_MANUAL_STRG_FAR"},
    {155, 155, H(doIaCmd), "KEY_IR_ANTI_OVEREXP"},
    {170, 168, H(doIaCmd), "KEY_WHITE_SWITCH"},
    {171, 169, H(doIaCmd), "KEY_WHITE_MODE"},
    {172, 170, H(doIaCmd), "KEY_WHITE_MANUAL_STRG"},
    {173, 171, H(doIaCmd), "KEY_WHITE_MANUAL_STRG_MEDIUM"},
    {174, 172, H(doIaCmd), "KEY_WHITE_MANUAL_STRG_FAR"},
    {2304, 2304, H(doIaCmd), "KEY_2D_NR_SWITCH"},
    {2305, 2305, H(doIaCmd), "KEY_2D_NR_MODE"},
    {2306, 2306, H(doIaCmd), "KEY_2D_NR_STRG_A"},
    {2307, 2307, H(doIaCmd), "KEY_2D_NR_STRG_M"},
    {2308, 2308, H(doIaCmd), "KEY_3D_NR_SWITCH"},
    {2309, 2309, H(doIaCmd), "KEY_3D_NR_MODE"},
    {2312, 2312, H(doIaCmd), "KEY_3D_NR_STRG_A"},
    {2313, 2313, H(doIaCmd), "KEY_3D_NR_STRG_M"},
    {2368, 2368, H(doHwdr), "KEY_WDR_MODE"},
    {2369, 2369, H(doIaCmd), "KEY_WDR_STRG"},
    {112, 112, H(doIaCmd), "KEY_HLC_SWITCH"},
    {113, 113, H(doIaCmd), "KEY_HLC_STRG"},
    {128, 128, H(doIaCmd), "KEY_BLC_SWITCH"},
    {129, 129, H(doIaCmd), "KEY_BLC_MODE"},
    {130, 130, H(doIaCmd), "KEY_BLC_STRG"},
    {2416, 2416, H(doDIS), "KEY_ANTI_SHAKE_SWITCH"},
    {2417, 2417, H(doIaCmd), "KEY_ANTI_SHAKE_STRG"},
    {2400, 2400, H(doIaCmd), "KEY_DEFLG_SWITCH"},
    {2401, 2401, H(doIaCmd), "KEY_DEFLG_STRG"},
    {176, 176, H(doIaCmd), "KEY_IN_OUT_SIDE"},
    {190, 190, H(test_debugParam), "KEY_TEST_PARAM1"},
    {191, 191, H(test_debugParam), "KEY_TEST_PARAM2"},
    {192, 192, H(test_debugParam), "KEY_TEST_PARAM3"},
    {193, 193, H(test_debugParam), "KEY_TEST_PARAM4"},
    {2384, 2384, H(doMirror), "KEY_MIRROR"},
    {2385, 2385, H(doBeaway), "KEY_BEAWAY"},
    {145, 145, H(doDNThr), "KEY_DTN_THR"},
    {146, 146, H(doDNThr), "KEY_NTD_THR"},
    {154, 154, H(doDNThr), "KEY_DN_SENSITIVITY"},
    {149, 149, H(doDNTime), "KEY_DTN_H"},
    {150, 150, H(doDNTime), "KEY_DTN_M"},
    {151, 151, H(doDNTime), "KEY_NTD_H"},
    {152, 152, H(doDNTime), "KEY_NTD_M"},
    {1536, 1536, H(doIaCmd), "KEY_AUTO_FOCUS_MODE"},
    {1537, 1537, H(doIaCmd), "KEY_AUTO_FOCUS_NEAR_LIMIT"},
    {1538, 1538, H(doIaCmd), "KEY_AUTO_FOCUS_SENSITIVITY"},
    {1539, 1539, H(doIaCmd_User), "KEY_AUTO_FOCUS_ONCE"},
    {1616, 1616, H(doIaCmd_User), "KEY_LENS_RESET"},
    {1570, 1570, H(doIaCmd_User), "KEY_ZOOM_OUT"},
    {1569, 1569, H(doIaCmd_User), "KEY_ZOOM_IN"},
    {1553, 1553, H(doIaCmd_User), "KEY_FOCUS_NEAR"},
    {1554, 1554, H(doIaCmd_User), "KEY_FOCUS_FAR"},
    {1584, 1584, H(doIaCmd), "KEY_DIGITAL_ZOOM"},
    {1571, 1571, H(doIaCmd), "KEY_MZOOM_SPEED"},
    {8104, 8104, H(doIoCrtl), "KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV"},
    {8100, 8100, H(doIaCmd_PanoTuning), "KEY_MIXSTREAM_DISTANCE"},
    {8101, 8101, H(doIaCmd_PanoTuning), "KEY_MIXSTREAM_DISTANCE_Y_OFFSET"},
    {8102, 8102, H(doIaCmd_PanoTuning), "KEY_MIXSTREAM_DISTANCE_WIDTH_OFFSET"},
    {8103, 8103, H(doIaCmd_PanoTuning), "KEY_MIXSTREAM_DISTANCE_HEIGHT_OFFSET"},
    {8000, 0, NONE, "KEY_SCHEME_MODE"},
    {8001, 0, NONE, "KEY_SCHEME_START_HOUR"},
    {8002, 0, NONE, "KEY_SCHEME_START_MIN"},
    {8003, 0, NONE, "KEY_SCHEME_END_HOUR"},
    {8004, 0, NONE, "KEY_SCHEME_END_MIN"},
    {10, 0, NONE, "KEY_EMPTY1"},
    {11, 0, NONE, "KEY_EMPTY2"},
    {1552, 1552, H(doIaCmd), "KEY_MF_POSITION"},
    {1568, 1568, H(doIaCmd), "KEY_MZ_POSITION"},
    {2432, 2432, H(doImageAdjust), "KEY_CAP_OFF_ADJ_DIRECTION"},
    {2433, 2433, H(doIaCmd), "KEY_CAP_OFF_ADJ_STEP"},
    {2434, 2434, H(doIaCmd), "KEY_CAP_OFF_ADJ_H_MIN"},
    {2435, 2435, H(doIaCmd), "KEY_CAP_OFF_ADJ_H_MAX"},
    {2436, 2436, H(doImageAdjust), "KEY_CAP_OFF_ADJ_H_CUR"},
    {2437, 2437, H(doIaCmd), "KEY_CAP_OFF_ADJ_V_MIN"},
    {2438, 2438, H(doIaCmd), "KEY_CAP_OFF_ADJ_V_MAX"},
    {2439, 2439, H(doImageAdjust), "KEY_CAP_OFF_ADJ_V_CUR"},
    {2497, 2464, H(doIaCmd_User), "KEY_SENSOR_FPS"},
    {2512, 2512, H(doIaCmd), "KEY_FREEZE"},
    {2528, 2528, H(doIaCmd), "KEY_GAMMA"},
    {2560, 2560, H(doIaCmd), "KEY_DN_AF_MODE"},
    {8201, 8201, H(doIaCmd), "KEY_NONE_COLOR_MODE"},
    {8202, 8202, H(doIaCmd), "KEY_DVE_MODE"},
    {8203, 8203, H(doIaCmd), "KEY_AUTO_TIME"},
    {8209, 8209, H(doIaCmd), "KEY_AUTO_TEMPR"},
    {8204, 8204, H(doIaCmd), "KEY_CONTROL_FFC_MODE"},
    {8205, 8205, H(doIaCmd), "KEY_IMAGES_ADJUST"},
    {8206, 8206, H(doIaCmd), "KEY_IMAGES_REGULATE"},
    {8207, 8207, H(doIaCmd), "KEY_FOCUS_SPEED_LEVEL"},
    {8208, 8208, H(doIaCmd), "KEY_DVE_TYPE"},
    {8211, 8211, H(doIaCmdShutter), "KEY_SHUTTER_ADJUST"},
    {8212, 8212, H(doIaCmd_User), "KEY_BACKGROUND_ADJUST"},
    {8217, 8217, H(doIaCmd), "KEY_TEMPERATURE_STRIP_SWITCH"},
    {8231, 8231, H(doIaCmd_User), "IA_CMD_UI_SHUTTER_RESET"},
    {9000, 9000, H(doIaCmd_PanoTuning), "KEY_PANO_STITCH_DIST"},
    {9001, 9001, H(doIaCmd_PanoTuning), "KEY_PANO_SAVE"},
    {9002, 9002, H(doIaCmd_PanoTuning), "KEY_PANO_RESET"},
    {9003, 9003, H(doIaCmd_PanoTuning), "KEY_PANO_PREVIEW"},
    {9004, 9004, H(doIaCmd_PanoTuning), "KEY_PANO_ADJUST_EN"},
    {9005, 9005, H(doIaCmd_PanoTuning), "KEY_PANO_ID"},
    {9101, 9101, H(doIaCmd_PanoTuning), "KEY_PANO_ADJUST_EN_1"},
    {9102, 9102, H(doIaCmd_PanoTuning), "KEY_PANO_YAW_1"},
    {9103, 9103, H(doIaCmd_PanoTuning), "KEY_PANO_PITCH_1"},
    {9104, 9104, H(doIaCmd_PanoTuning), "KEY_PANO_ROLL_1"},
    {9105, 9105, H(doIaCmd_PanoTuning), "KEY_PANO_OFFSETX_1"},
    {9106, 9106, H(doIaCmd_PanoTuning), "KEY_PANO_OFFSETY_1"},
    {9201, 9201, H(doIaCmd_PanoTuning), "KEY_PANO_ADJUST_EN_2"},
    {9202, 9202, H(doIaCmd_PanoTuning), "KEY_PANO_YAW_2"},
    {9203, 9203, H(doIaCmd_PanoTuning), "KEY_PANO_PITCH_2"},
    {9204, 9204, H(doIaCmd_PanoTuning), "KEY_PANO_ROLL_2"},
    {9205, 9205, H(doIaCmd_PanoTuning), "KEY_PANO_OFFSETX_2"},
    {9206, 9206, H(doIaCmd_PanoTuning), "KEY_PANO_OFFSETY_2"},
    {9301, 9301, H(doIaCmd_PanoTuning), "KEY_PANO_ADJUST_EN_3"},
    {9302, 9302, H(doIaCmd_PanoTuning), "KEY_PANO_YAW_3"},
    {9303, 9303, H(doIaCmd_PanoTuning), "KEY_PANO_PITCH_3"},
    {9304, 9304, H(doIaCmd_PanoTuning), "KEY_PANO_ROLL_3"},
    {9305, 9305, H(doIaCmd_PanoTuning), "KEY_PANO_OFFSETX_3"},
    {9306, 9306, H(doIaCmd_PanoTuning), "KEY_PANO_OFFSETY_3"},
    {9401, 9401, H(doIaCmd_PanoTuning), "KEY_PANO_ADJUST_EN_4"},
    {9402, 9402, H(doIaCmd_PanoTuning), "KEY_PANO_YAW_4"},
    {9403, 9403, H(doIaCmd_PanoTuning), "KEY_PANO_PITCH_4"},
    {9404, 9404, H(doIaCmd_PanoTuning), "KEY_PANO_ROLL_4"},
    {9405, 9405, H(doIaCmd_PanoTuning), "KEY_PANO_OFFSETX_4"},
    {9406, 9406, H(doIaCmd_PanoTuning), "KEY_PANO_OFFSETY_4"},
    {168, 0, NONE, "KEY_IR_MODE_INTELL"},
    {175, 0, NONE, "KEY_WHITE_MODE_INTELL"},
    {200, 0, NONE, "KEY_IR_MANUAL_STRG_NEAR_INTELL"},
    {203, 0, NONE, "KEY_WHITE_MANUAL_STRG_INTELL"},
    {224, 224, H(doIaCmd), "KEY_LIGHT_TYPE"},
    {2570, 2048, H(doIaCmd), "KEY_LDC_SWITCH"},
    {2571, 2064, H(doIaCmd), "KEY_LDC_STRG"},
};
// clang-format on

#undef H
#undef NONE

constexpr u32 kKeyCmdRowCount = sizeof(kKeyCmdRows) / sizeof(kKeyCmdRows[0]);
static_assert(kKeyCmdRowCount == 156, "the key-command table has 156 rows");

// Zoom and focus commands held back while the zoom/focus lock is on.
constexpr u32 kLensCmdFirst = 1536;
constexpr u32 kLensCmdLast = 1616;

}  // namespace

bool ISensorController::buildKeyCmdTable() {
    const u32 nCapacity = m_nKeyCmdSum > kKeyCmdRowCount ? m_nKeyCmdSum : kKeyCmdRowCount;
    keycmd* pMap = static_cast<keycmd*>(calloc(nCapacity, sizeof(keycmd)));
    SENSOR_ASSERT(nullptr != pMap, "NULL != m_pKeyCmdMap");
    if (nullptr == pMap) {
        return false;
    }
    for (u32 i = 0; i < kKeyCmdRowCount; ++i) {
        const KeyCmdRow& stRow = kKeyCmdRows[i];
        keycmd& stCmd = pMap[i];
        stCmd.key = stRow.key;
        stCmd.ia_cmd = stRow.cmd;
        stCmd.handler = stRow.handler;
        // A name of 32 characters or more fills the field without terminator.
        memcpy(stCmd.name, stRow.name, strnlen(stRow.name, sizeof(stCmd.name)));
        snprintf(stCmd.funcname, sizeof(stCmd.funcname), "%s", stRow.funcName);
    }
    free(m_pKeyCmdMap);
    m_pKeyCmdMap = pMap;
    m_nKeyCmdSum = kKeyCmdRowCount;
    return true;
}

int ISensorController::findFromKeyCmdMap(const keycmd* p_pKeyCmdMap, u32 p_nKey, keycmd& p_stOut) {
    if (nullptr != p_pKeyCmdMap) {
        for (u32 i = 0; i < m_nKeyCmdSum; ++i) {
            const keycmd& stCmd = p_pKeyCmdMap[i];
            if (stCmd.key != p_nKey) {
                continue;
            }
            p_stOut.key = stCmd.key;
            p_stOut.ia_cmd = stCmd.ia_cmd;
            p_stOut.handler = stCmd.handler;
            memcpy(p_stOut.name, stCmd.name, sizeof(p_stOut.name));
            memcpy(p_stOut.funcname, stCmd.funcname, sizeof(p_stOut.funcname));
            return static_cast<int>(i);
        }
    }
    SENSOR_PRINT(0, "cand not find key-cmd while key=%d\n", p_nKey);
    return -1;
}

int ISensorController::doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    if (m_objZoomFocusParam.getLockZoomFocusEnable() && p_nKey >= kLensCmdFirst &&
        p_nKey <= kLensCmdLast) {
        return 0;
    }
    return ia_ioctrl_v2(m_nCameraID - 1, p_nKey, p_nDir, p_pVal);
}
