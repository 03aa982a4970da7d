// Initialisation and shutdown: init brings a constructed controller into service for its
// channel, uinit stops the thread and releases what init allocated.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DevicePath.h"
#include "FileOps.h"
#include "GThread.h"
#include "ISensorController.h"
#include "QXFile.h"
#include "controller/ControllerSteps.h"
#include "controller/SchemeIndex.h"
#include "controller/SharedConfig.h"
#include "diag/SensorDiag.h"
#include "files/AtomicFile.h"
#include "files/ConfigLock.h"
#include "files/FileRead.h"
#include "style/StyleFactory.h"
#include "tables/DevicePaths.h"
#include "tables/KeyTable.h"

namespace {

// The scheme count init works with: from the module's "max_scheme", within these bounds. Each
// scheme is a file on flash and an array in memory; a count outside them (zero, or absurd such as
// a negative number read as unsigned) falls back to the default.
constexpr u32 kSchemeSumMin = 1;
constexpr u32 kSchemeSumMax = 16;
constexpr u32 kSchemeSumDefault = 4;

// The hardware whose small encoder-type-1 streams cannot show the beaway setting.
constexpr int kBeawayEncoderType = 1;
constexpr int kBeawayMinHeight = 256;

// Values written into scheme 1 when an LPR device boots for the first time.
const KeyVal kLprFirstBoot[] = {
    {KEY_DN_MODE, 0}, {KEY_MAX_SHUTTER, 18},         {KEY_METER_AREA, 1},
    {KEY_IR_MODE, 2}, {KEY_IR_MANUAL_STRG_NEAR, 40},
};
constexpr int kLprScheme = 1;

// The number at the start of p_sz as "%d" prints it (an optional '-', then digits without a
// leading zero, at most ten): the text after it, or null when there is none.
const char* skipPrintedNumber(const char* p_sz, long long& p_nValue) {
    const bool bNegative = '-' == *p_sz;
    const char* p = bNegative ? p_sz + 1 : p_sz;
    if (!isdigit(static_cast<unsigned char>(*p)) ||
        ('0' == *p && (bNegative || isdigit(static_cast<unsigned char>(p[1]))))) {
        return nullptr;
    }
    long long nValue = 0;
    for (int nDigits = 0; isdigit(static_cast<unsigned char>(*p)); ++p) {
        if (++nDigits > 10) {
            return nullptr;
        }
        nValue = nValue * 10 + (*p - '0');
    }
    p_nValue = bNegative ? -nValue : nValue;
    return p;
}

bool fileExists(const char* p_szDevicePath) {
    struct stat st;
    return 0 == lstat(resolveDevicePath(p_szDevicePath).c_str(), &st);
}

// Whether the detail text gives the lens a non-zero id: "lensId", then "=", then ")", the
// number right after the "=" not 0.
bool hasLensId(const char* p_szDetail) {
    const char* pName = strstr(p_szDetail, "lensId");
    const char* pEq = pName ? strchr(pName, '=') : nullptr;
    const char* pClose = pEq ? strchr(pEq, ')') : nullptr;
    return pClose && 0 != atoi(pEq + 1);
}

// Whether a folder entry is a scheme file the removal takes: of the channel (on a thermal
// channel every thermal one), or with p_bEveryChannel of every channel, thermal ones included.
bool isStaleSchemeFile(const char* p_szName, bool p_bEveryChannel, bool p_bThermal,
                       int p_nChannel) {
    // Every thermal scheme file, as the thermal removal names them.
    const bool bThermalName = 0 == fnmatch(devicepath::kThermalSchemePattern, p_szName, FNM_PERIOD);
    if (!p_bEveryChannel && p_bThermal) {
        return bThermalName;
    }
    if (p_bEveryChannel && bThermalName) {
        return true;
    }
    // "sensor%d_%d.cfg" exactly as the names are formatted, a scheme number below the bound:
    // no leading zeros, nothing after ".cfg", and channel 1 never takes channel 11's files.
    const char* p = p_szName;
    constexpr size_t kPrefixLen = sizeof(devicepath::kSchemeNamePrefix) - 1;
    if (0 != strncmp(p, devicepath::kSchemeNamePrefix, kPrefixLen)) {
        return false;
    }
    p += kPrefixLen;
    long long nChannel = 0;
    long long nScheme = 0;
    p = skipPrintedNumber(p, nChannel);
    if (nullptr == p || '_' != *p) {
        return false;
    }
    p = skipPrintedNumber(p + 1, nScheme);
    if (nullptr == p || 0 != strcmp(p, devicepath::kSchemeNameSuffix) || nScheme < 0 ||
        nScheme >= static_cast<long long>(kSchemeSumMax)) {
        return false;
    }
    return p_bEveryChannel || nChannel == p_nChannel;
}

}  // namespace

