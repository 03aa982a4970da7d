// The command table: each command's name, arguments, help and member, and whether it calls the
// library (its ISP calls and file changes are then shown after it).
#include <cstdio>
#include <string>

#include "Session.h"
#include "common/Console.h"
#include "common/Keys.h"

namespace tool::shell {

namespace {

// The range command's help names the keys the key table gives a range.
const std::string kRangeHelp = "the default and allowed values the sensor reports (" +
                               keyNamesWith(keytrait::Range, ", ") + ")";

}  // namespace

// clang-format off
const Command Session::kCommands[] = {
    {"help", "", "these commands", &Session::cmdHelp, false},
    {"status", "", "the current scheme, switching, day/night state and clock; what the boot found (style, factory records, each scheme's origin, the version check), the counters since, the fallbacks and the library's summary line (imgctl_health)", &Session::cmdStatus, true},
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
    {"range", "KEY", kRangeHelp.c_str(), &Session::cmdRange, true},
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

std::vector<std::pair<std::string, std::string>> Session::commandHelp() {
    // The table takes its range help from kRangeHelp at run-time initialisation, so this must not
    // be called from the initialiser of a static object in another file: the table might not be
    // filled yet. Within this file, kRangeHelp has to stay defined above the table, and unchanged
    // after it, because the table keeps a pointer into its text.
    std::vector<std::pair<std::string, std::string>> vec;
    for (const Command& stCommand : kCommands) {
        // The first character of args is tested, so a command without arguments gets no trailing
        // blank: "flush" stays "flush", while "scheme" with "[N]" becomes "scheme [N]". args must
        // therefore be an empty text and not null.
        vec.emplace_back(std::string(stCommand.name) +
                             (*stCommand.args ? std::string(" ") + stCommand.args : ""),
                         stCommand.help);
    }
    return vec;
}

// Kept apart from the table because these notes hold for the commands as a whole; cmdHelp and
// shellCommandNotes() both take them from here, so the wording has one source.
std::vector<std::string> Session::commandNotes() {
    return {"KEY: a name such as KEY_BRIGHTNESS or brightness, or a number.",
            "Lines starting with # are comments. After a command that calls the library, a line "
            "\"->\" tells the ISP calls it made and the files it wrote."};
}

// Prints commandHelp() in the order of the table, then the notes. It needs no controller.
bool Session::cmdHelp(const std::vector<std::string>&, const std::string&) {
    std::fprintf(out(), "  commands:\n");
    // The usage is padded to 36 columns. A longer one is not cut; it pushes its help text to the
    // right.
    for (const auto& stCommand : commandHelp())
        std::fprintf(out(), "    %-36s %s\n", stCommand.first.c_str(), stCommand.second.c_str());
    for (const std::string& strNote : commandNotes())
        std::fprintf(out(), "  %s\n", strNote.c_str());
    return true;
}

// Just raises the flag and reports success, so the command returns normally. The controller is not
// ended here; that is the work of shutdown().
bool Session::cmdQuit(const std::vector<std::string>&, const std::string&) {
    m_bQuit = true;
    return true;
}

// Goes through the table in order and matches the whole name, with case: "Set" or "sta" finds
// nothing. The result points into the static table, so the caller must not free it, and may keep
// it while the program runs. Null means no row has that name, which is also the answer for "exit",
// so a caller that accepts "exit" has to handle it itself.
const Command* Session::findCommand(const std::string& p_strName) {
    for (const Command& stCommand : kCommands) {
        if (p_strName == stCommand.name)
            return &stCommand;
    }
    return nullptr;
}

// Gives the names in table order, so a new row in kCommands shows up here without further work.
std::vector<std::string> Session::commandNames() {
    std::vector<std::string> vec;
    for (const Command& stCommand : kCommands)
        vec.push_back(stCommand.name);
    // Added by hand, as "exit" has no row of its own in the table, where it is just mentioned in
    // the help of "quit".
    vec.push_back("exit");
    return vec;
}

}  // namespace tool::shell

namespace tool {

// Lets code outside the shell namespace list the commands without a session: the text comes from
// static members, so nothing is booted.
std::vector<std::pair<std::string, std::string>> shellCommands() {
    return shell::Session::commandHelp();
}

// The counterpart of shellCommands() for the notes that cmdHelp prints below the list.
std::vector<std::string> shellCommandNotes() {
    return shell::Session::commandNotes();
}

}  // namespace tool
