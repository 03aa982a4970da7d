/*
 * Builds the texts a command line shows from its CLI11 description: the help pages, the
 * suggestions for mistyped words and a bash completion script. The help and the script share
 * valueLabel, which names the value an option takes; completionKind turns that name into what the
 * shell should offer. Both walk the subcommands through subcommandsOf and leave out options whose
 * group is empty, so hidden entries stay out of them. Extra help sections live in the Layout
 * formatter, so useHelpLayout has to run before addHelpSection, which otherwise drops the section
 * silently.
 */
#include "Cli.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "Console.h"

namespace tool::cli {

namespace {

// The narrowest and the widest first column of a help's lists.
constexpr size_t kMinColumn = 8;
constexpr size_t kMaxColumn = 30;
// The narrowest text a help is laid out for, whatever the terminal says.
constexpr size_t kMinWidth = 40;

// The words of a text in lines of at most p_nWidth characters; a word longer than that stands
// alone on its line.
std::vector<std::string> wrap(const std::string& p_strText, size_t p_nWidth) {
    std::vector<std::string> vecLines;
    std::string strLine;
    size_t nAt = 0;
    while (nAt < p_strText.size()) {
        const size_t nStart = p_strText.find_first_not_of(' ', nAt);
        if (nStart == std::string::npos)
            break;
        size_t nEnd = p_strText.find(' ', nStart);
        if (nEnd == std::string::npos)
            nEnd = p_strText.size();
        const std::string strWord = p_strText.substr(nStart, nEnd - nStart);
        // The 1 is the blank between the words. At width 10, "one two three" breaks after "one
        // two", since 7 + 1 + 5 is 13.
        if (!strLine.empty() && strLine.size() + 1 + strWord.size() > p_nWidth) {
            vecLines.push_back(strLine);
            strLine.clear();
        }
        strLine += (strLine.empty() ? "" : " ") + strWord;
        nAt = nEnd;
    }
    // Even an empty text gives one (empty) line, so the result is never empty and row may take its
    // front without a check.
    if (!strLine.empty() || vecLines.empty())
        vecLines.push_back(strLine);
    return vecLines;
}

// Paragraphs (one per line of the text) wrapped to the width, each line after p_nIndent blanks.
std::string paragraphs(const std::string& p_strText, size_t p_nIndent, size_t p_nWidth) {
    std::string strOut;
    size_t nAt = 0;
    // The comparison lets the end itself count as a paragraph: "a\n" gives the line "a" and then
    // an empty one, and an empty text gives a single newline. Setting nAt to nEnd + 1 then steps
    // past the size and ends the loop.
    while (nAt <= p_strText.size()) {
        size_t nEnd = p_strText.find('\n', nAt);
        if (nEnd == std::string::npos)
            nEnd = p_strText.size();
        const std::string strParagraph = p_strText.substr(nAt, nEnd - nAt);
        if (strParagraph.empty()) {
            strOut += "\n";
        } else {
            for (const std::string& strLine :
                 wrap(strParagraph, p_nWidth > p_nIndent ? p_nWidth - p_nIndent : 1))
                strOut += std::string(p_nIndent, ' ') + strLine + "\n";
        }
        nAt = nEnd + 1;
    }
    return strOut;
}

// Type words that say nothing about what the value means, as CLI11 gives them for plain C++ types,
// and any type text that begins with a bracket. valueLabel replaces these by the option's own
// name.
bool isGenericType(const std::string& p_strType) {
    static const std::set<std::string> kGeneric = {"TEXT", "INT",  "UINT",    "FLOAT", "BOOLEAN",
                                                   "CHAR", "ENUM", "COMPLEX", "NUMBER"};
    return p_strType.empty() || p_strType[0] == '[' || kGeneric.count(p_strType) != 0;
}

// Turns a long option name into a value label: "dry-run" becomes "DRY_RUN". Only ASCII letters
// change, whatever the locale.
std::string upper(std::string p_str) {
    for (char& c : p_str) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '-')
            c = '_';
    }
    return p_str;
}

