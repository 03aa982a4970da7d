// libimgctl: the image-sensor control library of a network camera.
//
// The host creates one ISensorController per camera channel, gives it the channel number, its
// video stream module and its module configuration, calls init, and then reads and writes the
// channel's image parameters through it. This is the library's one public header.
//
// Binary interface: the host allocates ISensorController, so its size and member layout are part
// of the interface (checked per target when the library is built). The platform types it holds
// and takes (ModuleConfigure, VideoStreamModule, SensorZoomFocusParam, MachineInfo) use
// std::string and std::vector: host and library must be built with the same C++ library and the
// same std::string ABI (_GLIBCXX_USE_CXX11_ABI=1).
//
// Calls into the host's video module (VideoStreamModule) are made on the calling thread, and by
// the operations that apply parameters while they hold the controller lock; the scheduler thread
// makes them too when it switches schemes. init asks the module for its stream list and WDR
// limit without the lock, but within resetParameters, which runs init, the lock is held. A
// video-module callback must therefore not wait for a lock that a host thread may hold while it
// calls into this controller, and must not call back into a locking operation of the same
// controller.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "QXMutex.h"
#include "SensorZoomFocusParam.h"
#include "ThreadSafety.h"
#include "VideoStreamModule.h"

// The library is built with libstdc++ and its C++11 std::string ABI, and std::string and
// std::vector cross its interface: a host built otherwise fails here rather than at run time.
#if !defined(__GLIBCXX__)
#error "libimgctl is built with libstdc++: build the host with libstdc++"
#elif !_GLIBCXX_USE_CXX11_ABI
#error "libimgctl is built with the C++11 std::string ABI: use _GLIBCXX_USE_CXX11_ABI=1"
#endif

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

// Parameter and version files (device paths; writes replace the file atomically). Reads open
// without blocking and take only a regular file: a FIFO, device or folder at the path is read as
// a missing file, with the same results and reports and an error record saying why, so that
// nothing on flash can stall a boot or a locked call. A link on flash or under /hd1 is followed
// (firmware images ship files read-only and link them from the writable folder); in /tmp a link
// at the file, or a file of another user than root or this process's, is refused.
IMGCTL_API INT64 getFileLen(const char* file_name);
IMGCTL_API int loadFromFile(const char* file_name, void* data, INT64 file_len);
IMGCTL_API int saveToFile(const char* file_name, const void* data, INT64 file_len);
// Reads p_nKeyValNum records: QXS_SUCCESS, or -1 (reported) for a missing, unreadable or short
// file, which must not pass for a loaded scheme (the array may then be partly overwritten).
IMGCTL_API int keyValFromFile(const char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValNum);
IMGCTL_API int keyValToFile(const char* file_name, const KeyVal* p_pKeyVal, u32 p_nKeyValSum);
IMGCTL_API int getVersion(u32* p_nVersion);
IMGCTL_API int setVersion(u32 p_nVersion);

// System configuration of a channel and the numeric detail-field lookup. The machine
// information and the style documents are read as the files above: anything but a regular file
// (reached through a link or not) counts as missing.
IMGCTL_API int initSysConf(int p_nChannelID, const ModuleConfigure& moduleConfig,
                           SysConfig* p_stSysConf);
IMGCTL_API void uinitSysConf(SysConfig* p_stSysConf);
IMGCTL_API int getDetailFieldTou32(const char* p_szDetail, const char* p_szField, u32* p_nVal);

// Style merge with the StyleDiversity rules (nVal: a zeroed 10-byte buffer). A StyleDiversity
// text that the guarded loader refuses (one cut short, too deep) is not applied at all, not even
// the part TinyXML read of it: the base style stands alone, and the report says so. A refused
// base style is merged as far as TinyXML read it.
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

// Factory defaults from the pruned style: one record {id, value} per item element, in document
// order. style2KeyVal and getFctData write at most IMGCTL_FACTORY_CAPACITY records (the room of
// the controller's factory array at every init); the Cap forms take the array's capacity.
// Items beyond it are dropped with an error record.
#define IMGCTL_FACTORY_CAPACITY 160u
IMGCTL_API int style2KeyVal(TiXmlElement* p_pElem, KeyVal* p_pKeyVal, u32* p_nKeyValSum);
IMGCTL_API int getFctData(int p_channelID, char* szStyle, KeyVal* p_pKeyVal, u32* p_nKeyValSum,
                          bool p_bShowWDRFalg);
IMGCTL_API int style2KeyValCap(TiXmlElement* p_pElem, KeyVal* p_pKeyVal, u32* p_nKeyValSum,
                               u32 p_nKeyValCap);
IMGCTL_API int getFctDataCap(int p_channelID, const char* szStyle, KeyVal* p_pKeyVal,
                             u32* p_nKeyValSum, bool p_bShowWDRFalg, u32 p_nKeyValCap);

// The library-wide beaway display flag (true at load), shared by all controllers.
extern IMGCTL_API std::atomic<bool> g_bShoWBeawayFalg;
IMGCTL_API void setshowBeawayFalg(bool p_bShow);
IMGCTL_API bool getshowBeawayFalg();

