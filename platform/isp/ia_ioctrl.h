// The ISP control interface: one call, ia_ioctrl_v2, and the records some commands take.
// On a camera the vendor's ISP control library provides it; here the simulated ISP does.
#pragma once

#include <cstddef>
#include <cstdint>

// Options (the third argument of ia_ioctrl_v2).
enum ia_cmd_opt_e {
    IA_CMD_OPT_SET = 0,              // value points to an int32 or a record; takes effect
    IA_CMD_OPT_GET = 1,              // filled with the current value
    IA_CMD_OPT_GET_PARAM_RNAGE = 2,  // fills an ia_dynamic_params_attr_st
    IA_CMD_OPT_CORRECT_PARAM = 3,    // int32 in/out: replaced by the nearest allowed value
    IA_CMD_OPT_GET_EXEC_STATUS = 4,  // int32: the command's execution status
};

// The options' names for people: a word (a journal's column) and a phrase (a report's text).
struct ia_cmd_opt_name_st {
    uint32_t opt;
    const char* word;
    const char* phrase;
};
inline constexpr ia_cmd_opt_name_st ia_cmd_opt_names[] = {
    {IA_CMD_OPT_SET, "set", "set"},
    {IA_CMD_OPT_GET, "get", "get"},
    {IA_CMD_OPT_GET_PARAM_RNAGE, "range", "range query"},
    {IA_CMD_OPT_CORRECT_PARAM, "correct", "correction"},
    {IA_CMD_OPT_GET_EXEC_STATUS, "status", "status read"},
};

// The names of an option; null for a number that is none.
constexpr const ia_cmd_opt_name_st* ia_cmd_opt_name(uint32_t p_nOpt) {
    for (const ia_cmd_opt_name_st& stName : ia_cmd_opt_names) {
        if (stName.opt == p_nOpt)
            return &stName;
    }
    return nullptr;
}
constexpr bool ia_cmd_opt_names_complete() {
    uint32_t nOpt = 0;
    for (const ia_cmd_opt_name_st& stName : ia_cmd_opt_names) {
        if (stName.opt != nOpt++)
            return false;
    }
    return nOpt == IA_CMD_OPT_GET_EXEC_STATUS + 1;
}
static_assert(ia_cmd_opt_names_complete(), "one name for each option, in the enum's order");

// Commands are plain numbers; for most parameters the command equals the parameter key.
typedef uint32_t ia_cmd_e;

// The commands this interface gives a meaning of its own: those that take a record instead of a
// single int32, and those without a parameter key. One list, X(name, number), from which the
// enumerators and their names (ia_cmd_names) both come.
#define IA_CMD_LIST(X)                                                                  \
    X(IA_CMD_DTN_THR, 145)                  /* dn_thr_st: day-to-night threshold set */ \
    X(IA_CMD_NTD_THR, 146)                  /* dn_thr_st: night-to-day threshold set */ \
    X(IA_CMD_DN_SENSITIVITY, 154)           /* dn_thr_st: day/night sensitivity set */  \
    X(IA_CMD_DTN_H, 149)                    /* dn_time_st: day-to-night hour set */     \
    X(IA_CMD_DTN_M, 150)                    /* dn_time_st: day-to-night minute set */   \
    X(IA_CMD_NTD_H, 151)                    /* dn_time_st: night-to-day hour set */     \
    X(IA_CMD_NTD_M, 152)                    /* dn_time_st: night-to-day minute set */   \
    X(IA_CMD_DN_STATE, 153)                 /* day/night state (0 day, else night) */   \
    X(IA_CMD_EXPOSURE_STRATEGY, 225)        /* exposure strategy */                     \
    X(IA_CMD_HEAT_STATUS, 1606)             /* heater state read (non-zero: heating) */ \
    X(IA_CMD_TEMPERATURE, 1607)             /* temperature read */                      \
    X(IA_CMD_PTZ_RUN_STATE, 1632)           /* pan/tilt/zoom run state */               \
    X(IA_CMD_AF_STATISTIC, 1648)            /* focus statistic read */                  \
    X(IA_CMD_VERSION_TEXT, 2496)            /* module version text, 50-byte buffer */   \
    X(IA_CMD_SENSOR_CHECK, 2816)            /* ia_sensor_check_st */                    \
    X(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, 4112) /* fills a dnaCmdList (option IA_CMD_OPT_GET) */

