// The installed key names (SensorKeys.h, generated from the key table) checked against the table
// itself at compile time: every key under the same name and number, in the same order, no more.
#include "SensorKeys.h"
#include "tables/KeyTable.h"

namespace {

#define IMGCTL_CHECK_ROW(key, cmd, handler, use, twin, traits, name) \
    static_assert(static_cast<uint32_t>(imgctl::name) == key, #name " in SensorKeys.h");
#define IMGCTL_CHECK_NONE(key, use, name) \
    static_assert(static_cast<uint32_t>(imgctl::name) == key, #name " in SensorKeys.h");
IMGCTL_KEY_TABLE(IMGCTL_CHECK_ROW, IMGCTL_CHECK_NONE)
IMGCTL_KEYS_WITHOUT_ROW(IMGCTL_CHECK_NONE)
#undef IMGCTL_CHECK_ROW
#undef IMGCTL_CHECK_NONE

#define IMGCTL_COUNT_ROW(key, cmd, handler, use, twin, traits, name) +1
#define IMGCTL_COUNT_NONE(key, use, name) +1
constexpr unsigned kTableKeys = 0 IMGCTL_KEY_TABLE(IMGCTL_COUNT_ROW, IMGCTL_COUNT_NONE)
    IMGCTL_KEYS_WITHOUT_ROW(IMGCTL_COUNT_NONE);
#undef IMGCTL_COUNT_ROW
#undef IMGCTL_COUNT_NONE
static_assert(imgctl::kKeyNameCount == kTableKeys, "SensorKeys.h names every key of the table");

#define IMGCTL_ORDER_ROW(key, cmd, handler, use, twin, traits, name) key,
#define IMGCTL_ORDER_NONE(key, use, name) key,
constexpr uint32_t kTableOrder[] = {IMGCTL_KEY_TABLE(IMGCTL_ORDER_ROW, IMGCTL_ORDER_NONE)
                                        IMGCTL_KEYS_WITHOUT_ROW(IMGCTL_ORDER_NONE)};
#undef IMGCTL_ORDER_ROW
#undef IMGCTL_ORDER_NONE
constexpr bool sameOrder() {
    for (unsigned i = 0; i < kTableKeys; ++i) {
        if (imgctl::kKeyNames[i].key != kTableOrder[i])
            return false;
    }
    return true;
}
static_assert(sameOrder(), "SensorKeys.h lists the keys in the table's order");

// The command each key goes out as: its row's, a twin its normal key's.
constexpr uint32_t sentCommandOf(uint32_t p_nKey) {
    bool bIsTwin = false;
    const LightPair* pPair = findLightPair(p_nKey, bIsTwin);
    return ispCommandOf(pPair && bIsTwin ? pPair->normal : p_nKey);
}
constexpr bool sameCommands() {
    for (unsigned i = 0; i < kTableKeys; ++i) {
        if (imgctl::kKeyNames[i].command != sentCommandOf(kTableOrder[i]))
            return false;
    }
    return true;
}
static_assert(sameCommands(), "SensorKeys.h gives each key the ISP command it goes out as");

}  // namespace
