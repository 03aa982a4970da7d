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
// Exit status: 0 success, 1 a refused input, 2 a usage error.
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
#include "common/Clock.h"
#include "page/PageList.h"
#if IMGCTL_TOOL_SERVE
#include "serve/Serve.h"
#endif

namespace {

constexpr int kUsageError = 2;

// A subcommand: added to the program with its options, and what runs it once it was parsed.
struct Subcommand {
    CLI::App* app;
    std::function<int()> run;
};

Subcommand addShell(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::ShellOptions>();
    CLI::App* pShell = p_app.add_subcommand(
        "shell",
        "boot a controller on a simulated board as a host does and drive it with commands, one "
        "per line, from a terminal or from standard input (\"help\" lists them)");
    pShell
        ->add_option("--board", pOptions->board,
                     "the board whose files are laid into a new device root (default: the "
                     "example board examples/board)")
        ->check(CLI::ExistingDirectory);
    pShell
        ->add_option("--root", pOptions->root,
                     "the device root: an existing one is booted as it is (a second boot), a "
                     "new one gets the board (default: a temporary root, removed at the end)")
        ->type_name("DIR");
    pShell->add_option("--channel", pOptions->channel, "the camera channel, from 1 (default 1)")
        ->check(CLI::Range(1, 16));
    pShell->footer(
        "Exit status: 0 every command was carried out; 1 the board could not be booted or a "
        "command was refused (each refusal is one line \"error: ...\", the session goes on); 2 a "
        "usage error. At a terminal: Tab completes commands and key names, the history is kept "
        "in $XDG_STATE_HOME/imgctl/history (else ~/.local/state/imgctl/history), Ctrl-D ends.");
    pShell->add_option("--time", pOptions->time, "pin the device clock to this time of day")
        ->check(CLI::Validator(
            [](std::string& p_strText) {
                return tool::parseTimeOfDay(p_strText) < 0 ? std::string("expected HH:MM")
                                                           : std::string();
            },
            ""))
        ->type_name("HH:MM");
    return {pShell, [pOptions] { return tool::runShell(*pOptions); }};
}

// The device root of a one-shot command, as the shell takes it.
void addRootOptions(CLI::App* p_pApp, tool::OneShotOptions& p_stOptions, const char* p_szRoot) {
    p_pApp
        ->add_option("--board", p_stOptions.board,
                     "the board whose files are laid into a new device root, and whose sensor "
                     "model the simulated ISP takes (default: the example board)")
        ->check(CLI::ExistingDirectory);
    p_pApp->add_option("--root", p_stOptions.root, p_szRoot)->type_name("DIR");
    p_pApp->add_option("--channel", p_stOptions.channel, "the camera channel, from 1 (default 1)")
        ->check(CLI::Range(1, 16));
}

// What the one-shot commands' help says of their exit status and output.
constexpr const char* kOneShotFooter =
    "KEY: a name such as KEY_BRIGHTNESS or brightness (case and the KEY_ prefix optional), or a "
    "number. Standard output holds the answer alone; the library's own lines and every refusal "
    "(one line \"imgctl COMMAND: ...\") go to standard error. Exit status: 0 all carried out; 1 "
    "the board could not be booted or a key or value was refused; 2 a usage error.";

Subcommand addGet(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::OneShotOptions>();
    CLI::App* pGet = p_app.add_subcommand(
        "get",
        "read keys without a shell: boot a controller on a device root as \"imgctl shell\" does, "
        "print each key's value (the current scheme's, else the ISP's) as \"KEY_NAME (key) = "
        "value\", one per line, and shut down");
    pGet->add_option("keys", pOptions->args, "the keys to read")->required()->type_name("KEY");
    addRootOptions(pGet, *pOptions,
                   "the device root: an existing one is booted as it is, a new one gets the board "
                   "(default: a temporary root, removed at the end)");
    pGet->add_flag("--json", pOptions->json,
                   "JSON for scripts: [{name, key, value}], value null where it could not be read");
    pGet->footer(kOneShotFooter);
    return {pGet, [pOptions] { return tool::runGet(*pOptions); }};
}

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
    pSet->add_option("pairs", pOptions->args, "the keys and their values")
        ->required()
        ->type_name("KEY=VALUE");
    addRootOptions(pSet, *pOptions,
                   "the device root (a set on a temporary root would be lost): an existing one is "
                   "booted as it is, a new one gets the board first; --root / is the camera's own "
                   "files");
    pSet->get_option("--root")->required();
    pSet->footer(kOneShotFooter);
    return {pSet, [pOptions] { return tool::runSet(*pOptions); }};
}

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
    return {pList, [pOptions] { return tool::runList(*pOptions, tool::pageItemList); }};
}

