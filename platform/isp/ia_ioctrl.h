// The ISP control interface: one call, ia_ioctrl_v2, and the records some commands take.
// On a camera the vendor's ISP control library provides it; here the simulated ISP does.
#pragma once

#include <cstdint>

// Options (the third argument of ia_ioctrl_v2).
enum ia_cmd_opt_e {
    IA_CMD_OPT_SET = 0,              // value points to an int32 or a record; takes effect
    IA_CMD_OPT_GET = 1,              // filled with the current value
    IA_CMD_OPT_GET_PARAM_RNAGE = 2,  // fills an ia_dynamic_params_attr_st
    IA_CMD_OPT_CORRECT_PARAM = 3,    // int32 in/out: replaced by the nearest allowed value
    IA_CMD_OPT_GET_EXEC_STATUS = 4,  // int32: the command's execution status
};

// Commands are plain numbers; for most parameters the command equals the parameter key.
typedef uint32_t ia_cmd_e;

enum {
    IA_CMD_DN_STATE = 153,                  // day/night state read (0 day, 1 night)
    IA_CMD_VERSION_TEXT = 2496,             // module version text, 50-byte buffer
    IA_CMD_SENSOR_CHECK = 2816,             // ia_sensor_check_st
    IA_CMD_DYNAMIC_PARAMS_CMDS_GET = 4112,  // fills a dnaCmdList (option IA_CMD_OPT_GET)
};

enum { IA_VERSION_TEXT_LEN = 50, IA_DNA_CMD_MAX = 16, IA_DNA_ITEM_MAX = 64 };

// The commands whose ranges depend on the sensor's current state. Zeroed by the caller.
struct dnaCmdList {
    int32_t cmd_cnt;
    uint32_t cmd_list[IA_DNA_CMD_MAX];
};

// The allowed values of one command. Kind 0: item lists the allowed values.
struct ia_dynamic_params_attr_st {
    int32_t type;
    int32_t default_value;
    int32_t min_value;
    int32_t max_value;
    int32_t items_cnt;
    int32_t item[IA_DNA_ITEM_MAX];
};

// Day/night switching thresholds (commands 145, 146, 154).
struct dn_thr_st {
    uint32_t d2n_thr;
    uint32_t n2d_thr;
    uint32_t dn_sensitivity;
};

// Day/night switching times (commands 149 to 152).
struct dn_time_st {
    uint32_t d2n_hour;
    uint32_t d2n_min;
    uint32_t n2d_hour;
    uint32_t n2d_min;
};

// The sensor-check record (command 2816): three numbers from the caller, then the answer a read
// fills.
struct ia_sensor_check_st {
    int32_t arg0;
    int32_t arg1;
    int32_t arg2;
    int32_t answer;
};

static_assert(sizeof(dnaCmdList) == 68, "dnaCmdList layout");
static_assert(sizeof(ia_dynamic_params_attr_st) == 276, "ia_dynamic_params_attr_st layout");
static_assert(sizeof(dn_thr_st) == 12 && sizeof(dn_time_st) == 16, "day/night record layout");
static_assert(sizeof(ia_sensor_check_st) == 16, "sensor-check record layout");

// Channel is 0-based. Returns 0 (QXS_SUCCESS) on success, anything else on failure. Defined by the
// ISP control library, a shared library of its own, and bound when libimgctl.so is loaded:
// default visibility, so that the ISP library exports it even when built with hidden symbols.
extern "C" __attribute__((visibility("default"))) int ia_ioctrl_v2(int p_nChannel, uint32_t p_nCmd,
                                                                   uint32_t p_nOpt, void* p_pVal);
