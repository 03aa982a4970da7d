/*
 * Hosts the library's controller on a simulated board and drives it with typed or scripted
 * commands. A session prepares a device root, boots a controller in it, then reads lines until
 * quit or end of input; each line is looked up in a command table and run through a member
 * function pointer. For commands that call the library, file snapshots and ISP call counts taken
 * before and after show what the command caused. The scheduler's permission to switch is withheld
 * between commands and given only while a turn runs. A separate entry point boots no controller
 * and prints the merged style text of a board.
 */
#include "Shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "Board.h"
#include "ISensorController.h"
#include "Isp.h"
#include "Keys.h"
#include "Stdout.h"
#include "controller/SensorKeys.h"

#if IMGCTL_TOOL_LINE_EDITING
#include <editline/readline.h>
#endif

namespace tool {

namespace {

// A device path, without the root folder in front. printSummary looks up schemeFile(0) among the
// snapshot's paths, so both have to keep this form or the record count is silently left out of the
// boot summary.
const char* const kConfigFolder = "/mnt/mtd/code/config_file";
// The most schemes a module configuration may give, and the factory slot after them.
constexpr int kMaxSlots = 17;
// Used by "isp" without a number. This limit and the next are cast to int32_t there, so they have
// to stay within that type.
constexpr size_t kDefaultCallLines = 10;
constexpr size_t kMaxCallLines = 1000;
// Pairs per printed line of a whole scheme.
constexpr size_t kPairsPerLine = 8;

// Sets IMGCTL_TIME. The library reads it at every clock read, also on the scheduler thread.
// The variable is set once before the controller exists and afterwards only given a new value:
// the C library then replaces the one entry's pointer and keeps the old text, so a reader sees
// the old or the new time, never a torn one.
void setClockText(const std::string& p_strText) {
    // The last argument 1 replaces an existing value. An empty text keeps the variable in the
    // environment but does not parse as a time, which is how the clock is unpinned without
    // removing the entry.
    setenv("IMGCTL_TIME", p_strText.c_str(), 1);
}

// Reads the pinned time back from the environment, so it reports what the library is given and not
// a copy kept by the shell. "7:05" parses to 425 minutes, and 425 / 60 = 7 with 425 % 60 = 5
// prints "07:05 (pinned)". An unset, empty or malformed value falls through to local time.
std::string clockText() {
    const char* sz = std::getenv("IMGCTL_TIME");
    const int nPinned = sz ? parseTimeOfDay(sz) : -1;
    char szTime[16];
    if (nPinned >= 0) {
        std::snprintf(szTime, sizeof(szTime), "%02d:%02d", nPinned / 60, nPinned % 60);
        return std::string(szTime) + " (pinned)";
    }
    const time_t nNow = time(nullptr);
    struct tm stNow;
    // The reentrant form fills the caller's own struct; localtime would use a buffer shared with
    // the scheduler thread.
    localtime_r(&nNow, &stNow);
    std::snprintf(szTime, sizeof(szTime), "%02d:%02d", stNow.tm_hour, stNow.tm_min);
    return std::string(szTime) + " (the system's clock)";
}

// Returns a string literal for every value, the unknown ones included, so the result can go
// straight to printf's %s.
const char* deviceTypeName(int p_nType) {
    switch (p_nType) {
        case DeviceType::IPCAMERA:
            return "IP camera";
        case DeviceType::IPDOME:
            return "IP dome";
        case DeviceType::LPR:
            return "licence plate camera";
        case DeviceType::FACE_DETECT:
            return "face detection camera";
        case DeviceType::VEHICLE_DETECT:
            return "vehicle detection camera";
        case DeviceType::THERMAL_DEVICE:
            return "thermal camera";
        case DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE:
            return "thermal and visible camera";
        case DeviceType::IPP:
            return "IPP";
        case DeviceType::HUMAN_TEMPERATURE:
            return "body temperature camera";
        case DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE:
            return "thermal and visible dome";
        case DeviceType::FISHEYE:
            return "fisheye camera";
        case DeviceType::THERMAL_IPDOME:
            return "thermal dome";
        case DeviceType::DOMECORE:
            return "dome core";
        case DeviceType::AIMULTI_OBJECT_DETECT:
            return "multi-object detection camera";
        case DeviceType::DOMECORE_THERMAL_DEVICE:
            return "thermal dome core";
        case DeviceType::BINOCULAR_DEVICE:
            return "binocular camera";
        default:
            return "unknown type";
    }
}

// Modes other than 1 and 2 count as off, but an unexpected number stays visible: 7 gives "off
// (value 7)".
std::string schemeModeText(int p_nMode) {
    switch (p_nMode) {
        case 0:
            return "off";
        case 1:
            return "by schedule (the schemes' time windows)";
        case 2:
            return "by day/night state (scheme 0 by day, scheme 1 by night)";
        default:
            return "off (value " + std::to_string(p_nMode) + ")";
    }
}

// The number is printed even when the key has a name, so a message can be matched with a pair
// text. A key without a name, say 12345, gives just "(12345)", because keyName's null is tested
// before a string is made from it.
std::string keyText(uint32_t p_nKey) {
    const char* szName = keyName(p_nKey);
    return (szName ? std::string(szName) + " " : std::string()) + "(" + std::to_string(p_nKey) +
           ")";
}

// Accepts a whole decimal text that fits 32 bits and leaves p_nValue untouched on failure. "12x"
// is refused because parsing stops at the x, and "3000000000" because it is above INT32_MAX. The
// empty text needs its own test: strtoll would stop at the terminator at once and it would pass as
// 0.
bool parseInt(const std::string& p_strText, int32_t& p_nValue) {
    if (p_strText.empty())
        return false;
    char* pEnd = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an error left from an
    // earlier call would otherwise refuse a good number.
    errno = 0;
    const long long nValue = std::strtoll(p_strText.c_str(), &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || nValue < INT32_MIN || nValue > INT32_MAX)
        return false;
    p_nValue = static_cast<int32_t>(nValue);
    return true;
}

// Removes blanks at both ends and keeps those inside. For "  set 1 " the first kept index is 2 and
// the last is 6, so 6 - 2 + 1 = 5 characters remain. A text of blanks alone has no first index and
// gives the empty string.
std::string trim(const std::string& p_str) {
    const char* const szBlank = " \t\r\n";
    const size_t nFirst = p_str.find_first_not_of(szBlank);
    if (nFirst == std::string::npos)
        return std::string();
    return p_str.substr(nFirst, p_str.find_last_not_of(szBlank) - nFirst + 1);
}

// Splits at runs of white space, so no word is empty and a blank line gives an empty vector.
// execute takes the first word without a test and depends on being given a line that is not blank.
std::vector<std::string> words(const std::string& p_str) {
    std::istringstream objIn(p_str);
    std::vector<std::string> vec;
    std::string strWord;
    while (objIn >> strWord)
        vec.push_back(strWord);
    return vec;
}

// The pairs of a pair text, as the library reads them.
std::vector<KeyVal> pairsOf(const std::string& p_strText) {
    // Each pair opens with a parenthesis, so their count bounds the number of pairs: "(1,2)(3,4)"
    // reserves 3 entries for 2 pairs. The extra one keeps the vector from being empty, so there is
    // a buffer even for a text without pairs.
    std::vector<KeyVal> vec(
        static_cast<size_t>(std::count(p_strText.begin(), p_strText.end(), '(')) + 1);
    u32 nCount = 0;
    keyval_str2stCap(p_strText, vec.data(), &nCount, static_cast<u32>(vec.size()));
    // Cuts the spare entries off. nCount starts at 0, so a text from which nothing is read gives
    // an empty vector.
    vec.resize(nCount);
    return vec;
}

// The host's video module: one 1080p H.264 stream, no WDR limit, never busy. It prints every
// parameter the library tells it to carry out (from the host's thread or the scheduler's).
class PrintingVideoModule : public VideoStreamModule {
public:
    int getAVStreamParamList(std::vector<AVStreamParam>& p_vecList) const override {
        p_vecList.assign(1, AVStreamParam(1, 1080));
        return 0;
    }
    int getLimitedFramesWDRModeParam(int, LimitedFramesWDRModeParam& p_objParam) const override {
        p_objParam = LimitedFramesWDRModeParam();
        return 0;
    }
    // Returning 0 accepts the parameter, so on this host a setParameters call does not stop
    // because of the video module. The call is counted before it is printed, and the total appears
    // in the boot summary.
    int notifyVideoParam(int p_nChannel, int p_nKey, int p_nValue) const override {
        ++m_nTold;
        std::printf("  video module: channel %d told %s = %d\n", p_nChannel,
                    keyText(static_cast<uint32_t>(p_nKey)).c_str(), p_nValue);
        return 0;
    }
    int isBusy() const override { return 0; }
    unsigned told() const { return m_nTold; }

private:
    // Mutable because the interface makes notifyVideoParam const; atomic because the host's thread
    // and the scheduler's can both add to it.
    mutable std::atomic<unsigned> m_nTold{0};
};

// Declared ahead because the table row below holds a pointer to a Session member function, while
// Session itself declares the table of those rows.
class Session;
using CommandFn = bool (Session::*)(const std::vector<std::string>& p_vecArgs,
                                    const std::string& p_strRest);
// One row of the command table. execute finds it by name and calls fn; cmdHelp prints name, args
// and help, so a new command needs a row here and a handler with the common signature.
struct Command {
    const char* name;
    // Empty for a command without arguments, never null: cmdHelp reads its first character to
    // decide whether to print it.
    const char* args;
    const char* help;
    CommandFn fn;
    bool library;  // it calls the controller: the ISP calls and file changes are shown after it
};

// Owns the controller, the video module it reports to and, when no root was named, the temporary
// root folder. It cannot be copied, since two copies would both try to shut down and remove the
// same things. The command handlers use m_pCtrl without a test and so may run only after boot has
// succeeded.
class Session {
public:
    explicit Session(const ShellOptions& p_stOptions) : m_stOptions(p_stOptions) {}
    // Cleans up when prepareRoot or boot fails and run returns early. After a normal run the work
    // is already done and this call finds nothing left.
    ~Session() { shutdown(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int run();

private:
    static const Command kCommands[];

    bool prepareRoot();
    bool boot();
    void shutdown();
    void printSummary(const Snapshot& p_mapBefore, const CallCount& p_stCalls);
    bool readLine(std::string& p_strLine);
    bool execute(const std::string& p_strLine);
    void printEffects(const Snapshot& p_mapBefore, const CallCount& p_stBefore);

    // Prints to standard output, so that an error stands in the transcript under its command, and
    // returns false so that a handler can report and leave in one statement.
    bool fail(const std::string& p_strWhy) {
        std::printf("  error: %s\n", p_strWhy.c_str());
        return false;
    }
    bool keyArg(const std::vector<std::string>& p_vecArgs, const char* p_szUsage, uint32_t& p_nKey);
    // Starts from -1, which the callers treat like any number outside the user schemes: no user
    // scheme is current.
    int currentScheme() {
        int n = -1;
        m_pCtrl->getParamScheme(n);
        return n;
    }
    int userSchemes();
    int schemeMode();
    std::string dayNightText();
    // Channel 1 and scheme 2 give "/mnt/mtd/code/config_file/sensor1_2.cfg". The channel is used
    // as given, counted from 1, unlike in the day/night calls, which take it less 1.
    std::string schemeFile(int p_nScheme) const {
        return std::string(kConfigFolder) + "/sensor" + std::to_string(m_stOptions.channel) + "_" +
               std::to_string(p_nScheme) + ".cfg";
    }
    // Holds the scheduler thread's switching between commands (see `turn`).
    void holdScheduler() { m_pCtrl->setParamMode(0); }

    bool cmdHelp(const std::vector<std::string>&, const std::string&);
    bool cmdStatus(const std::vector<std::string>&, const std::string&);
    bool cmdSet(const std::vector<std::string>&, const std::string&);
    bool cmdGet(const std::vector<std::string>&, const std::string&);
    bool cmdAll(const std::vector<std::string>&, const std::string&);
    bool cmdScheme(const std::vector<std::string>&, const std::string&);
    bool cmdMode(const std::vector<std::string>&, const std::string&);
    bool cmdAuto(const std::vector<std::string>&, const std::string&);
    bool cmdFlush(const std::vector<std::string>&, const std::string&);
    bool cmdRestore(const std::vector<std::string>&, const std::string&);
    bool cmdResetLast(const std::vector<std::string>&, const std::string&);
    bool cmdResetFactory(const std::vector<std::string>&, const std::string&);
    bool cmdRange(const std::vector<std::string>&, const std::string&);
    bool cmdCheck(const std::vector<std::string>&, const std::string&);
    bool cmdFocus(const std::vector<std::string>&, const std::string&);
    bool cmdIris(const std::vector<std::string>&, const std::string&);
    bool cmdShutter(const std::vector<std::string>&, const std::string&);
    bool cmdZoom(const std::vector<std::string>&, const std::string&);
    bool cmdVersion(const std::vector<std::string>&, const std::string&);
    bool cmdDayNight(const std::vector<std::string>&, const std::string&);
    bool cmdTime(const std::vector<std::string>&, const std::string&);
    bool cmdTurn(const std::vector<std::string>&, const std::string&);
    bool cmdIsp(const std::vector<std::string>&, const std::string&);
    bool cmdQuit(const std::vector<std::string>&, const std::string&);

    ShellOptions m_stOptions;
    std::string m_strRoot;  // the root folder; empty for the camera's own "/"
    // Set only for a root made by makeTempRoot; it is what allows shutdown to delete the folder. A
    // root named with --root is kept, even when the session created it.
    bool m_bTempRoot = false;
    // Set for a temporary root and for a named one that did not exist yet. It decides whether the
    // board is laid into the root or the files there are booted as they are.
    bool m_bNewRoot = false;
    std::string m_strBoard;
    bool m_bInteractive = false;
    // Set by cmdQuit and tested by run before it reads another line.
    bool m_bQuit = false;
    int m_nAutoMode = 1;  // the switching permission the host gives the scheduler's turns
    MachineInfo m_objInfo;
    ModuleConfigure m_objModule;
    // The controller is given this object's address, so it has to outlive the controller. Members
    // are destroyed in reverse order, so its place before m_pCtrl guarantees that.
    PrintingVideoModule m_objVideo;
    // Null until boot creates it and again after shutdown, which uses that to tell whether there
    // is anything to close.
    std::unique_ptr<ISensorController> m_pCtrl;
};

// clang-format off
const Command Session::kCommands[] = {
    {"help", "", "these commands", &Session::cmdHelp, false},
    {"status", "", "the current scheme, switching, day/night state and clock", &Session::cmdStatus, true},
    {"set", "(k,v)(k,v)... | KEY VALUE", "apply parameters, kept in the current scheme (setParameters / setParameter)", &Session::cmdSet, true},
    {"get", "(k,k,...) | KEY", "read parameters: the current scheme's value, else the ISP's (getParameters / getParameter)", &Session::cmdGet, true},
    {"all", "", "the whole current scheme as pair text (getAllParameters)", &Session::cmdAll, true},
    {"scheme", "[N]", "show the current scheme, or select scheme N (N = scheme count: the factory set)", &Session::cmdScheme, true},
    {"mode", "[off|schedule|daynight]", "show or set the switching mode (KEY_SCHEME_MODE of scheme 0)", &Session::cmdMode, true},
    {"auto", "[on|off]", "show or set whether scheduler turns may switch (setParamMode)", &Session::cmdAuto, true},
    {"flush", "", "save the current scheme to its file", &Session::cmdFlush, true},
    {"restore", "KEY", "apply the current scheme's stored value of one key again", &Session::cmdRestore, true},
    {"reset-last", "", "back to the last saved parameters: apply the current scheme's file (resetToLastParameters)", &Session::cmdResetLast, true},
    {"reset-factory", "", "back to factory settings: remove the scheme files, uinit and init (resetParameters)", &Session::cmdResetFactory, true},
    {"range", "KEY", "the default and allowed values the sensor reports (KEY_MAX_SHUTTER, KEY_FIX_SHUTTER, KEY_IRIS_POSITION, KEY_AUTO_FOCUS_NEAR_LIMIT)", &Session::cmdRange, true},
    {"check", "(a,b,c)", "the ISP's sensor check: a query when b is 2, else a set", &Session::cmdCheck, true},
    {"focus", "far|near", "one focus step", &Session::cmdFocus, true},
    {"iris", "up|down", "one iris step", &Session::cmdIris, true},
    {"shutter", "[up|down|INDEX]", "show the maximum shutter's index in the allowed values, step it, or set it", &Session::cmdShutter, true},
    {"zoom", "[in|out|POSITION]", "show the zoom position and ratio, step it, or set the position", &Session::cmdZoom, true},
    {"version", "", "the camera module's version text", &Session::cmdVersion, true},
    {"dn", "[day|night|N]", "show or set the day/night state the simulated sensor reports", &Session::cmdDayNight, false},
    {"time", "[HH:MM|off]", "show or pin the device clock (off: the system's clock)", &Session::cmdTime, false},
    {"turn", "", "one scheduler turn (sensorThread): switch scheme by day/night state or schedule", &Session::cmdTurn, true},
    {"isp", "[N]", "the last N ISP calls (10 unless given)", &Session::cmdIsp, false},
    {"quit", "", "end the session (also: exit, end of input)", &Session::cmdQuit, false},
};
// clang-format on

bool Session::prepareRoot() {
    // Settles the root in one of three ways: no name given makes a temporary folder, a name not
    // found is created, and an existing folder is used as it is. Only the first two count as new.
    // It has to finish before boot, since the library's files are found through the root set at
    // the end.
    std::string strWhy;
    std::string strRoot = m_stOptions.root;
    if (strRoot.empty()) {
        if (!makeTempRoot(strRoot, strWhy))
            return fail(strWhy);
        m_bTempRoot = true;
        m_bNewRoot = true;
    } else {
        struct stat st;
        if (stat(strRoot.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return fail("--root " + strRoot + " is not a folder");
        } else {
            if (!makeDirs(strRoot, strWhy))
                return fail(strWhy);
            m_bNewRoot = true;
        }
    }
    // Gives an absolute path without symbolic links, so the later test for "/" also catches
    // spellings such as "/." or a link to it. With a null second argument realpath allocates the
    // result, which has to be freed here.
    char* szReal = realpath(strRoot.c_str(), nullptr);
    if (szReal == nullptr)
        return fail("cannot resolve " + strRoot + ": " + std::strerror(errno));
    m_strRoot = szReal;
    std::free(szReal);
    if (m_strRoot == "/")
        m_strRoot.clear();  // the camera's own files: device paths as they are

    // The board is worked out for an existing root too, because boot takes the sensor model from
    // it. It may stay empty in that case; only a new root cannot do without one.
    m_strBoard = m_stOptions.board.empty() ? defaultBoardDir() : m_stOptions.board;
    // An existing root is not laid over, so scheme files saved in an earlier session are still
    // there for this boot.
    if (m_bNewRoot) {
        if (m_strBoard.empty()) {
            return fail("a new device root needs a board to lay into it: give --board DIR");
        }
        if (!layBoard(m_strBoard, m_strRoot, strWhy))
            return fail("cannot lay the board " + m_strBoard + ": " + strWhy);
    }
    // Every device path the library opens is taken below this folder from now on.
    useDeviceRoot(m_strRoot);
    return true;
}

bool Session::boot() {
    std::string strWhy;
    std::printf("imgctl shell: a host of libimgctl on a simulated board\n");
    if (m_bNewRoot) {
        std::printf("  device root    %s (new: the board %s laid into it%s)\n", m_strRoot.c_str(),
                    m_strBoard.c_str(),
                    m_bTempRoot ? "; removed at the end, give --root DIR to keep one" : "");
    } else {
        std::printf("  device root    %s (existing: booted as it is, a second boot)\n",
                    m_strRoot.empty() ? "/" : m_strRoot.c_str());
    }
    if (ispIsSimulated()) {
        // The model is optional: without a board or without the file the session goes on, but the
        // simulated ISP has no ranges to offer. A file that exists and does not load ends the boot
        // instead, so a broken model is not mistaken for an absent one.
        const std::string strModel =
            m_strBoard.empty() ? std::string() : m_strBoard + "/sensor.model";
        struct stat st;
        if (!strModel.empty() && stat(strModel.c_str(), &st) == 0) {
            if (!loadSensorModel(strModel, strWhy))
                return fail("the sensor model does not load: " + strWhy);
            std::printf("  sensor model   %s (the simulated ISP)\n", strModel.c_str());
        } else {
            std::printf("  sensor model   none: the simulated ISP offers no ranges\n");
        }
    } else {
        std::printf("  ISP            the board's ISP library\n");
    }
    std::printf("  clock          %s\n", clockText().c_str());

    // Fills the module configuration that init receives below, so it has to succeed before the
    // controller is made.
    if (!readHostConfig(m_objInfo, m_objModule, strWhy))
        return fail("cannot boot: " + strWhy);

    // Counting and the snapshot start before the controller is constructed; anything it did
    // earlier would be missing from the summary.
    startCounting();
    const Snapshot mapBefore = snapshot(m_strRoot);
    CallCount stBefore;
    callCount(stBefore);
    std::printf(
        "booting channel %d as a host does: construct, setChannelID(%d), setVideoStreamModule, "
        "init(module %d)\n",
        m_stOptions.channel, m_stOptions.channel, m_objModule.getModuleId());
    // Standard output is buffered when it goes to a file or pipe; this brings the announcement out
    // before the boot work begins.
    std::fflush(stdout);
    // The channel and the video module are set before init, as the line just printed says. The
    // video module is passed by address and stays owned by the session.
    m_pCtrl.reset(new ISensorController());
    m_pCtrl->setChannelID(m_stOptions.channel);
    m_pCtrl->setVideoStreamModule(&m_objVideo);
    m_pCtrl->init(m_objModule);
    // The mode after init is remembered as the permission for later turns, and only then is
    // switching held. In the other order 0 would be read back and "turn" could not switch until
    // "auto on" was given. The 1 stands if the call writes nothing.
    int nMode = 1;
    m_pCtrl->getParamMode(nMode);
    m_nAutoMode = nMode;
    holdScheduler();
    CallCount stAfter;
    callCount(stAfter);
    printSummary(mapBefore, stAfter - stBefore);
    return true;
}

// The controller is closed first and the folder removed last, because the library may still use
// files in the root until uinit and destruction are over. Calling it again does nothing: the
// pointer is null and the flag cleared after the first time.
void Session::shutdown() {
    if (m_pCtrl) {
        m_pCtrl->uinit();
        m_pCtrl.reset();
    }
    if (m_bTempRoot) {
        removeTree(m_strRoot);
        m_bTempRoot = false;
    }
}

// The result serves both as the number of user schemes and as the number of the factory set. With
// 5 slots answering, it returns 4: schemes 0 to 3 are the user's and 4 is the factory set. When no
// slot answers it returns 0.
int Session::userSchemes() {
    // The scheme slots the controller holds (the user schemes and the factory set after them),
    // found by the first key of scheme 0's file: every slot has the same keys.
    uint32_t nKey = KEY_SCHEME_MODE;
    u32 nValue = 0;
    int nSlots = 0;
    // Slots are asked in order until one reports a negative result, so they are taken to be
    // without gaps. The limit is tested first and ends the search at 17 slots, that is 16 user
    // schemes.
    while (nSlots < kMaxSlots &&
           m_pCtrl->getKeyValFromCache(static_cast<u32>(nSlots), nKey, nValue) >= 0) {
        ++nSlots;
    }
    return nSlots > 0 ? nSlots - 1 : 0;
}

// Reads scheme 0 whichever scheme is current, since that is where the mode is kept. A failed read
// counts as 0, which is shown as off.
int Session::schemeMode() {
    u32 nMode = 0;
    if (m_pCtrl->getKeyValFromCache(0, KEY_SCHEME_MODE, nMode) < 0)
        return 0;
    return static_cast<int>(nMode);
}

// The state call counts channels from 0, so camera channel 1 asks for 0. False means there is no
// simulated state to tell. Any state other than 0 is worded as night with its number kept, so 3
// gives "night (3)".
std::string Session::dayNightText() {
    int32_t nState = 0;
    if (!dayNightState(m_stOptions.channel - 1, nState))
        return "as the board's sensor reports it";
    return nState == 0 ? "day (0)" : "night (" + std::to_string(nState) + ")";
}

void Session::printSummary(const Snapshot& p_mapBefore, const CallCount& p_stCalls) {
    const Snapshot mapAfter = snapshot(m_strRoot);
    std::vector<std::string> vecCreated;
    // Lists only paths that were not there before the boot. On an existing root whose scheme files
    // are already present the list can therefore be empty.
    for (const auto& entry : mapAfter) {
        if (p_mapBefore.find(entry.first) == p_mapBefore.end())
            vecCreated.push_back(entry.first);
    }
    const int nSchemes = userSchemes();
    const auto itFile = mapAfter.find(schemeFile(0));
    std::printf("boot summary\n");
    std::printf("  device type    %d (%s), hardware %s, code %s\n", m_objInfo.getDeviceType(),
                deviceTypeName(m_objInfo.getDeviceType()), m_objInfo.getHardwareModel().c_str(),
                m_objInfo.getHardwareCode().c_str());
    std::printf("  module         id %d, detail %s\n", m_objModule.getModuleId(),
                m_objModule.getDetail().c_str());
    std::printf("  schemes        %d user schemes (0 to %d) and the factory set (%d)", nSchemes,
                nSchemes - 1, nSchemes);
    // A record takes 8 bytes in the scheme file, so a file of 1600 bytes is shown as 200 records.
    // The size of scheme 0's file stands for all schemes, as every slot has the same keys; without
    // that file the count is omitted.
    if (itFile != mapAfter.end())
        std::printf(", %lld records each", static_cast<long long>(itFile->second.size / 8));
    std::printf("\n  current scheme %d\n", currentScheme());
    std::printf("  switching mode %s (KEY_SCHEME_MODE %d in scheme 0)\n",
                schemeModeText(schemeMode()).c_str(), schemeMode());
    std::printf("  day/night      %s\n", dayNightText().c_str());
    if (vecCreated.empty()) {
        std::printf("  files created  none\n");
    } else {
        for (size_t i = 0; i < vecCreated.size(); ++i) {
            // The heading goes before the first path only; later lines start with blanks of the
            // same width to keep the column.
            std::printf("%s%s\n", i == 0 ? "  files created  " : "                 ",
                        vecCreated[i].c_str());
        }
    }
    if (ispIsSimulated())
        std::printf("  ISP calls made %llu%s\n", static_cast<unsigned long long>(p_stCalls.total),
                    callKinds(p_stCalls).c_str());
    std::printf("  video module   told %u parameter%s\n", m_objVideo.told(),
                m_objVideo.told() == 1 ? "" : "s");
    std::printf(
        "The scheduler thread runs; the shell lets it switch schemes only during \"turn\", so that "
        "each switch shows under the command that made it. Type \"help\" for the commands.\n");
    std::fflush(stdout);
}

bool Session::readLine(std::string& p_strLine) {
    // Returns false at the end of input, which ends run's loop like a quit. With line editing
    // built in, a terminal is served by readline; without it, the prompt is written here and the
    // line is read by the getline below, which also serves scripts.
    if (m_bInteractive) {
#if IMGCTL_TOOL_LINE_EDITING
        // readline returns an allocated buffer that the caller frees, or null at the end of input.
        // The text is copied before the buffer is released, and blank lines are kept out of the
        // history.
        char* szLine = readline("imgctl> ");
        if (szLine == nullptr)
            return false;
        p_strLine = szLine;
        std::free(szLine);
        if (!trim(p_strLine).empty())
            add_history(p_strLine.c_str());
        return true;
#else
        std::fputs("imgctl> ", stdout);
        std::fflush(stdout);
#endif
    }
    return static_cast<bool>(std::getline(std::cin, p_strLine));
}

// Compares the state before a command with the state now and prints the differences on one line,
// or nothing when there are none. It takes its own second snapshot, so it has to be called
// straight after the handler.
void Session::printEffects(const Snapshot& p_mapBefore, const CallCount& p_stBefore) {
    std::vector<std::string> vecParts;
    CallCount stAfter;
    if (callCount(stAfter))
        vecParts.push_back(callText(stAfter - p_stBefore));
    const Snapshot mapAfter = snapshot(m_strRoot);
    // A path found only now was created; one found in both snapshots with a different entry was
    // written. Removed files cannot show up in this pass, so the old snapshot is walked
    // afterwards.
    for (const auto& entry : mapAfter) {
        const auto it = p_mapBefore.find(entry.first);
        if (it == p_mapBefore.end())
            vecParts.push_back("created " + entry.first);
        else if (!(it->second == entry.second))
            vecParts.push_back("wrote " + entry.first);
    }
    for (const auto& entry : p_mapBefore) {
        if (mapAfter.find(entry.first) == mapAfter.end())
            vecParts.push_back("removed " + entry.first);
    }
    std::string strLine;
    // Joins the parts with "; " between them only, for example "created a; wrote b".
    for (const std::string& strPart : vecParts)
        strLine += (strLine.empty() ? "" : "; ") + strPart;
    if (!strLine.empty())
        std::printf("  -> %s\n", strLine.c_str());
}

// Needs a line with at least one word, which run ensures by skipping blank lines. It returns the
// handler's result, and false for an unknown command.
bool Session::execute(const std::string& p_strLine) {
    const std::vector<std::string> vecWords = words(p_strLine);
    const std::string& strName = vecWords.front();
    const std::string strCommand = strName == "exit" ? "quit" : strName;
    const Command* pCommand = nullptr;
    for (const Command& stCommand : kCommands) {
        if (strCommand == stCommand.name)
            pCommand = &stCommand;
    }
    if (pCommand == nullptr)
        return fail("unknown command \"" + strName + "\" (\"help\" lists the commands)");

    const std::vector<std::string> vecArgs(vecWords.begin() + 1, vecWords.end());
    // Keeps the text after the command name as typed, because pair texts may contain blanks. For
    // "set (1, 2)" the word list holds "(1," and "2)", while this holds "(1, 2)", which is what
    // cmdSet and cmdGet pass on.
    const std::string strRest = trim(p_strLine.substr(p_strLine.find(strName) + strName.size()));
    Snapshot mapBefore;
    CallCount stBefore;
    // Commands that do not call the controller skip the snapshot, so the folder is not walked for
    // them and no effects line follows.
    if (pCommand->library) {
        mapBefore = snapshot(m_strRoot);
        callCount(stBefore);
    }
    const bool bOk = (this->*(pCommand->fn))(vecArgs, strRest);
    // The effects are printed after a failed command too: a call that was refused part of the way
    // may already have reached the ISP or changed a file.
    if (pCommand->library)
        printEffects(mapBefore, stBefore);
    return bOk;
}

// Returns 0 only when the boot and every command succeeded. A failed command does not stop a
// script; it only turns the exit code into 1.
int Session::run() {
    m_bInteractive = isatty(STDIN_FILENO) != 0;
    // At a terminal Ctrl-C does not kill the program (the line editor takes it as the end of
    // the input), so that the controller is always shut down and a temporary root removed.
    if (m_bInteractive)
        signal(SIGINT, SIG_IGN);
    // boot runs only when the root is ready. On failure the explicit shutdown below is not
    // reached, and the destructor does the cleaning.
    if (!prepareRoot() || !boot()) {
        std::fflush(stdout);
        return 1;
    }
    bool bAllDone = true;
    std::string strLine;
    // The quit flag is tested first, so no further line is waited for or consumed after "quit".
    while (!m_bQuit && readLine(strLine)) {
        const std::string strCommand = trim(strLine);
        // A terminal already shows what was typed; piped input does not, so it is echoed. Comments
        // and blank lines are echoed without the "> " mark, since they are not run.
        if (!m_bInteractive) {
            // A script's transcript: its comments and the commands as they are carried out.
            std::printf("%s%s\n", strCommand.empty() || strCommand[0] == '#' ? "" : "> ",
                        strCommand.c_str());
        }
        if (!strCommand.empty() && strCommand[0] != '#' && !execute(strCommand))
            bAllDone = false;
        // Flushed after each line, so a reader of a pipe sees a command's output before the next
        // one is waited for.
        std::fflush(stdout);
    }
    std::printf("shutting down: uinit\n");
    // Called here rather than left to the destructor, so that anything printed during uinit comes
    // before the last flush.
    shutdown();
    std::fflush(stdout);
    return bAllDone ? 0 : 1;
}

// For handlers that take exactly one key. It prints the error itself, so on false the caller only
// has to return false.
bool Session::keyArg(const std::vector<std::string>& p_vecArgs, const char* p_szUsage,
                     uint32_t& p_nKey) {
    if (p_vecArgs.size() != 1)
        return fail(std::string("usage: ") + p_szUsage);
    if (!parseKey(p_vecArgs[0], p_nKey))
        return fail("\"" + p_vecArgs[0] + "\" is no key: give a name (KEY_BRIGHTNESS) or a number");
    return true;
}

bool Session::cmdHelp(const std::vector<std::string>&, const std::string&) {
    std::printf("  commands (KEY: a name such as KEY_BRIGHTNESS or brightness, or a number):\n");
    for (const Command& stCommand : kCommands) {
        // The usage is built as one string first so that the next line can pad name and arguments
        // together to one column; longer usages simply push the help text to the right.
        const std::string strUsage = std::string(stCommand.name) +
                                     (*stCommand.args ? std::string(" ") + stCommand.args : "");
        std::printf("    %-36s %s\n", strUsage.c_str(), stCommand.help);
    }
    std::printf(
        "  Lines starting with # are comments. After a command that calls the library, a "
        "line \"->\" tells the ISP calls it made and the files it wrote.\n");
    return true;
}

bool Session::cmdStatus(const std::vector<std::string>&, const std::string&) {
    std::printf("  current scheme %d of %d user schemes\n", currentScheme(), userSchemes());
    std::printf("  switching mode %s (KEY_SCHEME_MODE %d in scheme 0)\n",
                schemeModeText(schemeMode()).c_str(), schemeMode());
    // Shows the permission kept for turns, not the controller's own mode, which is held at 0
    // between commands and would read as off each time.
    std::printf("  turns          %s\n",
                m_nAutoMode ? "may switch (auto on)" : "do not switch (auto off)");
    std::printf("  day/night      %s\n", dayNightText().c_str());
    std::printf("  clock          %s\n", clockText().c_str());
    return true;
}

// The first character after the command name chooses the form: a parenthesis means a pair text for
// setParameters, anything else the two words KEY VALUE for setParameter.
bool Session::cmdSet(const std::vector<std::string>& p_vecArgs, const std::string& p_strRest) {
    if (!p_strRest.empty() && p_strRest[0] == '(') {
        // Counts the pairs in the typed text. Values that already match are skipped by the
        // library, so the number can be higher than that of the changes made.
        const size_t nPairs = pairsOf(p_strRest).size();
        const int nResult = m_pCtrl->setParameters(p_strRest, true);
        if (nResult != QXS_SUCCESS) {
            // A failure is either INT_MIN, which names no key, or the negated number of the key at
            // which it stopped: -1200 means key 1200. INT_MIN has to be sorted out first, because
            // negating it overflows an int.
            if (nResult == INT_MIN)
                return fail("setParameters failed (" + std::to_string(nResult) + ")");
            return fail("setParameters stopped at " + keyText(static_cast<uint32_t>(-nResult)) +
                        ": the ISP or the video module refused it");
        }
        std::printf(
            "  ok: %zu pair%s applied to scheme %d (unchanged values are skipped; "
            "\"flush\" saves them)\n",
            nPairs, nPairs == 1 ? "" : "s", currentScheme());
        return true;
    }
    uint32_t nKey = 0;
    int32_t nValue = 0;
    if (p_vecArgs.size() != 2)
        return fail("usage: set (k,v)(k,v)...  or  set KEY VALUE");
    if (!parseKey(p_vecArgs[0], nKey))
        return fail("\"" + p_vecArgs[0] + "\" is no key: give a name (KEY_BRIGHTNESS) or a number");
    if (!parseInt(p_vecArgs[1], nValue))
        return fail("\"" + p_vecArgs[1] + "\" is no 32-bit number");
    const int nResult = m_pCtrl->setParameter(static_cast<int>(nKey), nValue, true);
    if (nResult != QXS_SUCCESS) {
        return fail("setParameter " + keyText(nKey) + " = " + std::to_string(nValue) + " failed (" +
                    std::to_string(nResult) + ")");
    }
    std::printf("  ok: %s = %d in scheme %d\n", keyText(nKey).c_str(), nValue, currentScheme());
    return true;
}

bool Session::cmdGet(const std::vector<std::string>& p_vecArgs, const std::string& p_strRest) {
    if (!p_strRest.empty() && p_strRest[0] == '(') {
        std::string strAnswer;
        if (!m_pCtrl->getParameters(p_strRest, strAnswer))
            return fail("the id list " + p_strRest + " was refused: write it as (k,k,...)");
        // The answer is itself a pair text, so it is read with the same helper as the input.
        const std::vector<KeyVal> vecPairs = pairsOf(strAnswer);
        if (vecPairs.empty())
            std::printf("  none of the keys could be read\n");
        // Stored values are unsigned; the cast shows negative settings as they were entered, so
        // 4294967295 is printed as -1.
        for (const KeyVal& stPair : vecPairs) {
            std::printf("  %s = %d\n", keyText(stPair.key).c_str(), static_cast<int>(stPair.value));
        }
        return true;
    }
    uint32_t nKey = 0;
    if (!keyArg(p_vecArgs, "get (k,k,...)  or  get KEY", nKey))
        return false;
    int nValue = 0;
    if (!m_pCtrl->getParameter(static_cast<int>(nKey), nValue))
        return fail(keyText(nKey) + " could not be read (not in the scheme, and the ISP refused)");
    std::printf("  %s = %d\n", keyText(nKey).c_str(), nValue);
    return true;
}

bool Session::cmdAll(const std::vector<std::string>&, const std::string&) {
    std::string strAnswer;
    m_pCtrl->getAllParameters(strAnswer);
    const std::vector<KeyVal> vecPairs = pairsOf(strAnswer);
    std::printf("  %zu pairs of scheme %d:\n", vecPairs.size(), currentScheme());
    std::string strLine;
    for (size_t i = 0; i < vecPairs.size(); ++i) {
        strLine += "(" + std::to_string(vecPairs[i].key) + "," +
                   std::to_string(static_cast<int>(vecPairs[i].value)) + ")";
        // A line is printed when it holds 8 pairs or when the pairs run out: 20 pairs give lines
        // of 8, 8 and 4. The second condition is what brings out an incomplete last line.
        if ((i + 1) % kPairsPerLine == 0 || i + 1 == vecPairs.size()) {
            std::printf("    %s\n", strLine.c_str());
            strLine.clear();
        }
    }
    return true;
}

bool Session::cmdScheme(const std::vector<std::string>& p_vecArgs, const std::string&) {
    const int nSchemes = userSchemes();
    if (p_vecArgs.empty()) {
        std::printf("  current scheme %d (user schemes 0 to %d, the factory set %d)\n",
                    currentScheme(), nSchemes - 1, nSchemes);
        return true;
    }
    int32_t nScheme = 0;
    if (p_vecArgs.size() != 1 || !parseInt(p_vecArgs[0], nScheme))
        return fail("usage: scheme [N]");
    // The number equal to the count is allowed, since it selects the factory set: with 4 user
    // schemes, 0 to 4 are valid and 5 is refused.
    if (nScheme < 0 || nScheme > nSchemes) {
        return fail("there is no scheme " + p_vecArgs[0] + ": 0 to " +
                    std::to_string(nSchemes - 1) + " are the user schemes, " +
                    std::to_string(nSchemes) + " the factory set");
    }
    // Taken before the change for the message. The new number is read back from the controller
    // rather than repeated from the input, so the line shows the scheme that is really current.
    const int nBefore = currentScheme();
    m_pCtrl->setParamScheme(nScheme);
    std::printf("  scheme %d -> %d (only the records that differ are applied)%s\n", nBefore,
                currentScheme(), nScheme == nSchemes ? "; the factory set is never saved" : "");
    return true;
}

bool Session::cmdMode(const std::vector<std::string>& p_vecArgs, const std::string&) {
    if (p_vecArgs.empty()) {
        std::printf("  switching mode %s (KEY_SCHEME_MODE %d in scheme 0)\n",
                    schemeModeText(schemeMode()).c_str(), schemeMode());
        return true;
    }
    static const struct {
        const char* name;
        int mode;
    } kModes[] = {{"off", 0}, {"0", 0}, {"schedule", 1}, {"1", 1}, {"daynight", 2}, {"2", 2}};
    // Stays -1 when no name matches and also when there is more than one argument, so the single
    // test below covers both errors.
    int nMode = -1;
    for (const auto& stMode : kModes) {
        if (p_vecArgs.size() == 1 && p_vecArgs[0] == stMode.name)
            nMode = stMode.mode;
    }
    if (nMode < 0)
        return fail("usage: mode [off|schedule|daynight]");
    // setParameter acts on the current scheme, while schemeMode reads the mode from scheme 0. The
    // command therefore insists on scheme 0 and does not select it itself, which would apply that
    // scheme's parameters as a side effect.
    if (currentScheme() != 0) {
        return fail(
            "the switching mode is scheme 0's KEY_SCHEME_MODE: select scheme 0 first "
            "(\"scheme 0\")");
    }
    const int nResult = m_pCtrl->setParameter(KEY_SCHEME_MODE, nMode, true);
    if (nResult != QXS_SUCCESS)
        return fail("setParameter KEY_SCHEME_MODE failed (" + std::to_string(nResult) + ")");
    std::printf("  switching mode %s; every user scheme holds it (\"flush\" saves scheme 0)\n",
                schemeModeText(schemeMode()).c_str());
    return true;
}

// Changes only the remembered permission. The controller's mode stays at 0 until cmdTurn passes
// this value on. Without an argument neither branch applies and the value is just shown.
bool Session::cmdAuto(const std::vector<std::string>& p_vecArgs, const std::string&) {
    if (p_vecArgs.size() == 1 && (p_vecArgs[0] == "on" || p_vecArgs[0] == "1")) {
        m_nAutoMode = 1;
    } else if (p_vecArgs.size() == 1 && (p_vecArgs[0] == "off" || p_vecArgs[0] == "0")) {
        m_nAutoMode = 0;
    } else if (!p_vecArgs.empty()) {
        return fail("usage: auto [on|off]");
    }
    std::printf("  scheduler turns %s (setParamMode(%d) during \"turn\")\n",
                m_nAutoMode ? "may switch" : "do not switch", m_nAutoMode);
    return true;
}

bool Session::cmdFlush(const std::vector<std::string>&, const std::string&) {
    const int nScheme = currentScheme();
    const int nResult = m_pCtrl->flush();
    switch (nResult) {
        case 0:
            // Success is also reported when there was nothing to write. The factory set's number
            // equals the user scheme count, so this test covers it along with a missing current
            // scheme.
            if (nScheme < 0 || nScheme >= userSchemes())
                std::printf("  nothing to save: no user scheme is current\n");
            else
                std::printf("  ok: scheme %d saved to %s\n", nScheme, schemeFile(nScheme).c_str());
            return true;
        // These three results refuse a scheme because of its time window. Each gets its own text,
        // so that the user knows which end of the window to change before flushing again.
        case 505:
            return fail("not saved (505): the scheme's window starts after 24:00");
        case 506:
            return fail("not saved (506): the scheme's window ends after 24:00");
        case 507:
            return fail("not saved (507): the scheme's window ends before it starts");
        default:
            return fail("flush failed (" + std::to_string(nResult) + ")");
    }
}

bool Session::cmdRestore(const std::vector<std::string>& p_vecArgs, const std::string&) {
    uint32_t nKey = 0;
    if (!keyArg(p_vecArgs, "restore KEY", nKey))
        return false;
    const int nResult = m_pCtrl->restore(static_cast<int>(nKey));
    // -1 is tested before the general failure because it means that the key is missing from the
    // scheme, not that applying its value was refused.
    if (nResult == -1)
        return fail(keyText(nKey) + " is not in the current scheme");
    if (nResult != QXS_SUCCESS)
        return fail("restoring " + keyText(nKey) + " failed (" + std::to_string(nResult) + ")");
    u32 nValue = 0;
    // Read only for the message: restore takes the value from the scheme and does not return it.
    m_pCtrl->getKeyValFromCache(static_cast<u32>(currentScheme()), nKey, nValue);
    std::printf("  ok: %s = %d applied again from scheme %d\n", keyText(nKey).c_str(),
                static_cast<int>(nValue), currentScheme());
    return true;
}

bool Session::cmdResetLast(const std::vector<std::string>&, const std::string&) {
    const int nScheme = currentScheme();
    // The library is called even when no user scheme is current, so its effects, if there are any,
    // still appear. Its result is ignored here because there is no saved file to go back to.
    if (nScheme < 0 || nScheme >= userSchemes()) {
        m_pCtrl->resetToLastParameters();
        std::printf("  nothing to reset: no user scheme is current\n");
        return true;
    }
    if (!m_pCtrl->resetToLastParameters())
        return fail("resetToLastParameters failed: a saved value was refused");
    std::printf("  ok: scheme %d is what %s holds again (only the changed records were applied)\n",
                nScheme, schemeFile(nScheme).c_str());
    return true;
}

bool Session::cmdResetFactory(const std::vector<std::string>&, const std::string&) {
    // This runs uinit and init again, so the controller's switching mode may be set anew.
    // Switching is held again right after it; otherwise the scheduler thread could change schemes
    // between commands. The "auto" permission keeps its value.
    m_pCtrl->resetParameters();
    holdScheduler();
    std::printf(
        "  ok: factory settings; the scheme files were made anew, scheme %d is current, "
        "switching mode %s\n",
        currentScheme(), schemeModeText(schemeMode()).c_str());
    return true;
}

bool Session::cmdRange(const std::vector<std::string>& p_vecArgs, const std::string&) {
    uint32_t nKey = 0;
    if (!keyArg(p_vecArgs, "range KEY", nKey))
        return false;
    // INT_MIN marks a default that was not filled in. When the call succeeds and the value is
    // still there, the range is continuous and has no list to print.
    int nDefault = INT_MIN;
    std::string strRange;
    if (!m_pCtrl->getSensorParamRange(static_cast<int>(nKey), nDefault, strRange)) {
        return fail("the sensor offers no range for " + keyText(nKey) +
                    " (only KEY_MAX_SHUTTER, KEY_FIX_SHUTTER, KEY_IRIS_POSITION and "
                    "KEY_AUTO_FOCUS_NEAR_LIMIT have one, when the sensor lists them)");
    }
    if (nDefault == INT_MIN)
        std::printf("  %s has a continuous range, no list of values\n", keyText(nKey).c_str());
    else
        std::printf("  %s: default %d, allowed %s\n", keyText(nKey).c_str(), nDefault,
                    strRange.empty() ? "(none listed)" : strRange.c_str());
    return true;
}

bool Session::cmdCheck(const std::vector<std::string>&, const std::string& p_strRest) {
    // A copy, because the sensor check puts its answer into the same string, and the arguments are
    // passed as const.
    std::string strText = p_strRest;
    std::vector<std::string> vecItems;
    // The items are split here only to check the form and to look at the second one; the call
    // itself gets the whole text. Fewer than three items are refused before anything is sent.
    if (!m_pCtrl->parseSensorParameter(strText, vecItems) || vecItems.size() < 3)
        return fail("usage: check (a,b,c): three numbers, b = 2 for a query");
    const int nResult = m_pCtrl->SensorCheck(strText);
    if (nResult != 0)
        return fail("the ISP's sensor check failed (" + std::to_string(nResult) + ")");
    // The middle number tells a query from a set: "(1,2,0)" prints the text as changed by the
    // sensor, "(1,3,0)" only confirms that it was sent.
    if (std::atoi(vecItems[1].c_str()) == 2)
        std::printf("  ok: the sensor answers %s\n", strText.c_str());
    else
        std::printf("  ok: sent to the sensor check\n");
    return true;
}

bool Session::cmdFocus(const std::vector<std::string>& p_vecArgs, const std::string&) {
    // Both words are checked here, so the choice below can take anything other than "far" as
    // "near".
    if (p_vecArgs.size() != 1 || (p_vecArgs[0] != "far" && p_vecArgs[0] != "near"))
        return fail("usage: focus far|near");
    const bool bOk = p_vecArgs[0] == "far" ? m_pCtrl->focusFar() : m_pCtrl->focusNear();
    if (!bOk)
        return fail("the focus step failed");
    std::printf("  ok: one step %s\n", p_vecArgs[0].c_str());
    return true;
}

bool Session::cmdIris(const std::vector<std::string>& p_vecArgs, const std::string&) {
    if (p_vecArgs.size() != 1 || (p_vecArgs[0] != "up" && p_vecArgs[0] != "down"))
        return fail("usage: iris up|down");
    // The argument is already known to be "up" or "down". A step also leaves the exposure mode
    // manual, which the success line tells the user because it outlasts the step.
    const bool bOk = p_vecArgs[0] == "up" ? m_pCtrl->irisUp() : m_pCtrl->irisDown();
    if (!bOk)
        return fail("the iris step failed");
    std::printf("  ok: one step %s (exposure mode manual)\n", p_vecArgs[0].c_str());
    return true;
}

bool Session::cmdShutter(const std::vector<std::string>& p_vecArgs, const std::string&) {
    bool bOk = true;
    if (p_vecArgs.size() > 1)
        return fail("usage: shutter [up|down|INDEX]");
    if (p_vecArgs.size() == 1) {
        // The words are tried before the number, and anything else is a usage error that leaves
        // the sensor untouched.
        int32_t nIndex = 0;
        if (p_vecArgs[0] == "up")
            bOk = m_pCtrl->shutterUp();
        else if (p_vecArgs[0] == "down")
            bOk = m_pCtrl->shutterDown();
        else if (parseInt(p_vecArgs[0], nIndex))
            bOk = m_pCtrl->setShutterValue(nIndex);
        else
            return fail("usage: shutter [up|down|INDEX]");
        if (!bOk)
            return fail(
                "the maximum shutter was not set (no such index, or the sensor lists "
                "no values)");
    }
    // Reached with and without an argument, so a change is answered with the index read back from
    // the controller. Reading fails when the current value is not one the sensor lists, even if
    // the setting before it succeeded.
    int nIndex = -1;
    if (!m_pCtrl->getShutterValue(nIndex))
        return fail("the current maximum shutter is not among the values the sensor allows");
    int nValue = 0;
    m_pCtrl->getParameter(KEY_MAX_SHUTTER, nValue);
    std::printf("  maximum shutter: index %d, value %d\n", nIndex, nValue);
    return true;
}

bool Session::cmdZoom(const std::vector<std::string>& p_vecArgs, const std::string&) {
    if (p_vecArgs.size() > 1)
        return fail("usage: zoom [in|out|POSITION]");
    if (p_vecArgs.size() == 1) {
        int32_t nPos = 0;
        bool bOk = true;
        if (p_vecArgs[0] == "in")
            bOk = m_pCtrl->zoomIn();
        else if (p_vecArgs[0] == "out")
            bOk = m_pCtrl->zoomOut();
        else if (parseInt(p_vecArgs[0], nPos))
            bOk = m_pCtrl->setZoomValue(nPos);
        else
            return fail("usage: zoom [in|out|POSITION]");
        if (!bOk)
            return fail("the zoom command failed");
    }
    int nPos = 0;
    // Stays negative when the position has no entry in the ratio table; the position is still
    // printed then.
    int nRatio = -1;
    if (!m_pCtrl->getZoomValue(nPos, nRatio))
        return fail("the zoom position could not be read");
    // The ratio is in thousandths: 12050 gives 12050 / 1000 = 12 and 12050 % 1000 = 50, printed as
    // "12.050x". The padding to three digits keeps it from reading as 12.50.
    if (nRatio < 0)
        std::printf("  zoom position %d (beyond the ratio table)\n", nPos);
    else
        std::printf("  zoom position %d, ratio %d.%03dx\n", nPos, nRatio / 1000, nRatio % 1000);
    return true;
}

bool Session::cmdVersion(const std::vector<std::string>&, const std::string&) {
    std::string strVersion;
    if (!m_pCtrl->getCameraVerInf(strVersion))
        return fail("the camera module's version could not be read");
    std::printf("  camera module version \"%s\"\n", strVersion.c_str());
    return true;
}

bool Session::cmdDayNight(const std::vector<std::string>& p_vecArgs, const std::string&) {
    if (p_vecArgs.size() == 1) {
        // "day" and "night" stand for 0 and 1; any other 32-bit number is handed on, and
        // setDayNightState gives the reason if it refuses. No scheme changes here: that takes a
        // following "turn".
        int32_t nState = 0;
        if (p_vecArgs[0] == "day")
            nState = 0;
        else if (p_vecArgs[0] == "night")
            nState = 1;
        else if (!parseInt(p_vecArgs[0], nState))
            return fail("usage: dn [day|night|N]");
        std::string strWhy;
        if (!setDayNightState(m_stOptions.channel - 1, nState, strWhy))
            return fail(strWhy);
    } else if (!p_vecArgs.empty()) {
        return fail("usage: dn [day|night|N]");
    }
    std::printf("  the sensor reports %s (the scheduler reads it at its next turn)\n",
                dayNightText().c_str());
    return true;
}

bool Session::cmdTime(const std::vector<std::string>& p_vecArgs, const std::string&) {
    if (p_vecArgs.size() == 1) {
        // "off" stores an empty text rather than removing the variable. Other texts are checked
        // before they are stored, so a typing error leaves the clock as it was.
        if (p_vecArgs[0] == "off") {
            setClockText("");
        } else if (parseTimeOfDay(p_vecArgs[0]) >= 0) {
            setClockText(p_vecArgs[0]);
        } else {
            return fail("usage: time [HH:MM|off]");
        }
    } else if (!p_vecArgs.empty()) {
        return fail("usage: time [HH:MM|off]");
    }
    std::printf("  device clock %s\n", clockText().c_str());
    return true;
}

bool Session::cmdTurn(const std::vector<std::string>&, const std::string&) {
    const int nBefore = currentScheme();
    // The shell keeps the thread's own turns from switching (setParamMode 0) between commands.
    // Here the host's permission is given for the length of one turn; a turn of the thread that
    // falls into it decides the same way, and the mode is taken back only after any switch has
    // ended (setParamMode waits while one runs).
    m_pCtrl->setParamMode(m_nAutoMode);
    m_pCtrl->sensorThread();
    holdScheduler();
    // Read after switching is held again, so a turn of the scheduler thread cannot change the
    // scheme between this line and the message.
    const int nAfter = currentScheme();
    if (nAfter != nBefore)
        std::printf("  switched: scheme %d -> %d\n", nBefore, nAfter);
    else
        std::printf("  no switch: scheme %d stays (switching mode %s, %s)\n", nAfter,
                    schemeModeText(schemeMode()).c_str(), dayNightText().c_str());
    return true;
}

bool Session::cmdIsp(const std::vector<std::string>& p_vecArgs, const std::string&) {
    int32_t nCount = static_cast<int32_t>(kDefaultCallLines);
    // The count is parsed before its range is tested, so a text that is no number is refused
    // first. Without an argument the default of 10 stays; 1 to 1000 are accepted.
    if (p_vecArgs.size() > 1 ||
        (p_vecArgs.size() == 1 && (!parseInt(p_vecArgs[0], nCount) || nCount < 1 ||
                                   nCount > static_cast<int32_t>(kMaxCallLines)))) {
        return fail("usage: isp [N] (1 to " + std::to_string(kMaxCallLines) + ")");
    }
    std::vector<std::string> vecLines;
    if (!lastCalls(static_cast<size_t>(nCount), vecLines))
        return fail("the board's ISP keeps no journal");
    for (const std::string& strLine : vecLines)
        std::printf("  %s\n", strLine.c_str());
    return true;
}

bool Session::cmdQuit(const std::vector<std::string>&, const std::string&) {
    // Only sets the flag. run then leaves its loop and closes the controller, so quitting and the
    // end of input take the same way out.
    m_bQuit = true;
    return true;
}

}  // namespace

// Returns the minute of the day, 0 to 1439, or -1 for anything but H:MM or HH:MM. "7:05" gives 7 *
// 60 + 5 = 425, "23:59" gives 1439, and "24:00" is refused because the hour may not exceed 23.
int parseTimeOfDay(const std::string& p_strText) {
    int nHour = 0;
    int nMinute = 0;
    char cExtra = 0;
    // One or two characters before the colon and exactly two after it: "7:05" has the colon at 1
    // and a length of 4. This refuses "7:5", which sscanf alone would take.
    const size_t nColon = p_strText.find(':');
    if (nColon == std::string::npos || nColon < 1 || nColon > 2 || p_strText.size() != nColon + 3)
        return -1;
    // sscanf also accepts signs and leading blanks, so "+7:05" would pass as 7:05 without this
    // loop.
    for (char c : p_strText) {
        if (c != ':' && (c < '0' || c > '9'))
            return -1;
    }
    // Exactly two conversions are required: a third would mean a character left over after the
    // minutes, and fewer that a number is missing, as in "7::5".
    if (std::sscanf(p_strText.c_str(), "%d:%d%c", &nHour, &nMinute, &cExtra) != 2 || nHour > 23 ||
        nMinute > 59)
        return -1;
    return nHour * 60 + nMinute;
}

int runShell(const ShellOptions& p_stOptions) {
    // Before any thread exists: the clock's variable is only given new values later.
    if (!p_stOptions.time.empty())
        setClockText(p_stOptions.time);
    else if (std::getenv("IMGCTL_TIME") == nullptr)
        setClockText("");
    // The session lives on the stack, so its destructor has run by the time the caller gets the
    // exit code.
    Session objSession(p_stOptions);
    return objSession.run();
}

// Needs a board but no controller. Only the style text goes to standard output and the reasons for
// a failure go to standard error, so the output can be redirected to a file.
int runStyle(const std::string& p_strBoard, int p_nChannel) {
    const std::string strBoard = p_strBoard.empty() ? defaultBoardDir() : p_strBoard;
    if (strBoard.empty()) {
        std::fprintf(stderr, "imgctl style: no board: give --board DIR\n");
        return 1;
    }
    std::string strRoot;
    std::string strWhy;
    // The board is laid only if the folder was made, and strWhy holds the reason of whichever step
    // failed.
    if (!makeTempRoot(strRoot, strWhy) || !layBoard(strBoard, strRoot, strWhy)) {
        std::fprintf(stderr, "imgctl style: %s\n", strWhy.c_str());
        removeTree(strRoot);
        return 1;
    }
    // Has to come before the configuration is read, since device paths are resolved below this
    // folder from here on.
    useDeviceRoot(strRoot);
    MachineInfo objInfo;
    ModuleConfigure objModule;
    const std::string strModel = strBoard + "/sensor.model";
    struct stat st;
    bool bOk = readHostConfig(objInfo, objModule, strWhy);
    // As in a session's boot, a missing model is accepted and one that does not load is an error.
    // The model matters here because its ranges decide what is pruned from the style.
    if (bOk && ispIsSimulated() && stat(strModel.c_str(), &st) == 0)
        bOk = loadSensorModel(strModel, strWhy);
    std::string strStyle;
    if (bOk) {
        // The page text as getUIStyleFile gives it: the merged style, pruned by the ranges.
        const StdoutToStderr objQuiet;
        SysConfig stSysConf;
        // Zeroed first, so a style pointer that was never filled in is seen as null and
        // uinitSysConf gets defined fields even after a failed initSysConf.
        std::memset(&stSysConf, 0, sizeof(stSysConf));
        if (QXS_SUCCESS != initSysConf(p_nChannel, objModule, &stSysConf) ||
            stSysConf.szUIStyle == nullptr) {
            strWhy = "the style documents of " + strBoard + " do not merge";
            bOk = false;
        } else {
            // The text is built into strStyle while stSysConf still holds the merged style;
            // uinitSysConf follows for success and failure alike.
            getDnaStyle(p_nChannel, stSysConf.szUIStyle, strStyle, true);
        }
        uinitSysConf(&stSysConf);
    }
    // Removed before the result is looked at, so neither outcome leaves the temporary folder
    // behind.
    removeTree(strRoot);
    if (!bOk) {
        std::fprintf(stderr, "imgctl style: %s\n", strWhy.c_str());
        return 1;
    }
    // Written after the block above has ended, because the redirection object inside it sends
    // standard output to standard error for as long as it lives.
    std::fputs(strStyle.c_str(), stdout);
    // Makes the output end with a line break without doubling one that is there. The empty test
    // also guards back(), which must not be called on an empty string.
    if (strStyle.empty() || strStyle.back() != '\n')
        std::fputc('\n', stdout);
    return 0;
}

}  // namespace tool
