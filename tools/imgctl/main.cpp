// imgctl: the host simulator and field tool of libimgctl.
//   imgctl shell    boot a controller on a board and drive it, one command per line
//   imgctl get      the values of keys on a device root, without a shell
//   imgctl set      keys set on a device root and saved, without a shell
//   imgctl list     every item of the board's settings page: key, control, range, values
//   imgctl decode   a scheme or version file, record by record
//   imgctl diff     the records two scheme files differ in
//   imgctl keys     the key-command table
//   imgctl style    the style text the web page receives
//   imgctl page     the settings page a board offers, as one HTML file
//   imgctl check-isp  an ISP library against the contract of ia_ioctrl_v2
//   imgctl plan     a channel's day as the scheduler runs it, as text and as an SVG
//   imgctl serve    the settings page and an HTTP API of a controller, live (a build option)
//   imgctl replay   an ISP call journal of the recorder: the calls, a summary per key, the calls
//                   driven into the simulated ISP, a timeline
//   imgctl update-check  what a firmware update does to the saved settings
//   imgctl help     the help of imgctl or of a subcommand
// Exit status: 0 success, 1 a refused input, 2 a usage error. The help's layout, "did you mean",
// the bash completion and where the library's own lines go are common/'s (Cli.h, Console.h), for
// every subcommand added here.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CheckIsp.h"
#include "Files.h"
#include "OneShot.h"
#include "Page.h"
#include "Plan.h"
#include "Replay.h"
#include "Shell.h"
#include "Style.h"
#include "UpdateCheck.h"
#include "common/Board.h"
#include "common/Cli.h"
#include "common/Clock.h"
#include "common/Console.h"
#include "common/Text.h"
#include "page/PageList.h"
#if IMGCTL_TOOL_SERVE
#include "serve/Serve.h"
#endif