// The options of a subcommand that reads scheme files: the files, and JSON for scripts.
struct FileOptions {
    std::string a;
    std::string b;
    bool json = false;
    bool strict = false;
    bool versionFile = false;
};

Subcommand addDecode(CLI::App& p_app) {
    const auto pOptions = std::make_shared<FileOptions>();
    CLI::App* pDecode = p_app.add_subcommand(
        "decode",
        "print a scheme file (one record per line: the key's name, key and value) or a version "
        "file (its number); standard error says which it was and warns of what the library "
        "would not have written");
    pDecode->add_option("file", pOptions->a, "the scheme or version file")->required();
    pDecode->add_flag("--json", pOptions->json, "JSON for scripts");
    pDecode->add_flag("--strict", pOptions->strict,
                      "exit status 1 when the file decodes with a warning (records naming no key, "
                      "a key twice, a version file longer than 4 bytes)");
    pDecode->add_flag("--version-file", pOptions->versionFile,
                      "the file is a version file, whatever its name (otherwise only one named "
                      "qxsversion.cfg is)");
    return {pDecode, [pOptions] {
                return tool::runDecode(pOptions->a, pOptions->json, pOptions->strict,
                                       pOptions->versionFile);
            }};
}

Subcommand addDiff(CLI::App& p_app) {
    const auto pOptions = std::make_shared<FileOptions>();
    CLI::App* pDiff =
        p_app.add_subcommand("diff",
                             "the records in which two scheme files differ, by name; exit status "
                             "as diff(1): 0 the same, 1 different, 2 trouble");
    pDiff->add_option("a", pOptions->a, "the first scheme (or version) file")->required();
    pDiff->add_option("b", pOptions->b, "the second scheme (or version) file")->required();
    pDiff->add_flag("--json", pOptions->json, "JSON for scripts");
    return {pDiff, [pOptions] { return tool::runDiff(pOptions->a, pOptions->b, pOptions->json); }};
}

Subcommand addKeys(CLI::App& p_app) {
    const auto pJson = std::make_shared<bool>(false);
    CLI::App* pKeys = p_app.add_subcommand(
        "keys", "the key-command table: each key's name, key, ISP command and handler");
    pKeys->add_flag("--json", *pJson, "JSON for scripts");
    return {pKeys, [pJson] { return tool::runKeys(*pJson); }};
}

Subcommand addStyle(CLI::App& p_app) {
    const auto pBoard = std::make_shared<std::string>();
    CLI::App* pStyle = p_app.add_subcommand(
        "style",
        "the style text the web page receives: the board's style merged with its diversity rules "
        "and pruned by the sensor's ranges");
    pStyle->add_option("--board", *pBoard, "the board (default: the example board)")
        ->check(CLI::ExistingDirectory);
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
    pPage->add_option("--board", pOptions->board, "the board (default: the example board)")
        ->check(CLI::ExistingDirectory);
    pPage
        ->add_option("-o,--output", pOptions->output,
                     "the HTML file to write (default: standard "
                     "output)")
        ->type_name("FILE");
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
                     "a shared library providing ia_ioctrl_v2, loaded with dlopen (default: the "
                     "ISP library imgctl is linked with)")
        ->type_name("PATH");
    pCheck
        ->add_option("--channel", pOptions->channel,
                     "the camera channel, from 1 (default 1): the ISP is called with channel N-1")
        ->check(CLI::Range(1, 16));
    pCheck->add_flag("--json", pOptions->json, "JSON for scripts");
    pCheck
        ->add_option("--call-timeout", pOptions->callTimeout,
                     "seconds one call may take before the library counts as hung (default 10): "
                     "the checks run in a child process, and a crash, an abort or a hang there "
                     "is a FAIL line naming the call")
        ->check(CLI::Range(1, 3600))
        ->type_name("SECONDS");
    return {pCheck, [pOptions] { return tool::runCheckIsp(*pOptions); }};
}

