// The parameter keys: the key-command table, the one place where a key's number, name and use
// are written. The KEY_* constants below, the controller's table (SensorKeyCmd.cpp), the engine's
// rules, the tool and the tests all come from it. One row per line, in fill order (a lookup takes
// the first row of a key):
//   KEY_ROW(key, ISP command, handler, use, twin, traits, name)
//                                                        a key sent with its ISP command through
//                                                        its handler (a member of
//                                                        ISensorController)
//   KEY_ROW_NONE(key, use, name)                         a key without handler: only stored, or
//                                                        mapped to another key before it is sent
// The use says what the key is (KeyUse below); the handler and the use of each row must agree
// (the static_asserts after the table). The twin is the intelligent illumination key the light
// type puts in the row's place (0: none); the twin is sent under the row's key. The traits say
// what some keys are beyond their use (KeyTrait below, or-ed; None for most keys).
// The ISP command equals the key except in the rows of KEY_IRIS_SIZE, KEY_IRIS_UP, KEY_IRIS_DOWN,
// KEY_WHITE_SWITCH to KEY_WHITE_MANUAL_STRG_FAR, KEY_SENSOR_FPS, KEY_LDC_SWITCH and KEY_LDC_STRG.
#pragma once

#include <cstddef>
#include <cstdint>

// What some keys are beyond their use, one bit each; a row's traits column or-s them.
namespace keytrait {
enum KeyTrait : uint8_t {
    None = 0,
    // The ISP may list the key as dynamic, with a range record the host can ask for
    // (getSensorParamRange) and the shell's `range` shows.
    Range = 1 << 0,
    // The style item's value is taken from the ISP's range record when the page is pruned.
    StyleRange = 1 << 1,
    // Its ISP command lies in the zoom and focus commands that the zoom/focus lock holds back
    // (the lock's range runs from the lowest such command to the highest).
    LensLock = 1 << 2,
    // On a thermal channel it goes out on a path of its own, straight to the store: its handler's
    // result fails nothing, and a key the base handler would send goes to the video module.
    Thermal = 1 << 3,
    // Outside the current scheme getParameter answers -1 for it without asking the ISP (the
    // infrared settings).
    NoReadBack = 1 << 4,
};
}  // namespace keytrait

