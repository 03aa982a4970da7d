// The UI files: the style the web interface shows, pruned afresh by the ISP's ranges, and the
// texts of the UI file table.
#include <string>

#include "ISensorController.h"
#include "TarvikTime.h"

namespace {

// How often and how long getUIStyleFile waits for a busy video module.
const int kBusyQuestions = 30;
const long kBusyWaitUs = 50 * 1000;

// The record of the table with this id, else the first record; null for an empty table.
const UIFile* findUIFile(const SysConfig& p_stSysConf, int p_nId) {
    if (p_stSysConf.pstUIFile == nullptr || p_stSysConf.nUIFileSum == 0)
        return nullptr;
    for (u32 i = 0; i < p_stSysConf.nUIFileSum; ++i) {
        if (p_stSysConf.pstUIFile[i].nId == p_nId)
            return &p_stSysConf.pstUIFile[i];
    }
    return &p_stSysConf.pstUIFile[0];
}

std::string textOf(const char* p_szText) {
    return p_szText ? std::string(p_szText) : std::string();
}

}  // namespace

std::string ISensorController::getUIStyleFile() {
    // The module may still be setting up its streams: ask a bounded number of times, before the
    // lock is taken, then go on whatever it answers.
    if (m_pVideoStreamModule != nullptr) {
        for (int i = 0; i < kBusyQuestions && m_pVideoStreamModule->isBusy(); ++i) {
            TarvikTime(0, kBusyWaitUs).wait();
        }
    }
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    std::string strDnaStyle;
    getDnaStyle(m_nCameraID, m_stSysConf.szUIStyle ? m_stSysConf.szUIStyle : "", strDnaStyle,
                m_bShowWDRFalg);
    return strDnaStyle;
}

std::string ISensorController::getUICommonFile(int p_nId) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    const UIFile* pFile = findUIFile(m_stSysConf, p_nId);
    return pFile ? textOf(pFile->szUICommon) : std::string();
}

std::string ISensorController::getUILanguageFile(int p_nId) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    const UIFile* pFile = findUIFile(m_stSysConf, p_nId);
    return pFile ? textOf(pFile->szUILanguage) : std::string();
}
