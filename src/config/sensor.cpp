// The channel's system configuration and the library-wide beaway display flag.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ISensorController.h"
#include "MachineInfo.h"
#include "diag/SensorDiag.h"
#include "files/FileRead.h"
#include "tables/DevicePaths.h"
#include "tables/DeviceTypes.h"

// Fills a channel's SysConfig and releases the text buffers it owns, and holds one atomic display
// flag shared by the whole process. initSysConf copies the module texts into fixed fields, takes
// the scheme count from the copied detail text, then the device type from the machine info. Device
// type and channel together pick a style file and a diversity file, which mergeStyle combines.
// uinitSysConf is the counterpart and must run before a filled structure is initialised again.
std::atomic<bool> g_bShoWBeawayFalg{true};

void setshowBeawayFalg(bool p_bShow) {
    g_bShoWBeawayFalg = p_bShow;
}

bool getshowBeawayFalg() {
    return g_bShoWBeawayFalg;
}

namespace {

enum { kDefaultSchemeSum = 4, kFieldValueLen = 9 };

// Copies a text into a fixed field, cut to fit and always terminated.
template <size_t N>
void copyField(char (&p_szField)[N], const std::string& p_strText) {
    std::snprintf(p_szField, N, "%s", p_strText.c_str());
}

// A zeroed heap buffer of the file's length plus one with the file's content; the number of
// bytes loaded (> 0 on success). The buffer is never null unless allocation failed.
int loadText(const char* p_szFile, char** p_pszText) {
    // The length is only a request size here: a refused file becomes length 0, which still yields
    // a one-byte empty text but no positive load count.
    INT64 nLen = getFileLen(p_szFile);
    // A file that is not open reports -1; a length the 32-bit file layer cannot read is refused.
    if (nLen < 0 || nLen >= 0x7fffffff)
        nLen = 0;
    *p_pszText = static_cast<char*>(std::calloc(static_cast<size_t>(nLen) + 1, 1));
    if (!*p_pszText)
        return -1;
    // The caller owns the buffer even when the load fails. For a 100-byte file, 101 bytes are
    // allocated and 100 requested, so the last byte stays zero and ends the text.
    return loadFromFile(p_szFile, *p_pszText, nLen);
}

}  // namespace

// On a missing field the output is left untouched, so a caller can preset its default. A null
// output only asks whether the field is there.
int getDetailFieldTou32(const char* p_szDetail, const char* p_szField, u32* p_nVal) {
    // The same lookup as the text form: a value of at most 9 characters, then atoi.
    char szVal[kFieldValueLen + 1] = {0};
    if (0 != getDetailFieldToStr(p_szDetail, p_szField, szVal))
        return -1;
    // Text that is no number gives 0, and a negative one wraps: "-1" becomes 4294967295, a scheme
    // count that allocSchemeStorage later refuses.
    if (p_nVal)
        *p_nVal = static_cast<u32>(std::atoi(szVal));
    return 0;
}