// clang-format off
#define IMGCTL_KEY_TABLE(KEY_ROW, KEY_ROW_NONE) \
    KEY_ROW(8240, 8240, doIaCmd, Setting, 0, None, KEY__DDE_MANUAL_STRG) \
    KEY_ROW(34, 34, doIaCmd, Setting, 0, None, KEY_BRIGHTNESS) \
    KEY_ROW(2337, 2337, doIaCmd, Setting, 0, None, KEY_SATURATION) \
    KEY_ROW(2353, 2353, doIaCmd, Setting, 0, None, KEY_CONTRAST) \
    KEY_ROW(2321, 2321, doIaCmd, Setting, 0, None, KEY_SHARPNESS) \
    KEY_ROW(96, 96, doIaCmd, Setting, 0, None, KEY_METER_AREA) \
    KEY_ROW(16, 16, doIaCmd, Setting, 0, None, KEY_EXPOSE_MODE) \
    KEY_ROW(49, 49, doIaCmd, Setting, 0, Range | StyleRange, KEY_MAX_SHUTTER) \
    KEY_ROW(50, 50, doIaCmd, Setting, 0, Range | StyleRange, KEY_FIX_SHUTTER) \
    KEY_ROW(65, 65, doIaCmd, Setting, 0, None, KEY_MAX_GAIN) \
    KEY_ROW(66, 66, doIaCmd, Setting, 0, None, KEY_FIX_GAIN) \
    KEY_ROW(80, 80, doIaCmd, Setting, 0, None, KEY_IRIS_SWITCH) \
    KEY_ROW(81, 81, doIaCmd, Setting, 0, None, KEY_IRIS_SPEED) \
    KEY_ROW(82, 82, doIaCmd, Setting, 0, Range, KEY_IRIS_POSITION) \
    KEY_ROW(83, 85, doIaCmd, Setting, 0, None, KEY_IRIS_SIZE) \
    KEY_ROW(17, 83, doIaCmd_User, Action, 0, None, KEY_IRIS_UP) \
    KEY_ROW(18, 84, doIaCmd_User, Action, 0, None, KEY_IRIS_DOWN) \
    KEY_ROW(768, 768, doIaCmd, Setting, 0, None, KEY_WB_MODE) \
    KEY_ROW(770, 770, doIaCmd, Setting, 0, None, KEY_R_GAIN) \
    KEY_ROW(771, 771, doIaCmd, Setting, 0, None, KEY_B_GAIN) \
    KEY_ROW(144, 144, doIaCmd, DayNight, 0, None, KEY_DN_MODE) \
    KEY_ROW(147, 147, doIaCmd, Setting, 0, None, KEY_DELAY) \
    KEY_ROW(160, 160, doIaCmd, Setting, 0, NoReadBack, KEY_IR_SWITCH) \
    KEY_ROW(161, 161, doIaCmd, Setting, KEY_IR_MODE_INTELL, NoReadBack, KEY_IR_MODE) \
    KEY_ROW(162, 162, doIaCmd, Setting, 0, None, KEY_IR_AUTO_STRG_NEAR) \
    KEY_ROW(163, 163, doIaCmd, Setting, KEY_IR_MANUAL_STRG_NEAR_INTELL, NoReadBack, KEY_IR_MANUAL_STRG_NEAR) \
    KEY_ROW(164, 164, doIaCmd, Setting, 0, None, KEY_IR_AUTO_STRG_MEDIUM) \
    KEY_ROW(165, 165, doIaCmd, Setting, KEY_IR_MANUAL_STRG_MEDIUM_INTELL, NoReadBack, KEY_IR_MANUAL_STRG_MEDIUM) \
    KEY_ROW(166, 166, doIaCmd, Setting, 0, None, KEY_IR_AUTO_STRG_FAR) \
    KEY_ROW(167, 167, doIaCmd, Setting, KEY_IR_MANUAL_STRG_FAR_INTELL, NoReadBack, KEY_IR_MANUAL_STRG_FAR) \
    KEY_ROW(155, 155, doIaCmd, Setting, 0, None, KEY_IR_ANTI_OVEREXP) \
    KEY_ROW(170, 168, doIaCmd, Setting, 0, None, KEY_WHITE_SWITCH) \
    KEY_ROW(171, 169, doIaCmd, Setting, KEY_WHITE_MODE_INTELL, None, KEY_WHITE_MODE) \
    KEY_ROW(172, 170, doIaCmd, Setting, KEY_WHITE_MANUAL_STRG_INTELL, None, KEY_WHITE_MANUAL_STRG) \
    KEY_ROW(173, 171, doIaCmd, Setting, KEY_WHITE_MANUAL_STRG_MEDIUM_INTELL, None, KEY_WHITE_MANUAL_STRG_MEDIUM) \
    KEY_ROW(174, 172, doIaCmd, Setting, KEY_WHITE_MANUAL_STRG_FAR_INTELL, None, KEY_WHITE_MANUAL_STRG_FAR) \
    KEY_ROW(2304, 2304, doIaCmd, Setting, 0, None, KEY_2D_NR_SWITCH) \
    KEY_ROW(2305, 2305, doIaCmd, Setting, 0, None, KEY_2D_NR_MODE) \
    KEY_ROW(2306, 2306, doIaCmd, Setting, 0, None, KEY_2D_NR_STRG_A) \
    KEY_ROW(2307, 2307, doIaCmd, Setting, 0, None, KEY_2D_NR_STRG_M) \
    KEY_ROW(2308, 2308, doIaCmd, Setting, 0, None, KEY_3D_NR_SWITCH) \
    KEY_ROW(2309, 2309, doIaCmd, Setting, 0, None, KEY_3D_NR_MODE) \
    KEY_ROW(2312, 2312, doIaCmd, Setting, 0, None, KEY_3D_NR_STRG_A) \
    KEY_ROW(2313, 2313, doIaCmd, Setting, 0, None, KEY_3D_NR_STRG_M) \
    KEY_ROW(2368, 2368, doHwdr, Setting, 0, None, KEY_WDR_MODE) \
    KEY_ROW(2369, 2369, doIaCmd, Setting, 0, None, KEY_WDR_STRG) \
    KEY_ROW(112, 112, doIaCmd, Setting, 0, None, KEY_HLC_SWITCH) \
    KEY_ROW(113, 113, doIaCmd, Setting, 0, None, KEY_HLC_STRG) \
    KEY_ROW(128, 128, doIaCmd, Setting, 0, None, KEY_BLC_SWITCH) \
    KEY_ROW(129, 129, doIaCmd, Setting, 0, None, KEY_BLC_MODE) \
    KEY_ROW(130, 130, doIaCmd, Setting, 0, None, KEY_BLC_STRG) \
    KEY_ROW(2416, 2416, doDIS, Setting, 0, Thermal, KEY_ANTI_SHAKE_SWITCH) \
    KEY_ROW(2417, 2417, doIaCmd, Setting, 0, None, KEY_ANTI_SHAKE_STRG) \
    KEY_ROW(2400, 2400, doIaCmd, Setting, 0, None, KEY_DEFLG_SWITCH) \
    KEY_ROW(2401, 2401, doIaCmd, Setting, 0, None, KEY_DEFLG_STRG) \
    KEY_ROW(176, 176, doIaCmd, Setting, 0, None, KEY_IN_OUT_SIDE) \
    KEY_ROW(190, 190, test_debugParam, Video, 0, None, KEY_TEST_PARAM1) \
    KEY_ROW(191, 191, test_debugParam, Video, 0, None, KEY_TEST_PARAM2) \
    KEY_ROW(192, 192, test_debugParam, Video, 0, None, KEY_TEST_PARAM3) \
    KEY_ROW(193, 193, test_debugParam, Video, 0, None, KEY_TEST_PARAM4) \
    KEY_ROW(2384, 2384, doMirror, Setting, 0, Thermal, KEY_MIRROR) \
    KEY_ROW(2385, 2385, doBeaway, Setting, 0, None, KEY_BEAWAY) \
    KEY_ROW(145, 145, doDNThr, DayNight, 0, None, KEY_DTN_THR) \
    KEY_ROW(146, 146, doDNThr, DayNight, 0, None, KEY_NTD_THR) \
    KEY_ROW(154, 154, doDNThr, Setting, 0, None, KEY_DN_SENSITIVITY) \
    KEY_ROW(149, 149, doDNTime, DayNight, 0, None, KEY_DTN_H) \
    KEY_ROW(150, 150, doDNTime, DayNight, 0, None, KEY_DTN_M) \
    KEY_ROW(151, 151, doDNTime, DayNight, 0, None, KEY_NTD_H) \
    KEY_ROW(152, 152, doDNTime, DayNight, 0, None, KEY_NTD_M) \
    KEY_ROW(1536, 1536, doIaCmd, Setting, 0, LensLock, KEY_AUTO_FOCUS_MODE) \
    KEY_ROW(1537, 1537, doIaCmd, Setting, 0, Range | StyleRange | LensLock, KEY_AUTO_FOCUS_NEAR_LIMIT) \
    KEY_ROW(1538, 1538, doIaCmd, Setting, 0, LensLock, KEY_AUTO_FOCUS_SENSITIVITY) \
    KEY_ROW(1539, 1539, doIaCmd_User, Action, 0, LensLock, KEY_AUTO_FOCUS_ONCE) \
    KEY_ROW(1616, 1616, doIaCmd_User, Action, 0, LensLock, KEY_LENS_RESET) \
    KEY_ROW(1570, 1570, doIaCmd_User, Action, 0, LensLock, KEY_ZOOM_OUT) \
    KEY_ROW(1569, 1569, doIaCmd_User, Action, 0, LensLock, KEY_ZOOM_IN) \
    KEY_ROW(1553, 1553, doIaCmd_User, Action, 0, LensLock, KEY_FOCUS_NEAR) \
    KEY_ROW(1554, 1554, doIaCmd_User, Action, 0, LensLock, KEY_FOCUS_FAR) \
    KEY_ROW(1584, 1584, doIaCmd, Setting, 0, LensLock, KEY_DIGITAL_ZOOM) \
    KEY_ROW(1571, 1571, doIaCmd, Setting, 0, LensLock, KEY_MZOOM_SPEED) \
    KEY_ROW(8104, 8104, doIoCrtl, Scheduler, 0, None, KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV) \
    KEY_ROW(8100, 8100, doIaCmd_PanoTuning, Video, 0, None, KEY_MIXSTREAM_DISTANCE) \
    KEY_ROW(8101, 8101, doIaCmd_PanoTuning, Video, 0, None, KEY_MIXSTREAM_DISTANCE_Y_OFFSET) \
    KEY_ROW(8102, 8102, doIaCmd_PanoTuning, Video, 0, None, KEY_MIXSTREAM_DISTANCE_WIDTH_OFFSET) \
    KEY_ROW(8103, 8103, doIaCmd_PanoTuning, Video, 0, None, KEY_MIXSTREAM_DISTANCE_HEIGHT_OFFSET) \
    KEY_ROW_NONE(8000, SchemeMode, KEY_SCHEME_MODE) \
    KEY_ROW_NONE(8001, Stored, KEY_SCHEME_START_HOUR) \
    KEY_ROW_NONE(8002, Stored, KEY_SCHEME_START_MIN) \
    KEY_ROW_NONE(8003, Stored, KEY_SCHEME_END_HOUR) \
    KEY_ROW_NONE(8004, Stored, KEY_SCHEME_END_MIN) \
    KEY_ROW_NONE(10, Stored, KEY_EMPTY1) \
    KEY_ROW_NONE(11, Stored, KEY_EMPTY2) \
    KEY_ROW(1552, 1552, doIaCmd, Setting, 0, LensLock, KEY_MF_POSITION) \
    KEY_ROW(1568, 1568, doIaCmd, Setting, 0, LensLock, KEY_MZ_POSITION) \
    KEY_ROW(2432, 2432, doImageAdjust, Setting, 0, None, KEY_CAP_OFF_ADJ_DIRECTION) \
    KEY_ROW(2433, 2433, doIaCmd, Setting, 0, None, KEY_CAP_OFF_ADJ_STEP) \
    KEY_ROW(2434, 2434, doIaCmd, Setting, 0, None, KEY_CAP_OFF_ADJ_H_MIN) \
    KEY_ROW(2435, 2435, doIaCmd, Setting, 0, None, KEY_CAP_OFF_ADJ_H_MAX) \
    KEY_ROW(2436, 2436, doImageAdjust, Setting, 0, None, KEY_CAP_OFF_ADJ_H_CUR) \
    KEY_ROW(2437, 2437, doIaCmd, Setting, 0, None, KEY_CAP_OFF_ADJ_V_MIN) \
    KEY_ROW(2438, 2438, doIaCmd, Setting, 0, None, KEY_CAP_OFF_ADJ_V_MAX) \
    KEY_ROW(2439, 2439, doImageAdjust, Setting, 0, None, KEY_CAP_OFF_ADJ_V_CUR) \
    KEY_ROW(2497, 2464, doIaCmd_User, Action, 0, None, KEY_SENSOR_FPS) \
    KEY_ROW(2512, 2512, doIaCmd, Setting, 0, None, KEY_FREEZE) \
    KEY_ROW(2528, 2528, doIaCmd, Setting, 0, None, KEY_GAMMA) \
    KEY_ROW(2560, 2560, doIaCmd, Setting, 0, None, KEY_DN_AF_MODE) \
    KEY_ROW(8201, 8201, doIaCmd, Setting, 0, Thermal, KEY_NONE_COLOR_MODE) \
    KEY_ROW(8202, 8202, doIaCmd, Setting, 0, None, KEY_DVE_MODE) \
    KEY_ROW(8203, 8203, doIaCmd, Setting, 0, None, KEY_AUTO_TIME) \
    KEY_ROW(8209, 8209, doIaCmd, Setting, 0, None, KEY_AUTO_TEMPR) \
    KEY_ROW(8204, 8204, doIaCmd, Setting, 0, None, KEY_CONTROL_FFC_MODE) \
    KEY_ROW(8205, 8205, doIaCmd, Setting, 0, None, KEY_IMAGES_ADJUST) \
    KEY_ROW(8206, 8206, doIaCmd, Setting, 0, None, KEY_IMAGES_REGULATE) \
    KEY_ROW(8207, 8207, doIaCmd, Setting, 0, None, KEY_FOCUS_SPEED_LEVEL) \
    KEY_ROW(8208, 8208, doIaCmd, Setting, 0, None, KEY_DVE_TYPE) \
    KEY_ROW(8211, 8211, doIaCmdShutter, Action, 0, None, KEY_SHUTTER_ADJUST) \
    KEY_ROW(8212, 8212, doIaCmd_User, Action, 0, None, KEY_BACKGROUND_ADJUST) \
    KEY_ROW(8217, 8217, doIaCmd, Setting, 0, Thermal, KEY_TEMPERATURE_STRIP_SWITCH) \
    KEY_ROW(8231, 8231, doIaCmd_User, Action, 0, None, IA_CMD_UI_SHUTTER_RESET) \
    KEY_ROW(9000, 9000, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_STITCH_DIST) \
    KEY_ROW(9001, 9001, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_SAVE) \
    KEY_ROW(9002, 9002, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_RESET) \
    KEY_ROW(9003, 9003, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_PREVIEW) \
    KEY_ROW(9004, 9004, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_ADJUST_EN) \
    KEY_ROW(9005, 9005, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_ID) \
    KEY_ROW(9101, 9101, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_ADJUST_EN_1) \
    KEY_ROW(9102, 9102, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_YAW_1) \
    KEY_ROW(9103, 9103, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_PITCH_1) \
    KEY_ROW(9104, 9104, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_ROLL_1) \
    KEY_ROW(9105, 9105, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_OFFSETX_1) \
    KEY_ROW(9106, 9106, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_OFFSETY_1) \
    KEY_ROW(9201, 9201, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_ADJUST_EN_2) \
    KEY_ROW(9202, 9202, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_YAW_2) \
    KEY_ROW(9203, 9203, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_PITCH_2) \
    KEY_ROW(9204, 9204, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_ROLL_2) \
    KEY_ROW(9205, 9205, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_OFFSETX_2) \
    KEY_ROW(9206, 9206, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_OFFSETY_2) \
    KEY_ROW(9301, 9301, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_ADJUST_EN_3) \
    KEY_ROW(9302, 9302, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_YAW_3) \
    KEY_ROW(9303, 9303, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_PITCH_3) \
    KEY_ROW(9304, 9304, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_ROLL_3) \
    KEY_ROW(9305, 9305, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_OFFSETX_3) \
    KEY_ROW(9306, 9306, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_OFFSETY_3) \
    KEY_ROW(9401, 9401, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_ADJUST_EN_4) \
    KEY_ROW(9402, 9402, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_YAW_4) \
    KEY_ROW(9403, 9403, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_PITCH_4) \
    KEY_ROW(9404, 9404, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_ROLL_4) \
    KEY_ROW(9405, 9405, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_OFFSETX_4) \
    KEY_ROW(9406, 9406, doIaCmd_PanoTuning, Video, 0, None, KEY_PANO_OFFSETY_4) \
    KEY_ROW_NONE(168, Twin, KEY_IR_MODE_INTELL) \
    KEY_ROW_NONE(175, Twin, KEY_WHITE_MODE_INTELL) \
    KEY_ROW_NONE(200, Twin, KEY_IR_MANUAL_STRG_NEAR_INTELL) \
    KEY_ROW_NONE(203, Twin, KEY_WHITE_MANUAL_STRG_INTELL) \
    KEY_ROW(224, 224, doIaCmd, Setting, 0, None, KEY_LIGHT_TYPE) \
    KEY_ROW(2570, 2048, doIaCmd, Setting, 0, None, KEY_LDC_SWITCH) \
    KEY_ROW(2571, 2064, doIaCmd, Setting, 0, None, KEY_LDC_STRG)

