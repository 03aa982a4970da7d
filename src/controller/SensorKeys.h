// The parameter keys: the key-command table, the one place where a key's number and name are
// written. The KEY_* constants below, the controller's table (SensorKeyCmd.cpp) and the tests all
// come from it. One row per line, in fill order (a lookup takes the first row of a key):
//   KEY_ROW(key, ISP command, handler, name)  a key sent with its ISP command through its handler
//                                             (a member of ISensorController)
//   KEY_ROW_NONE(key, name)                   a key without handler: only stored, or mapped to
//                                             another key before it is sent
// The ISP command equals the key except in the rows of KEY_IRIS_SIZE, KEY_IRIS_UP, KEY_IRIS_DOWN,
// KEY_WHITE_SWITCH to KEY_WHITE_MANUAL_STRG_FAR, KEY_SENSOR_FPS, KEY_LDC_SWITCH and KEY_LDC_STRG.
#pragma once

#include <cstdint>

// clang-format off
#define IMGCTL_KEY_TABLE(KEY_ROW, KEY_ROW_NONE) \
    KEY_ROW(8240, 8240, doIaCmd, KEY__DDE_MANUAL_STRG) \
    KEY_ROW(34, 34, doIaCmd, KEY_BRIGHTNESS) \
    KEY_ROW(2337, 2337, doIaCmd, KEY_SATURATION) \
    KEY_ROW(2353, 2353, doIaCmd, KEY_CONTRAST) \
    KEY_ROW(2321, 2321, doIaCmd, KEY_SHARPNESS) \
    KEY_ROW(96, 96, doIaCmd, KEY_METER_AREA) \
    KEY_ROW(16, 16, doIaCmd, KEY_EXPOSE_MODE) \
    KEY_ROW(49, 49, doIaCmd, KEY_MAX_SHUTTER) \
    KEY_ROW(50, 50, doIaCmd, KEY_FIX_SHUTTER) \
    KEY_ROW(65, 65, doIaCmd, KEY_MAX_GAIN) \
    KEY_ROW(66, 66, doIaCmd, KEY_FIX_GAIN) \
    KEY_ROW(80, 80, doIaCmd, KEY_IRIS_SWITCH) \
    KEY_ROW(81, 81, doIaCmd, KEY_IRIS_SPEED) \
    KEY_ROW(82, 82, doIaCmd, KEY_IRIS_POSITION) \
    KEY_ROW(83, 85, doIaCmd, KEY_IRIS_SIZE) \
    KEY_ROW(17, 83, doIaCmd_User, KEY_IRIS_UP) \
    KEY_ROW(18, 84, doIaCmd_User, KEY_IRIS_DOWN) \
    KEY_ROW(768, 768, doIaCmd, KEY_WB_MODE) \
    KEY_ROW(770, 770, doIaCmd, KEY_R_GAIN) \
    KEY_ROW(771, 771, doIaCmd, KEY_B_GAIN) \
    KEY_ROW(144, 144, doIaCmd, KEY_DN_MODE) \
    KEY_ROW(147, 147, doIaCmd, KEY_DELAY) \
    KEY_ROW(160, 160, doIaCmd, KEY_IR_SWITCH) \
    KEY_ROW(161, 161, doIaCmd, KEY_IR_MODE) \
    KEY_ROW(162, 162, doIaCmd, KEY_IR_AUTO_STRG_NEAR) \
    KEY_ROW(163, 163, doIaCmd, KEY_IR_MANUAL_STRG_NEAR) \
    KEY_ROW(164, 164, doIaCmd, KEY_IR_AUTO_STRG_MEDIUM) \
    KEY_ROW(165, 165, doIaCmd, KEY_IR_MANUAL_STRG_MEDIUM) \
    KEY_ROW(166, 166, doIaCmd, KEY_IR_AUTO_STRG_FAR) \
    KEY_ROW(167, 167, doIaCmd, KEY_IR_MANUAL_STRG_FAR) \
    KEY_ROW(155, 155, doIaCmd, KEY_IR_ANTI_OVEREXP) \
    KEY_ROW(170, 168, doIaCmd, KEY_WHITE_SWITCH) \
    KEY_ROW(171, 169, doIaCmd, KEY_WHITE_MODE) \
    KEY_ROW(172, 170, doIaCmd, KEY_WHITE_MANUAL_STRG) \
    KEY_ROW(173, 171, doIaCmd, KEY_WHITE_MANUAL_STRG_MEDIUM) \
    KEY_ROW(174, 172, doIaCmd, KEY_WHITE_MANUAL_STRG_FAR) \
    KEY_ROW(2304, 2304, doIaCmd, KEY_2D_NR_SWITCH) \
    KEY_ROW(2305, 2305, doIaCmd, KEY_2D_NR_MODE) \
    KEY_ROW(2306, 2306, doIaCmd, KEY_2D_NR_STRG_A) \
    KEY_ROW(2307, 2307, doIaCmd, KEY_2D_NR_STRG_M) \
    KEY_ROW(2308, 2308, doIaCmd, KEY_3D_NR_SWITCH) \
    KEY_ROW(2309, 2309, doIaCmd, KEY_3D_NR_MODE) \
    KEY_ROW(2312, 2312, doIaCmd, KEY_3D_NR_STRG_A) \
    KEY_ROW(2313, 2313, doIaCmd, KEY_3D_NR_STRG_M) \
    KEY_ROW(2368, 2368, doHwdr, KEY_WDR_MODE) \
    KEY_ROW(2369, 2369, doIaCmd, KEY_WDR_STRG) \
    KEY_ROW(112, 112, doIaCmd, KEY_HLC_SWITCH) \
    KEY_ROW(113, 113, doIaCmd, KEY_HLC_STRG) \
    KEY_ROW(128, 128, doIaCmd, KEY_BLC_SWITCH) \
    KEY_ROW(129, 129, doIaCmd, KEY_BLC_MODE) \
    KEY_ROW(130, 130, doIaCmd, KEY_BLC_STRG) \
    KEY_ROW(2416, 2416, doDIS, KEY_ANTI_SHAKE_SWITCH) \
    KEY_ROW(2417, 2417, doIaCmd, KEY_ANTI_SHAKE_STRG) \
    KEY_ROW(2400, 2400, doIaCmd, KEY_DEFLG_SWITCH) \
    KEY_ROW(2401, 2401, doIaCmd, KEY_DEFLG_STRG) \
    KEY_ROW(176, 176, doIaCmd, KEY_IN_OUT_SIDE) \
    KEY_ROW(190, 190, test_debugParam, KEY_TEST_PARAM1) \
    KEY_ROW(191, 191, test_debugParam, KEY_TEST_PARAM2) \
    KEY_ROW(192, 192, test_debugParam, KEY_TEST_PARAM3) \
    KEY_ROW(193, 193, test_debugParam, KEY_TEST_PARAM4) \
    KEY_ROW(2384, 2384, doMirror, KEY_MIRROR) \
    KEY_ROW(2385, 2385, doBeaway, KEY_BEAWAY) \
    KEY_ROW(145, 145, doDNThr, KEY_DTN_THR) \
    KEY_ROW(146, 146, doDNThr, KEY_NTD_THR) \
    KEY_ROW(154, 154, doDNThr, KEY_DN_SENSITIVITY) \
    KEY_ROW(149, 149, doDNTime, KEY_DTN_H) \
    KEY_ROW(150, 150, doDNTime, KEY_DTN_M) \
    KEY_ROW(151, 151, doDNTime, KEY_NTD_H) \
    KEY_ROW(152, 152, doDNTime, KEY_NTD_M) \
    KEY_ROW(1536, 1536, doIaCmd, KEY_AUTO_FOCUS_MODE) \
    KEY_ROW(1537, 1537, doIaCmd, KEY_AUTO_FOCUS_NEAR_LIMIT) \
    KEY_ROW(1538, 1538, doIaCmd, KEY_AUTO_FOCUS_SENSITIVITY) \
    KEY_ROW(1539, 1539, doIaCmd_User, KEY_AUTO_FOCUS_ONCE) \
    KEY_ROW(1616, 1616, doIaCmd_User, KEY_LENS_RESET) \
    KEY_ROW(1570, 1570, doIaCmd_User, KEY_ZOOM_OUT) \
    KEY_ROW(1569, 1569, doIaCmd_User, KEY_ZOOM_IN) \
    KEY_ROW(1553, 1553, doIaCmd_User, KEY_FOCUS_NEAR) \
    KEY_ROW(1554, 1554, doIaCmd_User, KEY_FOCUS_FAR) \
    KEY_ROW(1584, 1584, doIaCmd, KEY_DIGITAL_ZOOM) \
    KEY_ROW(1571, 1571, doIaCmd, KEY_MZOOM_SPEED) \
    KEY_ROW(8104, 8104, doIoCrtl, KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV) \
    KEY_ROW(8100, 8100, doIaCmd_PanoTuning, KEY_MIXSTREAM_DISTANCE) \
    KEY_ROW(8101, 8101, doIaCmd_PanoTuning, KEY_MIXSTREAM_DISTANCE_Y_OFFSET) \
    KEY_ROW(8102, 8102, doIaCmd_PanoTuning, KEY_MIXSTREAM_DISTANCE_WIDTH_OFFSET) \
    KEY_ROW(8103, 8103, doIaCmd_PanoTuning, KEY_MIXSTREAM_DISTANCE_HEIGHT_OFFSET) \
    KEY_ROW_NONE(8000, KEY_SCHEME_MODE) \
    KEY_ROW_NONE(8001, KEY_SCHEME_START_HOUR) \
    KEY_ROW_NONE(8002, KEY_SCHEME_START_MIN) \
    KEY_ROW_NONE(8003, KEY_SCHEME_END_HOUR) \
    KEY_ROW_NONE(8004, KEY_SCHEME_END_MIN) \
    KEY_ROW_NONE(10, KEY_EMPTY1) \
    KEY_ROW_NONE(11, KEY_EMPTY2) \
    KEY_ROW(1552, 1552, doIaCmd, KEY_MF_POSITION) \
    KEY_ROW(1568, 1568, doIaCmd, KEY_MZ_POSITION) \
    KEY_ROW(2432, 2432, doImageAdjust, KEY_CAP_OFF_ADJ_DIRECTION) \
    KEY_ROW(2433, 2433, doIaCmd, KEY_CAP_OFF_ADJ_STEP) \
    KEY_ROW(2434, 2434, doIaCmd, KEY_CAP_OFF_ADJ_H_MIN) \
    KEY_ROW(2435, 2435, doIaCmd, KEY_CAP_OFF_ADJ_H_MAX) \
    KEY_ROW(2436, 2436, doImageAdjust, KEY_CAP_OFF_ADJ_H_CUR) \
    KEY_ROW(2437, 2437, doIaCmd, KEY_CAP_OFF_ADJ_V_MIN) \
    KEY_ROW(2438, 2438, doIaCmd, KEY_CAP_OFF_ADJ_V_MAX) \
    KEY_ROW(2439, 2439, doImageAdjust, KEY_CAP_OFF_ADJ_V_CUR) \
    KEY_ROW(2497, 2464, doIaCmd_User, KEY_SENSOR_FPS) \
    KEY_ROW(2512, 2512, doIaCmd, KEY_FREEZE) \
    KEY_ROW(2528, 2528, doIaCmd, KEY_GAMMA) \
    KEY_ROW(2560, 2560, doIaCmd, KEY_DN_AF_MODE) \
    KEY_ROW(8201, 8201, doIaCmd, KEY_NONE_COLOR_MODE) \
    KEY_ROW(8202, 8202, doIaCmd, KEY_DVE_MODE) \
    KEY_ROW(8203, 8203, doIaCmd, KEY_AUTO_TIME) \
    KEY_ROW(8209, 8209, doIaCmd, KEY_AUTO_TEMPR) \
    KEY_ROW(8204, 8204, doIaCmd, KEY_CONTROL_FFC_MODE) \
    KEY_ROW(8205, 8205, doIaCmd, KEY_IMAGES_ADJUST) \
    KEY_ROW(8206, 8206, doIaCmd, KEY_IMAGES_REGULATE) \
    KEY_ROW(8207, 8207, doIaCmd, KEY_FOCUS_SPEED_LEVEL) \
    KEY_ROW(8208, 8208, doIaCmd, KEY_DVE_TYPE) \
    KEY_ROW(8211, 8211, doIaCmdShutter, KEY_SHUTTER_ADJUST) \
    KEY_ROW(8212, 8212, doIaCmd_User, KEY_BACKGROUND_ADJUST) \
    KEY_ROW(8217, 8217, doIaCmd, KEY_TEMPERATURE_STRIP_SWITCH) \
    KEY_ROW(8231, 8231, doIaCmd_User, IA_CMD_UI_SHUTTER_RESET) \
    KEY_ROW(9000, 9000, doIaCmd_PanoTuning, KEY_PANO_STITCH_DIST) \
    KEY_ROW(9001, 9001, doIaCmd_PanoTuning, KEY_PANO_SAVE) \
    KEY_ROW(9002, 9002, doIaCmd_PanoTuning, KEY_PANO_RESET) \
    KEY_ROW(9003, 9003, doIaCmd_PanoTuning, KEY_PANO_PREVIEW) \
    KEY_ROW(9004, 9004, doIaCmd_PanoTuning, KEY_PANO_ADJUST_EN) \
    KEY_ROW(9005, 9005, doIaCmd_PanoTuning, KEY_PANO_ID) \
    KEY_ROW(9101, 9101, doIaCmd_PanoTuning, KEY_PANO_ADJUST_EN_1) \
    KEY_ROW(9102, 9102, doIaCmd_PanoTuning, KEY_PANO_YAW_1) \
    KEY_ROW(9103, 9103, doIaCmd_PanoTuning, KEY_PANO_PITCH_1) \
    KEY_ROW(9104, 9104, doIaCmd_PanoTuning, KEY_PANO_ROLL_1) \
    KEY_ROW(9105, 9105, doIaCmd_PanoTuning, KEY_PANO_OFFSETX_1) \
    KEY_ROW(9106, 9106, doIaCmd_PanoTuning, KEY_PANO_OFFSETY_1) \
    KEY_ROW(9201, 9201, doIaCmd_PanoTuning, KEY_PANO_ADJUST_EN_2) \
    KEY_ROW(9202, 9202, doIaCmd_PanoTuning, KEY_PANO_YAW_2) \
    KEY_ROW(9203, 9203, doIaCmd_PanoTuning, KEY_PANO_PITCH_2) \
    KEY_ROW(9204, 9204, doIaCmd_PanoTuning, KEY_PANO_ROLL_2) \
    KEY_ROW(9205, 9205, doIaCmd_PanoTuning, KEY_PANO_OFFSETX_2) \
    KEY_ROW(9206, 9206, doIaCmd_PanoTuning, KEY_PANO_OFFSETY_2) \
    KEY_ROW(9301, 9301, doIaCmd_PanoTuning, KEY_PANO_ADJUST_EN_3) \
    KEY_ROW(9302, 9302, doIaCmd_PanoTuning, KEY_PANO_YAW_3) \
    KEY_ROW(9303, 9303, doIaCmd_PanoTuning, KEY_PANO_PITCH_3) \
    KEY_ROW(9304, 9304, doIaCmd_PanoTuning, KEY_PANO_ROLL_3) \
    KEY_ROW(9305, 9305, doIaCmd_PanoTuning, KEY_PANO_OFFSETX_3) \
    KEY_ROW(9306, 9306, doIaCmd_PanoTuning, KEY_PANO_OFFSETY_3) \
    KEY_ROW(9401, 9401, doIaCmd_PanoTuning, KEY_PANO_ADJUST_EN_4) \
    KEY_ROW(9402, 9402, doIaCmd_PanoTuning, KEY_PANO_YAW_4) \
    KEY_ROW(9403, 9403, doIaCmd_PanoTuning, KEY_PANO_PITCH_4) \
    KEY_ROW(9404, 9404, doIaCmd_PanoTuning, KEY_PANO_ROLL_4) \
    KEY_ROW(9405, 9405, doIaCmd_PanoTuning, KEY_PANO_OFFSETX_4) \
    KEY_ROW(9406, 9406, doIaCmd_PanoTuning, KEY_PANO_OFFSETY_4) \
    KEY_ROW_NONE(168, KEY_IR_MODE_INTELL) \
    KEY_ROW_NONE(175, KEY_WHITE_MODE_INTELL) \
    KEY_ROW_NONE(200, KEY_IR_MANUAL_STRG_NEAR_INTELL) \
    KEY_ROW_NONE(203, KEY_WHITE_MANUAL_STRG_INTELL) \
    KEY_ROW(224, 224, doIaCmd, KEY_LIGHT_TYPE) \
    KEY_ROW(2570, 2048, doIaCmd, KEY_LDC_SWITCH) \
    KEY_ROW(2571, 2064, doIaCmd, KEY_LDC_STRG)