int initSysConf(int p_nChannelID, const ModuleConfigure& moduleConfig, SysConfig* p_stSysConf) {
    if (!p_stSysConf)
        return QXS_SUCCESS;
    std::memset(p_stSysConf, 0, sizeof(*p_stSysConf));
    ModuleConfig& stModule = p_stSysConf->moduleConfig;
    copyField(stModule.szTextA, "xxx");
    copyField(stModule.szTextB, "xxx");
    stModule.nModuleId = moduleConfig.getModuleId();
    copyField(stModule.szDetail, moduleConfig.getDetail());
    copyField(stModule.szParameters, moduleConfig.getParameters());

    u32 nSchemeSum = kDefaultSchemeSum;
    getDetailFieldTou32(stModule.szDetail, "max_scheme", &nSchemeSum);
    p_stSysConf->nSchemeSum = nSchemeSum;

    MachineInfo machineInfo;
    const bool bParsed = SystemInfoParser::parseMachineInfo(devicepath::kMachineInfo, machineInfo);
    SENSOR_ASSERT(bParsed, "SystemInfoParser::parseMachineInfo(\"" IMGCTL_PATH_MACHINE_INFO
                           "\", machineInfo)");
    if (!bParsed) {
        files::reportRefusal(SENSOR_DIAG_SITE, devicepath::kMachineInfo);
    }
    p_stSysConf->nDeviceType = machineInfo.getDeviceType();
    SENSOR_ASSERT(
        isAcceptedDeviceType(p_stSysConf->nDeviceType),
        "DeviceType::IPCAMERA == p_stSysConf->nDeviceType || DeviceType::FACE_DETECT == "
        "p_stSysConf->nDeviceType || DeviceType::VEHICLE_DETECT == p_stSysConf->nDeviceType || "
        "DeviceType::AIMULTI_OBJECT_DETECT == p_stSysConf->nDeviceType || DeviceType::IPDOME == "
        "p_stSysConf->nDeviceType || DeviceType::LPR == p_stSysConf->nDeviceType || "
        "DeviceType::IPP == p_stSysConf->nDeviceType || DeviceType::HUMAN_TEMPERATURE == "
        "p_stSysConf->nDeviceType || DeviceType::THERMAL_DEVICE == p_stSysConf->nDeviceType || "
        "DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE == p_stSysConf->nDeviceType || "
        "DeviceType::FISHEYE == p_stSysConf->nDeviceType || DeviceType::DOMECORE == "
        "p_stSysConf->nDeviceType || DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE == "
        "p_stSysConf->nDeviceType || DeviceType::BINOCULAR_DEVICE == p_stSysConf->nDeviceType || "
        "DeviceType::THERMAL_IPDOME == p_stSysConf->nDeviceType || "
        "DeviceType::DOMECORE_THERMAL_DEVICE == p_stSysConf->nDeviceType");

    std::string strStyleFileName;
    std::string strStyleDivFileName;
    const int nType = p_stSysConf->nDeviceType;
    if (p_nChannelID == 2 && isThermalPair(nType)) {
        strStyleFileName = devicepath::kThermalStyle;
        strStyleDivFileName = devicepath::kThermalDiversity;
    } else if (usesBoxStyle(nType)) {
        strStyleFileName = devicepath::kStyle;
        strStyleDivFileName = devicepath::kDiversity;
    } else {
        strStyleFileName = devicepath::kDomeStyle;
        strStyleDivFileName = devicepath::kDomeDiversity;
    }

    SENSOR_ASSERT(loadText(strStyleFileName.c_str(), &p_stSysConf->szUIStyle) > 0,
                  "loadFromFile(strStyleFileName.c_str(), p_stSysConf->szUIStyle, "
                  "getFileLen(strStyleFileName.c_str())) > 0");
    char* ui_styleDiversity = nullptr;
    SENSOR_ASSERT(loadText(strStyleDivFileName.c_str(), &ui_styleDiversity) > 0,
                  "loadFromFile(strStyleDivFileName.c_str(), ui_styleDiversity, "
                  "getFileLen(strStyleDivFileName.c_str())) > 0");

    SENSOR_ASSERT(QXS_SUCCESS == mergeStyle(p_nChannelID, &p_stSysConf->moduleConfig,
                                            &p_stSysConf->szUIStyle, ui_styleDiversity),
                  "QXS_SUCCESS == mergeStyle(p_nChannelID,&p_stSysConf->moduleConfig, "
                  "&p_stSysConf->szUIStyle, ui_styleDiversity)");
    std::free(ui_styleDiversity);
    return QXS_SUCCESS;
}

// Freed pointers are set to null, so a second call on the same structure frees none of these texts
// twice.
void uinitSysConf(SysConfig* p_stSysConf) {
    if (!p_stSysConf)
        return;
    if (p_stSysConf->pstUIFile) {
        for (u32 i = 0; i < p_stSysConf->nUIFileSum; ++i) {
            UIFile& stFile = p_stSysConf->pstUIFile[i];
            std::free(stFile.szUICommon);
            stFile.szUICommon = nullptr;
            std::free(stFile.szUILanguage);
            stFile.szUILanguage = nullptr;
        }
    }
    std::free(p_stSysConf->szUIStyle);
    p_stSysConf->szUIStyle = nullptr;
}
