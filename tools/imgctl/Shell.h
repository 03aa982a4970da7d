// `imgctl shell`: a host on a simulated board. It lays the board into a device root, boots a
// controller as the camera's application does, prints what the boot did, and then carries out
// commands, one per line, from a terminal or from standard input (shell/Session.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tool {

struct ShellOptions {
    std::string board;  // the board to lay into a new root; empty: the example board
    std::string root;   // the device root; empty: a new temporary one, removed at the end
    int channel = 1;    // the 1-based camera channel
    std::string time;   // "HH:MM" pins the device clock; empty: as the environment has it
};

// The session's exit status: 0 when every command was carried out, 1 when the board could not
// be booted or a command was refused (each refusal is one line; the session goes on).
int runShell(const ShellOptions& p_stOptions);

// The shell's commands as its "help" lists them: each command with its arguments, and what it
// does; then the notes that follow the list.
std::vector<std::pair<std::string, std::string>> shellCommands();
std::vector<std::string> shellCommandNotes();

}  // namespace tool