// Keys without a row, KEY(key, use, name): the intelligent illumination twins that are only
// stored (they are sent under their normal key), and the video module's own notification
// announcing a WDR change (0 before it, 1 after it).
#define IMGCTL_KEYS_WITHOUT_ROW(KEY) \
    KEY(201, Twin, KEY_IR_MANUAL_STRG_MEDIUM_INTELL) \
    KEY(202, Twin, KEY_IR_MANUAL_STRG_FAR_INTELL) \
    KEY(204, Twin, KEY_WHITE_MANUAL_STRG_MEDIUM_INTELL) \
    KEY(205, Twin, KEY_WHITE_MANUAL_STRG_FAR_INTELL) \
    KEY(2370, Video, KEY_NOTIFY_WDR_CHANGE)
// clang-format on

#define IMGCTL_KEY_ENUM_ROW(key, cmd, handler, use, twin, traits, name) name = key,
#define IMGCTL_KEY_ENUM_NONE(key, use, name) name = key,
// Unscoped, of type int: the keys compare with signed and unsigned numbers alike.
enum SensorKey {
    IMGCTL_KEY_TABLE(IMGCTL_KEY_ENUM_ROW, IMGCTL_KEY_ENUM_NONE)
        IMGCTL_KEYS_WITHOUT_ROW(IMGCTL_KEY_ENUM_NONE)
};
#undef IMGCTL_KEY_ENUM_ROW
#undef IMGCTL_KEY_ENUM_NONE

