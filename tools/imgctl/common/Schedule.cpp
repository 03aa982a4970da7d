/*
 * Gathers a snapshot of the switching mode, each scheme's time window, the current scheme and the
 * day/night state, leaving a default wherever a read fails.
 */
#include "Schedule.h"

#include "ISensorController.h"
#include "Isp.h"
#include "KeyTable.h"

namespace tool {

HeldSchedule readHeldSchedule(ISensorController& p_objCtrl, int p_nSchemes, int p_nChannel) {
    HeldSchedule stSchedule;
    u32 nMode = 0;
    if (p_objCtrl.getKeyValFromCache(0, KEY_SCHEME_MODE, nMode) >= 0)
        stSchedule.switchingMode = nMode;
    const uint32_t aKeys[] = {KEY_SCHEME_START_HOUR, KEY_SCHEME_START_MIN, KEY_SCHEME_END_HOUR,
                              KEY_SCHEME_END_MIN};
    for (int i = 0; i < p_nSchemes; ++i) {
        std::array<uint32_t, 4> aWindow = {0, 0, 0, 0};
        for (size_t k = 0; k < 4; ++k) {
            u32 nValue = 0;
            // A value the cache cannot give stays 0, so every window keeps four slots in aKeys
            // order.
            if (p_objCtrl.getKeyValFromCache(static_cast<u32>(i), aKeys[k], nValue) >= 0)
                aWindow[k] = nValue;
        }
        stSchedule.windows.push_back(aWindow);
    }
    int nCurrent = 0;
    if (p_objCtrl.getParamScheme(nCurrent))
        stSchedule.currentScheme = nCurrent;
    int32_t nState = 0;
    // Channel 1 is index 0 for dayNightState; a failed read counts as day.
    stSchedule.night = dayNightState(p_nChannel - 1, nState) && nState != 0;
    return stSchedule;
}

}  // namespace tool