// Pair text: "(%d,%d)" per record, key then value, without separators, e.g. "(34,50)(35,60)".
// keyval_str2st reads the pairs of a text in order into p_pKeyVal and counts them in
// *p_nCount: text outside the parentheses is skipped, and a field a pair leaves unread keeps the
// previous pair's value (0 for the first). The array must have room for every pair of the text.
// keyval_str2stCap stores at most p_nCap records and drops the later pairs with an error record.
// keyval_st2str appends one pair per record to p_strText, in array order. No lock.
IMGCTL_API void keyval_str2st(const std::string& p_strText, KeyVal* p_pKeyVal, u32* p_nCount);
IMGCTL_API void keyval_str2stCap(const std::string& p_strText, KeyVal* p_pKeyVal, u32* p_nCount,
                                 u32 p_nCap);
IMGCTL_API void keyval_st2str(std::string& p_strText, const KeyVal* p_pKeyVal, u32 p_nCount);

// Value correction: asks the ISP (channel p_nChannel_id, 0-based) which commands have dynamic
// ranges and lets it correct, in place, the value of each such key of the array.
// 0 when done, -1 when p_pKeyval is null. No lock.
IMGCTL_API int keyval_correct(int p_nChannel_id, KeyVal* p_pKeyval, u32 p_nCount);

// ---------------------------------------------------------------------------------------------
// The controller
// ---------------------------------------------------------------------------------------------
// The locking rules, as clang's thread-safety analysis checks them in the library's own build
// (the annotations are empty for any other compiler and in a host's build): the controller lock
// m_objMutex guards the scheme records, the factory set and the two scratch arrays (the pointees
// marked IMGCTL_PT_GUARDED_BY). IMGCTL_EXCLUDES marks the operations that take the lock, which
// none may call with the lock held (it is not recursive). Ten calls say "Library use only": they
// need the lock held, which a host cannot take, and only the library's own locked operations
// call them. What init sets (the configuration, the counts, the pointers themselves) stays fixed
// until uinit and is read without the lock.
class ISensorController {
public:
    // ---- Object -------------------------------------------------------------------------------
    // Sets the members to their start values, creates (does not start) the thread "SensorThread"
    // and parses the machine information file.
    IMGCTL_API ISensorController();
    // Stops and deletes the thread, then releases what init allocated and uinit has not
    // released (the system's destructor left that to uinit; a host that skipped it leaked).
    IMGCTL_API ~ISensorController();
    ISensorController(const ISensorController&) = delete;
    ISensorController& operator=(const ISensorController&) = delete;

    // Sets the 1-based channel (device type 13 forces channel 2; thermal channels are marked).
    // Call before init. No lock.
    IMGCTL_API void setChannelID(int p_nChannelID);
    // The module id of the module configuration given to init. No lock.
    IMGCTL_API int getSensorType();
    // True once init has finished. No lock.
    IMGCTL_API bool getSensorStatus();
    // Stores the host's video stream module (not owned). Call before init. No lock.
    IMGCTL_API void setVideoStreamModule(const VideoStreamModule* p_pVideoStreamModule);
    // Does nothing. No lock.
    IMGCTL_API void printDebugMsg();

    // ---- Initialisation and shutdown ---------------------------------------------------------
    // Loads the configuration, the factory set and the schemes, builds the key table, applies
    // the first scheme and starts the thread. Always true. No lock of its own; asks the video
    // module for its stream list and WDR limit, which inside resetParameters happens under the
    // lock. The configuration is built aside and then published, so that getSensorType and the
    // other unlocked readers see the previous module id and scheme count until the new ones.
    // The factory set has room for IMGCTL_FACTORY_CAPACITY records at every init, also after a
    // uinit. A missing or other version file makes stale the scheme files of every channel (the
    // file is shared, and the first channel to boot rewrites it): all of them, numbers 0 to 15
    // and the thermal ones, are removed from every /mnt/mtd/code/config* folder (one reached
    // through a link included) before any is loaded, as the warning's command
    // "rm -rf /mnt/mtd/code/config*/sensor*" says; names that are not scheme files stay. A
    // version file that is there but cannot be read (an I/O error, cut short) is reported and,
    // telling nothing of the other channels, removes this channel's scheme files only.
    // init and uinit are not checked for the lock: they have the controller to themselves (the
    // host runs them alone; resetParameters runs them under the lock).
    IMGCTL_API bool init(const ModuleConfigure& p_objModuleConfigure)
        IMGCTL_NO_THREAD_SAFETY_ANALYSIS;
    // Stops the thread and releases what init allocated. No lock.
    IMGCTL_API void uinit() IMGCTL_NO_THREAD_SAFETY_ANALYSIS;