// The number of rows of the key-command table.
#define IMGCTL_KEY_COUNT_ROW(key, cmd, handler, use, twin, traits, name) +1
#define IMGCTL_KEY_COUNT(key, use, name) +1
constexpr uint32_t kKeyTableRows = 0 IMGCTL_KEY_TABLE(IMGCTL_KEY_COUNT_ROW, IMGCTL_KEY_COUNT);
#undef IMGCTL_KEY_COUNT_ROW
#undef IMGCTL_KEY_COUNT
static_assert(kKeyTableRows == 156, "the key-command table has 156 rows");

// The ISP command of a key, from its table row (the key itself for keys without a row).
#define IMGCTL_KEY_COMMAND_ROW(key, cmd, handler, use, twin, traits, name) {key, cmd},
#define IMGCTL_KEY_COMMAND_NONE(key, use, name) {key, key},
struct SensorKeyCommand {
    uint32_t key;
    uint32_t cmd;
};
constexpr SensorKeyCommand kSensorKeyCommands[] = {
    IMGCTL_KEY_TABLE(IMGCTL_KEY_COMMAND_ROW, IMGCTL_KEY_COMMAND_NONE)};
#undef IMGCTL_KEY_COMMAND_ROW
#undef IMGCTL_KEY_COMMAND_NONE
constexpr uint32_t ispCommandOf(uint32_t p_nKey) {
    for (const SensorKeyCommand& stRow : kSensorKeyCommands) {
        if (stRow.key == p_nKey)
            return stRow.cmd;
    }
    return p_nKey;
}
static_assert(ispCommandOf(KEY_IRIS_SIZE) == 85 && ispCommandOf(KEY_LDC_STRG) == 2064,
              "commands from the table rows");

