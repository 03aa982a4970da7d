// The board boot: what a host on a simulated board does before it constructs a controller,
// shared by the commands that boot one: the device root (the board laid into a new one) and the
// board's sensor model in the simulated ISP.
#pragma once

#include <string>

namespace tool {

struct DeviceRoot {
    std::string root;        // the root folder; empty for the camera's own "/"
    std::string board;       // the board laid into it, or the one it came from
    bool temporary = false;  // made here, removed at the end (and at exit or an ending signal)
    bool fresh = false;      // new: the board was laid into it
};

// p_strRoot empty: a new temporary root; an existing folder: booted as it is (a second boot);
// a path that does not exist: the board laid into it whole, or nothing left there on a failure
// (layNewRoot). p_strBoard empty: the example board. Every device path is taken below the root
// from then on. False with the reason.
bool prepareDeviceRoot(const std::string& p_strRoot, const std::string& p_strBoard,
                       DeviceRoot& p_stRoot, std::string& p_strWhy);

// The board's sensor.model in the simulated ISP: p_strModel is its path, empty when the board
// has none (or no board is known). False with the reason when it does not load.
bool loadBoardModel(const std::string& p_strBoard, std::string& p_strModel, std::string& p_strWhy);

}  // namespace tool