namespace {

// Covers what main and the help command refuse themselves: a bad command line, no subcommand, an
// unknown name. A subcommand's own run function returns its status by itself, and main passes it
// on unchanged.
constexpr int kUsageError = 2;

// A subcommand: added to the program with its options, and what runs it once it was parsed.
// verbose: where --verbose shows the library's own lines; on standard error unless the
// subcommand's answers are a transcript they belong in (the shell's).
struct Subcommand {
    // Owned by the CLI::App it was added to, so it stays valid as long as main's app does. After
    // the parse main asks it whether it was the one named.
    CLI::App* app;
    // Call it only after the parse, which fills the options it holds; before that they have their
    // defaults. What it returns becomes the exit status of the program.
    std::function<int()> run;
    // Looked at only when --verbose was given; without the flag main hides the library's lines
    // whatever stands here.
    tool::LibraryOutput verbose = tool::LibraryOutput::OnStderr;
};

// "the example board /usr/share/imgctl/board": the default of --board, as the program finds it.
std::string exampleBoard() {
    // Evaluated while the options are added, so the help names the folder found on this machine.
    // It is help text alone: a --board that is not given leaves its option variable as it was.
    const std::string strBoard = tool::defaultBoardDir();
    return strBoard.empty() ? std::string("none here: no example board is installed beside imgctl")
                            : "the example board " + strBoard;
}

// A check of a text option: its value passes when p_fnOk says so, else the usage error names
// what was expected.
CLI::Validator expects(const std::string& p_strWhat,
                       std::function<bool(const std::string&)> p_fnOk) {
    // A CLI11 validator answers with an empty string for a good value and with the error message
    // for a bad one. The text and the check are captured by value because the validator runs
    // during the parse, long after this function has returned. The empty description keeps the
    // help from adding anything to the option's type name.
    return CLI::Validator(
        [p_strWhat, p_fnOk](std::string& p_strText) {
            return p_fnOk(p_strText) ? std::string() : "expected " + p_strWhat;
        },
        "");
}

// A path that must name an existing file (a file, or a link to one).
CLI::Validator existingFile() {
    return CLI::Validator(
        [](std::string& p_strPath) {
            // stat follows links, so a link to a missing target is "no such file", and so is a
            // path that cannot be reached for another reason. Whatever is not a folder passes, a
            // pipe or a device included.
            struct stat st;
            if (stat(p_strPath.c_str(), &st) != 0)
                return "no such file: " + p_strPath;
            return S_ISDIR(st.st_mode) ? "a folder, not a file: " + p_strPath : std::string();
        },
        "");
}

// The pattern of the functions below: CLI11 keeps references to the fields of the options object
// and writes them during the parse, after this function has returned. The object therefore lives
// on the heap, and the run function's copy of the shared pointer keeps it alive. Options in a
// local variable would leave those references dangling.
Subcommand addShell(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::ShellOptions>();
    CLI::App* pShell = p_app.add_subcommand(
        "shell",
        "boot a controller on a simulated board as a host does and drive it with commands, one "
        "per line, from a terminal or from standard input (\"help\" lists them)");
    pShell
        ->add_option("--board", pOptions->board,
                     "the board whose files are laid into a new device root (default: " +
                         exampleBoard() + ")")
        ->check(CLI::ExistingDirectory)
        ->type_name("DIR");
    // No check for existence here, unlike --board: a folder that does not exist yet is a valid
    // answer, since a new root is laid out from the board.
    pShell
        ->add_option("--root", pOptions->root,
                     "the device root: an existing one is booted as it is (a second boot), a "
                     "new one gets the board (default: a temporary root, removed at the end)")
        ->type_name("DIR");
    // The range is checked during the parse, so 0 or 17 ends as a usage error with status 2 before
    // any controller is booted.
    pShell->add_option("--channel", pOptions->channel, "the camera channel, from 1 (default 1)")
        ->check(CLI::Range(1, 16))
        ->type_name("N");
    pShell->footer(
        "Exit status: 0 every command was carried out; 1 the board could not be booted or a "
        "command was refused (each refusal is one line \"error: ...\", the session goes on); 2 a "
        "usage error. At a terminal: Tab completes commands and key names, the history is kept "
        "in $XDG_STATE_HOME/imgctl/history (else ~/.local/state/imgctl/history), Ctrl-D ends.");
    // parseTimeOfDay tells a malformed time by a negative result. Only that is looked at here; the
    // option keeps the text as the user wrote it.
    pShell->add_option("--time", pOptions->time, "pin the device clock to this time of day")
        ->check(expects("HH:MM",
                        [](const std::string& p_str) { return tool::parseTimeOfDay(p_str) >= 0; }))
        ->type_name("HH:MM");
    // The shell's own commands, from its command table.
    tool::cli::HelpSection stCommands{"Commands", {}};
    // The rows come from the same table the shell offers, so a command added there appears in this
    // help without a change here.
    for (const auto& stCommand : tool::shellCommands())
        stCommands.rows.push_back({stCommand.first, stCommand.second});
    // A note has no command of its own, so its first column is left empty and its text stands in
    // the column of the descriptions.
    for (const std::string& strNote : tool::shellCommandNotes())
        stCommands.rows.push_back({std::string(), strNote});
    tool::cli::addHelpSection(pShell, stCommands);
    // The one subcommand here that overrides the default for --verbose: its answers are a
    // transcript, and the library's lines belong between them in the order they happen.
    return {pShell, [pOptions] { return tool::runShell(*pOptions); },
            tool::LibraryOutput::WithAnswers};
}

// The device root of a one-shot command, as the shell takes it.
void addRootOptions(CLI::App* p_pApp, tool::OneShotOptions& p_stOptions, const char* p_szRoot) {
    // Binds the options to the fields of the caller's object, so that object must outlive the
    // parse; get, set and list each hold it in their run function. The help of --root is a
    // parameter because set words it differently: there the option is required and has no
    // temporary default.
    p_pApp
        ->add_option("--board", p_stOptions.board,
                     "the board whose files are laid into a new device root, and whose sensor "
                     "model the simulated ISP takes (default: " +
                         exampleBoard() + ")")
        ->check(CLI::ExistingDirectory)
        ->type_name("DIR");
    p_pApp->add_option("--root", p_stOptions.root, p_szRoot)->type_name("DIR");
    p_pApp->add_option("--channel", p_stOptions.channel, "the camera channel, from 1 (default 1)")
        ->check(CLI::Range(1, 16))
        ->type_name("N");
}

// What the one-shot commands' help says of their exit status and output.
constexpr const char* kOneShotFooter =
    "KEY: a name such as KEY_BRIGHTNESS or brightness (case and the KEY_ prefix optional), or a "
    "number. Standard output holds the answer alone; every refusal is one line \"imgctl "
    "COMMAND: ...\" on standard error, and so are the library's own lines with --verbose. Exit "
    "status: 0 all carried out; 1 "
    "the board could not be booted or a key or value was refused; 2 a usage error.";

// Reads need no lasting root, so --root stays optional here. The library's lines keep the default
// place, standard error, so that with --verbose standard output still holds nothing but the
// answer.
Subcommand addGet(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::OneShotOptions>();
    CLI::App* pGet = p_app.add_subcommand(
        "get",
        "read keys without a shell: boot a controller on a device root as \"imgctl shell\" does, "
        "print each key's value (the current scheme's, else the ISP's) as \"KEY_NAME (key) = "
        "value\", one per line, and shut down");
    // Collects one or more words and leaves them unchecked. A key that does not exist is thus no
    // parse error with status 2 but a refusal by the command, for which the footer promises status
    // 1.
    pGet->add_option("KEY", pOptions->args, "the keys to read")->required()->type_name("KEY");
    addRootOptions(pGet, *pOptions,
                   "the device root: an existing one is booted as it is, a new one gets the board "
                   "(default: a temporary root, removed at the end)");
    // Affects only how the answer is written. A key that could not be read keeps its place in the
    // list with a null value, so a script can tell it from one it did not ask for.
    pGet->add_flag("--json", pOptions->json,
                   "JSON for scripts: [{name, key, value}], value null where it could not be read");
    pGet->footer(kOneShotFooter);
    return {pGet, [pOptions] { return tool::runGet(*pOptions); }};
}

// Takes the same options object as get, its words being pairs instead of keys. What differs is the
// root, which must be named because the result is meant to last.
Subcommand addSet(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::OneShotOptions>();
    CLI::App* pSet = p_app.add_subcommand(
        "set",
        "set keys without a shell, and save them: boot a controller on a device root as \"imgctl "
        "shell\" does, apply the values to the current scheme as the shell's set does (one "
        "pair with setParameter, several as one pair text; the same refusals, a value outside "
        "its range sent with a warning), save the scheme to its file as the shell's flush does, "
        "so that the next boot has them, and shut down; nothing is sent when a key or value is "
        "refused, nothing saved when a set fails");
    // The words are passed on as written; neither the "=" nor the key or value is looked at during
    // the parse. A pair that is refused therefore falls under the command's status 1, not under
    // the usage errors.
    pSet->add_option("PAIR", pOptions->args, "KEY=VALUE: a key and the value it is set to")
        ->required()
        ->type_name("KEY=VALUE");
    addRootOptions(pSet, *pOptions,
                   "the device root (a set on a temporary root would be lost): an existing one is "
                   "booted as it is, a new one gets the board first; --root / is the camera's own "
                   "files");
    // Must come after addRootOptions, since get_option throws for an option that was not added
    // yet. Making it required here leaves it optional for get and list, which share that function
    // and can do with a temporary root.
    pSet->get_option("--root")->required();
    pSet->footer(kOneShotFooter);
    return {pSet, [pOptions] { return tool::runSet(*pOptions); }};
}

// Takes no words of its own, so the args of the shared options object stay empty here; board, root
// and channel choose whose items are listed.
Subcommand addList(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::OneShotOptions>();
    CLI::App* pList = p_app.add_subcommand(
        "list",
        "every item of the settings page the board's sensor offers (the style getUIStyleFile "
        "gives, pruned by the sensor's ranges), in its order: the key's name and number, the "
        "control (slider, number, select, switch, button, placeholder), its range and step or its "
        "options, the default, the current scheme's value and the item's label");
    addRootOptions(pList, *pOptions,
                   "the device root: an existing one is booted as it is, a new one gets the board "
                   "(default: a temporary root, removed at the end)");
    pList->add_flag("--json", pOptions->json,
                    "JSON for scripts: {board, channel, scheme, items: [{name, key, label, tab, "
                    "control, min, max, step, options: [{value, name}], default, current, "
                    "disabled, hidden}]}");
    pList->footer(kOneShotFooter);
    // The items come from the page code, handed over as a function, so the listing follows the
    // same source as the settings page instead of a second reading of the style.
    return {pList, [pOptions] { return tool::runList(*pOptions, tool::pageItemList); }};
}

// The options of a subcommand that reads scheme files: the files, and JSON for scripts.
struct FileOptions {
    std::string a;
    // Used by diff alone; decode reads one file and leaves this empty.
    std::string b;
    bool json = false;
    // Set by decode alone, as is versionFile; diff shares the struct but offers neither flag.
    bool strict = false;
    bool versionFile = false;
};

// The file is opened by the run function, not examined during the parse. A missing or unreadable
// FILE is therefore answered by runDecode with its own message and status, while leaving the word
// out altogether is a usage error.
Subcommand addDecode(CLI::App& p_app) {
    const auto pOptions = std::make_shared<FileOptions>();
    CLI::App* pDecode = p_app.add_subcommand(
        "decode",
        "print a scheme file (one record per line: the key's name, key and value) or a version "
        "file (its number); standard error says which it was and warns of what the library "
        "would not have written");
    pDecode->add_option("FILE", pOptions->a, "the scheme or version file")
        ->required()
        ->type_name("FILE");
    pDecode->add_flag("--json", pOptions->json, "JSON for scripts");
    // Changes the exit status only. The warnings are there without it too, and the flag lets a
    // script act on them without reading standard error.
    pDecode->add_flag("--strict", pOptions->strict,
                      "exit status 1 when the file decodes with a warning (records naming no key, "
                      "a key twice, a version file longer than 4 bytes)");
    // Needed for a version file that was copied under another name: without the flag the name
    // decides, and such a copy would be read as a scheme file.
    pDecode->add_flag("--version-file", pOptions->versionFile,
                      "the file is a version file, whatever its name (otherwise only one named "
                      "qxsversion.cfg is)");
    return {pDecode, [pOptions] {
                return tool::runDecode(pOptions->a, pOptions->json, pOptions->strict,
                                       pOptions->versionFile);
            }};
}

// The exit status means something else here than in the other subcommands: 1 says that the files
// differ, not that an input was refused. A script that tests for it depends on runDiff's value
// reaching the shell unchanged, which main sees to.
Subcommand addDiff(CLI::App& p_app) {
    const auto pOptions = std::make_shared<FileOptions>();
    CLI::App* pDiff =
        p_app.add_subcommand("diff",
                             "the records in which two scheme files differ, by name; exit status "
                             "as diff(1): 0 the same, 1 different, 2 trouble");
    // Both files are required, and leaving one out is a parse error with status 2, which agrees
    // with the "trouble" of diff(1). Whether they exist is not checked at this point.
    pDiff->add_option("A", pOptions->a, "the first scheme (or version) file")
        ->required()
        ->type_name("FILE");
    pDiff->add_option("B", pOptions->b, "the second scheme (or version) file")
        ->required()
        ->type_name("FILE");
    pDiff->add_flag("--json", pOptions->json, "JSON for scripts");
    return {pDiff, [pOptions] { return tool::runDiff(pOptions->a, pOptions->b, pOptions->json); }};
}

Subcommand addKeys(CLI::App& p_app) {
    // A single flag needs the heap as much as a whole options object does: CLI11 writes it during
    // the parse, when a local bool of this function would be gone. The run function reads it
    // afterwards through its copy of the pointer.
    const auto pJson = std::make_shared<bool>(false);
    CLI::App* pKeys = p_app.add_subcommand(
        "keys", "the key-command table: each key's name, key, ISP command and handler");
    pKeys->add_flag("--json", *pJson, "JSON for scripts");
    return {pKeys, [pJson] { return tool::runKeys(*pJson); }};
}

// Has one option, so a shared string stands in for an options object. Without --board the string
// stays empty when it reaches runStyle.
Subcommand addStyle(CLI::App& p_app) {
    const auto pBoard = std::make_shared<std::string>();
    CLI::App* pStyle = p_app.add_subcommand(
        "style",
        "the style text the web page receives: the board's style merged with its diversity rules "
        "and pruned by the sensor's ranges");
    pStyle->add_option("--board", *pBoard, "the board (default: " + exampleBoard() + ")")
        ->check(CLI::ExistingDirectory)
        ->type_name("DIR");
    return {pStyle, [pBoard] { return tool::runStyle(*pBoard, 1); }};
}

Subcommand addPage(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::PageOptions>();
    CLI::App* pPage = p_app.add_subcommand(
        "page",
        "the settings page the board's sensor really offers, as one self-contained HTML file: a "
        "static copy of the page imgctl serve serves, a panel per tab, an item per row labelled "
        "by its name, with its key and a control (slider, drop-down, switch or button) showing "
        "the current scheme's value; the scheme selector, the ISP pane and the channel's day");
    pPage->add_option("--board", pOptions->board, "the board (default: " + exampleBoard() + ")")
        ->check(CLI::ExistingDirectory)
        ->type_name("DIR");
    // Not checked for existence, since the file is usually created by this run. Without the option
    // the page goes to standard output, which is one reason why the library's own lines must be
    // kept away from there.
    pPage
        ->add_option("-o,--output", pOptions->output,
                     "the HTML file to write (default: standard output)")
        ->type_name("FILE");
    // Compares two pages and does not switch boards: --board still names the page that is written,
    // and this one supplies what it is marked against. Checked as a folder like --board, but it
    // has no default, and without it nothing is compared.
    pPage
        ->add_option("--diff-board", pOptions->diffBoard,
                     "a second board (or the board with another sensor model) whose page is "
                     "compared: what differs is marked")
        ->check(CLI::ExistingDirectory)
        ->type_name("DIR2");
    // The page embeds the board's day as the plan draws it.
    return {pPage, [pOptions] { return tool::runPage(*pOptions, tool::planDaySvg); }};
}

Subcommand addCheckIsp(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::CheckIspOptions>();
    CLI::App* pCheck = p_app.add_subcommand(
        "check-isp",
        "check an ISP control library against the contract of ia_ioctrl_v2 as libimgctl uses it: "
        "one line per check (PASS, FAIL or WARN and why), then the totals; exit status 0 only "
        "when no check failed");
    pCheck
        ->add_option("--lib", pOptions->lib,
                     "a shared library providing ia_ioctrl_v2, loaded with dlopen (a name without "
                     "a slash is looked for as dlopen looks for it; default: the ISP library "
                     "imgctl is linked with)")
        ->check(CLI::Validator(
            [](std::string& p_strLib) {
                // A bare name cannot be checked with stat, because dlopen looks for it in its own
                // search path; a path with a slash is opened as it stands. So "libisp.so" passes
                // here even when it is not in the current folder, while "./libisp.so" must exist
                // or the parse fails.
                return p_strLib.find('/') == std::string::npos ? std::string()
                                                               : existingFile()(p_strLib);
            },
            ""))
        ->type_name("PATH");
    // Users count channels from 1 and the ISP from 0, so 1 to 16 here are the ISP's channels 0 to
    // 15. The option holds the user's number.
    pCheck
        ->add_option("--channel", pOptions->channel,
                     "the camera channel, from 1 (default 1): the ISP is called with channel N-1")
        ->check(CLI::Range(1, 16))
        ->type_name("N");
    pCheck->add_flag("--json", pOptions->json, "JSON for scripts");
    // The limit holds for one call, not for the whole run, so a library that is slow but answers
    // each call in time still passes. Zero is out of range: there is no value for waiting without
    // end.
    pCheck
        ->add_option("--call-timeout", pOptions->callTimeout,
                     "seconds one call may take before the library counts as hung (default 10): "
                     "the checks run in a child process, and a crash, an abort or a hang there "
                     "is a FAIL line naming the call")
        ->check(CLI::Range(1, 3600))
        ->type_name("SECONDS");
    return {pCheck, [pOptions] { return tool::runCheckIsp(*pOptions); }};
}

// The board gives the schedule, and --mode, --window and --night replace parts of it for this
// picture only. Each can be given alone, what is not given stays as the board has it.
Subcommand addPlan(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::PlanOptions>();
    CLI::App* pPlan = p_app.add_subcommand(
        "plan",
        "a picture of the day: the 24 hours of a channel as the scheduler runs them, which "
        "scheme is current when from the schedule windows and the day/night state, with the "
        "switches marked and the windows that never apply; as text and as an SVG");
    pPlan->add_option("--board", pOptions->board, "the board (default: " + exampleBoard() + ")")
        ->check(CLI::ExistingDirectory)
        ->type_name("DIR");
    pPlan->add_option("--date", pOptions->date, "the day shown (default: today)")
        ->check(expects("YYYY-MM-DD, a day of the calendar", tool::isCalendarDate))
        ->type_name("YYYY-MM-DD");
    pPlan->add_option("--channel", pOptions->channel, "the camera channel, from 1 (default 1)")
        ->check(CLI::Range(1, 16))
        ->type_name("N");
    // An addition, not a choice of format: the text, or the JSON, is still printed when the
    // picture is written to a file.
    pPlan->add_option("--svg", pOptions->svg, "also write the picture as an SVG file")
        ->type_name("FILE");
    // The comparison is exact, so "Schedule" is refused. There is no word for switching off: the
    // option only picks one of the two modes that switch.
    pPlan
        ->add_option("--mode", pOptions->mode,
                     "plan with this switching mode instead of the board's: schedule or daynight")
        ->check(CLI::IsMember({"schedule", "daynight"}))
        ->type_name("schedule|daynight");
    // The check runs on each window separately, so one malformed window among several ends the
    // parse. The board is not known at that point, so a scheme number too high for it is not
    // noticed here, only a negative one.
    pPlan
        ->add_option("--window", pOptions->windows,
                     "plan with this window for user scheme N instead of the board's (repeat "
                     "for more schemes)")
        ->check(expects("N=HH:MM-HH:MM",
                        [](const std::string& p_str) {
                            // For "1=12:00-20:00" the sign is at index 1: parseInt reads "1" as
                            // the scheme, and parseTimeSpan gets "12:00-20:00". The two numbers of
                            // the span are thrown away, as only the form matters here.
                            const size_t nEq = p_str.find('=');
                            int32_t nScheme = -1;
                            int nFrom = 0;
                            int nTo = 0;
                            // The test for a missing "=" must come first: npos + 1 wraps to 0, and
                            // a text without the sign would be handed to parseTimeSpan whole. An
                            // empty number, as in "=12:00-20:00", is refused by parseInt.
                            return nEq != std::string::npos &&
                                   tool::parseInt(p_str.substr(0, nEq), nScheme) && nScheme >= 0 &&
                                   tool::parseTimeSpan(p_str.substr(nEq + 1), nFrom, nTo);
                        }))
        ->type_name("N=HH:MM-HH:MM");
    pPlan
        ->add_option("--night", pOptions->night,
                     "the span the sensor reports night (may cross midnight; default: the "
                     "state it reports at the start, all day)")
        ->check(expects("HH:MM-HH:MM",
                        [](const std::string& p_str) {
                            // Filled only because parseTimeSpan needs somewhere to write. The
                            // option keeps its text, and whether the first time lies after the
                            // second is not judged here, since a night from 20:00 to 06:00 is the
                            // usual case.
                            int nFrom = 0;
                            int nTo = 0;
                            return tool::parseTimeSpan(p_str, nFrom, nTo);
                        }))
        ->type_name("HH:MM-HH:MM");
    pPlan->add_flag("--json", pOptions->json, "JSON for scripts");
    return {pPlan, [pOptions] { return tool::runPlan(*pOptions); }};
}

#if IMGCTL_TOOL_SERVE
// One subcommand with two modes, told apart in the run function by whether --journal was given: a
// live controller that can be changed, or a recording that is only shown. The options of both are
// accepted by the same parse, and only --root is barred from the second.
Subcommand addServe(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::serve::ServeOptions>();
    CLI::App* pServe = p_app.add_subcommand(
        "serve",
        "boot a controller on a simulated board as \"imgctl shell\" does and serve its settings "
        "page and an HTTP API onto the library's text interface, on loopback unless told "
        "otherwise, until SIGINT or SIGTERM; or, with --journal, show a recording read-only");
    pServe
        ->add_option("--board", pOptions->board,
                     "the board whose files are laid into a new device root (default: " +
                         exampleBoard() + ")")
        ->check(CLI::ExistingDirectory)
        ->type_name("DIR");
    // The pointer is kept for the exclusion declared further down, once --journal exists too.
    CLI::Option* pRoot =
        pServe
            ->add_option("--root", pOptions->root,
                         "the device root: an existing one is booted as it is, a new one gets "
                         "the board (default: a temporary root, removed at the end)")
            ->type_name("DIR");
    // parseListen is asked only whether the text can be read; address and port are dropped and the
    // text itself is passed on. Whether the address needs a token is no matter of form and is not
    // decided during the parse.
    pServe
        ->add_option("--listen", pOptions->listen,
                     "the address and port to listen on (default 127.0.0.1:8080; port 0 picks a "
                     "free one): an IPv4 address, localhost or [IPv6]; any address but loopback "
                     "needs a token")
        ->check(expects("ADDR:PORT",
                        [](const std::string& p_str) {
                            std::string strAddress;
                            int nPort = 0;
                            return tool::serve::parseListen(p_str, strAddress, nPort);
                        }))
        ->type_name("ADDR:PORT");
    pServe->add_option("--channel", pOptions->channel, "the camera channel, from 1 (default 1)")
        ->check(CLI::Range(1, 16))
        ->type_name("N");
    // The check made here only catches a missing file or a folder early. It follows links and
    // looks at no permission bits, so it does not enforce the rules on links and modes that the
    // help states.
    pServe
        ->add_option("--token-file", pOptions->tokenFile,
                     "the token every request must carry, the first line of this file (a "
                     "regular file, not a link, that neither group nor others may read or write: "
                     "chmod 600); without it a token of 32 random hex digits is made when the "
                     "address is not loopback")
        ->check(existingFile())
        ->type_name("FILE");
    CLI::Option* pJournal =
        pServe
            ->add_option("--journal", pOptions->journal,
                         "show a recording instead of a controller, read-only: the ISP call "
                         "recorder's journal JOURNAL (as imgctl replay reads it); no controller "
                         "runs, the page shows each key's last recorded value on --channel with "
                         "every control disabled, the reads are answered from the journal and "
                         "every change is refused (403). The page is laid out with --board's "
                         "style, as replay takes --board (default: " +
                             exampleBoard() + ")")
            ->type_name("JOURNAL");
    // A recording has no controller, so there is no device root to boot. CLI11 applies the
    // exclusion in both directions, and giving the two together is a usage error in whatever order
    // they stand.
    pJournal->excludes(pRoot);
    pServe->footer(
        "Once listening it prints one line \"serving http://ADDR:PORT/\" (with a token in force "
        "\"serving http://ADDR:PORT/?token=T\", the page's address with the token, then a line "
        "\"token: T\"). Routes: GET / the page; GET /api/info, /api/status, /api/style, "
        "/api/parameters?keys=34,2337, /api/parameters/all, /api/scheme, /api/journal?since=S, "
        "/api/plan; POST /api/parameters (pair text), /api/scheme (N), /api/param-mode (N; "
        "/api/mode, its old name, is taken for one release), /api/flush, "
        "/api/restore (key), /api/reset/last, /api/reset/factory. A POST needs the header "
        "X-Imgctl-Request: 1, with a token every request X-Imgctl-Token: T. With --journal "
        "the GET routes answer from the recording and every POST is refused (403). Exit "
        "status: 0 ended by a signal; 1 the board could not be booted, the journal was refused "
        "or the address not listened on; 2 a usage error.");
    // The server serves the settings page, live, and the day as the plan draws it.
    return {
        pServe, [pOptions] {
            // An empty string means that --journal was not given. This mode must return before the
            // lines below, which are for a live controller.
            if (!pOptions->journal.empty()) {
                // recordingPage takes the folder itself, so the default is settled here. The live
                // mode does not do this and hands its options over as they were parsed.
                const std::string strBoard =
                    pOptions->board.empty() ? tool::defaultBoardDir() : pOptions->board;
                const int nChannel = pOptions->channel;
                // The page is built through a callback, so that the server supplies the recorded
                // values, the note and the calls, and the page code lays them out. It holds
                // strBoard by reference and must not be called once runServeJournal has returned.
                // The channel is copied.
                return tool::serve::runServeJournal(
                    *pOptions, strBoard,
                    [&strBoard, nChannel](
                        const std::map<uint32_t, tool::journal::HeldValue>& p_mapValues,
                        const std::string& p_strNote, const std::vector<std::string>& p_vecCalls,
                        std::string& p_strPage, std::string& p_strStyle, std::string& p_strWhy) {
                        return tool::recordingPage(strBoard, nChannel, p_mapValues, p_strNote,
                                                   p_vecCalls, p_strPage, p_strStyle, p_strWhy);
                    });
            }
            // Lives on this stack frame and is lent to the server by pointer, so the server may
            // use it until runServe returns and not after. The call blocks until the server ends,
            // which keeps the drawer alive long enough.
            tool::PlanDayDrawer objDays;
            return tool::serve::runServe(*pOptions, tool::livePage, &objDays);
        }};
}
#else
// Built without an HTTP server (IMGCTL_BUILD_SERVE off, a board without civetweb): asked for,
// serve says so, whatever its options, as a usage error.
Subcommand addServe(CLI::App& p_app) {
    CLI::App* pServe = p_app.add_subcommand(
        "serve", "not built in this imgctl, which was built without an HTTP server");
    pServe->allow_extras();
    return {pServe, [] {
                std::fputs(
                    "imgctl serve: \"serve\" is not built in this imgctl (it was built "
                    "with -DIMGCTL_BUILD_SERVE=OFF)\n",
                    stderr);
                // The same status as for an unknown subcommand, so that a script sees a command it
                // cannot use here, not a board that failed to boot.
                return kUsageError;
            }};
}
#endif

// Reads one journal in several ways: the listing and summary always, the timeline with --svg and
// the comparison with --drive. Two options narrow what is shown, but the driven calls are not
// narrowed, because an answer of the simulated ISP can depend on calls that came before the ones
// selected.
Subcommand addReplay(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::ReplayOptions>();
    CLI::App* pReplay = p_app.add_subcommand(
        "replay",
        "read an ISP call journal that the recorder libimgctl_isprec.so wrote on a camera: one "
        "line per call (the monotonic seconds, the wall clock in UTC, the session and thread, the "
        "channel, the key or ISP command, the option and the values decoded), then per channel "
        "and command how often it was called and set, the last value set and the failures");
    // Not checked for existence during the parse, unlike --model: whatever is wrong with the
    // journal is for runReplay to report, and a refused journal is status 1.
    pReplay->add_option("JOURNAL", pOptions->journal, "the journal file")
        ->required()
        ->type_name("FILE");
    pReplay->add_flag("--json", pOptions->json, "JSON for scripts");
    // Two notations are accepted, and checkReplaySince only says whether the text is one of them.
    // The text is kept as it is, because a wall time cannot be placed among monotonic seconds
    // before the journal has been read.
    pReplay
        ->add_option("--since", pOptions->since,
                     "only the calls from this time on: monotonic seconds as the listing's first "
                     "column shows them (12.5), or a wall time in UTC (2024-05-01T07:30:00)")
        ->check(CLI::Validator(
            [](std::string& p_strText) {
                return tool::checkReplaySince(p_strText)
                           ? std::string()
                           : std::string("expected seconds or YYYY-MM-DDTHH:MM:SS");
            },
            ""))
        ->type_name("TIME");
    // Can be repeated, and each value is checked separately. The message is the checker's own, so
    // the user learns what is wrong with the name and not merely that a key was expected.
    pReplay
        ->add_option("--key", pOptions->keys,
                     "only the calls of this key (KEY_BRIGHTNESS, brightness, 34) or ISP command "
                     "(IA_CMD_DN_STATE); repeat for more")
        ->check(CLI::Validator(
            [](std::string& p_strText) {
                // checkReplayKey fills this when it returns false. The validator must then return
                // a text that is not empty, since CLI11 would take an empty one for success.
                std::string strWhy;
                return tool::checkReplayKey(p_strText, strWhy) ? std::string() : strWhy;
            },
            ""))
        ->type_name("KEY");
    pReplay->add_flag(
        "--drive", pOptions->drive,
        "send every recorded call into the simulated ISP in the order the calls started (afresh "
        "for each session) and report each call whose answer (result, value after the call) "
        "differs from the recorded one; sensor readings (the day/night state, the temperature, "
        "...) are answered as recorded");
    // Ranks before the other sources of a sensor model: it wins over --board, and both win over
    // the environment. The file must exist when the options are parsed, even if --drive is not
    // given.
    pReplay
        ->add_option("--model", pOptions->model,
                     "--drive: the sensor model file (default: the --board's, else the one "
                     "IMGCTL_SENSOR_MODEL names, else the example board's)")
        ->check(existingFile())
        ->type_name("FILE");
    pReplay->add_option("--board", pOptions->board, "--drive: the board whose sensor.model to take")
        ->check(CLI::ExistingDirectory)
        ->type_name("DIR");
    pReplay
        ->add_option("--svg", pOptions->svg,
                     "also write the timeline as an SVG file: a row per key, the value set over "
                     "time, failures marked")
        ->type_name("FILE");
    pReplay->footer(
        "--since and --key choose the calls listed, summarised, drawn and, with --drive, "
        "compared; --drive sends all of them. Exit status: 0 success (with --drive: every call "
        "answered as recorded); 1 the journal was refused (not a journal, cut short, too large) "
        "or, with --drive, a call answered otherwise; 2 a usage error.");
    return {pReplay, [pOptions] { return tool::runReplay(*pOptions); }};
}

// Compares two boards: --from must be named, since nothing on the host tells which firmware a
// camera runs, while --to falls back to the example board. The migration works on a copy, so the
// saved settings can be checked again with another board.
Subcommand addUpdateCheck(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::UpdateCheckOptions>();
    CLI::App* pCheck = p_app.add_subcommand(
        "update-check",
        "what a firmware update does to a channel's saved settings: the library's own migration "
        "(imgctl_keep_settings) run on a copy of the saved configuration folder under the new "
        "board, and each scheme compared key by key before and after: kept, corrected (old -> "
        "new value), dropped, new; and the saved values a boot without the migration would lose");
    pCheck
        ->add_option("--from", pOptions->from,
                     "the board of the firmware installed now (its style and sensor model)")
        ->required()
        ->check(CLI::ExistingDirectory)
        ->type_name("OLD_BOARD");
    pCheck
        ->add_option("--to", pOptions->to,
                     "the board of the update (default: " + exampleBoard() + ")")
        ->check(CLI::ExistingDirectory)
        ->type_name("NEW_BOARD");
    // Must exist, unlike the --root of the shell: it is only read here, and a folder made for the
    // occasion would hold no settings to compare. Leaving the option out is the way to ask about
    // factory settings.
    pCheck
        ->add_option("--root", pOptions->root,
                     "a device root holding the saved settings (its "
                     "/mnt/mtd/code/config_file/: scheme files and version file), which is only "
                     "read (default: the old board's factory settings, as its first boot saves "
                     "them: then only a change of layout shows)")
        ->check(CLI::ExistingDirectory)
        ->type_name("ROOT");
    pCheck->add_option("--channel", pOptions->channel, "the camera channel, from 1 (default 1)")
        ->check(CLI::Range(1, 16))
        ->type_name("N");
    pCheck->add_flag("--json", pOptions->json, "JSON for scripts");
    // Status 1 is a finding here, not a failure: the check ran and found values at risk. A board
    // that cannot be booted gives 2, although it gives 1 in the subcommands that work on a single
    // board.
    pCheck->footer(
        "Exit status: 0 no saved value would be lost without the migration; 1 one would (a "
        "version change removes the scheme files, a scheme file of another record count is "
        "refused or read otherwise); 2 a usage error, or a board or root that could not be read "
        "or booted.");
    return {pCheck, [pOptions] { return tool::runUpdateCheck(*pOptions); }};
}

// `imgctl help [SUBCOMMAND]`: the text of `imgctl --help`, or of `imgctl SUBCOMMAND --help`.
Subcommand addHelp(CLI::App& p_app) {
    // Stays empty when no name was given, which the run function takes as a request for the
    // program's own help. The argument is optional for that reason.
    const auto pName = std::make_shared<std::string>();
    CLI::App* pHelp = p_app.add_subcommand(
        "help", "the help of imgctl, or of a subcommand: the same as \"imgctl SUBCOMMAND --help\"");
    pHelp->add_option("SUBCOMMAND", *pName, "the subcommand whose help is shown");
    // Holds the program by reference: it is main's local variable, still alive when main runs
    // this. The subcommands are looked up at that time, so it does not matter which were added
    // before this one.
    return {pHelp, [&p_app, pName] {
                if (pName->empty()) {
                    // The program's own help: its formatter, as app.help() would give it before
                    // the subcommand help was parsed.
                    std::fputs(p_app.get_formatter()
                                   ->make_help(&p_app, p_app.get_name(), CLI::AppFormatMode::Normal)
                                   .c_str(),
                               tool::out());
                    return 0;
                }
                // The same lookup main uses for the command line, so "imgctl help X" knows exactly
                // the names that "imgctl X" does. An unknown name gets the same wording and the
                // same status.
                const CLI::App* pSub = tool::cli::findSubcommand(p_app, *pName);
                if (pSub == nullptr) {
                    std::fprintf(stderr, "%s: %s\n", p_app.get_name().c_str(),
                                 tool::cli::unknownSubcommand(p_app, *pName).c_str());
                    return kUsageError;
                }
                // The program's name is passed as a prefix, so the usage line reads "imgctl
                // decode" and not "decode" alone, as it does after --help.
                std::fputs(pSub->help(p_app.get_name()).c_str(), tool::out());
                return 0;
            }};
}

// What the program's help says after its subcommands: the environment it reads, its files, its
// exit status and examples (the manual page's sections of the same names).
void addProgramSections(CLI::App& p_app) {
    // These sections go to the program only, not to its subcommands, which have footers of their
    // own. Each call adds one section with its title and its rows of two columns; long texts are
    // split in the source only, and the pieces join into one string.
    tool::cli::addHelpSection(
        &p_app,
        {"Environment",
         {{"IMGCTL_ROOT",
           "the device root of the library: every device path (/mnt/mtd/..., /hd1/..., "
           "/tmp/Debug.sign) is taken below this folder; unset or empty, the paths are used as "
           "they are, as on the camera. The subcommands that boot a board set it themselves to "
           "the root they boot (--root DIR, or a temporary one): a value given is not used by "
           "imgctl."},
          {"IMGCTL_SENSOR_MODEL",
           "a sensor model file (docs/formats.md) the simulated ISP loads when it is first used: "
           "check-isp checks the simulated ISP with it instead of the example board's "
           "sensor.model; a board laid by shell, serve, style, page or plan replaces it with its "
           "own sensor.model where it has one. Not read when imgctl drives a board's ISP."},
          {"IMGCTL_ISP_JOURNAL",
           "a file the simulated ISP appends every call to, one line a call (channel, command, "
           "option, value in and out, result), from its first use on."},
          {"IMGCTL_TIME",
           "HH:MM pins the device clock (the time of day the library's scheduler reads) from the "
           "start; imgctl takes it out of the environment, so that the shell's \"time off\" "
           "means the system's clock. shell --time overrides it, and plan pins the clock minute "
           "by minute; a value that is no HH:MM is ignored."},
          {"NO_COLOR", "set and not empty: no colour, not even at a terminal (no-color.org)."},
          {"COLUMNS", "the width the help is laid out for (else the terminal's, else 80)."},
          {"TMPDIR", "where the temporary device roots are made (default /tmp)."},
          {"XDG_STATE_HOME, HOME", "where the shell keeps its history (below)."}}});
    // Empty when no example board is found. The row then shows where one would lie relative to the
    // program's folder, so the section never has an entry without a path.
    const std::string strBoard = tool::defaultBoardDir();
    tool::cli::addHelpSection(
        &p_app,
        {"Files",
         {{strBoard.empty() ? std::string("../share/imgctl/board") : strBoard,
           "the example board, the default of --board: share/imgctl/board beside the program's "
           "folder bin (in the build tree, examples/board)."},
          {"$TMPDIR/imgctl-root.XXXXXX",
           "a temporary device root, removed at the end and when a signal ends the program."},
          {"ROOT/mnt/mtd/code/config_file/sensorC_N.cfg",
           "the scheme files of a device root (channel C, scheme N), qxsversion.cfg beside them: "
           "what decode and diff read."},
          {"ROOT/tmp/Debug.sign",
           "the library's debug control file: its first line the debug level, its second the "
           "abort switch; the reports it enables are among the lines --verbose shows."},
          {"$XDG_STATE_HOME/imgctl/history",
           "the shell's history at a terminal (else ~/.local/state/imgctl/history)."},
          {"share/bash-completion/completions/imgctl",
           "the bash completion of the subcommands and their options (imgctl "
           "--bash-completion)."}}});
    tool::cli::addHelpSection(
        &p_app,
        {"Exit status",
         {{"0", "success"},
          {"1",
           "a refused input: a board that cannot be booted, a file that is no scheme file, a "
           "library that fails a check, a refused shell command"},
          {"2",
           "a usage error: an unknown subcommand or option, a value that is malformed or out of "
           "range, an option naming a file or folder that does not exist (diff: 0 the same, 1 "
           "different, 2 trouble, as diff(1))"}}});
    // Kept in a variable, unlike the sections above, because a row may still be added below before
    // it is handed over.
    tool::cli::HelpSection stExamples{
        "Examples",
        {{"imgctl shell",
          "boot the example board in a temporary device root and type commands (\"help\" lists "
          "them)"},
         {"imgctl shell --root /tmp/cam --time 07:30 < session.imgctl",
          "a script of commands on a device root that is kept: the next run boots it again as "
          "it is"},
         {"imgctl --verbose shell", "the same with the library's own lines among the answers"},
         {"imgctl decode /tmp/cam/mnt/mtd/code/config_file/sensor1_0.cfg",
          "the records of scheme 0 of channel 1"},
         {"imgctl plan --mode schedule --window 1=12:00-20:00 --svg day.svg",
          "the day with scheme 1 from noon to 8 pm, as text and as a picture"},
         {"imgctl page -o page.html", "the example board's settings page as one HTML file"},
         {"imgctl check-isp --lib ./libisp.so", "check a board's ISP library"},
         {"imgctl get KEY_BRIGHTNESS KEY_CONTRAST --root /tmp/cam",
          "two keys' values on a device root, one line each"},
         {"imgctl set --root /tmp/cam KEY_BRIGHTNESS=60", "a key set and saved, without a shell"},
         {"imgctl list --json", "every item of the example board's settings page, for a script"},
         {"imgctl replay --key KEY_BRIGHTNESS isp.journal",
          "the calls of one key in a journal the recorder wrote on a camera"},
         {"imgctl update-check --from old-board --to new-board --root /tmp/cam",
          "what an update to the new board does to the settings saved on a device root"}}};
#if IMGCTL_TOOL_SERVE
    // Shown only when the server is built in, so that the help gives no example this program would
    // refuse.
    stExamples.rows.push_back({"imgctl serve --listen 0.0.0.0:8080",
                               "serve the settings page to the network, with a token (the "
                               "address to open is printed)"});
#endif
    tool::cli::addHelpSection(&p_app, stExamples);
}

// One text for the flag of the program and for the flag each subcommand gets, so the two read the
// same in every help.
constexpr char kVerboseHelp[] =
    "show the library's own lines too (its boot lines and reports, as on the camera's console): "
    "in the shell among its answers, elsewhere on standard error";

// Where the subcommand stands among the words of the command line: the first that is no option
// of the program (none of them takes a value); the count of words when there is none.
size_t subcommandAt(const std::vector<std::string>& p_vecArgs) {
    // For "-v decode a.cfg" the result is 1, and for "--version" alone it is 1 as well, the count
    // of words, so compare it with the size before using it as an index. If the program ever gets
    // an option that takes a value, that value would be mistaken for the subcommand here.
    for (size_t i = 0; i < p_vecArgs.size(); ++i) {
        // An empty word is no option, so it counts as the subcommand and is then refused as an
        // unknown one.
        if (p_vecArgs[i].empty() || p_vecArgs[i][0] != '-')
            return i;
    }
    return p_vecArgs.size();
}

}  // namespace

