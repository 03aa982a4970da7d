// The field-of-view sync request word (ISensorController::m_nFovRequest): the channel whose
// scheduler must carry the request out in the high 16 bits, the key command in the low 16 bits,
// each -1 (all bits set) when there is none.
#pragma once

#include <cstdint>

namespace fovrequest {

constexpr uint32_t kNone = 0xFFFFFFFFu;

constexpr uint32_t make(int32_t p_nChannel, int32_t p_nKeyCmd) {
    return (static_cast<uint32_t>(static_cast<uint16_t>(p_nChannel)) << 16) |
           static_cast<uint16_t>(p_nKeyCmd);
}
constexpr int32_t channelOf(uint32_t p_nRequest) {
    return static_cast<int16_t>(static_cast<uint16_t>(p_nRequest >> 16));
}
constexpr int32_t keyCmdOf(uint32_t p_nRequest) {
    return static_cast<int16_t>(static_cast<uint16_t>(p_nRequest & 0xFFFFu));
}

static_assert(channelOf(kNone) == -1 && keyCmdOf(kNone) == -1, "no request reads as -1, -1");

}  // namespace fovrequest