// "-o, --output" (a positional: its name).
std::string optionNames(const CLI::Option* p_pOption) {
    if (!p_pOption->nonpositional())
        return p_pOption->get_name(true, false);
    std::string str;
    for (const std::string& strShort : p_pOption->get_snames())
        str += (str.empty() ? "-" : ", -") + strShort;
    for (const std::string& strLong : p_pOption->get_lnames())
        str += (str.empty() ? "--" : ", --") + strLong;
    return str;
}

// Every name an option answers to on the command line ("-o", "--output").
std::vector<std::string> optionWords(const CLI::App& p_objApp) {
    std::vector<std::string> vecWords;
    for (const CLI::Option* pOption : p_objApp.get_options()) {
        // CLI11 hides an option whose group is empty; it is neither completed nor suggested.
        if (pOption->get_group().empty())
            continue;
        for (const std::string& strShort : pOption->get_snames())
            vecWords.push_back("-" + strShort);
        for (const std::string& strLong : pOption->get_lnames())
            vecWords.push_back("--" + strLong);
    }
    return vecWords;
}

// The help's layout: CLI11's usage line, then lists laid out and wrapped here.
class Layout : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* p_pApp, std::string p_strName,
                          CLI::AppFormatMode p_eMode) const override {
        (void)p_eMode;
        // The inner max stops a negative column count from turning into a huge size_t; the outer
        // one holds the width at 40 or more, which the subtractions in row rely on.
        const size_t nWidth =
            std::max(kMinWidth, static_cast<size_t>(std::max(0, columnsOf(out()))));
        // All sections are gathered before any text is made, because the width of the first column
        // depends on the longest name among all of them.
        std::vector<HelpSection> vecSections;
        HelpSection stArguments{"Arguments", {}};
        for (const CLI::Option* pOption : p_pApp->get_options()) {
            if (!pOption->get_group().empty() && !pOption->nonpositional())
                stArguments.rows.push_back({optionNames(pOption), pOption->get_description()});
        }
        if (!stArguments.rows.empty())
            vecSections.push_back(stArguments);
        for (const std::string& strGroup : p_pApp->get_groups()) {
            if (strGroup.empty())
                continue;
            HelpSection stGroup{strGroup, {}};
            for (const CLI::Option* pOption : p_pApp->get_options()) {
                if (pOption->get_group() != strGroup || !pOption->nonpositional())
                    continue;
                const std::string strLabel = valueLabel(pOption);
                stGroup.rows.push_back(
                    {optionNames(pOption) + (strLabel.empty() ? "" : " " + strLabel),
                     pOption->get_description()});
            }
            if (!stGroup.rows.empty())
                vecSections.push_back(stGroup);
        }
        for (const CLI::App* pSub : subcommandsOf(*p_pApp)) {
            // A subcommand joins the section titled like its group, even one that already lists
            // options; a new section is appended only when none has that title.
            auto it =
                std::find_if(vecSections.begin(), vecSections.end(),
                             [pSub](const HelpSection& s) { return s.title == pSub->get_group(); });
            if (it == vecSections.end())
                it = vecSections.insert(vecSections.end(), HelpSection{pSub->get_group(), {}});
            it->rows.push_back({pSub->get_name(), pSub->get_description()});
        }
        const auto itExtra = m_mapSections.find(p_pApp);
        if (itExtra != m_mapSections.end())
            vecSections.insert(vecSections.end(), itExtra->second.begin(), itExtra->second.end());

        // One first column for the whole text: as wide as its longest name, within bounds.
        size_t nColumn = kMinColumn;
        for (const HelpSection& stSection : vecSections) {
            // The 4 stands for two blanks before the name and at least two after it. Rows without
            // a name are paragraphs and do not count.
            for (const HelpRow& stRow : stSection.rows) {
                if (!stRow.name.empty())
                    nColumn = std::max(nColumn, stRow.name.size() + 4);
            }
        }
        // A longest name of 14 gives a column of 18. One of 40 asks for 44 and is held to 30, or
        // to 20 on a terminal 40 wide. Half the width at most goes to the names, so the text
        // beside them always has room.
        nColumn = std::min({nColumn, kMaxColumn, nWidth / 2});

        std::string strOut;
        if (!p_pApp->get_description().empty())
            strOut += paragraphs(p_pApp->get_description(), 0, nWidth);
        strOut += usage(p_pApp, p_strName);
        for (const HelpSection& stSection : vecSections) {
            strOut += "\n" + stSection.title + ":\n";
            for (const HelpRow& stRow : stSection.rows)
                strOut += row(stRow, nColumn, nWidth);
        }
        if (!p_pApp->get_footer().empty())
            strOut += "\n" + paragraphs(p_pApp->get_footer(), 0, nWidth);
        return strOut;
    }

    // Keyed by the app because one Layout can serve a program and its subcommands. The pointer is
    // only compared, never followed. Public so that addHelpSection can fill it.
    std::map<const CLI::App*, std::vector<HelpSection>> m_mapSections;