Subcommand addPlan(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::PlanOptions>();
    CLI::App* pPlan = p_app.add_subcommand(
        "plan",
        "a picture of the day: the 24 hours of a channel as the scheduler runs them, which "
        "scheme is current when from the schedule windows and the day/night state, with the "
        "switches marked and the windows that never apply; as text and as an SVG");
    pPlan->add_option("--board", pOptions->board, "the board (default: the example board)")
        ->check(CLI::ExistingDirectory);
    pPlan->add_option("--date", pOptions->date, "the day shown (default: today)")
        ->type_name("YYYY-MM-DD");
    pPlan->add_option("--channel", pOptions->channel, "the camera channel, from 1 (default 1)")
        ->check(CLI::Range(1, 16));
    pPlan->add_option("--svg", pOptions->svg, "also write the picture as an SVG file")
        ->type_name("FILE");
    pPlan
        ->add_option("--mode", pOptions->mode,
                     "plan with this switching mode instead of the board's: schedule or daynight")
        ->check(CLI::IsMember({"schedule", "daynight"}));
    pPlan
        ->add_option("--window", pOptions->windows,
                     "plan with this window for user scheme N instead of the board's (repeat "
                     "for more schemes)")
        ->type_name("N=HH:MM-HH:MM");
    pPlan
        ->add_option("--night", pOptions->night,
                     "the span the sensor reports night (may cross midnight; default: the "
                     "state it reports at the start, all day)")
        ->type_name("HH:MM-HH:MM");
    pPlan->add_flag("--json", pOptions->json, "JSON for scripts");
    return {pPlan, [pOptions] { return tool::runPlan(*pOptions); }};
}

#if IMGCTL_TOOL_SERVE
Subcommand addServe(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::serve::ServeOptions>();
    CLI::App* pServe = p_app.add_subcommand(
        "serve",
        "boot a controller on a simulated board as \"imgctl shell\" does and serve its settings "
        "page and an HTTP API onto the library's text interface, on loopback unless told "
        "otherwise, until SIGINT or SIGTERM; or, with --journal, show a recording read-only");
    pServe
        ->add_option("--board", pOptions->board,
                     "the board whose files are laid into a new device root (default: the "
                     "example board)")
        ->check(CLI::ExistingDirectory);
    CLI::Option* pRoot =
        pServe
            ->add_option("--root", pOptions->root,
                         "the device root: an existing one is booted as it is, a new one gets "
                         "the board (default: a temporary root, removed at the end)")
            ->type_name("DIR");
    pServe
        ->add_option("--listen", pOptions->listen,
                     "the address and port to listen on (default 127.0.0.1:8080; port 0 picks a "
                     "free one): an IPv4 address, localhost or [IPv6]; any address but loopback "
                     "needs a token")
        ->check(CLI::Validator(
            [](std::string& p_strText) {
                std::string strAddress;
                int nPort = 0;
                return tool::serve::parseListen(p_strText, strAddress, nPort)
                           ? std::string()
                           : std::string("expected ADDR:PORT");
            },
            ""))
        ->type_name("ADDR:PORT");
    pServe->add_option("--channel", pOptions->channel, "the camera channel, from 1 (default 1)")
        ->check(CLI::Range(1, 16));
    pServe
        ->add_option("--token-file", pOptions->tokenFile,
                     "the token every request must carry, the first line of this file (a "
                     "regular file, not a link, that neither group nor others may read or write: "
                     "chmod 600); without it a token of 32 random hex digits is made when the "
                     "address is not loopback")
        ->type_name("FILE");
    CLI::Option* pJournal =
        pServe
            ->add_option("--journal", pOptions->journal,
                         "show a recording instead of a controller, read-only: the ISP call "
                         "recorder's journal JOURNAL (as imgctl replay reads it); no controller "
                         "runs, the page shows each key's last recorded value on --channel with "
                         "every control disabled, the reads are answered from the journal and "
                         "every change is refused (403). The page is laid out with --board's "
                         "style, as replay takes --board (default: the example board)")
            ->type_name("JOURNAL");
    pJournal->excludes(pRoot);
    pServe->footer(
        "Once listening it prints one line \"serving http://ADDR:PORT/\" (and \"token: T\" when "
        "a token is in force). Routes: GET / the page; GET /api/info, /api/status, /api/style, "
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
            if (!pOptions->journal.empty()) {
                const std::string strBoard =
                    pOptions->board.empty() ? tool::defaultBoardDir() : pOptions->board;
                const int nChannel = pOptions->channel;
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
                return kUsageError;
            }};
}
#endif