// The rows' traits, from the traits column, in the table's order.
struct SensorKeyTraits {
    uint32_t key;
    uint32_t cmd;
    uint8_t traits;
};
namespace keytrait {
#define IMGCTL_KEY_TRAIT_ROW(key, cmd, handler, use, twin, traits, name) \
    {key, cmd, static_cast<uint8_t>(traits)},
#define IMGCTL_KEY_TRAIT_NONE(key, use, name)
constexpr SensorKeyTraits kRows[] = {IMGCTL_KEY_TABLE(IMGCTL_KEY_TRAIT_ROW, IMGCTL_KEY_TRAIT_NONE)};
#undef IMGCTL_KEY_TRAIT_ROW
#undef IMGCTL_KEY_TRAIT_NONE

// The traits of the key's first row; None for a key without a row.
constexpr uint8_t of(uint32_t p_nKey) {
    for (const SensorKeyTraits& stRow : kRows) {
        if (stRow.key == p_nKey)
            return stRow.traits;
    }
    return None;
}
constexpr bool has(uint32_t p_nKey, KeyTrait p_eTrait) {
    return (of(p_nKey) & p_eTrait) != 0;
}

// The zoom/focus lock's range of ISP commands: from the lowest command of a LensLock row to the
// highest. Every row whose command lies in it carries the trait; the ISP's own commands there
// (the heater status and temperature reads) are held back with them.
constexpr uint32_t lensLockBound(bool p_bLast) {
    uint32_t nBound = p_bLast ? 0 : UINT32_MAX;
    for (const SensorKeyTraits& stRow : kRows) {
        if ((stRow.traits & LensLock) == 0)
            continue;
        nBound = p_bLast ? (stRow.cmd > nBound ? stRow.cmd : nBound)
                         : (stRow.cmd < nBound ? stRow.cmd : nBound);
    }
    return nBound;
}
constexpr uint32_t kLensLockFirst = lensLockBound(false);
constexpr uint32_t kLensLockLast = lensLockBound(true);
constexpr bool lensLockWhole() {
    for (const SensorKeyTraits& stRow : kRows) {
        const bool bInside = stRow.cmd >= kLensLockFirst && stRow.cmd <= kLensLockLast;
        if (bInside != ((stRow.traits & LensLock) != 0))
            return false;
    }
    return true;
}
static_assert(kLensLockFirst == 1536 && kLensLockLast == 1616 && lensLockWhole(),
              "the zoom/focus lock holds commands 1536 to 1616, and every row among them");
}  // namespace keytrait

