// The text interface: pair texts "(k,v)(k,v)..." applied and answered, id lists "(a,b,...)"
// asked for, and the whole current scheme as pairs.
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "QXFile.h"
#include "StringHandler.h"
#include "controller/ControllerSteps.h"
#include "diag/SensorDiag.h"
#include "files/FileRead.h"
#include "style/StyleXml.h"
#include "tables/DevicePaths.h"
#include "tables/KeyTable.h"

namespace {

// The style's maximum-shutter value from which on the style's own shutter list is in force.
constexpr int kOwnShutterList = 200;
// Room for the merged style file's device path.
enum { kFileNameSize = 100 };

// Reads the merged style file whole into p_strText. /tmp is shared: the file layer reads only a
// regular file owned by root or by this process there, opened without following a final link and
// without blocking, so that a file another user placed there does not choose the answer and a FIFO
// does not stall the caller, who holds the controller lock. A refused file is reported as such.
bool readMergedStyle(const char* p_szFile, std::string& p_strText, const diag::Site& p_stSite) {
    try {
        QXFile objFile;
        if (!objFile.open(p_szFile, QXFile::modeRead)) {
            files::reportRefusal(p_stSite, p_szFile);
            return false;
        }
        const int64_t nLength = objFile.getLength();
        if (nLength < 0 || nLength > INT_MAX) {
            return false;
        }
        p_strText.resize(static_cast<size_t>(nLength));
        size_t nTotal = 0;
        while (nTotal < p_strText.size()) {
            const int nRead =
                objFile.read(&p_strText[nTotal], static_cast<int>(p_strText.size() - nTotal));
            if (nRead < 0) {
                return false;
            }
            if (0 == nRead) {
                break;
            }
            nTotal += static_cast<size_t>(nRead);
        }
        p_strText.resize(nTotal);
        return true;
    } catch (...) {
        return false;  // no memory for the text
    }
}

}  // namespace

bool ISensorController::parseSensorParameter(const std::string& p_strIds,
                                             std::vector<std::string>& p_vecIds) {
    const std::string::size_type nClose = p_strIds.find(')');
    if (p_strIds.empty() || '(' != p_strIds[0] || std::string::npos == nClose ||
        nClose != p_strIds.size() - 1 || p_strIds.size() < 3) {
        return false;
    }
    const std::vector<std::string> vecItems =
        StringHandler::split(p_strIds.substr(1, p_strIds.size() - 2), ",");
    p_vecIds.insert(p_vecIds.end(), vecItems.begin(), vecItems.end());
    return !vecItems.empty();
}

int ISensorController::setParameters(const std::string& p_Parameters, bool p_bCache) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    SENSOR_DBG("p_Parameters1111111111(%s)\n", p_Parameters.c_str());
    // The scratch array holds m_nKeyValSum records: later pairs are dropped (and reported).
    u32 nCount = 0;
    keyval_str2stCap(p_Parameters, m_pstKeyValTmp, &nCount, m_nKeyValSum);
    return ControllerSteps::setParameters(*this, m_pstKeyValTmp, nCount, p_bCache);
}

bool ISensorController::getParameters(const std::string& p_strIds, std::string& p_strOut) {
    std::vector<std::string> vecIds;
    if (!parseSensorParameter(p_strIds, vecIds)) {
        printf("%s%d getParameters fail p_strIds = %s \n", __FILE__, __LINE__, p_strIds.c_str());
        return false;
    }
    p_strOut.clear();
    // Not reset between keys: a key read without a value written (held back by the zoom/focus
    // lock) answers the value of the key before it.
    int nVal = 0;
    for (const std::string& strId : vecIds) {
        const int nKey = stylexml::toInt(strId.c_str());
        if (getParameter(nKey, nVal)) {
            char szPair[32];
            snprintf(szPair, sizeof(szPair), "(%d,%d)", nKey, nVal);
            p_strOut += szPair;
        }
    }
    printf("@@ out_Parameters = %s @@\n", p_strOut.c_str());
    return true;
}

bool ISensorController::getAllParameters(std::string& p_strOut) {
    QXMutexManager objLock(m_objMutex, __FILE__, __LINE__);
    char filename[kFileNameSize];
    snprintf(filename, sizeof(filename), devicepath::kMergedStyleFormat, m_nCameraID);
    TiXmlDocument objStyleXmlDoc;
    std::string strStyle;
    const bool bLoaded = readMergedStyle(filename, strStyle, SENSOR_DIAG_SITE) &&
                         LoadMem(objStyleXmlDoc, strStyle.c_str(), TIXML_ENCODING_UTF8);
    SENSOR_ASSERT(bLoaded, "objStyleXmlDoc.LoadFile(filename, TIXML_ENCODING_UTF8)");

    int nMaxShutter = kOwnShutterList;
    getDnaValbyCmdId(objStyleXmlDoc.FirstChildElement(), KEY_MAX_SHUTTER, &nMaxShutter);

    const int32_t nCurScheme = m_nCurScheme;
    if (nMaxShutter >= kOwnShutterList) {
        // The style's own shutter list is in force: the answer is what flash holds for the
        // current user scheme.
        if (static_cast<u32>(nCurScheme) >= m_stSysConf.nSchemeSum) {
            return true;
        }
        char szName[ControllerSteps::kSchemeFileNameSize];
        ControllerSteps::schemeFileName(*this, nCurScheme, szName);
        // A file that could not be read whole leaves the scratch array stale: answer nothing.
        if (QXS_SUCCESS != keyValFromFile(szName, m_pstKeyValTmp, m_nKeyValSum)) {
            return true;
        }
        keyval_st2str(p_strOut, m_pstKeyValTmp, m_nKeyValSum);
        return true;
    }

    // The current scheme in memory, corrected in place against the ISP's ranges. Before the
    // first scheme is applied there is none to answer.
    if (nCurScheme < 0 || static_cast<u32>(nCurScheme) > m_stSysConf.nSchemeSum ||
        nullptr == m_ppUserKeyVal) {
        return true;
    }
    KeyVal* pScheme = m_ppUserKeyVal[nCurScheme];
    SENSOR_ASSERT_MSG(QXS_SUCCESS == keyval_correct(m_nCameraID - 1, pScheme, m_nKeyValSum),
                      "QXS_SUCCESS == keyval_correct(m_nCameraID - 1, "
                      "m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum)",
                      "m_nCurScheme(%d) m_nKeyValSum(%d)\n", nCurScheme, m_nKeyValSum);
    keyval_st2str(p_strOut, pScheme, m_nKeyValSum);
    return true;
}