// Works in a fixed order: the whole program is described first, then the subcommand's name is
// checked, then the words are parsed, and at last one subcommand runs. Output is routed only just
// before that run, and the refusals before it go straight to standard error.
int main(int argc, char** argv) {
    // Before any thread: IMGCTL_TIME becomes the library's clock pin.
    tool::takeClockFromEnvironment();
    CLI::App app{
        "imgctl: the host simulator and field tool of libimgctl, the image-sensor control library "
        "of a network camera",
        "imgctl"};
    tool::cli::useHelpLayout(app);  // before the subcommands: they take the program's layout
    app.set_help_flag("-h,--help", "print this help and exit");
    // Zero must be allowed, or --bash-completion could not stand alone; a command line that lacks
    // a needed subcommand is caught at the end of main instead. The upper limit is what lets the
    // loop below stop at the first one parsed.
    app.require_subcommand(0, 1);
    bool bVerbose = false;
    bool bCompletion = false;
    const std::string strVersion = std::string("imgctl ") + IMGCTL_TOOL_VERSION;
    app.add_flag("-v,--verbose", bVerbose, kVerboseHelp);
    app.set_version_flag("--version", strVersion, "print the version of imgctl and exit");
    app.add_flag("--bash-completion", bCompletion,
                 "print the bash completion script of imgctl and exit (the package installs it; "
                 "elsewhere: source <(imgctl --bash-completion))");
    // In the order the help lists them.
    std::vector<Subcommand> vecSubcommands = {
        addShell(app), addGet(app),   addSet(app),    addList(app),       addDecode(app),
        addDiff(app),  addKeys(app),  addStyle(app),  addPage(app),       addCheckIsp(app),
        addPlan(app),  addServe(app), addReplay(app), addUpdateCheck(app)};
    // Added after the list is complete, which puts help last among the subcommands.
    vecSubcommands.push_back(addHelp(app));
    // After the subcommands, which would take it for theirs.
    app.footer(
        "Run \"imgctl help SUBCOMMAND\" (or \"imgctl SUBCOMMAND --help\") for a subcommand's "
        "options. The options of imgctl may stand before or after the subcommand.");
    addProgramSections(app);
    // The program's options in every subcommand, wherever the user puts them.
    for (CLI::App* pSub : app.get_subcommands([](CLI::App*) { return true; })) {
        // The filter that accepts everything matters: without one, get_subcommands gives those
        // already parsed, and before the parse there are none. Adding the options once here means
        // that a new subcommand gets them without doing anything.
        pSub->set_version_flag("--version", strVersion, "print the version of imgctl and exit");
        // Writes the same variable as the program's own flag, so "imgctl -v shell" and "imgctl
        // shell -v" have the same effect. A flag that is not given does not touch the variable, so
        // one cannot undo the other.
        pSub->add_flag("-v,--verbose", bVerbose, kVerboseHelp);
    }
    // The parse would accept an empty command line, since no subcommand is required. The help goes
    // to standard error because nobody asked for it; asked for, it is a success on standard
    // output.
    if (argc < 2) {
        std::fputs(app.help().c_str(), stderr);
        return kUsageError;
    }
    const std::vector<std::string> vecArgs(argv + 1, argv + argc);
    const size_t nSubAt = subcommandAt(vecArgs);
    const CLI::App* pNamed = nullptr;
    if (nSubAt < vecArgs.size()) {
        // Looked up before the parse, so that a mistyped name is answered with a suggestion and
        // not with CLI11's complaint about an unexpected argument. The pointer is kept for naming
        // the subcommand in later messages, and stays null when the line holds options alone.
        pNamed = tool::cli::findSubcommand(app, vecArgs[nSubAt]);
        if (pNamed == nullptr) {
            std::fprintf(stderr, "imgctl: %s\n",
                         tool::cli::unknownSubcommand(app, vecArgs[nSubAt]).c_str());
            return kUsageError;
        }
    }
    try {
        // Fills every options object and runs the checks attached to the options. CLI11 reports by
        // exception, and requests for the help or the version arrive that way too, told apart by
        // their exit code of 0.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and the version are a success; every other parse error is a usage error, a
        // mistyped option with the option it likely is.
        if (e.get_exit_code() == 0)
            return app.exit(e);
        // The end of the words when there is no subcommand, in which case the first search below
        // covers them all.
        const auto itSub = vecArgs.begin() + static_cast<std::ptrdiff_t>(nSubAt);
        const std::string strWho =
            pNamed != nullptr ? "imgctl " + pNamed->get_name() : std::string("imgctl");
        std::string strWord;
        std::string strMeant;
        // The words before the subcommand can only be options of the program, so they are compared
        // with the program's options, and those after it with the subcommand's. Mixing the two
        // would suggest an option in a place where it is not accepted.
        if (tool::cli::mistypedOption(app, std::vector<std::string>(vecArgs.begin(), itSub),
                                      strWord, strMeant)) {
            std::fprintf(stderr, "imgctl: unknown option \"%s\"; did you mean \"%s\"?\n",
                         strWord.c_str(), strMeant.c_str());
            return kUsageError;
        }
        // The null test must come first: only with a subcommand found is there a word at itSub,
        // and so a valid position after it.
        if (pNamed != nullptr &&
            tool::cli::mistypedOption(*pNamed, std::vector<std::string>(itSub + 1, vecArgs.end()),
                                      strWord, strMeant)) {
            std::fprintf(stderr, "%s: unknown option \"%s\"; did you mean \"%s\"?\n",
                         strWho.c_str(), strWord.c_str(), strMeant.c_str());
            return kUsageError;
        }
        // Reached when no word looks like a misspelt option, as for a missing argument or a value
        // out of range; the message is then CLI11's own. The temporary string behind c_str() lives
        // until the whole call is done.
        std::fprintf(
            stderr, "%s: %s\nRun \"%s\" for the options.\n", strWho.c_str(), e.what(),
            pNamed != nullptr ? ("imgctl help " + pNamed->get_name()).c_str() : "imgctl help");
        return kUsageError;
    }
    // Checked after the parse, which sets the flag, and before the subcommands: if one is named as
    // well, the script is printed and that subcommand does not run.
    if (bCompletion) {
        std::fputs(tool::cli::bashCompletion(app).c_str(), tool::out());
        return 0;
    }
    for (const Subcommand& stSubcommand : vecSubcommands) {
        // At most one can be parsed, so the loop passes over the others and returns from within at
        // the first match.
        if (!stSubcommand.app->parsed())
            continue;
        // Must come before the run, because the library prints from the moment a controller boots.
        // Without --verbose its lines are hidden for every subcommand, the shell included.
        tool::routeOutput(bVerbose ? stSubcommand.verbose : tool::LibraryOutput::Hidden);
        // A failure the subcommand did not foresee (memory exhausted, ...) is one line and a
        // refusal, not an abort.
        try {
            // Leaves main with the subcommand's own status, so the lines after the handlers are
            // reached only when something was thrown.
            return stSubcommand.run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "imgctl %s: %s\n", stSubcommand.app->get_name().c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "imgctl %s: an unexpected failure\n",
                         stSubcommand.app->get_name().c_str());
        }
        // Shared by both handlers: the command line was in order, so this is not the usage error's
        // 2.
        return 1;
    }
    // Options of the program alone (--verbose): a subcommand is needed.
    std::fputs(app.help().c_str(), stderr);
    // Reached by a line such as "imgctl -v", which parses without an error but names nothing to
    // do.
    return kUsageError;
}
