// imgctl: the host simulator and field tool of libimgctl.
//   imgctl shell    boot a controller on a board and drive it, one command per line
//   imgctl decode   a scheme or version file, record by record
//   imgctl diff     the records two scheme files differ in
//   imgctl keys     the key-command table
//   imgctl style    the style text the web page receives
//   imgctl page     the settings page a board offers, as one HTML file
//   imgctl check-isp  an ISP library against the contract of ia_ioctrl_v2
// Exit status: 0 success, 1 a refused input, 2 a usage error.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "CheckIsp.h"
#include "Files.h"
#include "Page.h"
#include "Shell.h"
#include "Style.h"

namespace {

constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "imgctl: the host simulator and field tool of libimgctl, the image-sensor control library "
        "of a network camera"};
    app.require_subcommand(1);
    app.footer(
        "Run \"imgctl SUBCOMMAND --help\" for a subcommand's options. Exit status: 0 "
        "success, 1 a refused input, 2 a usage error.");

    tool::ShellOptions stShell;
    CLI::App* pShell = app.add_subcommand(
        "shell",
        "boot a controller on a simulated board as a host does and drive it with commands, one "
        "per line, from a terminal or from standard input (\"help\" lists them)");
    pShell
        ->add_option("--board", stShell.board,
                     "the board whose files are laid into a new device root (default: the "
                     "example board examples/board)")
        ->check(CLI::ExistingDirectory);
    pShell
        ->add_option("--root", stShell.root,
                     "the device root: an existing one is booted as it is (a second boot), a "
                     "new one gets the board (default: a temporary root, removed at the end)")
        ->type_name("DIR");
    pShell->add_option("--channel", stShell.channel, "the camera channel, from 1 (default 1)")
        ->check(CLI::Range(1, 16));
    pShell->add_option("--time", stShell.time, "pin the device clock to this time of day")
        ->check(CLI::Validator(
            [](std::string& p_strText) {
                return tool::parseTimeOfDay(p_strText) < 0 ? std::string("expected HH:MM")
                                                           : std::string();
            },
            ""))
        ->type_name("HH:MM");

    std::string strFile;
    bool bDecodeJson = false;
    CLI::App* pDecode = app.add_subcommand(
        "decode",
        "print a scheme file (one record per line: the key's name, key and value) or a version "
        "file (its number)");
    pDecode->add_option("file", strFile, "the scheme or version file")->required();
    pDecode->add_flag("--json", bDecodeJson, "JSON for scripts");

    std::string strFileA;
    std::string strFileB;
    bool bDiffJson = false;
    CLI::App* pDiff =
        app.add_subcommand("diff", "the records in which two scheme files differ, by name");
    pDiff->add_option("a", strFileA, "the first scheme (or version) file")->required();
    pDiff->add_option("b", strFileB, "the second scheme (or version) file")->required();
    pDiff->add_flag("--json", bDiffJson, "JSON for scripts");

    bool bKeysJson = false;
    CLI::App* pKeys = app.add_subcommand(
        "keys", "the key-command table: each key's name, key, ISP command and handler");
    pKeys->add_flag("--json", bKeysJson, "JSON for scripts");

    std::string strStyleBoard;
    CLI::App* pStyle = app.add_subcommand(
        "style",
        "the style text the web page receives: the board's style merged with its diversity rules "
        "and pruned by the sensor's ranges");
    pStyle->add_option("--board", strStyleBoard, "the board (default: the example board)")
        ->check(CLI::ExistingDirectory);

    tool::PageOptions stPage;
    CLI::App* pPage = app.add_subcommand(
        "page",
        "the settings page the board's sensor really offers, as one self-contained HTML file: a "
        "section per tab, a row per item with its key, id, default, the current scheme's value, "
        "a selector of the allowed values and the style's other attributes");
    pPage->add_option("--board", stPage.board, "the board (default: the example board)")
        ->check(CLI::ExistingDirectory);
    pPage
        ->add_option("-o,--output", stPage.output,
                     "the HTML file to write (default: standard "
                     "output)")
        ->type_name("FILE");
    pPage
        ->add_option("--diff-board", stPage.diffBoard,
                     "a second board (or the board with another sensor model) whose page is "
                     "compared: what differs is marked")
        ->check(CLI::ExistingDirectory)
        ->type_name("DIR2");

    tool::CheckIspOptions stCheck;
    CLI::App* pCheck = app.add_subcommand(
        "check-isp",
        "check an ISP control library against the contract of ia_ioctrl_v2 as libimgctl uses it: "
        "one line per check (PASS, FAIL or WARN and why), then the totals; exit status 0 only "
        "when no check failed");
    pCheck
        ->add_option("--lib", stCheck.lib,
                     "a shared library providing ia_ioctrl_v2, loaded with dlopen (default: the "
                     "ISP library imgctl is linked with)")
        ->type_name("PATH");
    pCheck
        ->add_option("--channel", stCheck.channel,
                     "the camera channel, from 1 (default 1): the ISP is called with channel N-1")
        ->check(CLI::Range(1, 16));
    pCheck->add_flag("--json", stCheck.json, "JSON for scripts");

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

    if (pShell->parsed())
        return tool::runShell(stShell);
    if (pDecode->parsed())
        return tool::runDecode(strFile, bDecodeJson);
    if (pDiff->parsed())
        return tool::runDiff(strFileA, strFileB, bDiffJson);
    if (pKeys->parsed())
        return tool::runKeys(bKeysJson);
    if (pStyle->parsed())
        return tool::runStyle(strStyleBoard, 1);
    if (pPage->parsed())
        return tool::runPage(stPage);
    if (pCheck->parsed())
        return tool::runCheckIsp(stCheck);
    return kUsageError;
}
