// The direct accessors: named getters and setters of everyday image settings.
#include "ISensorController.h"
#include "controller/SensorKeys.h"
#include "ia_ioctrl.h"

bool ISensorController::getDNState(int& p_nVal) {
    return QXS_SUCCESS == doIaCmd(IA_CMD_DN_STATE, IA_CMD_OPT_GET, &p_nVal);
}

bool ISensorController::setZoomValue(int p_nVal) {
    if (!m_bHasLens) {
        return true;
    }
    return QXS_SUCCESS == doIaCmd(KEY_MZ_POSITION, IA_CMD_OPT_SET, &p_nVal);
}
