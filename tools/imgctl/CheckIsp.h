// `imgctl check-isp`: checks an ISP control library against the contract of ia_ioctrl_v2 as
// libimgctl uses it, one line per check, and the totals.
#pragma once

#include <string>

namespace tool {

struct CheckIspOptions {
    std::string lib;       // the library to dlopen; empty: the ISP library imgctl is linked with
    int channel = 1;       // the 1-based camera channel; the ISP is called with channel - 1
    bool json = false;     // one JSON document instead of the lines
    int callTimeout = 10;  // seconds a call may take before the library counts as hung
};

// 0 when no check failed, 1 when one did (a crash or a hang of the library included) or the
// library could not be loaded.
int runCheckIsp(const CheckIspOptions& p_stOptions);

}  // namespace tool
