// libimgctl: the image-sensor control library of a network camera.
//
// The host creates one ISensorController per camera channel, gives it the channel number, its
// video stream module and its module configuration, calls init, and then reads and writes the
// channel's image parameters through it. This is the library's one public header.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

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
    u32 ia_cmd;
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

// Value correction: asks the ISP (channel p_nChannel_id, 0-based) which commands have dynamic
// ranges and lets it correct, in place, the value of each such key of the array.
// 0 when done, -1 when p_pKeyval is null. No lock.
IMGCTL_API int keyval_correct(int p_nChannel_id, KeyVal* p_pKeyval, u32 p_nCount);

// ---------------------------------------------------------------------------------------------
// The controller
// ---------------------------------------------------------------------------------------------
class IMGCTL_API ISensorController {
public:
    // ---- Object -------------------------------------------------------------------------------
    // Sets the members to their start values, creates (does not start) the thread "SensorThread"
    // and parses the machine information file.
    ISensorController();
    // Stops and deletes the thread; releases no parameter buffers (call uinit first).
    ~ISensorController();
    ISensorController(const ISensorController&) = delete;
    ISensorController& operator=(const ISensorController&) = delete;

    // Sets the 1-based channel (device type 13 forces channel 2; thermal channels are marked).
    // Call before init. No lock.
    void setChannelID(int p_nChannelID);
    // The module id of the module configuration given to init. No lock.
    int getSensorType();
    // True once init has finished. No lock.
    bool getSensorStatus();
    // Stores the host's video stream module (not owned). Call before init. No lock.
    void setVideoStreamModule(const VideoStreamModule* p_pVideoStreamModule);
    // Does nothing. No lock.
    void printDebugMsg();

    // ---- Initialisation and shutdown ---------------------------------------------------------
    // Loads the configuration, the factory set and the schemes, builds the key table, applies
    // the first scheme and starts the thread. Always true. No lock.
    bool init(const ModuleConfigure& p_objModuleConfigure);
    // Stops the thread and releases what init allocated. No lock.
    void uinit();