// Keys without a row: the intelligent illumination twins that are only stored (they are sent
// under their normal key), and the video module's own notification announcing a WDR change (0
// before it, 1 after it).
#define IMGCTL_KEYS_WITHOUT_ROW(KEY) \
    KEY(201, KEY_IR_MANUAL_STRG_MEDIUM_INTELL) \
    KEY(202, KEY_IR_MANUAL_STRG_FAR_INTELL) \
    KEY(204, KEY_WHITE_MANUAL_STRG_MEDIUM_INTELL) \
    KEY(205, KEY_WHITE_MANUAL_STRG_FAR_INTELL) \
    KEY(2370, KEY_NOTIFY_WDR_CHANGE)
// clang-format on

#define IMGCTL_KEY_ENUM_ROW(key, cmd, handler, name) name = key,
// Takes two arguments because it serves two lists: the KEY_ROW_NONE rows inside the table and, one
// line further down, the separate list of keys without a row. The comma belongs to the expansion,
// so entries of both lists can follow one another directly.
#define IMGCTL_KEY_ENUM(key, name) name = key,
// Unscoped, of type int: the keys compare with signed and unsigned numbers alike.
enum SensorKey {
    // Each enumerator takes the key, never the ISP command: the row (83, 85, doIaCmd,
    // KEY_IRIS_SIZE) yields KEY_IRIS_SIZE = 83 and drops the 85. A name used twice stops the
    // build, but two names with the same number do not, because an enum may repeat values. A
    // repeated key would compile here and then be hidden in look-ups behind its first row. The
    // comma after the last entry is allowed in an enumerator list.
    IMGCTL_KEY_TABLE(IMGCTL_KEY_ENUM_ROW, IMGCTL_KEY_ENUM) IMGCTL_KEYS_WITHOUT_ROW(IMGCTL_KEY_ENUM)
};
#undef IMGCTL_KEY_ENUM_ROW
#undef IMGCTL_KEY_ENUM

