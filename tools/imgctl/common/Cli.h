// The command line's shared machinery, over whatever subcommands the program has: the layout of
// every help text (no CLI11 type labels, wrapped to the terminal, sections of its own), "did you
// mean" for a mistyped subcommand or option, and the bash completion script.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace tool::cli {

// A section of a help text after the options and subcommands: a title and its rows, each a name
// and what it is (a command, a variable, a file, an example), or paragraphs of text alone.
struct HelpRow {
    std::string name;
    std::string text;
};
struct HelpSection {
    std::string title;
    std::vector<HelpRow> rows;
};

// The help layout for the program and every subcommand added to it after this call: each option
// with the value it takes as the code names it (DIR, HH:MM; a CLI11 type such as TEXT or INT
// gives way to the option's name), the text wrapped to columnsOf(out()), the footer as
// paragraphs.
void useHelpLayout(CLI::App& p_objApp);
// A section shown in p_pApp's help after its options and subcommands, before its footer.
void addHelpSection(CLI::App* p_pApp, HelpSection p_stSection);

// The value an option takes, as its help shows it: "DIR", "HH:MM"; empty for a flag.
std::string valueLabel(const CLI::Option* p_pOption);

// The subcommands of the program (hidden ones left out), in the order the help lists them.
std::vector<const CLI::App*> subcommandsOf(const CLI::App& p_objApp);
// The subcommand of that name; null when there is none.
const CLI::App* findSubcommand(const CLI::App& p_objApp, const std::string& p_strName);

// The number of single-character edits (insertions, deletions, substitutions and swaps of two
// neighbours) that turn one word into the other.
size_t editDistance(const std::string& p_strA, const std::string& p_strB);
// The candidate the word is most likely a typo of: close by editDistance, or the only one the
// word begins; empty when none is.
std::string closest(const std::string& p_strWord, const std::vector<std::string>& p_vecCandidates);

// The usage error of a word that names no subcommand: 'unknown subcommand "shel"; did you mean
// "shell"?', or the way to the list when no subcommand is close.
std::string unknownSubcommand(const CLI::App& p_objApp, const std::string& p_strWord);
// The first word of p_vecArgs that looks like an option of p_objApp but is none of its options,
// with the one it is likely a typo of; false when every option word is known or none is close.
bool mistypedOption(const CLI::App& p_objApp, const std::vector<std::string>& p_vecArgs,
                    std::string& p_strWord, std::string& p_strMeant);

// A bash completion script for the program: its subcommands, the options of each, and their
// values (folders for DIR, BOARD and ROOT, files for FILE and PATH, the words of "a|b",
// subcommands for SUBCOMMAND). It names no path: the same program gives the same script.
std::string bashCompletion(const CLI::App& p_objApp);

}  // namespace tool::cli
