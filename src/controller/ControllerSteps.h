// The library's own steps of the controller's operations that a host never calls: static
// functions of one friend struct of ISensorController, each taking the controller. They keep the
// lock requirements of the operations they serve.
#pragma once

#include "ISensorController.h"
#include "controller/ControllerState.h"

struct ControllerSteps {
    // Applies a whole scheme (the current scheme's slot, or its LPR copy) as a switch does and
    // notes what did not reach the ISP: the record it stopped at and the ones after it that
    // differ from what the ISP was last given (all of them without p_bCache). The caller runs
    // it between beginSchemeSwitch and endSchemeSwitch.
    static int applyScheme(ISensorController& p_objCtrl, KeyVal* p_pScheme, bool p_bCache,
                           bool p_bLpr) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);

    // The scheduler's repair of an incomplete current scheme: sends what the failed apply did not
    // bring the ISP, in the scheme's order, never a record that reached it, and not the keys the
    // host set since (the host's newer value wins).
    static void completeScheme(ISensorController& p_objCtrl) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);

    static controllerstate::ControllerState& state(const ISensorController& p_objCtrl) {
        return controllerstate::of(p_objCtrl.m_pSensorThread);
    }
};