#define IA_CMD_ENUMERATOR(name, number) name = number,
enum { IA_CMD_LIST(IA_CMD_ENUMERATOR) };
#undef IA_CMD_ENUMERATOR

// The commands' names, as the enumerators are written (IA_CMD_DTN_THR), in the list's order:
// made from the same list as the enumerators, so that every enumerator has its name.
struct ia_cmd_name_st {
    uint32_t cmd;
    const char* name;
};
#define IA_CMD_NAME(name, number) {name, #name},
inline constexpr ia_cmd_name_st ia_cmd_names[] = {IA_CMD_LIST(IA_CMD_NAME)};
#undef IA_CMD_NAME

// The name of a command of the list; null for any other number (most commands are parameter
// keys, named by the key table).
constexpr const char* ia_cmd_name(uint32_t p_nCmd) {
    for (const ia_cmd_name_st& stName : ia_cmd_names) {
        if (stName.cmd == p_nCmd)
            return stName.name;
    }
    return nullptr;
}
// No two commands of the list have one number: the first would hide the other's name.
constexpr bool ia_cmd_names_distinct() {
    for (const ia_cmd_name_st& stName : ia_cmd_names) {
        if (ia_cmd_name(stName.cmd) != stName.name)
            return false;
    }
    return true;
}
static_assert(ia_cmd_names_distinct(), "each command of IA_CMD_LIST has a number of its own");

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

// The bytes behind the value pointer of a call: the record this command takes with this option
// (an int32 for every command without a record of its own). A caller that has a single value for
// a command hands the ISP storage of this size, the value in its first word.
constexpr size_t ia_value_size(uint32_t p_nCmd, uint32_t p_nOpt) {
    if (p_nOpt == IA_CMD_OPT_GET_PARAM_RNAGE)
        return sizeof(ia_dynamic_params_attr_st);
    if (p_nOpt != IA_CMD_OPT_SET && p_nOpt != IA_CMD_OPT_GET)
        return sizeof(int32_t);
    switch (p_nCmd) {
        case IA_CMD_DTN_THR:
        case IA_CMD_NTD_THR:
        case IA_CMD_DN_SENSITIVITY:
            return sizeof(dn_thr_st);
        case IA_CMD_DTN_H:
        case IA_CMD_DTN_M:
        case IA_CMD_NTD_H:
        case IA_CMD_NTD_M:
            return sizeof(dn_time_st);
        case IA_CMD_SENSOR_CHECK:
            return sizeof(ia_sensor_check_st);
        case IA_CMD_VERSION_TEXT:
            return IA_VERSION_TEXT_LEN;
        case IA_CMD_DYNAMIC_PARAMS_CMDS_GET:
            return sizeof(dnaCmdList);
        default:
            return sizeof(int32_t);
    }
}

// Storage for the value of any call: large enough and aligned for every record above.
union ia_value_buf {
    int32_t word;
    dnaCmdList cmd_list;
    ia_dynamic_params_attr_st range;
    dn_thr_st thr;
    dn_time_st time;
    ia_sensor_check_st check;
    char text[IA_VERSION_TEXT_LEN];
};

// Channel is 0-based. Returns 0 (QXS_SUCCESS) on success, anything else on failure. Defined by the
// ISP control library, a shared library of its own, and bound when libimgctl.so is loaded:
// default visibility, so that the ISP library exports it even when built with hidden symbols.
extern "C" __attribute__((visibility("default"))) int ia_ioctrl_v2(int p_nChannel, uint32_t p_nCmd,
                                                                   uint32_t p_nOpt, void* p_pVal);