void ControllerSteps::removeStaleSchemeFiles(ISensorController& p_objCtrl, bool p_bEveryChannel) {
    // The system removes them with "rm -rf /mnt/mtd/code/config*/sensor..." through a shell;
    // here the scheme file names are matched in the same folders and each match is unlinked.
    // A config* folder reached through a link is entered (the scheme files are read and written
    // through it); no folder below is, and a folder bearing a scheme file's name is left alone:
    // only files (and links themselves, not what they point at) are removed.
    const std::string strCode = resolveDevicePath(devicepath::kCodeFolder);
    DIR* pCode = opendir(strCode.c_str());
    if (nullptr == pCode) {
        return;
    }
    std::vector<std::string> vecFolders;
    while (const dirent* pEntry = readdir(pCode)) {
        if (0 == fnmatch(devicepath::kConfigFolderPattern, pEntry->d_name, FNM_PERIOD)) {
            vecFolders.push_back(strCode + "/" + pEntry->d_name);
        }
    }
    closedir(pCode);
    for (const std::string& strFolder : vecFolders) {
        struct stat st;
        if (0 != stat(strFolder.c_str(), &st) || !S_ISDIR(st.st_mode)) {
            continue;
        }
        DIR* pFolder = opendir(strFolder.c_str());
        if (nullptr == pFolder) {
            continue;
        }
        std::vector<std::string> vecFiles;
        while (const dirent* pEntry = readdir(pFolder)) {
            if (isStaleSchemeFile(pEntry->d_name, p_bEveryChannel, p_objCtrl.m_bIsThermal,
                                  p_objCtrl.m_nCameraID)) {
                vecFiles.push_back(strFolder + "/" + pEntry->d_name);
            }
        }
        closedir(pFolder);
        for (const std::string& strFile : vecFiles) {
            if (0 == lstat(strFile.c_str(), &st) && !S_ISDIR(st.st_mode)) {
                fileops::unlink(strFile.c_str());
            }
        }
    }
}

// A power cut during a write leaves its temporary file beside the file written (the file itself is
// the old or the new one). Those of the files init writes are removed, so that repeated cuts do
// not fill the flash; nothing else is touched.
void ControllerSteps::removeWriteLeftovers(ISensorController& p_objCtrl) {
    std::vector<std::string> vecFiles;
    for (u32 i = 0; i < kSchemeSumMax; ++i) {
        char szName[kSchemeFileNameSize];
        schemeFileName(p_objCtrl, static_cast<int>(i), szName);
        vecFiles.push_back(szName);
    }
    vecFiles.push_back(devicepath::kVersionFile);
    char szMerged[kSchemeFileNameSize];
    snprintf(szMerged, sizeof(szMerged), devicepath::kMergedStyleFormat, p_objCtrl.m_nCameraID);
    vecFiles.push_back(szMerged);
    std::vector<const char*> vecNames;
    for (const std::string& strFile : vecFiles) {
        vecNames.push_back(strFile.c_str());
    }
    (void)removeAtomicLeftovers(vecNames.data(), vecNames.size());
}