// What a key is: the table's use column.
enum class KeyUse : uint8_t {
    Setting,     // a setting the ISP keeps
    DayNight,    // a setting the ISP keeps that schemes 0 and 1 share in day-night scheme mode
    Action,      // a user action the ISP carries out rather than keeps
    Video,       // told to the video module, never to the ISP
    Scheduler,   // a request the scheduler carries out on its next turn, never sent to the ISP
    Stored,      // only stored in the scheme
    SchemeMode,  // the switching mode: stored, and the controller switches schemes by it
    Twin,        // an intelligent illumination twin: stored, and sent under its normal key
};

// Whether a key of this use reaches the ISP with its row's command.
constexpr bool reachesIsp(KeyUse p_eUse) {
    return p_eUse == KeyUse::Setting || p_eUse == KeyUse::DayNight || p_eUse == KeyUse::Action;
}

// The handlers of the rows, each with the use it serves (a DayNight row is a setting too). A
// row's handler must be listed here.
// clang-format off
#define IMGCTL_KEY_HANDLERS(HANDLER) \
    HANDLER(doIaCmd, Setting) \
    HANDLER(doHwdr, Setting) \
    HANDLER(doDIS, Setting) \
    HANDLER(doMirror, Setting) \
    HANDLER(doBeaway, Setting) \
    HANDLER(doImageAdjust, Setting) \
    HANDLER(doDNThr, Setting) \
    HANDLER(doDNTime, Setting) \
    HANDLER(doIaCmd_User, Action) \
    HANDLER(doIaCmdShutter, Action) \
    HANDLER(test_debugParam, Video) \
    HANDLER(doIaCmd_PanoTuning, Video) \
    HANDLER(doIoCrtl, Scheduler)
