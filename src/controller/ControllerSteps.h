// The library's own steps of the controller's operations, which a host never calls: static
// functions of one friend struct of ISensorController, each taking the controller. The class's
// public header declares the host's API only; the steps keep their lock requirements here, where
// the library's build checks them.
#pragma once

#include "ISensorController.h"
#include "controller/ControllerState.h"
#include "diag/SensorDiag.h"

struct ControllerSteps {
    // ---- The library's own locked forms of ten public calls -----------------------------------
    // The public calls of the same names (value cache, setParameters for records, the day/night
    // record handlers, switch_to, LPR_switch_to, judgeCurScheme, paramCheck) need the controller
    // lock held, which a host cannot take: the library's own operations call these forms, which
    // the analysis checks, and the public ones are their unchecked doors.
    static int setKeyValToCache(ISensorController& p_objCtrl, u32 p_nScheme, u32 p_nKey, u32 p_nVal,
                                bool p_bForce) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static int getKeyValFromCache(ISensorController& p_objCtrl, u32 p_nScheme, u32 p_nKey,
                                  u32& p_nVal) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static bool isKeyValSame(ISensorController& p_objCtrl, const KeyVal& p_stKeyVal)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static int setParameters(ISensorController& p_objCtrl, KeyVal* p_pKeyval, u32 p_nCount,
                             bool p_bCache) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static int doDNThr(ISensorController& p_objCtrl, u32 p_nKey, u32 p_nDir, void* p_pVal)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static int doDNTime(ISensorController& p_objCtrl, u32 p_nKey, u32 p_nDir, void* p_pVal)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static int switch_to(ISensorController& p_objCtrl, int nScheme, bool p_bFull)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static int LPR_switch_to(ISensorController& p_objCtrl, int nScheme)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static int judgeCurScheme(ISensorController& p_objCtrl, int& nScheme, int& nSchedule)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static int paramCheck(ISensorController& p_objCtrl) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);

    // ---- The steps of the operations --------------------------------------------------------
    // Busy: a reset, a restore or a switch runs.
    static bool isBusy(const ISensorController& p_objCtrl);
    // Busy, or init runs.
    static bool isBusyOrIniting(const ISensorController& p_objCtrl);
    // A scheme switch: begin sets bSwitching and makes nScheme current (the previous one kept
    // in m_nPrevScheme); end clears bSwitching.
    static void beginSchemeSwitch(ISensorController& p_objCtrl, int p_nScheme);
    static void endSchemeSwitch(ISensorController& p_objCtrl);
    // Records whether a scheme's apply reached the ISP whole, and starts the retry back-off anew.
    static void noteSchemeApplied(ISensorController& p_objCtrl, bool p_bWhole);
    // A scheduler turn's repair of an incomplete current scheme: counts the turn and, when the
    // back-off allows, completes the scheme (completeScheme). The caller holds the controller
    // lock and the controller is not busy.
    static void retryIncompleteScheme(ISensorController& p_objCtrl)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    // The steps of a scheduler turn: the field-of-view request for this channel; then, under the
    // lock, the turn of the switching mode (switchOrRetry: switch to the scheme, or retry the
    // current one when it is the scheme).
    static void carryOutFovRequest(ISensorController& p_objCtrl);
    static void switchOrRetry(ISensorController& p_objCtrl, int p_nScheme)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static void dayNightTurn(ISensorController& p_objCtrl) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static void scheduleTurn(ISensorController& p_objCtrl) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static void lprScheduleTurn(ISensorController& p_objCtrl, int p_nScheme, int p_nSchedule)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);

    // The four paths of the direct accessors (see there).
    static bool cachedGet(ISensorController& p_objCtrl, u32 p_nKey, int& p_nVal);
    static bool cachedSet(ISensorController& p_objCtrl, u32 p_nKey, int p_nVal);
    static bool ispGet(ISensorController& p_objCtrl, u32 p_nCmd, int& p_nVal);
    static bool ispSet(ISensorController& p_objCtrl, u32 p_nCmd, int p_nVal);

    // One step (+1 up, -1 down) along the ISP's list of maximum-shutter values.
    static bool shutterStep(ISensorController& p_objCtrl, int p_nStep);
    // The ISP's list of maximum-shutter values (at most kShutterListMax), the current value and
    // its index in the list; false when the read fails or the value is not in the list.
    enum { kShutterListMax = 30 };
    static bool shutterPosition(ISensorController& p_objCtrl, int (&p_nValues)[kShutterListMax],
                                int& p_nCount, int& p_nCur, int& p_nIndex);

    // The device path of a user scheme's parameter file.
    enum { kSchemeFileNameSize = 100 };
    static void schemeFileName(const ISensorController& p_objCtrl, int p_nScheme,
                               char (&p_szName)[kSchemeFileNameSize]);

    // Storage steps of init and uinit (which have the controller to themselves: for the lock
    // analysis they hold the lock).
    // The factory and LPR buffers of IMGCTL_FACTORY_CAPACITY records each (before the factory
    // set exists), at every init.
    static bool allocFactoryBuffers(ISensorController& p_objCtrl)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    // The scheme block and pointer table from a factory set; the factory set goes to the last
    // slot, which m_pFctKeyVal then points at. m_nKeyValSum becomes the (bounded) count.
    static bool allocSchemeStorage(ISensorController& p_objCtrl, const KeyVal* p_pFct, u32 p_nCount)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    // Points m_pKeyCmdMap at the key-command table all controllers share; m_nKeyCmdSum becomes
    // its row count.
    static bool buildKeyCmdTable(ISensorController& p_objCtrl);
    // The scratch array m_pstKeyValTmp of m_nKeyValSum records.
    static bool allocScratch(ISensorController& p_objCtrl) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    // Releases everything the steps above allocated.
    static void releaseStorage(ISensorController& p_objCtrl) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    // Removes scheme files in every config* folder of the code folder (one reached through a
    // link included): this channel's (every thermal one on a thermal channel), or with
    // p_bEveryChannel those of every channel, thermal ones included.
    static void removeStaleSchemeFiles(ISensorController& p_objCtrl, bool p_bEveryChannel);

    // The steps of init, in its order (they report as init: p_stInit is its site). The
    // temporary files power cuts left beside the files init writes are removed.
    static void removeWriteLeftovers(ISensorController& p_objCtrl);
    // Builds and publishes the configuration; the scheme count it holds.
    static u32 loadSysConf(ISensorController& p_objCtrl,
                           const ModuleConfigure& p_objModuleConfigure, const diag::Site& p_stInit);
    // The factory set from the style, and the scheme storage around it.
    static void loadFactorySet(ISensorController& p_objCtrl, const diag::Site& p_stInit)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    // Removes the scheme files of every channel when the version file is missing or another
    // (this channel's when it cannot be read), unless the settings are kept across the update.
    // True when the version file did not hold this layout's version.
    static bool checkStoredVersion(ISensorController& p_objCtrl, const diag::Site& p_stInit);
    // The limited infrared power, the lens and the LPR mode from the module's detail text.
    static void detectVariants(ISensorController& p_objCtrl, const MachineInfo& p_objMachineInfo);
    // Every user scheme from its file, the missing ones created first; the switching mode.
    static void loadUserSchemes(ISensorController& p_objCtrl, u32 p_nSchemeSum,
                                bool p_bVersionChanged, const diag::Site& p_stInit)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static void createSchemeFile(ISensorController& p_objCtrl, u32 p_nScheme, const char* p_szName,
                                 u32 p_nSchemeSum) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    static void readSchemeMode(ISensorController& p_objCtrl) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    // Scheme 0 unless a switching mode is set, then one scheduler turn.
    static void applyFirstScheme(ISensorController& p_objCtrl)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    // The WDR and beaway display flags from the video module.
    static void settleDisplayFlags(ISensorController& p_objCtrl,
                                   const MachineInfo& p_objMachineInfo, const diag::Site& p_stInit);

    // The steps of setParameters for one record (they report as setParameters: p_stApply is
    // its site; inline, as they run for every record). The keys with a path of their own: true
    // when the record is one (carried out).
    static inline bool applyOwnPath(ISensorController& p_objCtrl, KeyVal& p_stRecord,
                                    u32 p_nCurScheme, u32 p_nSchemeSum)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    // The day/night settings schemes 0 and 1 share: false when the record is not to be sent.
    static inline bool shareDayNightKey(ISensorController& p_objCtrl, const KeyVal& p_stRecord,
                                        u32 p_nCurScheme) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    // True when an infrared strength exceeds the limit of a limited infrared power.
    static inline bool irPowerExceeded(ISensorController& p_objCtrl, const KeyVal& p_stRecord,
                                       u32 p_nCurScheme, const diag::Site& p_stApply)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    // Sends the record as p_nKey through the key-command table: 0, or the key's failure result.
    static inline int dispatchRecord(ISensorController& p_objCtrl, KeyVal& p_stRecord, u32 p_nKey,
                                     u32 p_nIndex, const diag::Site& p_stApply)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);

    // Applies a whole scheme (the current scheme's slot, or its LPR copy) as a switch does and
    // notes what did not reach the ISP: the record it stopped at and the ones after it that
    // differ from what the ISP was last given (all of them without p_bCache). The caller runs
    // it between beginSchemeSwitch and endSchemeSwitch.
    static int applyScheme(ISensorController& p_objCtrl, KeyVal* p_pScheme, bool p_bCache,
                           bool p_bLpr) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);
    // The scheduler's repair of an incomplete current scheme: sends what the failed apply did not
    // bring the ISP, in the scheme's order, never a record that reached it, and not the keys the
    // host set since (the host's newer value wins).
    static void completeScheme(ISensorController& p_objCtrl) IMGCTL_REQUIRES(p_objCtrl.m_objMutex);

    // With the settings kept across an update: loads user scheme p_nScheme from its file
    // p_szName, rebuilt onto the factory set when its layout differs or the version changed
    // (the rebuilt file written back), its values brought into their ranges; a file that cannot
    // be read, is cut short or holds a key twice gives the factory set. Reported, and noted in
    // the boot record. False when the file has gone (it is then created as a missing one).
    static bool keepScheme(ISensorController& p_objCtrl, u32 p_nScheme, const char* p_szName,
                           bool p_bVersionChanged, const diag::Site& p_stInit)
        IMGCTL_REQUIRES(p_objCtrl.m_objMutex);

    // The controller's health record, whole (imgctl_health hands out what the host knows of it).
    static ImgctlHealth health(const ISensorController& p_objCtrl);

    // The state that travels with the controller's thread object.
    static controllerstate::ControllerState& state(const ISensorController& p_objCtrl) {
        return controllerstate::of(p_objCtrl.m_pSensorThread);
    }
};