// The configuration is built aside and then published: within resetParameters host threads still
// read the module id and the scheme count without the lock, and see the previous values (uinit
// leaves them in place) until the new ones are stored.
u32 ControllerSteps::loadSysConf(ISensorController& p_objCtrl,
                                 const ModuleConfigure& p_objModuleConfigure,
                                 const diag::Site& p_stInit) {
    SysConfig stSysConf = SysConfig();
    SENSOR_ASSERT_AT(
        SENSOR_DIAG_SITE_FROM(p_stInit),
        QXS_SUCCESS == initSysConf(p_objCtrl.m_nCameraID, p_objModuleConfigure, &stSysConf),
        "QXS_SUCCESS == initSysConf(m_nCameraID,p_objModuleConfigure, &m_stSysConf)");
    if (stSysConf.nSchemeSum < kSchemeSumMin || stSysConf.nSchemeSum > kSchemeSumMax) {
        SENSOR_ERROR_AT(SENSOR_DIAG_SITE_FROM(p_stInit),
                        "max_scheme(%u) is outside %u to %u, %u schemes are used\n",
                        stSysConf.nSchemeSum, kSchemeSumMin, kSchemeSumMax, kSchemeSumDefault);
        stSysConf.nSchemeSum = kSchemeSumDefault;
    }
    sharedconfig::publish(p_objCtrl.m_stSysConf, stSysConf);
    return stSysConf.nSchemeSum;
}

// The factory set from the pruned style, into buffers of the whole factory capacity at every init
// (a reset derives the same set as the next boot); then the scheme block with the factory set in
// its last slot.
void ControllerSteps::loadFactorySet(ISensorController& p_objCtrl, const diag::Site& p_stInit) {
    allocFactoryBuffers(p_objCtrl);
    p_objCtrl.m_nKeyValSum = 0;
    // Keeping the settings across an update needs each factory record's range: the same walk of
    // the pruned style gives it.
    controllerstate::ControllerState& objState = state(p_objCtrl);
    objState.vecRanges.clear();
    if (objState.bKeepSettings) {
        objState.vecRanges.resize(IMGCTL_FACTORY_CAPACITY);
    }
    SENSOR_ASSERT_MSG_AT(
        SENSOR_DIAG_SITE_FROM(p_stInit),
        QXS_SUCCESS == stylefactory::factorySet(
                           p_objCtrl.m_nCameraID, p_objCtrl.m_stSysConf.szUIStyle,
                           p_objCtrl.m_pFctKeyVal, &p_objCtrl.m_nKeyValSum,
                           p_objCtrl.m_bShowWDRFalg, IMGCTL_FACTORY_CAPACITY,
                           objState.vecRanges.empty() ? nullptr : objState.vecRanges.data()),
        "QXS_SUCCESS == getFctData(m_nCameraID,m_stSysConf.szUIStyle, "
        "m_pFctKeyVal, &m_nKeyValSum,m_bShowWDRFalg)",
        "m_nKeyValSum(%d)\n", p_objCtrl.m_nKeyValSum);
    allocSchemeStorage(p_objCtrl, p_objCtrl.m_pFctKeyVal, p_objCtrl.m_nKeyValSum);
    if (!objState.vecRanges.empty()) {
        objState.vecRanges.resize(p_objCtrl.m_nKeyValSum);
    }
}

// Parameter files of another layout are removed, and created anew by loadUserSchemes. Only a
// missing version file or one of another number is a change of layout: the file is shared by
// every channel and the first channel to boot writes it anew, so the files of every channel are
// removed now, before any of them is loaded. A version file that is there but cannot be read (a
// flash hiccup) says nothing of the other channels: it is reported and only this channel's files
// are removed, so that one read error never costs every channel its saved schemes.
bool ControllerSteps::checkStoredVersion(ISensorController& p_objCtrl, const diag::Site& p_stInit) {
    u32 nStoredVersion = 0;
    const files::StoredVersion eStored =
        files::readStoredVersion(&nStoredVersion, SENSOR_DIAG_SITE_FROM(p_stInit));
    controllerstate::BootRecord& objBoot = state(p_objCtrl).objBoot;
    objBoot.storedVersion = nStoredVersion;
    if (files::StoredVersion::Found == eStored && nStoredVersion == p_objCtrl.m_nVersion) {
        objBoot.versionCheck = static_cast<uint32_t>(controllerstate::VersionCheck::Match);
        return false;
    }
    objBoot.versionCheck = static_cast<uint32_t>(
        files::StoredVersion::Missing == eStored      ? controllerstate::VersionCheck::Missing
        : files::StoredVersion::Unreadable == eStored ? controllerstate::VersionCheck::Unreadable
                                                      : controllerstate::VersionCheck::Other);
    // Kept settings are carried over by key, channel by channel at its own boot: nothing is
    // removed.
    if (state(p_objCtrl).bKeepSettings) {
        SENSOR_WARN_AT(SENSOR_DIAG_SITE_FROM(p_stInit),
                       "the sensor version changed,   local(%u) --> libimgctl.so(%u): the saved "
                       "schemes are kept by key\n",
                       nStoredVersion, p_objCtrl.m_nVersion);
        return true;
    }
    SENSOR_WARN_AT(SENSOR_DIAG_SITE_FROM(p_stInit),
                   "check the sensor version,   local(%u) --> libimgctl.so(%u), source the cmd: rm "
                   "-rf " IMGCTL_PATH_CODE_FOLDER "/config*/sensor*\n",
                   nStoredVersion, p_objCtrl.m_nVersion);
    removeStaleSchemeFiles(p_objCtrl, files::StoredVersion::Unreadable != eStored);
    return true;
}