// clang-format on

#define IMGCTL_KEY_HANDLER_ENUM(handler, use) handler,
enum class KeyHandler { IMGCTL_KEY_HANDLERS(IMGCTL_KEY_HANDLER_ENUM) };
#undef IMGCTL_KEY_HANDLER_ENUM

#define IMGCTL_KEY_HANDLER_USE(handler, use) \
    case KeyHandler::handler:                \
        return KeyUse::use;
constexpr KeyUse handlerUse(KeyHandler p_eHandler) {
    switch (p_eHandler) { IMGCTL_KEY_HANDLERS(IMGCTL_KEY_HANDLER_USE) }
    return KeyUse::Setting;
}
#undef IMGCTL_KEY_HANDLER_USE

// Whether a row's use fits its handler, or a row without handler.
constexpr bool useFitsHandler(KeyUse p_eUse, KeyHandler p_eHandler) {
    const KeyUse eServed = handlerUse(p_eHandler);
    return p_eUse == eServed || (eServed == KeyUse::Setting && p_eUse == KeyUse::DayNight);
}
constexpr bool useFitsNoHandler(KeyUse p_eUse) {
    return p_eUse == KeyUse::Stored || p_eUse == KeyUse::SchemeMode || p_eUse == KeyUse::Twin;
}

// Every key of the table with its use: the rows, then the keys without row.
struct KeyUseEntry {
    uint32_t key;
    KeyUse use;
};
#define IMGCTL_KEY_USE_ROW(key, cmd, handler, use, twin, traits, name) {key, KeyUse::use},
#define IMGCTL_KEY_USE_NONE(key, use, name) {key, KeyUse::use},
constexpr KeyUseEntry kKeyUses[] = {IMGCTL_KEY_TABLE(IMGCTL_KEY_USE_ROW, IMGCTL_KEY_USE_NONE)
                                        IMGCTL_KEYS_WITHOUT_ROW(IMGCTL_KEY_USE_NONE)};
#undef IMGCTL_KEY_USE_ROW
#undef IMGCTL_KEY_USE_NONE

constexpr uint32_t highestKey() {
    uint32_t nHighest = 0;
    for (const KeyUseEntry& stEntry : kKeyUses)
        nHighest = stEntry.key > nHighest ? stEntry.key : nHighest;
    return nHighest;
}
constexpr uint32_t kHighestKey = highestKey();

// The keys of one use as one bit per key number: a look-up in constant time, for the hot paths
// that ask of every record.
class KeyUseSet {
public:
    constexpr explicit KeyUseSet(KeyUse p_eUse) : m_aBits{} {
        for (const KeyUseEntry& stEntry : kKeyUses) {
            if (stEntry.use == p_eUse)
                m_aBits[stEntry.key >> 3] =
                    static_cast<uint8_t>(m_aBits[stEntry.key >> 3] | (1u << (stEntry.key & 7)));
        }
    }
    constexpr bool has(uint32_t p_nKey) const {
        return p_nKey <= kHighestKey && ((m_aBits[p_nKey >> 3] >> (p_nKey & 7)) & 1) != 0;
    }

private:
    uint8_t m_aBits[kHighestKey / 8 + 1];
};

// The keys of one trait as one bit per key number, for the hot paths.
class KeyTraitSet {
public:
    constexpr explicit KeyTraitSet(keytrait::KeyTrait p_eTrait) : m_aBits{} {
        for (const SensorKeyTraits& stRow : keytrait::kRows) {
            if ((stRow.traits & p_eTrait) != 0)
                m_aBits[stRow.key >> 3] =
                    static_cast<uint8_t>(m_aBits[stRow.key >> 3] | (1u << (stRow.key & 7)));
        }
    }
    constexpr bool has(uint32_t p_nKey) const {
        return p_nKey <= kHighestKey && ((m_aBits[p_nKey >> 3] >> (p_nKey & 7)) & 1) != 0;
    }

private:
    uint8_t m_aBits[kHighestKey / 8 + 1];
};

