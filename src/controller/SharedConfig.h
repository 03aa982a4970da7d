// The fields of a controller that init writes while host threads may read them without the
// controller lock: the module id (getSensorType), the scheme count (resetToLastParameters' first
// test) and the lens flag (the lens-gated calls). resetParameters runs init under the lock, but
// these readers do not take it. The members are plain, since the host allocates the class and
// its layout is fixed, so they are stored and loaded atomically here: a reader sees the old value
// or the new one, never a torn one or the zeroed record of a configuration being built.
#pragma once

#include <cstring>

#include "ISensorController.h"

namespace sharedconfig {

template <typename T>
inline T load(const T& p_field) {
    return __atomic_load_n(&p_field, __ATOMIC_ACQUIRE);
}

template <typename T>
inline void store(T& p_field, T p_value) {
    __atomic_store_n(&p_field, p_value, __ATOMIC_RELEASE);
}

// Copies a configuration built aside into the live one. The fields read only under the lock or
// by init itself are copied plainly; the module id and the scheme count are stored atomically.
// The live record's own style text and UI texts must have been released (uinitSysConf) first:
// the new ones take their place.
inline void publish(SysConfig& p_stLive, const SysConfig& p_stNew) {
    ModuleConfig& stModule = p_stLive.moduleConfig;
    const ModuleConfig& stNewModule = p_stNew.moduleConfig;
    memcpy(stModule.szTextA, stNewModule.szTextA, sizeof(stModule.szTextA));
    memcpy(stModule.szTextB, stNewModule.szTextB, sizeof(stModule.szTextB));
    memcpy(stModule.szParameters, stNewModule.szParameters, sizeof(stModule.szParameters));
    memcpy(stModule.szDetail, stNewModule.szDetail, sizeof(stModule.szDetail));
    p_stLive.nUIFileSum = p_stNew.nUIFileSum;
    p_stLive.pstUIFile = p_stNew.pstUIFile;
    p_stLive.szUIStyle = p_stNew.szUIStyle;
    p_stLive.nDeviceType = p_stNew.nDeviceType;
    store(stModule.nModuleId, stNewModule.nModuleId);
    store(p_stLive.nSchemeSum, p_stNew.nSchemeSum);
}

}  // namespace sharedconfig