// The hardware variants the module's detail text marks.
void ControllerSteps::detectVariants(ISensorController& p_objCtrl,
                                     const MachineInfo& p_objMachineInfo) {
    DeviceType objDeviceType;
    objDeviceType.setDeviceTypeId(p_objMachineInfo.getDeviceType());

    char szDetail[sizeof(p_objCtrl.m_stSysConf.moduleConfig.szDetail) + 1];
    snprintf(szDetail, sizeof(szDetail), "%.*s",
             static_cast<int>(sizeof(p_objCtrl.m_stSysConf.moduleConfig.szDetail)),
             p_objCtrl.m_stSysConf.moduleConfig.szDetail);
    if (nullptr != strstr(szDetail, "(isInfrared=17)")) {
        printf("#### m_bisLimitedIrPower is true!\n");
        fflush(stdout);
        p_objCtrl.m_bisLimitedIrPower = true;
    }
    if (!hasLensId(szDetail)) {
        sharedconfig::store(p_objCtrl.m_bHasLens, false);
    }
    if (DeviceType::LPR == objDeviceType.getDeviceTypeId() &&
        nullptr == strstr(szDetail, "(isInfrared=0)") &&
        nullptr == strstr(szDetail, "(isInfrared=1)")) {
        p_objCtrl.m_bLprMode = true;
    }
}

// The missing file of a user scheme, from the factory set: scheme 0's with KEY_SCHEME_MODE 0 (set
// in the factory set itself), on an LPR device scheme 1's with the first-boot values.
void ControllerSteps::createSchemeFile(ISensorController& p_objCtrl, u32 p_nScheme,
                                       const char* p_szName, u32 p_nSchemeSum) {
    if (!p_objCtrl.m_bLprMode) {
        if (0 == p_nScheme) {
            setKeyValToCache(p_objCtrl, p_nSchemeSum, KEY_SCHEME_MODE, 0, true);
        }
        (void)keyValToFile(p_szName, p_objCtrl.m_pFctKeyVal, p_objCtrl.m_nKeyValSum);
    } else if (kLprScheme == static_cast<int>(p_nScheme)) {
        memcpy(p_objCtrl.m_pstLprKeyVal, p_objCtrl.m_pFctKeyVal,
               static_cast<size_t>(p_objCtrl.m_nKeyValSum) * sizeof(KeyVal));
        for (const KeyVal& stFirst : kLprFirstBoot) {
            for (u32 n = 0; n < p_objCtrl.m_nKeyValSum; ++n) {
                if (p_objCtrl.m_pstLprKeyVal[n].key == stFirst.key) {
                    p_objCtrl.m_pstLprKeyVal[n].value = stFirst.value;
                    break;
                }
            }
        }
        (void)keyValToFile(p_szName, p_objCtrl.m_pstLprKeyVal, p_objCtrl.m_nKeyValSum);
    } else {
        (void)keyValToFile(p_szName, p_objCtrl.m_pFctKeyVal, p_objCtrl.m_nKeyValSum);
    }
}

// The switching mode scheme 0 holds; both modes stay as they were without its record.
void ControllerSteps::readSchemeMode(ISensorController& p_objCtrl) {
    u32 nMode = 0;
    if (getKeyValFromCache(p_objCtrl, 0, KEY_SCHEME_MODE, nMode) >= 0) {
        p_objCtrl.m_bScheduleMode = (1 == nMode);
        p_objCtrl.m_bDayNightMode = (2 == nMode);
    }
}

