// A second ISP control library for the binding tests: its ia_ioctrl_v2 records every call with
// the file of the code that made it, answers reads with a set value and returns a set result.
// Built as a shared library of its own, so a test that loads it before the simulator receives
// the calls libimgctl.so makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ia_ioctrl.h"

#define ISPRECORDER_API __attribute__((visibility("default")))

namespace isprecorder {

struct Call {
    int channel = 0;
    uint32_t cmd = 0;
    uint32_t opt = 0;
    int32_t value = 0;   // the 32-bit word behind the value pointer when the call came
    std::string caller;  // the loaded file that holds the calling code ("" when unknown)
};

// Forgets the calls; reads answer 0 again and every call succeeds.
ISPRECORDER_API void reset();
// Reads (IA_CMD_OPT_GET) fill the value with this word.
ISPRECORDER_API void setReadValue(int32_t p_nValue);
// Every later call returns this result (0: success).
ISPRECORDER_API void setResult(int p_nResult);
ISPRECORDER_API std::vector<Call> calls();

}  // namespace isprecorder
