// libimgctl: the image-sensor control library of a network camera.
//
// The host creates one ISensorController per camera channel, gives it the channel number, its
// video stream module and its module configuration, calls init, and then reads and writes the
// channel's image parameters through it. This is the library's one public header.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>

#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "QXMutex.h"
#include "SensorZoomFocusParam.h"
#include "VideoStreamModule.h"

#define IMGCTL_API __attribute__((visibility("default")))

class GThread;
class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;
struct ia_dynamic_params_attr_st;

typedef uint32_t u32;
typedef int64_t INT64;

// The success result of the library's int operations.
#define QXS_SUCCESS 0

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// One image parameter: key, then value. Values are read as signed where they are numbers;
// -1 (all bits set) stands for "no value". Its file form is the 8-byte little-endian memory
// image of this record.
struct KeyVal {
    u32 key;
    u32 value;
};
static_assert(sizeof(KeyVal) == 8, "KeyVal is two 32-bit words");

// The module configuration as the channel keeps it.
struct ModuleConfig {
    int32_t nModuleId;
    char szTextA[32];
    char szTextB[10];
    char szParameters[256];
    char szDetail[512];
};

// One UI file record (the UI file table of SysConfig).
struct UIFile {
    int32_t nId;
    char szTextC[32];
    char* szUILanguage;
    char* szUICommon;
};

// The channel's system configuration.
struct SysConfig {
    ModuleConfig moduleConfig;
    u32 nSchemeSum;
    u32 nUIFileSum;
    UIFile* pstUIFile;
    char* szUIStyle;
    int32_t nDeviceType;
};

class ISensorController;

// A key handler: ISP command, ISP option, pointer to the 32-bit value; 0 on success.
typedef int (ISensorController::*KeyCmdHandler)(u32 p_nKey, u32 p_nDir, void* p_pVal);

// One row of the key-command table. The name field holds at most 32 characters and is not
// terminated when the name fills it.
struct keycmd {
    u32 key;
    u32 cmd;
    KeyCmdHandler handler;
    char name[32];
    char funcname[64];
};

// ---------------------------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------------------------

// Debug level (1 at load; higher shows more) and abort switch, re-read from "/tmp/Debug.sign"
// before every gated report.
// Shared by all threads without a lock, hence atomic (same size and layout as the plain types).
extern IMGCTL_API std::atomic<int32_t> g_nDebugLevel;
extern IMGCTL_API std::atomic<bool> g_bEnAssert;
IMGCTL_API void updateDebugLevel();

// ---------------------------------------------------------------------------------------------
// Free functions: files, system configuration, text conversion, style documents
// ---------------------------------------------------------------------------------------------
// @@FREE-FUNCTIONS@@ (declarations are added here by the parts that build them)

// The library-wide beaway display flag (true at load), shared by all controllers.
extern IMGCTL_API std::atomic<bool> g_bShoWBeawayFalg;
IMGCTL_API void setshowBeawayFalg(bool p_bShow);
IMGCTL_API bool getshowBeawayFalg();

// ---------------------------------------------------------------------------------------------
// The controller
// ---------------------------------------------------------------------------------------------
// @@CONTROLLER@@ (the class ISensorController is declared here)