// Every user scheme from its file; a missing file is created first (a first boot, or after the
// version check's removal). Files are only created here, never rewritten.
void ControllerSteps::loadUserSchemes(ISensorController& p_objCtrl, u32 p_nSchemeSum,
                                      bool p_bVersionChanged, const diag::Site& p_stInit) {
    controllerstate::ControllerState& objState = state(p_objCtrl);
    for (controllerstate::SchemeBoot& objScheme : objState.objBoot.schemes) {
        objScheme.reset();
    }
    const bool bKeep = objState.bKeepSettings;
    for (u32 i = 0; i < p_nSchemeSum && nullptr != p_objCtrl.m_ppUserKeyVal; ++i) {
        char szName[kSchemeFileNameSize];
        schemeFileName(p_objCtrl, static_cast<int>(i), szName);
        controllerstate::SchemeBoot* pBoot =
            i < controllerstate::BootRecord::kSchemes ? &objState.objBoot.schemes[i] : nullptr;
        bool bCreated = false;
        if (!fileExists(szName)) {
            createSchemeFile(p_objCtrl, i, szName, p_nSchemeSum);
            bCreated = true;
        }
        if (bKeep && !bCreated && keepScheme(p_objCtrl, i, szName, p_bVersionChanged, p_stInit)) {
            // loaded, migrated or refused by the migration
        } else if (QXS_SUCCESS !=
                   keyValFromFile(szName, p_objCtrl.m_ppUserKeyVal[i], p_objCtrl.m_nKeyValSum)) {
            // A file that cannot be read whole (reported by keyValFromFile) would leave the
            // scheme partly overwritten: the scheme takes the factory set instead.
            const QXFile::Failure eOpen = QXFile::lastFailure();
            memcpy(p_objCtrl.m_ppUserKeyVal[i], p_objCtrl.m_pFctKeyVal,
                   static_cast<size_t>(p_objCtrl.m_nKeyValSum) * sizeof(KeyVal));
            if (pBoot) {
                pBoot->source = static_cast<uint32_t>(controllerstate::SchemeSource::Refused);
                pBoot->refusal = static_cast<uint32_t>(
                    QXFile::Failure::NotRegular == eOpen
                        ? controllerstate::SchemeRefusal::NotRegular
                    : QXFile::Failure::None == eOpen ? controllerstate::SchemeRefusal::Size
                                                     : controllerstate::SchemeRefusal::ReadError);
            }
        } else if (pBoot) {
            pBoot->source = static_cast<uint32_t>(bCreated ? controllerstate::SchemeSource::Created
                                                           : controllerstate::SchemeSource::Flash);
        }
        // A file of another style layout holds other keys or another order.
        schemeindex::recheck(p_objCtrl.m_ppUserKeyVal, i);
        if (0 == i) {
            readSchemeMode(p_objCtrl);
        }
    }
    // The ranges serve this init only.
    std::vector<stylefactory::ItemRange>().swap(objState.vecRanges);
}

// Without a switching mode scheme 0 is applied, every record (no scheme is current yet); with
// one, the synchronous scheduler turn picks the scheme.
void ControllerSteps::applyFirstScheme(ISensorController& p_objCtrl) {
    if (!p_objCtrl.m_bDayNightMode && !p_objCtrl.m_bScheduleMode) {
        switch_to(p_objCtrl, 0, false);
    }
    p_objCtrl.sensorThread();
}