// Each illumination key and its intelligent twin, from the twin column, in the table's order.
struct LightPair {
    uint32_t normal;
    uint32_t twin;
};
#define IMGCTL_KEY_TWIN_ROW(key, cmd, handler, use, twin, traits, name) {key, twin},
#define IMGCTL_KEY_TWIN_NONE(key, use, name) {key, 0},
constexpr LightPair kKeyTwinColumn[] = {
    IMGCTL_KEY_TABLE(IMGCTL_KEY_TWIN_ROW, IMGCTL_KEY_TWIN_NONE)};
#undef IMGCTL_KEY_TWIN_ROW
#undef IMGCTL_KEY_TWIN_NONE

constexpr size_t lightPairCount() {
    size_t n = 0;
    for (const LightPair& stRow : kKeyTwinColumn)
        n += stRow.twin != 0 ? 1 : 0;
    return n;
}
constexpr size_t kLightPairCount = lightPairCount();

struct LightPairs {
    LightPair pair[kLightPairCount];
    uint32_t low;   // the lowest key of all pairs
    uint32_t high;  // the highest
};
constexpr LightPairs buildLightPairs() {
    LightPairs stPairs{};
    stPairs.low = UINT32_MAX;
    size_t n = 0;
    for (const LightPair& stRow : kKeyTwinColumn) {
        if (stRow.twin == 0)
            continue;
        stPairs.pair[n++] = stRow;
        const uint32_t aKeys[] = {stRow.normal, stRow.twin};
        for (const uint32_t nKey : aKeys) {
            stPairs.low = nKey < stPairs.low ? nKey : stPairs.low;
            stPairs.high = nKey > stPairs.high ? nKey : stPairs.high;
        }
    }
    return stPairs;
}
constexpr LightPairs kLightPairs = buildLightPairs();

// The pair a key belongs to, as its normal key or its twin (p_bIsTwin tells which); null for a
// key of no pair.
constexpr const LightPair* findLightPair(uint32_t p_nKey, bool& p_bIsTwin) {
    // Every key of the pairs lies in this range: most keys are not looked for at all.
    if (p_nKey < kLightPairs.low || p_nKey > kLightPairs.high)
        return nullptr;
    for (const LightPair& stPair : kLightPairs.pair) {
        if (stPair.normal == p_nKey || stPair.twin == p_nKey) {
            p_bIsTwin = (stPair.twin == p_nKey);
            return &stPair;
        }
    }
    return nullptr;
}

// Each Twin key is the twin of exactly one row, and that row is a setting.
#define IMGCTL_KEY_TWIN_KEY_ROW(key, cmd, handler, use, twin, traits, name)
#define IMGCTL_KEY_TWIN_KEY(key, use, name) (KeyUse::use == KeyUse::Twin ? key : 0u),
constexpr uint32_t kTwinKeys[] = {IMGCTL_KEY_TABLE(IMGCTL_KEY_TWIN_KEY_ROW, IMGCTL_KEY_TWIN_KEY)
                                      IMGCTL_KEYS_WITHOUT_ROW(IMGCTL_KEY_TWIN_KEY)};
#undef IMGCTL_KEY_TWIN_KEY_ROW
#undef IMGCTL_KEY_TWIN_KEY
constexpr bool everyTwinPaired() {
    size_t nTwins = 0;
    for (const uint32_t nTwin : kTwinKeys) {
        if (nTwin == 0)
            continue;
        ++nTwins;
        size_t nRows = 0;
        for (const LightPair& stRow : kKeyTwinColumn)
            nRows += stRow.twin == nTwin ? 1 : 0;
        if (nRows != 1)
            return false;
    }
    return nTwins == kLightPairCount;
}
static_assert(everyTwinPaired(), "each Twin key is the twin of one row, and each twin a Twin key");

// Each row's handler and use agree; only a setting has a twin.
#define IMGCTL_KEY_CHECK_ROW(key, cmd, handler, use, twin, traits, name)                   \
    static_assert(useFitsHandler(KeyUse::use, KeyHandler::handler),                        \
                  #name ": the use " #use " does not fit the handler " #handler);          \
    static_assert(twin == 0 || KeyUse::use == KeyUse::Setting, #name ": a twin on a " #use \
                                                                     " ro"                 \
                                                                     "w");
#define IMGCTL_KEY_CHECK_NONE(key, use, name) \
    static_assert(useFitsNoHandler(KeyUse::use), #name ": the use " #use " needs a handler");
IMGCTL_KEY_TABLE(IMGCTL_KEY_CHECK_ROW, IMGCTL_KEY_CHECK_NONE)
#undef IMGCTL_KEY_CHECK_ROW
#undef IMGCTL_KEY_CHECK_NONE