private:
    // "Usage: imgctl plan [OPTIONS]", with the arguments, and SUBCOMMAND where there are some.
    std::string usage(const CLI::App* p_pApp, const std::string& p_strName) const {
        std::string str = "Usage: " + p_strName;
        if (!p_pApp->get_options([](const CLI::Option* p) { return p->nonpositional(); }).empty())
            str += " [OPTIONS]";
        for (const CLI::Option* pOption : p_pApp->get_options()) {
            if (!pOption->get_group().empty() && !pOption->nonpositional())
                str += " " + make_option_usage(pOption);
        }
        if (!subcommandsOf(*p_pApp).empty())
            str += " SUBCOMMAND";
        return str + "\n";
    }

    // "  name   text", the text wrapped at the column; a name too long for the column stands on a
    // line of its own, a row without a name is a paragraph.
    static std::string row(const HelpRow& p_stRow, size_t p_nColumn, size_t p_nWidth) {
        if (p_stRow.name.empty())
            return paragraphs(p_stRow.text, 2, p_nWidth);
        std::string strOut = "  " + p_stRow.name;
        if (strOut.size() > p_nWidth) {
            // A name wider than the terminal (a long example) is wrapped too, its lines after
            // the first indented further.
            const std::vector<std::string> vecName = wrap(p_stRow.name, p_nWidth - 4);
            strOut = "  " + vecName.front();
            for (size_t i = 1; i < vecName.size(); ++i)
                strOut += "\n    " + vecName[i];
        }
        if (p_stRow.text.empty())
            return strOut + "\n";
        // With a column of 18, a name of 14 makes strOut 16 long and just fits with its two
        // blanks; a name of 15 moves the text to the next line. The same test keeps the
        // subtraction in the other branch from going below zero.
        if (strOut.size() + 2 > p_nColumn || strOut.find('\n') != std::string::npos)
            strOut += "\n" + std::string(p_nColumn, ' ');
        else
            strOut += std::string(p_nColumn - strOut.size(), ' ');
        const std::vector<std::string> vecLines = wrap(p_stRow.text, p_nWidth - p_nColumn);
        // The first line continues where the name or its padding ended, so only the later ones
        // need the indent.
        for (size_t i = 0; i < vecLines.size(); ++i)
            strOut += (i == 0 ? "" : std::string(p_nColumn, ' ')) + vecLines[i] + "\n";
        return strOut;
    }
};

// Null when the app's formatter is not a Layout, so callers have to test the result.
std::shared_ptr<Layout> layoutOf(CLI::App* p_pApp) {
    return std::dynamic_pointer_cast<Layout>(p_pApp->get_formatter());
}