    // ---- Key-command table and dispatch ------------------------------------------------------
    // Copies the table row of p_nKey into p_stOut; its index, or -1 when the key has no row.
    // No lock.
    int findFromKeyCmdMap(const keycmd* p_pKeyCmdMap, u32 p_nKey, keycmd& p_stOut);
    // The base handler: one ISP call for this channel, unless the zoom/focus lock holds the
    // command back. No lock.
    int doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal);

    // ---- Value cache -------------------------------------------------------------------------
    // Stores a value in a scheme's record of the key: its index, -1 without such record, -2 when
    // the scheme index is refused (the factory set needs p_bForce). No lock.
    int setKeyValToCache(u32 p_nScheme, u32 p_nKey, u32 p_nVal, bool p_bForce);
    // Reads a scheme's value of the key into p_nVal: its index, or -1 (p_nVal untouched).
    // No lock.
    int getKeyValFromCache(u32 p_nScheme, u32 p_nKey, u32& p_nVal);
    // True when the cache already holds this record's value (the previous scheme's during a
    // switch). No lock.
    bool isKeyValSame(const KeyVal& p_stKeyVal);

    // ---- Parameter application ---------------------------------------------------------------
    // Applies the records in order; with p_bCache unchanged records are skipped and applied ones
    // stored. 0, or the negated key of the failing record. No lock: the caller holds it.
    int setParameters(KeyVal* p_pKeyval, u32 p_nCount, bool p_bCache);
    // Applies one key through setParameters. Takes the controller lock.
    int setParameter(int p_nKey, int p_nVal, bool p_bCache);
    // Reads one key from the current scheme, else from the ISP. Takes the controller lock.
    bool getParameter(int p_nKey, int& p_nVal);

    // ---- Command handlers (ISP command, option, pointer to the value; 0 on success) ----------
    // User actions: dropped while busy or initialising. No lock.
    int doIaCmd_User(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Shutter adjust: dropped while busy unless the one-time permission is set. No lock.
    int doIaCmdShutter(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // WDR mode: video module and ISP, framed by the WDR-change notifications. No lock.
    int doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Image offset keys: ISP, then video module. No lock.
    int doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Anti-shake: video module, then ISP. No lock.
    int doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Panorama and mixed-stream keys: video module only. No lock.
    int doIaCmd_PanoTuning(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Day/night thresholds: the threshold record to the ISP. No lock.
    int doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Day/night times: the time record to the ISP. No lock.
    int doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Mirror: video module, then ISP. No lock.
    int doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Beaway: video module, then ISP, while the beaway display flag is on. No lock.
    int doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Field-of-view sync: leaves the request for channel 1's thread. No lock.
    int doIoCrtl(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Test keys: video module only. No lock.
    int test_debugParam(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Passes one key and value to the video module; 0 without a module. No lock.
    int notifyToVideo(int p_nKey, int p_nVal);

    // ---- Direct accessors (cached paths lock through setParameter/getParameter; ISP paths and
    // ---- flag accessors take no lock) --------------------------------------------------------
    bool getWDRSwitch(int& p_nVal);                   // cached get of 2368
    bool getWDRStrength(int& p_nVal);                 // cached get of 2369
    bool getHLCSwitch(int& p_nVal);                   // cached get of 112
    bool getHLCStrength(int& p_nVal);                 // cached get of 113
    bool getBLCSwitch(int& p_nVal);                   // cached get of 128
    bool getBLCStrength(int& p_nVal);                 // cached get of 130
    bool getDefogSwitch(int& p_nVal);                 // cached get of 2400
    bool getDefogStrength(int& p_nVal);               // cached get of 2401
    bool get2DSwitch(int& p_nVal);                    // cached get of 2304
    bool get2DMode(int& p_nVal);                      // cached get of 2305
    bool get2DAutoMaxStrength(int& p_nVal);           // cached get of 2306
    bool get2DManualMaxStrength(int& p_nVal);         // cached get of 2307
    bool get3DSwitch(int& p_nVal);                    // cached get of 2308
    bool get3DMode(int& p_nVal);                      // cached get of 2309
    bool get3DAutoMaxStrength(int& p_nVal);           // cached get of 2312
    bool get3DManualMaxStrength(int& p_nVal);         // cached get of 2313
    bool getMirrorValue(int& p_nVal);                 // cached get of 2384
    bool getBeaway(int& p_nVal);                      // cached get of 2385
    bool getDNMode(int& p_nVal);                      // cached get of 144; always true
    bool setWDRSwitch(int& p_nVal);                   // cached set of 2368
    bool setWDRStrength(int& p_nVal);                 // cached set of 2369
    bool setHLCSwitch(int& p_nVal);                   // cached set of 112
    bool setHLCStrength(int& p_nVal);                 // cached set of 113
    bool setBLCSwitch(int& p_nVal);                   // cached set of 128
    bool setBLCStrength(int& p_nVal);                 // cached set of 130
    bool setDefogSwitch(int& p_nVal);                 // cached set of 2400
    bool setDefogStrength(int& p_nVal);               // cached set of 2401
    bool set2DSwitch(int& p_nVal);                    // cached set of 2304
    bool set2DMode(int& p_nVal);                      // cached set of 2305
    bool set2DAutoMaxStrength(int& p_nVal);           // cached set of 2306
    bool set2DManualMaxStrength(int& p_nVal);         // cached set of 2307
    bool set3DSwitch(int& p_nVal);                    // cached set of 2308
    bool set3DMode(int& p_nVal);                      // cached set of 2309
    bool set3DAutoMaxStrength(int& p_nVal);           // cached set of 2312
    bool set3DManualMaxStrength(int& p_nVal);         // cached set of 2313
    bool setDNMode(int p_nVal);                       // cached set of 144
    bool setWhiteMode(int p_nVal);                    // cached set of 171
    int setBeaway(int& p_nVal);                       // cached set of 2385; always 0
    bool setMirrorMode(int p_nVal);                   // cached set of 2384, then flush
    bool setLightType(int p_nVal);                    // cached set of 224 (0 to 3)
    bool setIRSwitch(int p_nVal);                     // cached set of 160; white light off first
    bool setWhiteSwitch(int p_nVal);                  // cached set of 170; infrared off first
    bool getIRSwitch(int& p_nVal);                    // ISP get of 160
    bool getWhiteSwitch(int& p_nVal);                 // ISP get of 168
    bool getWhiteMode(int& p_nVal);                   // ISP get of 169
    bool getLightType(int& p_nVal);                   // ISP get of 224
    bool getIrisValue(int& p_nVal);                   // ISP get of 82
    bool getWDR(int& p_nVal);                         // ISP get of 2368
    bool getDNState(int& p_nVal);                     // ISP get of 153 (day/night state)
    bool getFocusMode(int& p_nVal);                   // ISP get of 1536
    bool getFocusValue(int& p_nVal);                  // ISP get of 1552; lens-gated
    bool getAFStatistic(unsigned int& p_nVal);        // ISP get of 1648
    bool getTempValue(int& p_nVal);                   // ISP get of 1607
    bool getHeatStatus(bool& p_bVal);                 // ISP get of 1606
    bool getCmdExecStatus(int p_nCmd, int& p_nVal);   // execution status of a command
    bool zoomIn();                                    // ISP set of 1569 with 1
    bool zoomOut();                                   // ISP set of 1570 with 1
    bool setZoomValue(int p_nVal);                    // ISP set of 1568; lens-gated
    bool setFocusValue(int p_nVal);                   // ISP set of 1552; lens-gated
    bool setPTZRunState(int p_nVal);                  // ISP set of 1632; lens-gated
    bool setFocusMode(int p_nVal);                    // ISP set of 1536
    bool setDNState(int p_nVal);                      // ISP set of 153
    bool setExposureStrategy(int& p_nVal);            // ISP set of 225
    bool setIrisValue(int p_nVal);                    // clamped ISP set of 82 in exposure mode 3
    void setShowWDRFalg(bool p_bShowWDRFalg);         // whether WDR settings are offered
    bool getShowWDRFalg(bool& p_bShowWDRFalg);        // copies that flag out
    void setShowBeawayFalg(bool p_bShowBeawayFalg);   // sets the library-wide beaway flag
    bool getShowBeawayFalg(bool& p_bShowBeawayFalg);  // reads it
    int setSensorZoomFocusParam(SensorZoomFocusParam& p_objParam);  // sets the zoom/focus lock
    int getSensorZoomFocusParam(SensorZoomFocusParam& p_objParam);  // copies it out

    // ---- Lens, iris and shutter (no lock of their own) ---------------------------------------
    bool focusFar();                                // one focus step far
    bool focusNear();                               // one focus step near
    bool irisUp();                                  // one iris step open
    bool irisDown();                                // one iris step closed
    bool getZoomValue(int& p_nPos, int& p_nRatio);  // zoom position and ratio in thousandths
    bool getCameraVerInf(std::string& p_strVer);    // the camera module's version text
    bool getShutterValue(int& p_nIndex);            // index of the current maximum shutter
    bool setShutterValue(int p_nIndex);             // sets the maximum shutter by index
    bool shutterUp();                               // one maximum-shutter step up
    bool shutterDown();                             // one maximum-shutter step down

    // ---- Schemes -----------------------------------------------------------------------------
    // Makes nScheme current and applies it (only the differences unless p_bFull). No lock.
    int switch_to(int nScheme, bool p_bFull);
    // The LPR variant: applies nScheme in full with the day/night mode forced to 0. No lock.
    int LPR_switch_to(int nScheme);
    // Selects a scheme (waits while busy). Takes the controller lock.
    bool setParamScheme(int p_nScheme);
    // The current scheme index. Takes the controller lock.
    bool getParamScheme(int& p_nScheme);
    // Allows (1) or stops (0) automatic switching (waits while busy). Takes the controller lock.
    bool setParamMode(int p_nMode);
    // The switching permission. Takes the controller lock.
    bool getParamMode(int& p_nMode);
    // Saves the current user scheme to its file. Takes the controller lock.
    int flush();
    // The scheme whose schedule window holds the present time. No lock.
    int judgeCurScheme(int& nScheme, int& nSchedule);
    // Validates the current scheme's window: 0, 505, 506 or 507. No lock.
    int paramCheck();
    // One scheduler turn (the body of "SensorThread"). No lock of its own.
    int sensorThread();
    // Applies the field-of-view sync file's zoom position for this channel. No lock.
    int sync_fov();

    // ---- Restore and reset -------------------------------------------------------------------
    // Re-applies the current scheme's stored value of one key. Takes the controller lock.
    int restore(int p_nKey);
    // Restores the focus and exposure modes (locks through restore).
    bool restoreAeMode();
    // Re-applies the current scheme's file. Takes the controller lock.
    bool resetToLastParameters();
    // Back to factory settings: removes the scheme files, uinit and init. Takes the lock.
    bool resetParameters();

    // ---- Text interface ----------------------------------------------------------------------
    // Splits an id list text "(a,b,...)" into its items. No lock.
    bool parseSensorParameter(const std::string& p_strIds, std::vector<std::string>& p_vecIds);
    // Applies a pair text "(k,v)(k,v)...". Takes the controller lock.
    int setParameters(const std::string& p_Parameters, bool p_bCache);
    // Answers an id list with pairs from the current scheme. No lock of its own.
    bool getParameters(const std::string& p_strIds, std::string& p_strOut);
    // Answers the whole corrected current scheme as pairs. Takes the controller lock.
    bool getAllParameters(std::string& p_strOut);
    // Default and allowed values of a ranged key as text. No lock.
    bool getSensorParamRange(int p_nCmd, int& p_nDefault, std::string& p_strRange);
    // Passes a sensor-check text to the ISP and answers a query in it. No lock.
    int SensorCheck(std::string& p_strText);

    // ---- UI files ----------------------------------------------------------------------------
    // The style pruned by the ISP's ranges. Takes the controller lock.
    std::string getUIStyleFile();
    // The common text of a UI file record. Takes the controller lock.
    std::string getUICommonFile(int p_nId);
    // The language text of a UI file record. Takes the controller lock.
    std::string getUILanguageFile(int p_nId);

private:
    friend class ISensorControllerTestAccess;

    // The state flags; shared with the scheduler thread.
    struct StateFlags {
        std::atomic<bool> bIniting{false};
        std::atomic<bool> bUniniting{false};
        std::atomic<bool> bInited{false};
        std::atomic<bool> bResetting{false};
        std::atomic<bool> bRestoring{false};
        std::atomic<bool> bSwitching{false};
    };

    // Busy: a reset, a restore or a switch runs.
    bool isBusy() const;
    // Busy, or init runs.
    bool isBusyOrIniting() const;
    // A scheme switch: begin sets bSwitching and makes nScheme current (the previous one kept
    // in m_nPrevScheme); end clears bSwitching.
    void beginSchemeSwitch(int p_nScheme);
    void endSchemeSwitch();

    // Storage steps of init and uinit.
    // The factory and LPR buffers of m_nKeyCmdSum records each (before the factory set exists).
    bool allocFactoryBuffers();
    // The scheme block and pointer table from a factory set; the factory set goes to the last
    // slot, which m_pFctKeyVal then points at. m_nKeyValSum becomes the (bounded) count.
    bool allocSchemeStorage(const KeyVal* p_pFct, u32 p_nCount);
    // Fills the key-command table; m_nKeyCmdSum becomes the row count.
    bool buildKeyCmdTable();
    // The scratch array m_pstKeyValTmp of m_nKeyValSum records.
    bool allocScratch();
    // Releases everything the steps above allocated.
    void releaseStorage();

    SysConfig m_stSysConf;
    int32_t m_nCameraID;
    QXMutex m_objMutex;
    GThread* m_pSensorThread;
    std::atomic<int32_t> m_nPrevScheme;
    std::atomic<int32_t> m_nCurScheme;
    std::atomic<int32_t> m_nParamMode;
    KeyVal** m_ppUserKeyVal;
    KeyVal* m_pstKeyValTmp;
    KeyVal* m_pFctKeyVal;
    u32 m_nKeyValSum;
    KeyVal* m_pstLprKeyVal;
    keycmd* m_pKeyCmdMap;
    u32 m_nVersion;
    const VideoStreamModule* m_pVideoStreamModule;
    MachineInfo m_objMachineInfo;
    StateFlags m_stFlags;
    u32 m_nKeyCmdSum;
    u32 m_nLastSchedule;
    bool m_bLprMode;
    std::atomic<bool> m_bShowWDRFalg;   // written by the host, read by the WDR handler
    std::atomic<bool> m_bScheduleMode;  // read by the scheduler thread
    std::atomic<bool> m_bDayNightMode;  // read by the scheduler thread
    bool m_bisLimitedIrPower;
    bool m_bHasLens;
    bool m_bShutterOnce;
    bool m_bIsThermal;
    SensorZoomFocusParam m_objZoomFocusParam;

    // A pending field-of-view sync request, shared by all controllers: the channel whose
    // scheduler must run it and the key command (8104), both -1 when none.
    static std::atomic<int32_t> m_nChanneldDosomething;
    static std::atomic<int32_t> m_nPassKeycmd;
};
