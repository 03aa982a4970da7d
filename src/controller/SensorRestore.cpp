// Restore and reset: one key of the current scheme again, the current scheme's saved file, or
// the whole channel back to factory settings.
#include <cstring>
#include <string>
#include <vector>

#include "GThread.h"
#include "ISensorController.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "controller/ControllerSteps.h"
#include "controller/SharedConfig.h"
#include "diag/SensorDiag.h"
#include "files/ConfigLock.h"
#include "files/FileRead.h"
#include "tables/DevicePaths.h"
#include "tables/KeyTable.h"

namespace {

// The debug level above which resetParameters reads the module configuration file anew.
constexpr int kModuleFileLevel = 5;

}  // namespace

int ISensorController::restore(int p_nKey) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    // Without a current scheme (before init, after uinit) there is nothing to restore from.
    const u32 nScheme = static_cast<u32>(m_nCurScheme.load());
    int nPos = -1;
    if (nullptr != m_ppUserKeyVal && nScheme <= m_stSysConf.nSchemeSum) {
        KeyVal* pScheme = m_ppUserKeyVal[nScheme];
        for (u32 i = 0; i < m_nKeyValSum; ++i) {
            if (pScheme[i].key == static_cast<u32>(p_nKey)) {
                nPos = static_cast<int>(i);
                break;
            }
        }
        if (-1 != nPos) {
            return ControllerSteps::setParameters(*this, &pScheme[nPos], 1, false);
        }
    }
    SENSOR_ASSERT_MSG(-1 != nPos, "-1 != nPos",
                      "restore key(%d) failed! make sure it is sensor ui key \n", p_nKey);
    return -1;
}

bool ISensorController::restoreAeMode() {
    if (sharedconfig::load(m_bHasLens) && 0 != restore(KEY_AUTO_FOCUS_MODE)) {
        return false;
    }
    if (m_bIsThermal) {
        return true;
    }
    return 0 == restore(KEY_EXPOSE_MODE);
}

bool ISensorController::resetToLastParameters() {
    // Tested before the lock, while a reset may be publishing a new scheme count.
    if (static_cast<u32>(m_nCurScheme.load()) >= sharedconfig::load(m_stSysConf.nSchemeSum)) {
        return true;
    }
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    // The scheduler may have switched meanwhile: the scheme current under the lock counts.
    const int32_t nScheme = m_nCurScheme;
    if (static_cast<u32>(nScheme) >= m_stSysConf.nSchemeSum) {
        return true;
    }
    char szTmp[ControllerSteps::kSchemeFileNameSize];
    ControllerSteps::schemeFileName(*this, nScheme, szTmp);
    m_stFlags.bRestoring = true;
    const int nLoad = keyValFromFile(szTmp, m_pstKeyValTmp, m_nKeyValSum);
    SENSOR_ASSERT_MSG(QXS_SUCCESS == nLoad,
                      "QXS_SUCCESS == keyValFromFile(szTmp, m_pstKeyValTmp, m_nKeyValSum)",
                      "szTmp(%s), m_nKeyValSum(%d)\n", szTmp, m_nKeyValSum);
    // A file that could not be read whole leaves the scratch array partly stale: nothing of it
    // is applied.
    const int nRet = (QXS_SUCCESS == nLoad)
                         ? ControllerSteps::setParameters(*this, m_pstKeyValTmp, m_nKeyValSum, true)
                         : -1;
    m_stFlags.bRestoring = false;
    return QXS_SUCCESS == nRet;
}

bool ISensorController::resetParameters() {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    m_stFlags.bResetting = true;
    ControllerSteps::switch_to(*this, static_cast<int>(m_stSysConf.nSchemeSum), false);
    {
        // The removal is the configuration folder's one writer (init takes the lock again).
        const files::ConfigLock objFiles(SENSOR_DIAG_SITE, "resetParameters");
        ControllerSteps::removeStaleSchemeFiles(*this, false);
    }
    uinit();

    // The module configuration for the next init: the one kept in the system configuration
    // (uinit leaves it in place), or at a high debug level the module configuration file's
    // first entry for this hardware, when it has one.
    const ModuleConfig& stKept = m_stSysConf.moduleConfig;
    ModuleConfigure objModule(
        stKept.nModuleId,
        std::string(stKept.szParameters, strnlen(stKept.szParameters, sizeof(stKept.szParameters))),
        std::string(stKept.szDetail, strnlen(stKept.szDetail, sizeof(stKept.szDetail))));
    if (g_nDebugLevel > kModuleFileLevel) {
        MachineInfo objMachineInfo;
        (void)SystemInfoParser::parseMachineInfo(devicepath::kMachineInfo, objMachineInfo);
        std::vector<ModuleConfigure> vecModules;
        const bool bParsed = ModuleConfigureParser::parse(
            devicepath::kModuleConfig, objMachineInfo.getHardwareModel(),
            objMachineInfo.getHardwareCode(), vecModules);
        if (!bParsed) {
            files::reportRefusal(SENSOR_DIAG_SITE, devicepath::kModuleConfig);
        }
        if (bParsed && !vecModules.empty()) {
            objModule.setModuleId(vecModules[0].getModuleId());
            objModule.setDetail(vecModules[0].getDetail());
            objModule.setParameters(vecModules[0].getParameters());
        }
    }
    init(objModule);

    m_nCurScheme = 0;
    m_stFlags.bResetting = false;
    return true;
}
