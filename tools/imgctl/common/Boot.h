// The board boot, shared by the commands that boot a controller as a host does: the device root
// (the board laid into a new one, or into a temporary one), the board's sensor model in the
// simulated ISP, the controller constructed and initialised as the camera's application does it,
// and what the boot found (BootedBoard), which the commands that show or serve the controller
// are told.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "BenchVideoModule.h"
#include "Board.h"
#include "ModuleConfigure.h"

class ISensorController;
class VideoStreamModule;

namespace tool {

struct DeviceRoot {
    std::string root;        // the root folder; empty for the camera's own "/"
    std::string board;       // the board laid into it, or the one it came from
    bool temporary = false;  // made here, removed at the end (and at exit or an ending signal)
    bool fresh = false;      // new: the board was laid into it
};

// p_strRoot empty: a new temporary root; an existing folder: booted as it is (a second boot);
// a path that does not exist: the board laid into it whole, or nothing left there on a failure
// (layNewRoot). p_strBoard empty: the example board. A root whose style documents do not parse
// is refused (styleDocumentsParse; a new --root is removed again). Every device path is taken
// below the root from then on. False with the reason.
bool prepareDeviceRoot(const std::string& p_strRoot, const std::string& p_strBoard,
                       DeviceRoot& p_stRoot, std::string& p_strWhy);

// The board's sensor.model in the simulated ISP: p_strModel is its path, empty when the board
// has none (or no board is known). False with the reason when it does not load.
bool loadBoardModel(const std::string& p_strBoard, std::string& p_strModel, std::string& p_strWhy);

// Whether the board's style documents (the style and its diversity rules), as laid into the
// device root, parse as the library parses them: the library would otherwise report the failure
// and go on with what it could keep. False with the reason, which names the board's file
// (p_strBoard empty: the root's file).
bool styleDocumentsParse(const std::string& p_strBoard, const std::string& p_strRoot,
                         std::string& p_strWhy);

// A board laid into a fresh temporary device root, its style documents checked
// (styleDocumentsParse); every device path is taken below that root from then on. The root is
// removed when this goes.
class TemporaryBoard {
public:
    TemporaryBoard() = default;
    ~TemporaryBoard();
    TemporaryBoard(const TemporaryBoard&) = delete;
    TemporaryBoard& operator=(const TemporaryBoard&) = delete;

    // False with the reason, which names the board's file where one is refused.
    bool lay(const std::string& p_strBoard, std::string& p_strWhy);
    const std::string& root() const { return m_strRoot; }

private:
    std::string m_strRoot;
};

// A controller constructed and booted as the camera's application boots it: setChannelID,
// setVideoStreamModule, init. p_bInit is what init returned.
std::unique_ptr<ISensorController> bootController(int p_nChannel,
                                                  const VideoStreamModule& p_objVideo,
                                                  const ModuleConfigure& p_objModule,
                                                  bool& p_bInit);

// The user schemes of a controller after init: the scheme slots holding KEY_SCHEME_MODE (every
// slot holds the same keys), less the factory set after them. Read from the value cache without the
// lock (a host cannot take it): call it when nothing applies parameters, right after init. The
// one count of the tool's pages, plans, shell and server: the slots init really made.
int probeSchemeCount(ISensorController& p_objCtrl);

// The records each scheme of the channel holds: its scheme 0 file in a snapshot of the device
// root taken after init, 8 bytes a record; 0 when the snapshot holds no such file. A pair text of
// more pairs than that is not kept whole: the controller drops the pairs beyond it.
size_t schemeRecords(const Snapshot& p_mapFiles, int p_nChannel);

// What a boot found: told to what shows or serves the booted controller.
struct BootedBoard {
    std::string board;   // the board folder
    std::string model;   // the simulated sensor's model file; empty: none, or the board's ISP
    int channel = 1;     // the camera channel, from 1
    int schemes = 0;     // the user schemes, 0..N-1 (probeSchemeCount)
    size_t records = 0;  // the records of each scheme (schemeRecords); 0 when unknown
};

// A controller on a device root, booted as the camera's application boots it, its video module
// told silently; shut down, and a temporary root removed, when this goes. The steps in order:
// prepare, readConfig, start.
class BootedHost {
public:
    BootedHost() = default;
    ~BootedHost();
    BootedHost(const BootedHost&) = delete;
    BootedHost& operator=(const BootedHost&) = delete;

    // The device root (prepareDeviceRoot) and the board's sensor model in the simulated ISP.
    // False with the reason.
    bool prepare(const std::string& p_strRoot, const std::string& p_strBoard, int p_nChannel,
                 std::string& p_strWhy);
    // The host's configuration files on the root (readHostConfig). False with the reason.
    bool readConfig(std::string& p_strWhy);
    // The controller booted (bootController) and what it made counted (booted()). p_bHold: no
    // scheduler turn switches the scheme from here on (setParamMode(0)). What init returned.
    bool start(bool p_bHold);

    ISensorController& ctrl() { return *m_pCtrl; }
    const BootedBoard& booted() const { return m_stBooted; }
    const DeviceRoot& deviceRoot() const { return m_stRoot; }
    const ModuleConfigure& module() const { return m_objModule; }

private:
    DeviceRoot m_stRoot;
    BootedBoard m_stBooted;
    ModuleConfigure m_objModule;
    BenchVideoModule m_objVideo;  // told silently
    std::unique_ptr<ISensorController> m_pCtrl;
};

}  // namespace tool
