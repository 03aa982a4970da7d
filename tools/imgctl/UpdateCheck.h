// `imgctl update-check`: what a firmware update does to a channel's saved settings, before the
// update ships. The library's own migration (imgctl_keep_settings) is run on a copy of the saved
// configuration folder under the new board, and the schemes before and after are compared key by
// key; a boot without it says what the update would lose.
#pragma once

#include <string>

namespace tool {

struct UpdateCheckOptions {
    std::string from;   // the board of the firmware installed now
    std::string to;     // the board of the update; empty: the example board
    std::string root;   // a device root holding the saved settings; empty: the old board's
                        // factory settings, as a first boot of it saves them
    int channel = 1;    // the camera channel, from 1
    bool json = false;  // JSON for scripts instead of the text
};

// 0: no saved value would be lost without the migration; 1: one would (a version change removes
// the scheme files, a file of another record count is refused or read otherwise); 2: trouble (a
// board that does not boot, a root without saved schemes), as diff(1).
int runUpdateCheck(const UpdateCheckOptions& p_stOptions);

}  // namespace tool
