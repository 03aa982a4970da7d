// `imgctl get`, `imgctl set` and `imgctl list`: one command on a device root, as v4l2-ctl has
// them. A controller is booted on the root as `imgctl shell` boots it, the keys are read, set
// (and saved, so that the next boot has them) or the page's items listed, and it is shut down;
// standard output holds the answer alone, the library's own lines go to standard error.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/Boot.h"

class ISensorController;

namespace tool {

struct OneShotOptions {
    std::string board;              // the board to lay into a new root; empty: the example board
    std::string root;               // the device root; empty: a temporary one (get, list)
    int channel = 1;                // the 1-based camera channel
    bool json = false;              // JSON for scripts (get, list)
    std::vector<std::string> args;  // get: KEY...; set: KEY=VALUE...
};

// The exit status of each: 0 when everything was carried out, 1 when the board could not be
// booted or a key or value was refused (each refusal one line on standard error), 2 a usage
// error.

// Prints each key's value (getParameter: the current scheme's, else the ISP's).
int runGet(const OneShotOptions& p_stOptions);
// Sets the keys in the current scheme as the shell's set does (the same refusals and warnings;
// one pair with setParameter, several as one pair text) and saves the scheme (flush). Nothing
// is sent when a key or value is refused, nothing saved when a set fails.
int runSet(const OneShotOptions& p_stOptions);

// The items of the settings page of a booted controller, as text or JSON (main.cpp gives the
// page's, pageItemList); false with the reason.
using ItemList = std::function<bool(ISensorController& p_objCtrl, const BootedBoard& p_stBooted,
                                    bool p_bJson, std::string& p_strText, std::string& p_strWhy)>;
// Lists every item of the page with its key, control, range or options, default and current
// value.
int runList(const OneShotOptions& p_stOptions, const ItemList& p_fnList);

}  // namespace tool