// The number of rows of the key-command table.
#define IMGCTL_KEY_COUNT_ROW(key, cmd, handler, name) +1
// Drops its arguments and leaves one more term of a sum, so a row without handler counts exactly
// as much as a row with one.
#define IMGCTL_KEY_COUNT(key, name) +1
// Expands to 0 +1 +1 and so on, one term per row, which the compiler folds to a constant. The
// leading 0 keeps the expression valid even for an empty table. Keys from the list without rows
// are not counted, and a repeated key would count once per row, since rows are counted and not
// distinct keys.
constexpr uint32_t kKeyTableRows = 0 IMGCTL_KEY_TABLE(IMGCTL_KEY_COUNT_ROW, IMGCTL_KEY_COUNT);
#undef IMGCTL_KEY_COUNT_ROW
#undef IMGCTL_KEY_COUNT
// Adding or removing a row means changing this number on purpose, so a row lost in an edit stops
// the build. The look-up index in SensorKeyCmd.cpp sets its own ceiling of 254 rows: twice the row
// count must fit its 512 buckets, and the count must stay below the empty mark 255.
static_assert(kKeyTableRows == 156, "the key-command table has 156 rows");

// The ISP command of a key, from its table row (the key itself for keys without a row).
#define IMGCTL_KEY_COMMAND_ROW(key, cmd, handler, name) {key, cmd},
// A row without handler has no command of its own, so the key stands in for it: KEY_SCHEME_MODE
// gives {8000, 8000}. The controller's table in SensorKeyCmd.cpp stores command 0 for such rows
// instead, so the two sources answer differently for these keys.
#define IMGCTL_KEY_COMMAND_NONE(key, name) {key, key},
// A plain pair without the handler, so this header needs no declaration of ISensorController. The
// row macros fill it by position, so the order of the two members must stay key first, command
// second.
struct SensorKeyCommand {
    // The number callers use and the only member the look-up compares.
    uint32_t key;
    // The number for the ISP. Commands and keys overlap: 83 is the command of KEY_IRIS_UP and also
    // the key KEY_IRIS_SIZE, so a bare number does not tell which of the two it is.
    uint32_t cmd;
};
// Holds the rows in table order, those without handler included. The literals are converted to
// unsigned inside braces, so a negative key or command would be rejected by the compiler as
// narrowing.
constexpr SensorKeyCommand kSensorKeyCommands[] = {
    IMGCTL_KEY_TABLE(IMGCTL_KEY_COMMAND_ROW, IMGCTL_KEY_COMMAND_NONE)};