// The WDR and beaway settings are shown unless the video module's streams or WDR limit rule them
// out.
void ControllerSteps::settleDisplayFlags(ISensorController& p_objCtrl,
                                         const MachineInfo& p_objMachineInfo,
                                         const diag::Site& p_stInit) {
    p_objCtrl.m_bShowWDRFalg = true;
    setshowBeawayFalg(true);
    if (nullptr == p_objCtrl.m_pVideoStreamModule) {
        SENSOR_WARN_AT(SENSOR_DIAG_SITE_FROM(p_stInit),
                       "no video stream module: its stream list and WDR limit are not asked\n");
        return;
    }
    std::vector<AVStreamParam> vecStreams;
    const std::string& strModel = p_objMachineInfo.getHardwareModel();
    if (0 == p_objCtrl.m_pVideoStreamModule->getAVStreamParamList(vecStreams) &&
        ("Hi3516AV200" == strModel || "Hi3516AV200Thermal" == strModel)) {
        for (const AVStreamParam& objStream : vecStreams) {
            if (kBeawayEncoderType == objStream.getVideoEncoderType() &&
                objStream.getVideoHeight() < kBeawayMinHeight) {
                setshowBeawayFalg(false);
            }
        }
    }
    LimitedFramesWDRModeParam objWdrLimit;
    if (0 == p_objCtrl.m_pVideoStreamModule->getLimitedFramesWDRModeParam(p_objCtrl.m_nCameraID,
                                                                          objWdrLimit) &&
        0 == objWdrLimit.getLimitFramesModeId() && 1 == objWdrLimit.getLimitWdr()) {
        p_objCtrl.m_bShowWDRFalg = false;
    }
}

// The start-up steps in the system's order; a failed step is reported and init goes on.
bool ISensorController::init(const ModuleConfigure& p_objModuleConfigure) {
    const diag::Site stInit = SENSOR_DIAG_SITE;
    resolveKeptDevicePaths();  // the reports' control file under the root of this init
    m_stFlags.bIniting = true;
    m_stFlags.bInited = false;
    controllerstate::ControllerState& objState = ControllerSteps::state(*this);
    objState.objCounters.reset(diag::reportCount());
    MachineInfo objMachineInfo;
    u32 nSchemeSum = 0;
    {
        // The files of the configuration folder are this controller's alone from the removal of
        // leftovers to the version file: another process on the same device root, or another
        // channel booting at the same moment, waits (or gives up, reported, after a while).
        const files::ConfigLock objLock(stInit, "init");
        ControllerSteps::removeWriteLeftovers(*this);

        nSchemeSum = ControllerSteps::loadSysConf(*this, p_objModuleConfigure, stInit);
        ControllerSteps::loadFactorySet(*this, stInit);
        objState.objBoot.styleBytes = static_cast<uint32_t>(
            nullptr == m_stSysConf.szUIStyle ? 0 : strlen(m_stSysConf.szUIStyle));
        objState.objBoot.factoryRecords = m_nKeyValSum;
        objState.objBoot.schemeCount = nSchemeSum;
        const bool bVersionChanged = ControllerSteps::checkStoredVersion(*this, stInit);

        (void)SystemInfoParser::parseMachineInfo(devicepath::kMachineInfo, objMachineInfo);
        ControllerSteps::detectVariants(*this, objMachineInfo);

        ControllerSteps::loadUserSchemes(*this, nSchemeSum, bVersionChanged, stInit);
        SENSOR_ASSERT_MSG(QXS_SUCCESS == setVersion(m_nVersion),
                          "QXS_SUCCESS == setVersion(m_nVersion)", "m_nVersion(%d)\n", m_nVersion);
    }

    ControllerSteps::buildKeyCmdTable(*this);
    ControllerSteps::allocScratch(*this);

    ControllerSteps::applyFirstScheme(*this);
    SENSOR_ASSERT(0 != m_pSensorThread->start(), "m_pSensorThread->start()");

    ControllerSteps::settleDisplayFlags(*this, objMachineInfo, stInit);

    m_stFlags.bIniting = false;
    m_stFlags.bInited = true;
    SENSOR_DBG("ISensorController::initSensor  success\n");
    return true;
}

void ISensorController::uinit() {
    if (!m_stFlags.bInited) {
        return;
    }
    m_stFlags.bUniniting = true;
    m_bShutterOnce = true;
    SENSOR_ASSERT(0 != m_pSensorThread->stop(), "m_pSensorThread->stop()");
    ControllerSteps::releaseStorage(*this);
    uinitSysConf(&m_stSysConf);
    m_nParamMode = 1;
    m_nPrevScheme = -1;
    m_nCurScheme = -1;
    // No scheme is current: nothing is left to repair.
    m_stFlags.bApplyIncomplete = false;
    m_stFlags.nRetryTurns = 0;
    m_stFlags.bUniniting = false;
}
