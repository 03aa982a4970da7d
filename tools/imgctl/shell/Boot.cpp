// Booting: the device root laid with the board, the controller booted as the camera's
// application boots it, and the summary of what the boot did; shutting down.
#include "common/Boot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DeviceTypes.h"
#include "KeyTable.h"
#include "Session.h"
#include "Text.h"
#include "common/Clock.h"
#include "common/Keys.h"
#include "common/Text.h"

namespace tool::shell {

namespace {

// The fallback text keeps a null pointer away from the %s that prints the result.
const char* deviceTypeName(int p_nType) {
    const DeviceTypeRow* pRow = findDeviceType(p_nType);
    return pRow != nullptr ? pRow->name : "unknown type";
}

}  // namespace

// The key arrives as an int and is cast to the unsigned type that keyText() takes; the value is
// printed signed.
void printVideoParam(int p_nChannel, int p_nKey, int p_nValue) {
    std::fprintf(out(), "  video module: channel %d told %s = %d\n", p_nChannel,
                 keyText(static_cast<uint32_t>(p_nKey)).c_str(), p_nValue);
}

// Must run before boot(), which reads the root, the board and the new-root flag set here. A false
// result means the session must not go on to boot().
bool Session::prepareRoot() {
    std::string strWhy;
    DeviceRoot stRoot;
    const bool bOk = prepareDeviceRoot(m_stOptions.root, m_stOptions.board, stRoot, strWhy);
    // Copied before the result is looked at, so the members are overwritten on failure too.
    // m_bTempRoot is what later makes shutdown() delete the tree.
    m_strRoot = stRoot.root;
    m_bTempRoot = stRoot.temporary;
    m_bNewRoot = stRoot.fresh;
    m_strBoard = stRoot.board;
    // Refused before a session starts: one line, as every subcommand that boots a board says it.
    if (!bOk)
        std::fprintf(stderr, "imgctl shell: %s\n", strWhy.c_str());
    return bOk;
}

// Works in steps that each end the boot on failure: the sensor model is loaded, the host
// configuration is read, and then bootController() makes the controller. When it returns false
// after one of these steps, no controller has been made by this call, and shutdown() copes with
// that.
bool Session::boot() {
    std::string strWhy;
    std::fprintf(out(), "imgctl shell: a host of libimgctl on a simulated board\n");
    if (m_bNewRoot) {
        std::fprintf(out(), "  device root    %s (new: the board %s laid into it%s)\n",
                     m_strRoot.c_str(), m_strBoard.c_str(),
                     m_bTempRoot ? "; removed at the end, give --root DIR to keep one" : "");
    } else {
        // An empty root stands for the file system's own root and is shown as "/".
        std::fprintf(out(), "  device root    %s (existing: booted as it is, a second boot)\n",
                     m_strRoot.empty() ? "/" : m_strRoot.c_str());
    }
    if (ispIsSimulated()) {
        std::string strModel;
        // Loading can succeed and still give an empty model name. That is no error: the boot goes
        // on and the line below says that no ranges are offered.
        if (!loadBoardModel(m_strBoard, strModel, strWhy))
            return fail("the sensor model does not load: " + strWhy);
        if (!strModel.empty()) {
            std::fprintf(out(), "  sensor model   %s (the simulated ISP)\n", strModel.c_str());
        } else {
            std::fprintf(out(), "  sensor model   none: the simulated ISP offers no ranges\n");
        }
    } else {
        std::fprintf(out(), "  ISP            the board's ISP library\n");
    }
    std::fprintf(out(), "  clock          %s\n", clockText().c_str());

    // Fills m_objInfo for the summary and m_objModule for the controller, so it has to come before
    // bootController().
    if (!readHostConfig(m_objInfo, m_objModule, strWhy)) {
        if (!m_bNewRoot)
            return fail("cannot boot: " + strWhy + " (an existing --root is booted as it is; a " +
                        "path that does not exist gets the board laid into it)");
        return fail("cannot boot: " + strWhy);
    }
    bootController();
    return true;
}

// The order matters: the counters and the file snapshot are taken before the controller exists,
// and again or compared after its boot, so that the summary shows just what the boot did.
void Session::bootController() {
    startCounting();
    // printSummary() compares this with a second snapshot; taken any later, it would already hold
    // files the boot made, and they would be missing from "files created".
    const Snapshot mapBefore = snapshot(m_strRoot);
    CallCount stBefore;
    callCount(stBefore);
    std::fprintf(
        out(),
        "booting channel %d as a host does: construct, setChannelID(%d), setVideoStreamModule, "
        "init(module %d)\n",
        m_stOptions.channel, m_stOptions.channel, m_objModule.getModuleId());
    // Flushed so that the line is out before the boot starts, even if the boot does not return.
    std::fflush(out());
    bool bInit = false;
    m_pCtrl = tool::bootController(m_stOptions.channel, m_objVideo, m_objModule, bInit);
    // Built on the controller just made, which is why shutdown() drops it before the controller.
    m_pRanges.reset(new RangeCheck(*m_pCtrl, m_strRoot, m_stOptions.channel));
    int nMode = 1;
    // The controller's own mode is read before holdScheduler() sets it to 0. Read afterwards,
    // m_nAutoMode would take the shell's hold for the host's choice, and cmdTurn would give no
    // permission to switch. The start value 1 stands if the call writes nothing.
    m_pCtrl->getParamMode(nMode);
    m_nAutoMode = nMode;
    holdScheduler();
    CallCount stAfter;
    // Taken before the summary, whose own reads of the controller are thus left out of the ISP
    // call count.
    callCount(stAfter);
    printSummary(mapBefore, stAfter - stBefore);
}

// Can be called twice or after a failed boot: an empty m_pCtrl skips the first part, and
// m_bTempRoot is cleared once the tree is gone. The controller is ended before the removal, so it
// is not running on a root that is being deleted.
void Session::shutdown() {
    if (m_pCtrl) {
        m_pCtrl->uinit();
        m_pRanges.reset();
        m_pCtrl.reset();
    }
    if (m_bTempRoot) {
        removeTree(m_strRoot);
        m_bTempRoot = false;
    }
}

// Needs a booted controller, as it dereferences m_pCtrl. The count is also the number of the
// factory set: with 4 user schemes, 0 to 3 are theirs and 4 is the factory set.
int Session::userSchemes() {
    return probeSchemeCount(*m_pCtrl);
}

// Reads scheme 0 whichever scheme is current, since the switching mode is kept there. A missing
// record gives 0, the same as "off".
int Session::schemeMode() {
    u32 nMode = 0;
    if (cachedValue(0, KEY_SCHEME_MODE, nMode) < 0)
        return 0;
    return static_cast<int>(nMode);
}

// When the simulated state cannot be read, the text says so instead of naming a state. 0 gives
// "day (0)"; other values count as night with their number, so 1 gives "night (1)".
std::string Session::dayNightText() {
    int32_t nState = 0;
    if (!dayNightState(m_stOptions.channel - 1, nState))
        return "as the board's sensor reports it";
    return nState == 0 ? "day (0)" : "night (" + std::to_string(nState) + ")";
}

// Besides printing, it sets m_nRecords, which applyPairs() later hands on when parameters are set,
// so it is a needed step of the boot and not just output.
void Session::printSummary(const Snapshot& p_mapBefore, const CallCount& p_stCalls) {
    const Snapshot mapAfter = snapshot(m_strRoot);
    std::vector<std::string> vecCreated;
    for (const auto& entry : mapAfter) {
        // Compares paths alone: a file that was there before and was rewritten by the boot is not
        // listed.
        if (p_mapBefore.find(entry.first) == p_mapBefore.end())
            vecCreated.push_back(entry.first);
    }
    const int nSchemes = userSchemes();
    const auto itFile = mapAfter.find(schemeFile(0));
    m_nRecords = schemeRecords(mapAfter, m_stOptions.channel);
    std::fprintf(out(), "boot summary\n");
    std::fprintf(out(), "  device type    %d (%s), hardware %s, code %s\n",
                 m_objInfo.getDeviceType(), deviceTypeName(m_objInfo.getDeviceType()),
                 m_objInfo.getHardwareModel().c_str(), m_objInfo.getHardwareCode().c_str());
    std::fprintf(out(), "  module         id %d, detail %s\n", m_objModule.getModuleId(),
                 m_objModule.getDetail().c_str());
    std::fprintf(out(), "  schemes        %d user schemes (0 to %d) and the factory set (%d)",
                 nSchemes, nSchemes - 1, nSchemes);
    // The line is left open above, and the record count joins it when scheme 0 has a file. The
    // newline that ends it opens the next print.
    if (itFile != mapAfter.end())
        std::fprintf(out(), ", %lld records each", static_cast<long long>(m_nRecords));
    std::fprintf(out(), "\n  current scheme %d\n", currentScheme());
    std::fprintf(out(), "  switching mode %s (KEY_SCHEME_MODE %d in scheme 0)\n",
                 schemeModeText(schemeMode()).c_str(), schemeMode());
    std::fprintf(out(), "  day/night      %s\n", dayNightText().c_str());
    if (vecCreated.empty()) {
        std::fprintf(out(), "  files created  none\n");
    } else {
        // The heading stands before the first path and blanks before the others, which keeps the
        // paths in one column.
        for (size_t i = 0; i < vecCreated.size(); ++i) {
            std::fprintf(out(), "%s%s\n", i == 0 ? "  files created  " : "                 ",
                         vecCreated[i].c_str());
        }
    }
    if (ispIsSimulated())
        std::fprintf(out(), "  ISP calls made %llu%s\n",
                     static_cast<unsigned long long>(p_stCalls.total),
                     callKinds(p_stCalls).c_str());
    std::fprintf(out(), "  video module   told %u parameter%s\n", m_objVideo.told(),
                 m_objVideo.told() == 1 ? "" : "s");
    std::fprintf(
        out(),
        "The scheduler thread runs; the shell lets it switch schemes only during \"turn\", so that "
        "each switch shows under the command that made it. Type \"help\" for the commands.\n");
    std::fflush(out());
}

}  // namespace tool::shell