    // ---- Key-command table and dispatch ------------------------------------------------------
    // Copies the table row of p_nKey into p_stOut; its index, or -1 when the key has no row.
    // No lock.
    IMGCTL_API int findFromKeyCmdMap(const keycmd* p_pKeyCmdMap, u32 p_nKey, keycmd& p_stOut);
    // The base handler: one ISP call for this channel, unless the zoom/focus lock holds the
    // command back (answered 0; a scheme's record held back so is sent by the scheduler once the
    // lock is gone). No lock.
    IMGCTL_API int doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal);

    // ---- Value cache -------------------------------------------------------------------------
    // Stores a value in a scheme's record of the key: its index, -1 without such record, -2 when
    // the scheme index is refused (the factory set needs p_bForce).
    // Library use only: only the library's own locked operations may call it; it needs the
    // controller lock held, which a host cannot take.
    IMGCTL_API int setKeyValToCache(u32 p_nScheme, u32 p_nKey, u32 p_nVal, bool p_bForce);
    // Reads a scheme's value of the key into p_nVal: its index, or -1 (p_nVal untouched).
    // Library use only: only the library's own locked operations may call it; it needs the
    // controller lock held, which a host cannot take.
    IMGCTL_API int getKeyValFromCache(u32 p_nScheme, u32 p_nKey, u32& p_nVal);
    // True when the cache already holds this record's value (the previous scheme's during a
    // switch).
    // Library use only: only the library's own locked operations may call it; it needs the
    // controller lock held, which a host cannot take.
    IMGCTL_API bool isKeyValSame(const KeyVal& p_stKeyVal);

    // ---- Parameter application ---------------------------------------------------------------
    // Applies the records in order; with p_bCache unchanged records are skipped and applied ones
    // stored. 0, or a negative failure: the negated key of the failing record (INT_MIN when the
    // negated key is no negative int: key 0 and keys from 0x80000000 up). Calls the video module
    // for the keys that reach it. A host applies records through setParameter or the text form.
    // Library use only: only the library's own locked operations may call it; it needs the
    // controller lock held, which a host cannot take.
    IMGCTL_API int setParameters(KeyVal* p_pKeyval, u32 p_nCount, bool p_bCache);
    // Applies one key through setParameters. Takes the controller lock and calls the video module
    // under it for the keys that reach it.
    IMGCTL_API int setParameter(int p_nKey, int p_nVal, bool p_bCache) IMGCTL_EXCLUDES(m_objMutex);
    // Reads one key from the current scheme, else from the ISP. Takes the controller lock.
    IMGCTL_API bool getParameter(int p_nKey, int& p_nVal) IMGCTL_EXCLUDES(m_objMutex);

    // ---- Command handlers (ISP command, option, pointer to the value; 0 on success) ----------
    // They take no lock themselves; the applying operations call them with the controller lock
    // held, so their video-module calls run under it.
    // User actions: dropped while busy or initialising. No lock.
    IMGCTL_API int doIaCmd_User(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Shutter adjust: dropped while busy unless the one-time permission is set. No lock.
    IMGCTL_API int doIaCmdShutter(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // WDR mode: video module and ISP, framed by the WDR-change notifications. The video
    // module's failure, else the ISP's: a failed ISP call fails the key too. No lock.
    IMGCTL_API int doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Image offset keys: ISP, then video module. The video module's failure, else the ISP's: a
    // failed ISP call fails the key too. No lock.
    IMGCTL_API int doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Anti-shake: video module, then ISP. No lock.
    IMGCTL_API int doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Panorama and mixed-stream keys: video module only. No lock.
    IMGCTL_API int doIaCmd_PanoTuning(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Day/night thresholds: the threshold record to the ISP.
    // Library use only: only the library's own locked operations may call it; it needs the
    // controller lock held, which a host cannot take.
    IMGCTL_API int doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Day/night times: the time record to the ISP.
    // Library use only: only the library's own locked operations may call it; it needs the
    // controller lock held, which a host cannot take.
    IMGCTL_API int doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Mirror: video module, then ISP. No lock.
    IMGCTL_API int doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Beaway: video module, then ISP, while the beaway display flag is on. No lock.
    IMGCTL_API int doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Field-of-view sync: leaves the request for channel 1's thread. No lock.
    IMGCTL_API int doIoCrtl(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Test keys: video module only. No lock.
    IMGCTL_API int test_debugParam(u32 p_nKey, u32 p_nDir, void* p_pVal);
    // Passes one key and value to the video module; 0 without a module. Takes no lock itself;
    // the applying operations call it with the controller lock held.
    IMGCTL_API int notifyToVideo(int p_nKey, int p_nVal);

    // ---- Direct accessors ----------------------------------------------------------------------
    // One named getter or setter per everyday setting, each on one of four paths:
    //   cached get  getParameter: the current scheme's value, else the ISP's (its result)
    //   cached set  setParameter with the cache flag: applied unless unchanged, then stored
    //               (true when it returned 0)
    //   ISP get     the command read from the ISP, the cache not consulted (true on success)
    //   ISP set     the command sent to the ISP, nothing stored (true on success)
    // The cached paths take the controller lock (through getParameter and setParameter); the
    // cached sets call the video module under it for the keys that reach it. The ISP paths and
    // the flag accessors take no lock. While the zoom/focus lock is on, the ISP paths of the
    // lens commands (KEY_AUTO_FOCUS_MODE to KEY_LENS_RESET) send nothing and report success, a
    // getter leaving its output as it was. Lens-gated accessors send nothing on a module without
    // a lens and report success (a getter gives 0).

    // Cached getters.
    IMGCTL_API bool getWDRSwitch(int& p_nVal);            // KEY_WDR_MODE
    IMGCTL_API bool getWDRStrength(int& p_nVal);          // KEY_WDR_STRG
    IMGCTL_API bool getHLCSwitch(int& p_nVal);            // KEY_HLC_SWITCH
    IMGCTL_API bool getHLCStrength(int& p_nVal);          // KEY_HLC_STRG
    IMGCTL_API bool getBLCSwitch(int& p_nVal);            // KEY_BLC_SWITCH
    IMGCTL_API bool getBLCStrength(int& p_nVal);          // KEY_BLC_STRG
    IMGCTL_API bool getDefogSwitch(int& p_nVal);          // KEY_DEFLG_SWITCH
    IMGCTL_API bool getDefogStrength(int& p_nVal);        // KEY_DEFLG_STRG
    IMGCTL_API bool get2DSwitch(int& p_nVal);             // KEY_2D_NR_SWITCH
    IMGCTL_API bool get2DMode(int& p_nVal);               // KEY_2D_NR_MODE
    IMGCTL_API bool get2DAutoMaxStrength(int& p_nVal);    // KEY_2D_NR_STRG_A
    IMGCTL_API bool get2DManualMaxStrength(int& p_nVal);  // KEY_2D_NR_STRG_M
    IMGCTL_API bool get3DSwitch(int& p_nVal);             // KEY_3D_NR_SWITCH
    IMGCTL_API bool get3DMode(int& p_nVal);               // KEY_3D_NR_MODE
    IMGCTL_API bool get3DAutoMaxStrength(int& p_nVal);    // KEY_3D_NR_STRG_A
    IMGCTL_API bool get3DManualMaxStrength(int& p_nVal);  // KEY_3D_NR_STRG_M
    IMGCTL_API bool getMirrorValue(int& p_nVal);          // KEY_MIRROR
    IMGCTL_API bool getBeaway(int& p_nVal);               // KEY_BEAWAY
    IMGCTL_API bool getDNMode(int& p_nVal);               // KEY_DN_MODE; always true

    // Cached setters.
    IMGCTL_API bool setWDRSwitch(int& p_nVal);            // KEY_WDR_MODE
    IMGCTL_API bool setWDRStrength(int& p_nVal);          // KEY_WDR_STRG
    IMGCTL_API bool setHLCSwitch(int& p_nVal);            // KEY_HLC_SWITCH
    IMGCTL_API bool setHLCStrength(int& p_nVal);          // KEY_HLC_STRG
    IMGCTL_API bool setBLCSwitch(int& p_nVal);            // KEY_BLC_SWITCH
    IMGCTL_API bool setBLCStrength(int& p_nVal);          // KEY_BLC_STRG
    IMGCTL_API bool setDefogSwitch(int& p_nVal);          // KEY_DEFLG_SWITCH
    IMGCTL_API bool setDefogStrength(int& p_nVal);        // KEY_DEFLG_STRG
    IMGCTL_API bool set2DSwitch(int& p_nVal);             // KEY_2D_NR_SWITCH
    IMGCTL_API bool set2DMode(int& p_nVal);               // KEY_2D_NR_MODE
    IMGCTL_API bool set2DAutoMaxStrength(int& p_nVal);    // KEY_2D_NR_STRG_A
    IMGCTL_API bool set2DManualMaxStrength(int& p_nVal);  // KEY_2D_NR_STRG_M
    IMGCTL_API bool set3DSwitch(int& p_nVal);             // KEY_3D_NR_SWITCH
    IMGCTL_API bool set3DMode(int& p_nVal);               // KEY_3D_NR_MODE
    IMGCTL_API bool set3DAutoMaxStrength(int& p_nVal);    // KEY_3D_NR_STRG_A
    IMGCTL_API bool set3DManualMaxStrength(int& p_nVal);  // KEY_3D_NR_STRG_M
    IMGCTL_API bool setDNMode(int p_nVal);                // KEY_DN_MODE
    IMGCTL_API bool setWhiteMode(int p_nVal);             // KEY_WHITE_MODE
    // KEY_BEAWAY; returns 0 whatever the outcome.
    IMGCTL_API int setBeaway(int& p_nVal);
    // KEY_MIRROR, then the current scheme is saved (flush); true once the value was applied,
    // whatever the save gave.
    IMGCTL_API bool setMirrorMode(int p_nVal);
    // KEY_LIGHT_TYPE; a value above 3 (taken as unsigned, so also a negative one) is refused
    // without any call.
    IMGCTL_API bool setLightType(int p_nVal);
    // KEY_IR_SWITCH and KEY_WHITE_SWITCH exclude each other: switching one on (1) reads the
    // other's switch from the ISP and switches it off first; false when that read or switch-off
    // fails, nothing set then.
    IMGCTL_API bool setIRSwitch(int p_nVal);
    IMGCTL_API bool setWhiteSwitch(int p_nVal);

    // ISP getters.
    IMGCTL_API bool getIRSwitch(int& p_nVal);              // KEY_IR_SWITCH
    IMGCTL_API bool getWhiteSwitch(int& p_nVal);           // the command of KEY_WHITE_SWITCH
    IMGCTL_API bool getWhiteMode(int& p_nVal);             // the command of KEY_WHITE_MODE
    IMGCTL_API bool getLightType(int& p_nVal);             // KEY_LIGHT_TYPE
    IMGCTL_API bool getIrisValue(int& p_nVal);             // KEY_IRIS_POSITION
    IMGCTL_API bool getWDR(int& p_nVal);                   // KEY_WDR_MODE
    IMGCTL_API bool getDNState(int& p_nVal);               // IA_CMD_DN_STATE (0 day, else night)
    IMGCTL_API bool getFocusMode(int& p_nVal);             // KEY_AUTO_FOCUS_MODE
    IMGCTL_API bool getFocusValue(int& p_nVal);            // KEY_MF_POSITION; lens-gated
    IMGCTL_API bool getAFStatistic(unsigned int& p_nVal);  // IA_CMD_AF_STATISTIC
    IMGCTL_API bool getTempValue(int& p_nVal);             // IA_CMD_TEMPERATURE
    IMGCTL_API bool getHeatStatus(bool& p_bVal);           // IA_CMD_HEAT_STATUS, true when non-zero
    // The execution status of a command (option IA_CMD_OPT_GET_EXEC_STATUS).
    IMGCTL_API bool getCmdExecStatus(int p_nCmd, int& p_nVal);

    // ISP setters.
    IMGCTL_API bool zoomIn();                          // KEY_ZOOM_IN with 1
    IMGCTL_API bool zoomOut();                         // KEY_ZOOM_OUT with 1
    IMGCTL_API bool setZoomValue(int p_nVal);          // KEY_MZ_POSITION; lens-gated
    IMGCTL_API bool setFocusValue(int p_nVal);         // KEY_MF_POSITION; lens-gated
    IMGCTL_API bool setPTZRunState(int p_nVal);        // IA_CMD_PTZ_RUN_STATE; lens-gated
    IMGCTL_API bool setFocusMode(int p_nVal);          // KEY_AUTO_FOCUS_MODE
    IMGCTL_API bool setDNState(int p_nVal);            // IA_CMD_DN_STATE
    IMGCTL_API bool setExposureStrategy(int& p_nVal);  // IA_CMD_EXPOSURE_STRATEGY
    // KEY_IRIS_POSITION after KEY_EXPOSE_MODE 3 (false when that fails); the value is clamped:
    // 255 or less gives 256, above 25600 gives 1048576. The schemes are not updated.
    IMGCTL_API bool setIrisValue(int p_nVal);

    // Flags and the zoom/focus lock record.
    IMGCTL_API void setShowWDRFalg(bool p_bShowWDRFalg);         // whether WDR is offered
    IMGCTL_API bool getShowWDRFalg(bool& p_bShowWDRFalg);        // copies it out; true
    IMGCTL_API void setShowBeawayFalg(bool p_bShowBeawayFalg);   // the library-wide beaway flag
    IMGCTL_API bool getShowBeawayFalg(bool& p_bShowBeawayFalg);  // copies it out; true
    // Copies the record in; its lock flag holds the lens commands back from then on. 0.
    IMGCTL_API int setSensorZoomFocusParam(SensorZoomFocusParam& p_objParam);
    // Copies the record out. 0.
    IMGCTL_API int getSensorZoomFocusParam(SensorZoomFocusParam& p_objParam);

    // ---- Lens, iris and shutter ---------------------------------------------------------------
    // The lens and iris steps go to the ISP directly (the zoom/focus lock applies, the schemes
    // stay untouched); on a module without a lens the lens functions send nothing and report
    // success. The shutter functions step through the maximum-shutter values the ISP allows
    // (getSensorParamRange, at most 30) and apply one with setParameter, cached. No lock of their
    // own; the shutter setters take it through setParameter.
    IMGCTL_API bool focusFar();   // KEY_AUTO_FOCUS_MODE 1, then KEY_FOCUS_FAR 1
    IMGCTL_API bool focusNear();  // KEY_AUTO_FOCUS_MODE 1, then KEY_FOCUS_NEAR 1
    IMGCTL_API bool irisUp();     // KEY_EXPOSE_MODE 3, then the command of KEY_IRIS_UP with 1
    IMGCTL_API bool irisDown();   // KEY_EXPOSE_MODE 3, then the command of KEY_IRIS_DOWN with 1
    // The zoom position (KEY_MZ_POSITION) and its zoom ratio in thousandths (1000 up to 16000);
    // a position beyond the table leaves the ratio as it was.
    IMGCTL_API bool getZoomValue(int& p_nPos, int& p_nRatio);
    // The camera module's version text (at most 49 characters).
    IMGCTL_API bool getCameraVerInf(std::string& p_strVer);
    // The index of the current maximum shutter in the allowed values; false when not listed.
    IMGCTL_API bool getShutterValue(int& p_nIndex);
    // Sets the maximum shutter to the allowed value at the index; false outside the list.
    IMGCTL_API bool setShutterValue(int p_nIndex);
    // One step up or down the allowed values (the current value again at either end).
    IMGCTL_API bool shutterUp();
    IMGCTL_API bool shutterDown();

    // ---- Schemes -----------------------------------------------------------------------------
    // Makes nScheme current and applies it (only the differences unless p_bFull, or every record
    // after a switch that stopped at a failed record). Always 0. Calls the video module. A host
    // selects a scheme with setParamScheme.
    // Library use only: only the library's own locked operations may call it; it needs the
    // controller lock held, which a host cannot take.
    IMGCTL_API int switch_to(int nScheme, bool p_bFull);
    // The LPR variant: applies nScheme in full with the day/night mode forced to 0. Always 0.
    // Calls the video module.
    // Library use only: only the library's own locked operations may call it; it needs the
    // controller lock held, which a host cannot take.
    IMGCTL_API int LPR_switch_to(int nScheme);
    // Selects a scheme (waits while busy). Takes the controller lock; calls the video module.
    IMGCTL_API bool setParamScheme(int p_nScheme) IMGCTL_EXCLUDES(m_objMutex);
    // The current scheme index. Takes the controller lock.
    IMGCTL_API bool getParamScheme(int& p_nScheme) IMGCTL_EXCLUDES(m_objMutex);
    // Allows (1) or stops (0) automatic switching (waits while busy). Takes the controller lock.
    IMGCTL_API bool setParamMode(int p_nMode) IMGCTL_EXCLUDES(m_objMutex);
    // The switching permission. Takes the controller lock.
    IMGCTL_API bool getParamMode(int& p_nMode) IMGCTL_EXCLUDES(m_objMutex);
    // Saves the current user scheme to its file: 0, paramCheck's result, or -1 when the file
    // could not be written. When the version file does not hold this layout's version (init
    // could not write it, e.g. on a full flash) it is written too, since without it the next
    // boot removes the saved scheme: -1 (reported) when that fails. The configuration folder has
    // one writer at a time (its lock file, shared with other processes on the same device root
    // and with init): -1 (reported) when another writer holds it beyond 2 s. Takes the controller
    // lock.
    IMGCTL_API int flush() IMGCTL_EXCLUDES(m_objMutex);
    // The scheme whose schedule window holds the present time.
    // Library use only: only the library's own locked operations may call it; it needs the
    // controller lock held, which a host cannot take.
    IMGCTL_API int judgeCurScheme(int& nScheme, int& nSchedule);
    // Validates the current scheme's window: 0, 505, 506 or 507.
    // Library use only: only the library's own locked operations may call it; it needs the
    // controller lock held, which a host cannot take.
    IMGCTL_API int paramCheck();
    // One scheduler turn (the body of "SensorThread"). Tries the controller lock around its
    // switch and gives up for the turn when it is held; the switch calls the video module.
    // While switching is allowed and the controller is not busy, a turn that keeps the current
    // scheme completes it when its last apply did not bring the ISP all of it, also without a
    // switching mode: 1, 3, 7, 15, 31 and 63 turns after the failure, then every 60. It sends
    // only what did not reach the ISP (the failed record and those after it that differ from
    // what the ISP was last given; a record the zoom/focus lock held back, once the lock is
    // gone), never a record that reached it, and no key the host has set since (setParameter
    // with or without the cache, the accessors, the lens, iris and shutter steps).
    IMGCTL_API int sensorThread();
    // Applies the field-of-view sync file's zoom position for this channel. An entry counts only
    // by its whole name ("zoom1" is not "zoom12") and with a number that fits an int and ends at
    // a blank or ","; any other entry is taken as missing. No lock.
    IMGCTL_API int sync_fov();

    // ---- Restore and reset -------------------------------------------------------------------
    // Re-applies the current scheme's stored value of one key. Takes the controller lock; calls
    // the video module.
    IMGCTL_API int restore(int p_nKey) IMGCTL_EXCLUDES(m_objMutex);
    // Restores the focus and exposure modes (locks through restore; calls the video module).
    IMGCTL_API bool restoreAeMode();
    // Re-applies the current scheme's file. Takes the controller lock; calls the video module.
    IMGCTL_API bool resetToLastParameters() IMGCTL_EXCLUDES(m_objMutex);
    // Back to factory settings: removes the scheme files, uinit and init. Takes the controller
    // lock and holds it across uinit and init: the video-module calls of the factory switch and
    // of init (stream list, WDR limit) run under it, so a module that calls a locking operation
    // of this controller from them deadlocks. getSensorType, getSensorStatus, the lens-gated
    // calls and resetToLastParameters may run meanwhile; the unlocked calls that read the scheme
    // storage (the value cache, switch_to, LPR_switch_to, judgeCurScheme, paramCheck) must not,
    // as the reset releases and rebuilds it. The files removed are this channel's only, every
    // scheme number up to 15 (on a thermal channel every thermal one), in every
    // /mnt/mtd/code/config* folder, one reached through a link included. A module configuration
    // file (read at a high debug level) that is not a regular file counts as missing.
    IMGCTL_API bool resetParameters() IMGCTL_EXCLUDES(m_objMutex);

    // ---- Text interface ----------------------------------------------------------------------
    // Splits an id list text "(a,b,...)" at its commas into p_vecIds (appended). False when the
    // text is refused: empty, not starting with "(", without ")", with its first ")" not last,
    // or shorter than 3 characters. No lock.
    IMGCTL_API bool parseSensorParameter(const std::string& p_strIds,
                                         std::vector<std::string>& p_vecIds);
    // Applies a pair text "(k,v)(k,v)..." through setParameters; the pairs beyond the scheme's
    // record count are dropped with an error record. Takes the controller lock; calls the video
    // module.
    IMGCTL_API int setParameters(const std::string& p_Parameters, bool p_bCache)
        IMGCTL_EXCLUDES(m_objMutex);
    // Answers an id list with one pair per readable key (getParameter), in list order, and prints
    // the answer; false, answer untouched, for a refused list. No lock of its own: each key
    // takes the controller lock.
    IMGCTL_API bool getParameters(const std::string& p_strIds, std::string& p_strOut);
    // Appends the whole current scheme as pairs: its file on flash while the merged style's own
    // maximum-shutter list is in force, else the scheme in memory corrected against the ISP's
    // ranges. Nothing is appended while no user scheme (file path) or no scheme at all
    // (correction path) is current, or when the file cannot be read. Always true. Takes the
    // controller lock.
    IMGCTL_API bool getAllParameters(std::string& p_strOut) IMGCTL_EXCLUDES(m_objMutex);
    // For KEY_MAX_SHUTTER, KEY_FIX_SHUTTER, KEY_IRIS_POSITION and KEY_AUTO_FOCUS_NEAR_LIMIT when
    // the ISP lists the key as dynamic: true, and for a list range the default and the allowed
    // values appended to p_strRange as "a b c" (printed). False otherwise. No lock.
    IMGCTL_API bool getSensorParamRange(int p_nCmd, int& p_nDefault, std::string& p_strRange);
    // Passes the three numbers of an id list text "(a,b,c)" to the ISP's sensor check: a query
    // when b is 2 (the text becomes the ISP's answer), else a set. Returns the ISP's result, or
    // 0 for a refused text (also one with fewer than three numbers; nothing is sent then). No
    // lock.
    IMGCTL_API int SensorCheck(std::string& p_strText);

    // ---- UI files ----------------------------------------------------------------------------
    // The style pruned by the ISP's ranges. Asks the video module whether it is busy (before the
    // lock), then takes the controller lock.
    IMGCTL_API std::string getUIStyleFile() IMGCTL_EXCLUDES(m_objMutex);
    // The common text of a UI file record. Takes the controller lock.
    IMGCTL_API std::string getUICommonFile(int p_nId) IMGCTL_EXCLUDES(m_objMutex);
    // The language text of a UI file record. Takes the controller lock.
    IMGCTL_API std::string getUILanguageFile(int p_nId) IMGCTL_EXCLUDES(m_objMutex);

private:
    // The library's own steps (src/controller/ControllerSteps.h), its layout checks per target
    // and the tests' access.
    friend struct ControllerSteps;
    friend struct ISensorControllerLayout;
    friend class ISensorControllerTestAccess;

    // The state flags; shared with the scheduler thread.
    struct StateFlags {
        std::atomic<bool> bIniting{false};
        std::atomic<bool> bUniniting{false};
        std::atomic<bool> bInited{false};
        std::atomic<bool> bResetting{false};
        std::atomic<bool> bRestoring{false};
        std::atomic<bool> bSwitching{false};
        // The current scheme's last switch stopped at a failed record, so the ISP does not hold
        // all of it: the next switch applies every record, and the scheduler turns apply it
        // again until it is whole.
        std::atomic<bool> bApplyIncomplete{false};
        // The scheduler's back-off for that retry: the turns counted since the failed apply
        // (one byte, in the padding before m_nKeyCmdSum). Cleared by every apply.
        std::atomic<uint8_t> nRetryTurns{0};
    };

    SysConfig m_stSysConf;
    int32_t m_nCameraID;
    QXMutex m_objMutex;
    GThread* m_pSensorThread;
    std::atomic<int32_t> m_nPrevScheme;
    std::atomic<int32_t> m_nCurScheme;
    std::atomic<int32_t> m_nParamMode;
    KeyVal** m_ppUserKeyVal IMGCTL_PT_GUARDED_BY(m_objMutex);
    KeyVal* m_pstKeyValTmp IMGCTL_PT_GUARDED_BY(m_objMutex);
    KeyVal* m_pFctKeyVal IMGCTL_PT_GUARDED_BY(m_objMutex);
    u32 m_nKeyValSum;
    KeyVal* m_pstLprKeyVal IMGCTL_PT_GUARDED_BY(m_objMutex);
    keycmd* m_pKeyCmdMap;
    u32 m_nVersion;
    const VideoStreamModule* m_pVideoStreamModule;
    MachineInfo m_objMachineInfo;
    StateFlags m_stFlags;
    u32 m_nKeyCmdSum;
    std::atomic<u32> m_nLastSchedule;  // written by the scheduler thread
    bool m_bLprMode;
    std::atomic<bool> m_bShowWDRFalg;   // written by the host, read by the WDR handler
    std::atomic<bool> m_bScheduleMode;  // read by the scheduler thread
    std::atomic<bool> m_bDayNightMode;  // read by the scheduler thread
    bool m_bisLimitedIrPower;
    bool m_bHasLens;
    std::atomic<bool> m_bShutterOnce;  // granted by uinit, taken by the scheduler's apply
    bool m_bIsThermal;
    SensorZoomFocusParam m_objZoomFocusParam;
    // The record's lock flag, read by doIaCmd on any thread; and a small lock of the record's
    // copies in and out (the host may set it while another thread reads it).
    std::atomic<bool> m_bLockZoomFocus;
    std::atomic_flag m_objZoomFocusGuard = ATOMIC_FLAG_INIT;

    // A pending field-of-view sync request, shared by all controllers: the channel whose
    // scheduler must carry it out (the high 16 bits) and the key command (the low 16 bits,
    // KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV), all bits set when none. One word, so that a
    // request is made and claimed whole, in one step.
    static std::atomic<uint32_t> m_nFovRequest;
};

// ---------------------------------------------------------------------------------------------
// Additions for hosts: settings kept across a firmware update, and the controller's health
// ---------------------------------------------------------------------------------------------
// C functions taking the controller, so that they can grow without changing the class's layout.
extern "C" {

// Keeping the user's settings across a firmware update that changes their layout. Off unless a
// host asks for it, before init (and before a resetParameters, which runs init again):
//   off (the default): a stored version other than this library's removes every channel's scheme
//       files, and a stored scheme of another record count than the factory set is refused and
//       rewritten from the factory set at the next save;
//   on: init rebuilds each stored scheme whose layout differs from the factory set (other keys,
//       another order or count), or that a version change made stale, onto the new factory set
//       by key: a key present in both keeps the user's value, brought into the new range (the
//       style's min and max, then keyval_correct); a key the new layout no longer has is
//       dropped; a new key takes its factory value. Every boot also brings a saved value that
//       lies outside its item's min and max into them. Each rebuilt file replaces the old one
//       atomically, as every save does, and the version file is written after them, so that a
//       power cut at any point leaves the old files (rebuilt again at the next boot) or the new
//       ones, never the factory set in place of a saved value. A stored file that cannot be
//       read, is cut short or holds a key twice is not rebuilt: the scheme takes the factory
//       set, and the file stays as it is. What was kept, corrected, dropped and added is
//       reported at init, per scheme, and stays readable through imgctl_health.
// Returns 0, or -1 for a null controller. No lock.
IMGCTL_API int imgctl_keep_settings(ISensorController* p_pCtrl, int p_bKeep);

// The controller's health: what its last init found and did, and what it has done since. The
// host sets size to sizeof(ImgctlHealth) as its header has it; the library fills what both
// know and sets size to the bytes it filled, so that the record can grow without breaking older
// hosts. Read from atomics, without the controller lock, from any thread.
enum ImgctlSchemeSource {
    IMGCTL_SCHEME_UNUSED = 0,    // no user scheme of that number
    IMGCTL_SCHEME_FLASH = 1,     // loaded from its file as saved
    IMGCTL_SCHEME_CREATED = 2,   // no file: created from the factory set (a first boot)
    IMGCTL_SCHEME_REFUSED = 3,   // its file was refused (refusal says why): the factory set
    IMGCTL_SCHEME_MIGRATED = 4,  // rebuilt from its file onto this layout (imgctl_keep_settings)
};
enum ImgctlSchemeRefusal {
    IMGCTL_REFUSED_NONE = 0,
    IMGCTL_REFUSED_SIZE = 1,           // shorter than the factory set, or no whole record count
    IMGCTL_REFUSED_READ_ERROR = 2,     // the open or a read failed
    IMGCTL_REFUSED_NOT_REGULAR = 3,    // a FIFO, a device or a folder at its path
    IMGCTL_REFUSED_DUPLICATE_KEY = 4,  // a key twice (not rebuilt)
};
enum ImgctlVersionCheck {
    IMGCTL_VERSION_MATCH = 0,       // the version file holds this library's layout version
    IMGCTL_VERSION_MISSING = 1,     // no version file (a first boot)
    IMGCTL_VERSION_OTHER = 2,       // another number (a firmware update)
    IMGCTL_VERSION_UNREADABLE = 3,  // there, but it could not be read
};
enum ImgctlFailureSource {
    IMGCTL_FAILURE_NONE = 0,
    IMGCTL_FAILURE_ISP = 1,    // the ISP refused the key's command
    IMGCTL_FAILURE_VIDEO = 2,  // the host's video module refused the key
    IMGCTL_FAILURE_LIMIT = 3,  // the library's own limit (the infrared power) refused it
};
// The fallbacks of the last boot, or-ed.
enum ImgctlFallback {
    IMGCTL_FALLBACK_NO_STYLE = 1,           // no style: no page, no factory records
    IMGCTL_FALLBACK_FACTORY_FOR_SAVED = 2,  // a saved scheme's file was refused: factory values
    IMGCTL_FALLBACK_INCOMPLETE = 4,         // the current scheme has not reached the ISP whole
};
typedef struct ImgctlSchemeHealth {
    uint32_t source;   // ImgctlSchemeSource
    uint32_t refusal;  // ImgctlSchemeRefusal, for IMGCTL_SCHEME_REFUSED
    // For IMGCTL_SCHEME_MIGRATED (and a scheme whose values were brought into their ranges):
    // keys kept as saved, brought into their range, saved keys the layout no longer has, keys the
    // saved file did not have.
    uint32_t kept;
    uint32_t corrected;
    uint32_t dropped;
    uint32_t added;
} ImgctlSchemeHealth;
#define IMGCTL_HEALTH_SCHEMES 16
typedef struct ImgctlHealth {
    uint32_t size;      // in: sizeof(ImgctlHealth) as the host has it; out: the bytes filled
    uint32_t inited;    // 1 once init has finished (getSensorStatus)
    uint32_t fallback;  // ImgctlFallback bits of the last boot and the current scheme
    // The last boot.
    uint32_t styleBytes;      // the merged style text; 0 without a style
    uint32_t factoryRecords;  // the factory set's records (the pruned style's items)
    uint32_t versionCheck;    // ImgctlVersionCheck
    uint32_t storedVersion;   // the number the version file held, when it was read
    uint32_t schemeCount;     // the user schemes
    ImgctlSchemeHealth schemes[IMGCTL_HEALTH_SCHEMES];
    // Since init.
    uint32_t applies;            // setParameters calls (text and records, switches included)
    uint32_t recordsSent;        // records carried out (sent, or stored where a key only is)
    uint32_t recordsFailed;      // records whose key failed
    uint32_t lastFailureKey;     // the key of the last failed record
    int32_t lastFailureResult;   // its handler's result (the ISP's or the video module's)
    uint32_t lastFailureSource;  // ImgctlFailureSource
    int64_t lastFailureTime;     // wall clock, seconds since 1970; 0: no failure since init
    uint32_t switches;           // scheme switches (host selections and the scheduler's)
    uint32_t repairs;            // the scheduler's attempts to complete an incomplete scheme
    uint32_t schemeWhole;        // 1 while the current scheme has reached the ISP whole
    int32_t currentScheme;       // -1 before init
    uint32_t savesOk;            // flush calls that saved
    uint32_t savesFailed;        // flush calls that failed (-1)
    uint32_t reports;            // assertion reports the process made since this init
} ImgctlHealth;

// Fills *p_pHealth as far as p_pHealth->size goes. 0, or -1 for a null argument or a size
// smaller than the first field.
IMGCTL_API int imgctl_health(const ISensorController* p_pCtrl, ImgctlHealth* p_pHealth);

// One line a host may log: the boot's outcome, its fallbacks and the counters, e.g.
// "imgctl health: channel 1 booted on 4 saved schemes; style 9876 bytes, 158 records; ...".
// Written into p_szBuf (p_nSize bytes, always terminated); the length of the whole line, as
// snprintf gives it. No lock.
IMGCTL_API int imgctl_health_summary(const ISensorController* p_pCtrl, char* p_szBuf,
                                     size_t p_nSize);

}  // extern "C"