Subcommand addReplay(CLI::App& p_app) {
    const auto pOptions = std::make_shared<tool::ReplayOptions>();
    CLI::App* pReplay = p_app.add_subcommand(
        "replay",
        "read an ISP call journal that the recorder libimgctl_isprec.so wrote on a camera: one "
        "line per call (the monotonic seconds, the wall clock in UTC, the session and thread, the "
        "channel, the key or ISP command, the option and the values decoded), then per channel "
        "and command how often it was called and set, the last value set and the failures");
    pReplay->add_option("journal", pOptions->journal, "the journal file")->required();
    pReplay->add_flag("--json", pOptions->json, "JSON for scripts");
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
    pReplay
        ->add_option("--key", pOptions->keys,
                     "only the calls of this key (KEY_BRIGHTNESS, brightness, 34) or ISP command "
                     "(IA_CMD_DN_STATE); repeat for more")
        ->check(CLI::Validator(
            [](std::string& p_strText) {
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
    pReplay
        ->add_option("--model", pOptions->model,
                     "--drive: the sensor model file (default: the --board's, else the one "
                     "IMGCTL_SENSOR_MODEL names, else the example board's)")
        ->check(CLI::ExistingFile)
        ->type_name("FILE");
    pReplay->add_option("--board", pOptions->board, "--drive: the board whose sensor.model to take")
        ->check(CLI::ExistingDirectory);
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
    pCheck->add_option("--to", pOptions->to, "the board of the update (default: the example board)")
        ->check(CLI::ExistingDirectory)
        ->type_name("NEW_BOARD");
    pCheck
        ->add_option("--root", pOptions->root,
                     "a device root holding the saved settings (its "
                     "/mnt/mtd/code/config_file/: scheme files and version file), which is only "
                     "read (default: the old board's factory settings, as its first boot saves "
                     "them: then only a change of layout shows)")
        ->check(CLI::ExistingDirectory)
        ->type_name("ROOT");
    pCheck->add_option("--channel", pOptions->channel, "the camera channel, from 1 (default 1)")
        ->check(CLI::Range(1, 16));
    pCheck->add_flag("--json", pOptions->json, "JSON for scripts");
    pCheck->footer(
        "Exit status: 0 no saved value would be lost without the migration; 1 one would (a "
        "version change removes the scheme files, a scheme file of another record count is "
        "refused or read otherwise); 2 a usage error, or a board or root that could not be read "
        "or booted.");
    return {pCheck, [pOptions] { return tool::runUpdateCheck(*pOptions); }};
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: IMGCTL_TIME becomes the library's clock pin.
    tool::takeClockFromEnvironment();
    CLI::App app{
        "imgctl: the host simulator and field tool of libimgctl, the image-sensor control library "
        "of a network camera",
        "imgctl"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("imgctl ") + IMGCTL_TOOL_VERSION,
                         "print the version of imgctl and exit");
    app.footer(
        "Run \"imgctl SUBCOMMAND --help\" for a subcommand's options. Exit status: 0 "
        "success, 1 a refused input, 2 a usage error.");
    // In the order the help lists them.
    const Subcommand aSubcommands[] = {
        addShell(app), addGet(app),   addSet(app),    addList(app),       addDecode(app),
        addDiff(app),  addKeys(app),  addStyle(app),  addPage(app),       addCheckIsp(app),
        addPlan(app),  addServe(app), addReplay(app), addUpdateCheck(app)};
    for (const Subcommand& stSubcommand : aSubcommands) {
        stSubcommand.app->set_version_flag("--version",
                                           std::string("imgctl ") + IMGCTL_TOOL_VERSION,
                                           "print the version of imgctl and exit");
    }
    if (argc < 2) {
        std::fputs(app.help().c_str(), stderr);
        return kUsageError;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help is a success; every other parse error is a usage error.
        return app.exit(e) == 0 ? 0 : kUsageError;
    }
    for (const Subcommand& stSubcommand : aSubcommands) {
        if (!stSubcommand.app->parsed())
            continue;
        // A failure the subcommand did not foresee (memory exhausted, ...) is one line and a
        // refusal, not an abort.
        try {
            return stSubcommand.run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "imgctl %s: %s\n", stSubcommand.app->get_name().c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "imgctl %s: an unexpected failure\n",
                         stSubcommand.app->get_name().c_str());
        }
        return 1;
    }
    return kUsageError;
}