// How the completion completes a word: "dirs", "files", "subcommands", "words:A B" or "none".
std::string completionKind(const std::string& p_strLabel) {
    if (p_strLabel == "SUBCOMMAND")
        return "subcommands";
    // A choice such as "json|text" becomes "words:json text". The character set matters because
    // the words end up inside double quotes in the script, where a dollar sign or a backquote
    // would be expanded by the shell.
    if (p_strLabel.find('|') != std::string::npos &&
        p_strLabel.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
            "_.-|") == std::string::npos) {
        std::string strWords = p_strLabel;
        std::replace(strWords.begin(), strWords.end(), '|', ' ');
        return "words:" + strWords;
    }
    // Trailing digits are cut so that "FILE2" counts as "FILE". For a label that is empty or all
    // digits find_last_not_of gives npos, npos + 1 wraps to 0, and the empty base ends as "none".
    const std::string strBase = p_strLabel.substr(0, p_strLabel.find_last_not_of("0123456789") + 1);
    const auto endsWith = [&strBase](const std::string& p_strEnd) {
        return strBase.size() >= p_strEnd.size() &&
               strBase.compare(strBase.size() - p_strEnd.size(), p_strEnd.size(), p_strEnd) == 0;
    };
    // A board and a device root are folders too (OLD_BOARD, ROOT).
    if (endsWith("DIR") || endsWith("BOARD") || endsWith("ROOT"))
        return "dirs";
    if (strBase == "PATH" || endsWith("FILE"))
        return "files";
    return "none";
}

// A word the script may hold unquoted.
bool plainWord(const std::string& p_str) {
    return !p_str.empty() && p_str.find_first_not_of(
                                 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                 "_.-=") == std::string::npos;
}

// Words that would need quoting are left out without notice, so the list can stand between double
// quotes in the script.
std::string joined(const std::vector<std::string>& p_vec) {
    std::string str;
    for (const std::string& s : p_vec) {
        if (plainWord(s))
            str += (str.empty() ? "" : " ") + s;
    }
    return str;
}

// The completion of one app's words: its options, the values they take, its arguments.
std::string completionCase(const CLI::App& p_objApp, const std::string& p_strPattern) {
    // Writes one arm of the script's "case $sub in". The arm only sets the shell variables
    // options, arguments and values; the end of the generated function, written by bashCompletion,
    // decides which of them to use.
    std::string strOut = "        " + p_strPattern + ")\n";
    strOut += "            options=\"" + joined(optionWords(p_objApp)) + "\"\n";
    // Options whose values complete alike share one pattern, for example -o|--output)
    // values="files". The map is sorted by kind, so the same app always gives the same script.
    std::map<std::string, std::vector<std::string>> mapByKind;  // kind: the option words
    std::string strArguments;
    for (const CLI::Option* pOption : p_objApp.get_options()) {
        if (pOption->get_group().empty())
            continue;
        if (!pOption->nonpositional()) {
            // Only the first visible argument decides what is offered for plain words; the later
            // ones are passed over.
            if (strArguments.empty())
                strArguments = completionKind(valueLabel(pOption));
            continue;
        }
        if (pOption->get_items_expected_max() == 0)
            continue;  // a flag
        // The kind "none" gets its arm too: a non-empty values makes the script offer nothing
        // after such an option, instead of falling through to the option names or the arguments.
        std::vector<std::string>& vecWords = mapByKind[completionKind(valueLabel(pOption))];
        for (const std::string& strShort : pOption->get_snames())
            vecWords.push_back("-" + strShort);
        for (const std::string& strLong : pOption->get_lnames())
            vecWords.push_back("--" + strLong);
    }
    // Subcommands take precedence over whatever an argument of the same app would have asked for.
    if (!subcommandsOf(p_objApp).empty())
        strArguments = "subcommands";
    if (!strArguments.empty() && strArguments != "none")
        strOut += "            arguments=\"" + strArguments + "\"\n";
    if (!mapByKind.empty()) {
        strOut += "            case $prev in\n";
        for (const auto& entry : mapByKind) {
            std::string strPattern;
            for (const std::string& strWord : entry.second) {
                if (plainWord(strWord))
                    strPattern += (strPattern.empty() ? "" : "|") + strWord;
            }
            if (!strPattern.empty())
                strOut += "                " + strPattern + ") values=\"" + entry.first + "\" ;;\n";
        }
        strOut += "            esac\n";
    }
    strOut += "            ;;\n";
    return strOut;
}

}  // namespace