#undef IMGCTL_KEY_COMMAND_ROW
#undef IMGCTL_KEY_COMMAND_NONE
// Apply it once only, to a key and not to a command: KEY_IRIS_UP is 17 and gives 83, but a second
// call would read 83 as KEY_IRIS_SIZE and give 85. Being constexpr, it lets irisUp and irisDown
// work out their commands during compilation, with no scan at run time. With an argument known
// only at run time it walks the rows one by one.
constexpr uint32_t ispCommandOf(uint32_t p_nKey) {
    // Scans from the first row and returns at the first match, which keeps the same rule for a
    // repeated key as the controller's look-up.
    for (const SensorKeyCommand& stRow : kSensorKeyCommands) {
        // Commands are not searched: 85 occurs as a command but is no row's key, so passing 85
        // matches nothing here.
        if (stRow.key == p_nKey)
            return stRow.cmd;
    }
    // A number without a row comes back unchanged and without any error sign:
    // KEY_NOTIFY_WDR_CHANGE gives 2370. The caller cannot tell this from a row whose command
    // equals its key.
    return p_nKey;
}
// Both samples have a command different from their key, 83 to 85 and 2571 to 2064, so a look-up
// that missed the row and returned the key would fail here. KEY_LDC_STRG is also the last row,
// which proves that the scan reaches the end of the table. Changing either command in the table
// means changing it here too.
static_assert(ispCommandOf(KEY_IRIS_SIZE) == 85 && ispCommandOf(KEY_LDC_STRG) == 2064,
              "commands from the table rows");
