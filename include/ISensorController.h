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

// Parameter and version files (device paths; writes replace the file atomically).
IMGCTL_API INT64 getFileLen(const char* file_name);
IMGCTL_API int loadFromFile(const char* file_name, void* data, INT64 file_len);
IMGCTL_API int saveToFile(const char* file_name, const void* data, INT64 file_len);
IMGCTL_API int keyValFromFile(const char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValNum);
IMGCTL_API int keyValToFile(const char* file_name, const KeyVal* p_pKeyVal, u32 p_nKeyValSum);
IMGCTL_API int getVersion(u32* p_nVersion);
IMGCTL_API int setVersion(u32 p_nVersion);

// System configuration of a channel and the numeric detail-field lookup.
IMGCTL_API int initSysConf(int p_nChannelID, const ModuleConfigure& moduleConfig,
                           SysConfig* p_stSysConf);
IMGCTL_API void uinitSysConf(SysConfig* p_stSysConf);
IMGCTL_API int getDetailFieldTou32(const char* p_szDetail, const char* p_szField, u32* p_nVal);

// Style merge with the StyleDiversity rules (nVal: a zeroed 10-byte buffer).
IMGCTL_API int mergeStyle(int p_nChannelID, const ModuleConfig* p_pModuleConfig, char** ui_style,
                          const char* ui_styleDiversity);
IMGCTL_API int updateStyleTab(TiXmlDocument* doc_style, const char* p_szOperate,
                              const char* p_szTabKey, const TiXmlElement* p_pNewTab);
IMGCTL_API int getDetailFieldToStr(const char* p_szDetail, const char* p_szField, char* nVal);

// Style pruning by the ISP's dynamic ranges, and its tree functions.
IMGCTL_API int getDnaStyle(int p_channelID, const char* szStyle, std::string& p_strDnaStyle,
                           bool p_bShowWDRFalg);
IMGCTL_API int doDnaStyle(TiXmlElement* p_pElem, int p_nCmdId,
                          const ia_dynamic_params_attr_st* p_pDnaParam);
IMGCTL_API int doCustomizeStyle(TiXmlElement* p_pElem, int p_nCmdId,
                                ia_dynamic_params_attr_st* p_pDnaParam);
IMGCTL_API int getNodebyCmdId(TiXmlElement* p_pElem, int p_nCmdId, TiXmlElement** p_ppNode);
IMGCTL_API int getDnaValbyCmdId(TiXmlElement* p_pElem, int p_nCmdId, int* p_pVal);
IMGCTL_API int DeleteNode(TiXmlElement* p_pRoot, TiXmlElement* p_pNode);
IMGCTL_API int ModifyNodebyCmdId(TiXmlElement* p_pElem, int p_nCmdId);

// Factory defaults from the pruned style (at most p_nKeyValCap records).
IMGCTL_API int style2KeyVal(TiXmlElement* p_pElem, KeyVal* p_pKeyVal, u32* p_nKeyValSum,
                            u32 p_nKeyValCap);
IMGCTL_API int getFctData(int p_channelID, const char* szStyle, KeyVal* p_pKeyVal,
                          u32* p_nKeyValSum, bool p_bShowWDRFalg, u32 p_nKeyValCap);

// The library-wide beaway display flag (true at load), shared by all controllers.
extern IMGCTL_API std::atomic<bool> g_bShoWBeawayFalg;
IMGCTL_API void setshowBeawayFalg(bool p_bShow);
IMGCTL_API bool getshowBeawayFalg();

// ---------------------------------------------------------------------------------------------
// The controller
// ---------------------------------------------------------------------------------------------
// @@CONTROLLER@@ (the class ISensorController is declared here)