// CLI11 hands a parent's formatter to a subcommand when that is created, so subcommands added
// before this call keep the one they had. A second call installs a fresh Layout without the
// sections added so far.
void useHelpLayout(CLI::App& p_objApp) {
    p_objApp.formatter(std::make_shared<Layout>());
}

void addHelpSection(CLI::App* p_pApp, HelpSection p_stSection) {
    const std::shared_ptr<Layout> pLayout = layoutOf(p_pApp);
    if (pLayout)
        pLayout->m_mapSections[p_pApp].push_back(std::move(p_stSection));
}

// Picks the word that stands for an option's value: the type the code gave, else a positional's
// name, else the first long name in capitals, else "VALUE". With the type "TEXT:DIR" and a check
// described as "DIR", the type shrinks to "TEXT", which is generic, so --out-dir gives "OUT_DIR";
// completionKind then answers "dirs" by its ending.
std::string valueLabel(const CLI::Option* p_pOption) {
    if (p_pOption->get_items_expected_max() == 0)
        return std::string();  // a flag
    // CLI11 adds each check's word to the type's ("TEXT:DIR", "INT:INT in [1 - 16]"): the type
    // alone is the one the code gave, unless it is CLI11's own.
    std::string strType = p_pOption->get_type_name();
    std::vector<std::string> vecChecks;
    CLI::Option* pOption = const_cast<CLI::Option*>(p_pOption);  // get_validator only reads
    // The loop has no count to go by: asking for a validator past the last one throws
    // OptionNotFound, and that is its normal end.
    for (int i = 0;; ++i) {
        try {
            vecChecks.push_back(pOption->get_validator(i)->get_description());
        } catch (const CLI::OptionNotFound&) {
            break;
        }
    }
    // The checks' words were appended in order, so they are taken off from the last to the first;
    // the other way round, an earlier one would not be at the end and would stay. The size test
    // leaves at least one character of the type.
    for (auto it = vecChecks.rbegin(); it != vecChecks.rend(); ++it) {
        const std::string strSuffix = ":" + *it;
        if (!it->empty() && strType.size() > strSuffix.size() &&
            strType.compare(strType.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0)
            strType.resize(strType.size() - strSuffix.size());
    }
    if (!isGenericType(strType))
        return strType;
    if (!p_pOption->nonpositional())
        return p_pOption->get_name(true, false);
    const std::vector<std::string>& vecLong = p_pOption->get_lnames();
    return vecLong.empty() ? std::string("VALUE") : upper(vecLong.front());
}

// The subcommands a user may see. CLI11 keeps option groups as subcommands without a name, so the
// name test drops those; an empty group marks a hidden one.
std::vector<const CLI::App*> subcommandsOf(const CLI::App& p_objApp) {
    return p_objApp.get_subcommands([](const CLI::App* p_pSub) {
        return !p_pSub->get_name().empty() && !p_pSub->get_group().empty() &&
               !p_pSub->get_disabled();
    });
}

const CLI::App* findSubcommand(const CLI::App& p_objApp, const std::string& p_strName) {
    for (const CLI::App* pSub : subcommandsOf(p_objApp)) {
        // check_name rather than a plain comparison, so that aliases and the subcommand's own case
        // settings are honoured.
        if (pSub->check_name(p_strName))
            return pSub;
    }
    return nullptr;
}

size_t editDistance(const std::string& p_strA, const std::string& p_strB) {
    // The optimal string alignment distance: three rows of the table are enough.
    const size_t nB = p_strB.size();
    // The rows hold i - 2, i - 1 and i characters of p_strA. The oldest is needed for swapped
    // neighbours: "paln" is 1 away from "plan", not 2. It is first read at i = 2, when the swaps
    // have already put row 0 there.
    std::vector<size_t> vecBefore(nB + 1);
    std::vector<size_t> vecPrevious(nB + 1);
    std::vector<size_t> vecCurrent(nB + 1);
    for (size_t j = 0; j <= nB; ++j)
        vecPrevious[j] = j;
    for (size_t i = 1; i <= p_strA.size(); ++i) {
        vecCurrent[0] = i;
        for (size_t j = 1; j <= nB; ++j) {
            const size_t nCost = p_strA[i - 1] == p_strB[j - 1] ? 0 : 1;
            vecCurrent[j] =
                std::min({vecPrevious[j] + 1, vecCurrent[j - 1] + 1, vecPrevious[j - 1] + nCost});
            if (i > 1 && j > 1 && p_strA[i - 1] == p_strB[j - 2] && p_strA[i - 2] == p_strB[j - 1])
                vecCurrent[j] = std::min(vecCurrent[j], vecBefore[j - 2] + 1);
        }
        // The two swaps move each row back by one; vecCurrent is left with the oldest, which the
        // next round overwrites entirely.
        vecBefore.swap(vecPrevious);
        vecPrevious.swap(vecCurrent);
    }
    return vecPrevious[nB];
}

std::string closest(const std::string& p_strWord, const std::vector<std::string>& p_vecCandidates) {
    // Of equally near candidates the first wins, since only a smaller distance replaces it. The
    // allowance is taken from the candidate's length, not the typed word's: 9 characters allow 3
    // edits. "check" is 4 away from "check-isp" and so fails here, which is why the search by
    // beginning follows.
    std::string strBest;
    size_t nBest = std::string::npos;
    for (const std::string& strCandidate : p_vecCandidates) {
        const size_t n = editDistance(p_strWord, strCandidate);
        if (n < nBest) {
            nBest = n;
            strBest = strCandidate;
        }
    }
    // A third of the word may be mistyped (one character of a short one).
    if (!strBest.empty() && nBest <= std::max<size_t>(1, strBest.size() / 3))
        return strBest;
    // Or it is the beginning of one of them alone ("check" for "check-isp").
    std::string strBegun;
    size_t nBegun = 0;
    for (const std::string& strCandidate : p_vecCandidates) {
        // One letter is too little to go by, and a beginning shared by two candidates gives no
        // suggestion, as the caller shows a single one.
        if (p_strWord.size() >= 2 && strCandidate.compare(0, p_strWord.size(), p_strWord) == 0) {
            strBegun = strCandidate;
            ++nBegun;
        }
    }
    return nBegun == 1 ? strBegun : std::string();
}

std::string unknownSubcommand(const CLI::App& p_objApp, const std::string& p_strWord) {
    std::vector<std::string> vecNames;
    for (const CLI::App* pSub : subcommandsOf(p_objApp))
        vecNames.push_back(pSub->get_name());
    // The search uses the whole word; only the message shortens it, to 40 characters and three
    // dots.
    const std::string strMeant = closest(p_strWord, vecNames);
    const std::string strShown =
        p_strWord.size() > 40 ? p_strWord.substr(0, 40) + "..." : p_strWord;
    if (!strMeant.empty())
        return "unknown subcommand \"" + strShown + "\"; did you mean \"" + strMeant + "\"?";
    return "unknown subcommand \"" + strShown + "\" (\"" + p_objApp.get_name() +
           " help\" lists the subcommands)";
}

bool mistypedOption(const CLI::App& p_objApp, const std::vector<std::string>& p_vecArgs,
                    std::string& p_strWord, std::string& p_strMeant) {
    // Finds the first option word the app does not know and stops there, whether or not something
    // close exists. When nothing is close the result is false although p_strWord has been set, so
    // both outputs count only on true.
    const std::vector<std::string> vecKnown = optionWords(p_objApp);
    for (const std::string& strArg : p_vecArgs) {
        // What follows "--" is positional, even if it begins with a dash.
        if (strArg == "--")
            break;
        if (strArg.size() < 2 || strArg[0] != '-' || (strArg[1] >= '0' && strArg[1] <= '9'))
            continue;  // a value, a negative number
        // "--output=x" is looked up as "--output"; without an equals sign find gives npos and
        // substr keeps the whole word.
        const std::string strWord = strArg.substr(0, strArg.find('='));
        if (std::find(vecKnown.begin(), vecKnown.end(), strWord) != vecKnown.end())
            continue;
        if (strWord.size() > 2 && strWord[1] != '-')
            continue;  // short flags run together ("-vh")
        p_strWord = strWord;
        p_strMeant = closest(strWord, vecKnown);
        return !p_strMeant.empty();
    }
    return false;
}

std::string bashCompletion(const CLI::App& p_objApp) {
    std::vector<std::string> vecSubcommands;
    for (const CLI::App* pSub : subcommandsOf(p_objApp))
        vecSubcommands.push_back(pSub->get_name());
    const std::string strName = p_objApp.get_name();
    // The first generated function fills COMPREPLY for one kind of value, using the kinds
    // completionKind returns. The second looks for the subcommand only among the words before the
    // cursor, so one still being typed is completed from the program's own arm. The app's name
    // goes into the function names as it stands and must therefore be a plain word.
    std::string strOut =
        "# bash completion of " + strName + ", made by \"" + strName +
        " --bash-completion\": its subcommands,\n"
        "# the options of each and the values those take.\n"
        "_" +
        strName +
        "_values() {\n"
        "    case $1 in\n"
        "        dirs) compopt -o filenames 2>/dev/null\n"
        "            mapfile -t COMPREPLY < <(compgen -d -- \"$2\") ;;\n"
        "        files) compopt -o filenames 2>/dev/null\n"
        "            mapfile -t COMPREPLY < <(compgen -f -- \"$2\") ;;\n"
        "        subcommands) mapfile -t COMPREPLY < <(compgen -W \"" +
        joined(vecSubcommands) +
        "\" -- \"$2\") ;;\n"
        "        words:*) mapfile -t COMPREPLY < <(compgen -W \"${1#words:}\" -- \"$2\") ;;\n"
        "        *) COMPREPLY=() ;;\n"
        "    esac\n"
        "}\n"
        "_" +
        strName +
        "() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\"\" sub=\"\" i\n"
        "    [[ $COMP_CWORD -gt 0 ]] && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    # The subcommand: the first word that is no option (the program's options take no "
        "value).\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "            -*) ;;\n"
        "            *) sub=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    local options=\"\" values=\"\" arguments=\"\"\n"
        "    case $sub in\n";
    // The pattern is a pair of quotes, which matches an empty $sub: no subcommand has been typed
    // yet, so the program's own options and subcommands apply.
    strOut += completionCase(p_objApp, "\"\"");
    for (const CLI::App* pSub : subcommandsOf(p_objApp)) {
        if (plainWord(pSub->get_name()))
            strOut += completionCase(*pSub, pSub->get_name());
    }
    // The catch-all arm comes after the named ones because the shell takes the first match; an
    // unknown subcommand gets no offers. Then the order of the tests matters: a value expected by
    // the previous option comes first, even if the word begins with a dash, then option names for
    // a dash or when there are no arguments, and the arguments last.
    strOut +=
        "        *) COMPREPLY=(); return 0 ;;\n"
        "    esac\n"
        "    if [[ -n $values ]]; then\n"
        "        _" +
        strName +
        "_values \"$values\" \"$cur\"\n"
        "    elif [[ $cur == -* || -z $arguments ]]; then\n"
        "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
        "    else\n"
        "        _" +
        strName +
        "_values \"$arguments\" \"$cur\"\n"
        "    fi\n"
        "    return 0\n"
        "}\n"
        "complete -F _" +
        strName + " " + strName + "\n";
    return strOut;
}

}  // namespace tool::cli
