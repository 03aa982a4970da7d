// The answers of the fake ISP library (FakeIsp.cpp), which the recorder's tests name in
// IMGCTL_ISPREC_TARGET: words of its own, told apart from the simulator's.
#pragma once

#include <cstdint>

#include "ia_ioctrl.h"

namespace fakeisp {

// A set of this value kills the process inside the call, as a crash in a vendor's library would.
constexpr int32_t kKillValue = 0x4b494c4c;

// What a read of a command answers.
constexpr int32_t answer(int p_nChannel, uint32_t p_nCmd) {
    return static_cast<int32_t>(p_nCmd * 10 + 7) + p_nChannel;
}

// What a call returns: sets and reads succeed, every other option returns 3.
constexpr int result(uint32_t p_nOpt) {
    return p_nOpt == IA_CMD_OPT_SET || p_nOpt == IA_CMD_OPT_GET ? 0 : 3;
}

}  // namespace fakeisp
