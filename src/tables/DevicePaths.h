// The device paths: every file and folder of the camera that the library, the tool and the tests
// name, written once. They are device paths: every use resolves them below the device root
// (DevicePath.h). The IMGCTL_PATH_* macros are the same texts as literals, for the places that
// join them into longer literals (printed texts, formats).
#pragma once

#include <cstdio>
#include <string>

// clang-format off
#define IMGCTL_PATH_CODE_FOLDER        "/mnt/mtd/code"
#define IMGCTL_PATH_FACTORY_FOLDER     IMGCTL_PATH_CODE_FOLDER "/factory_setting"
#define IMGCTL_PATH_CONFIG_FOLDER      IMGCTL_PATH_CODE_FOLDER "/config_file"
#define IMGCTL_PATH_MACHINE_INFO_NAME  "machineinfo.ini"
#define IMGCTL_PATH_MACHINE_INFO       IMGCTL_PATH_FACTORY_FOLDER "/" IMGCTL_PATH_MACHINE_INFO_NAME
#define IMGCTL_PATH_VERSION_NAME       "qxsversion.cfg"
#define IMGCTL_PATH_MODULE_FOLDER      "/hd1/moduleConfig"
#define IMGCTL_PATH_STYLE_FOLDER       IMGCTL_PATH_MODULE_FOLDER "/sensorConfig/style"
#define IMGCTL_PATH_DIVERSITY_FOLDER   IMGCTL_PATH_MODULE_FOLDER "/sensorConfig/styleDiversity"
#define IMGCTL_PATH_PROGRAM_FOLDER     "/mnt/mtd/hd1/program/config"
#define IMGCTL_PATH_LOG_FOLDER         "/mnt/mtd/log"
#define IMGCTL_PATH_TMP_FOLDER         "/tmp"
// clang-format on

namespace devicepath {

// The folder whose "config*" folders hold the scheme files, and the scheme files' own folder.
constexpr const char kCodeFolder[] = IMGCTL_PATH_CODE_FOLDER;
constexpr const char kConfigFolder[] = IMGCTL_PATH_CONFIG_FOLDER;
// The name pattern of the folders below kCodeFolder whose scheme files a removal takes.
constexpr const char kConfigFolderPattern[] = "config*";

// The machine information (device type, hardware model and code), its folder and name.
constexpr const char kFactoryFolder[] = IMGCTL_PATH_FACTORY_FOLDER;
constexpr const char kMachineInfoName[] = IMGCTL_PATH_MACHINE_INFO_NAME;
constexpr const char kMachineInfo[] = IMGCTL_PATH_MACHINE_INFO;

// The layout version of the scheme files, shared by every channel.
constexpr const char kVersionName[] = IMGCTL_PATH_VERSION_NAME;
constexpr const char kVersionFile[] = IMGCTL_PATH_CONFIG_FOLDER "/" IMGCTL_PATH_VERSION_NAME;

// The lock that makes one writer of the configuration folder at a time (files/ConfigLock.h): no
// scheme file, no temporary file of a write, so no removal ever takes it.
constexpr const char kConfigLockName[] = ".imgctl.lock";
constexpr const char kConfigLockFile[] = IMGCTL_PATH_CONFIG_FOLDER "/.imgctl.lock";

// A channel's scheme files (channel, scheme) and the thermal channel's (scheme), and the name
// patterns and parts a removal matches them by.
constexpr const char kSchemeFileFormat[] = IMGCTL_PATH_CONFIG_FOLDER "/sensor%d_%d.cfg";
constexpr const char kThermalSchemeFileFormat[] = IMGCTL_PATH_CONFIG_FOLDER "/sensor-thermal%d.cfg";
constexpr const char kThermalSchemePattern[] = "sensor-thermal*.cfg";
constexpr const char kSchemeNamePrefix[] = "sensor";
constexpr const char kSchemeNameSuffix[] = ".cfg";

// The module configuration, its folder and name.
constexpr const char kModuleFolder[] = IMGCTL_PATH_MODULE_FOLDER;
constexpr const char kModuleConfigName[] = "moduleConfig.xml";
constexpr const char kModuleConfig[] = IMGCTL_PATH_MODULE_FOLDER "/moduleConfig.xml";

// The style documents: the box camera's, the dome's and the thermal channel's, each a style and
// its diversity.
constexpr const char kStyleFolder[] = IMGCTL_PATH_STYLE_FOLDER;
constexpr const char kDiversityFolder[] = IMGCTL_PATH_DIVERSITY_FOLDER;
constexpr const char kStyleName[] = "Style.xml";
constexpr const char kDiversityName[] = "StyleDiversity.xml";
constexpr const char kStyle[] = IMGCTL_PATH_STYLE_FOLDER "/Style.xml";
constexpr const char kDiversity[] = IMGCTL_PATH_DIVERSITY_FOLDER "/StyleDiversity.xml";
constexpr const char kDomeStyle[] = IMGCTL_PATH_STYLE_FOLDER "/Style_dome.xml";
constexpr const char kDomeDiversity[] = IMGCTL_PATH_DIVERSITY_FOLDER "/StyleDiversity_dome.xml";
constexpr const char kThermalStyle[] = IMGCTL_PATH_STYLE_FOLDER "/Style_Thermal.xml";
constexpr const char kThermalDiversity[] =
    IMGCTL_PATH_DIVERSITY_FOLDER "/StyleDiversity_Thermal.xml";

// A channel's merged style (channel), written at each init for other readers.
constexpr const char kTmpFolder[] = IMGCTL_PATH_TMP_FOLDER;
constexpr const char kMergedStyleFormat[] = IMGCTL_PATH_TMP_FOLDER "/merge_style_ch%d.xml";

// The lens positions the thermal channel hands to the visible one.
constexpr const char kProgramFolder[] = IMGCTL_PATH_PROGRAM_FOLDER;
constexpr const char kSyncFovName[] = "sync_fov.ini";
constexpr const char kSyncFov[] = IMGCTL_PATH_PROGRAM_FOLDER "/sync_fov.ini";

// The diagnostics: the debug control file and the error log.
constexpr const char kDebugControl[] = IMGCTL_PATH_TMP_FOLDER "/Debug.sign";
constexpr const char kLogFolder[] = IMGCTL_PATH_LOG_FOLDER;
constexpr const char kErrorLog[] = IMGCTL_PATH_LOG_FOLDER "/SensorError.log";

// A channel's scheme file and a channel's merged style, as device paths.
inline std::string schemeFile(int p_nChannel, int p_nScheme) {
    char szPath[sizeof(kSchemeFileFormat) + 24];
    std::snprintf(szPath, sizeof(szPath), kSchemeFileFormat, p_nChannel, p_nScheme);
    return szPath;
}
inline std::string mergedStyleFile(int p_nChannel) {
    char szPath[sizeof(kMergedStyleFormat) + 12];
    std::snprintf(szPath, sizeof(szPath), kMergedStyleFormat, p_nChannel);
    return szPath;
}

}  // namespace devicepath
