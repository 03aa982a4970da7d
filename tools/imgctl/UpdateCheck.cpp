// `imgctl update-check`: four boots, each on a temporary device root of its own (updatecheck/
// Boots): the old board as it boots first (its factory settings, and what is saved when no root
// is given), the new board as it boots first (the new layout), and the new board on a copy of the
// saved configuration folder twice, with the library's migration (imgctl_keep_settings) and
// without it. The schemes before are the saved files decoded; after, what the migrating boot's
// controller holds; the library's own report (imgctl_health, the error records) says what it
// did with each scheme.
#include "UpdateCheck.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>

#include "DevicePaths.h"
#include "common/Board.h"
#include "common/Console.h"
#include "common/Health.h"
#include "common/JsonText.h"
#include "common/Keys.h"
#include "updatecheck/Boots.h"

namespace tool {

namespace {

// Exit status for a check that could not be carried out or whose output could not be written. It
// stays apart from 1, which means the check worked and found values that would be lost.
constexpr int kTrouble = 2;

using updatecheck::BootResult;
using updatecheck::ConfigFiles;
using updatecheck::Record;

// What became of one key. Which fields count depends on the list the entry sits in: a dropped key
// leaves after at 0, a new key leaves before at 0 and user false. The printers are therefore told
// by flags which of the two values to show.
struct KeyChange {
    size_t index = 0;  // of the record in the saved file, or in the new layout for a new key
    uint32_t key = 0;
    int32_t before = 0;  // the saved value (kept, corrected, dropped)
    int32_t after = 0;   // the value after the migration (kept, corrected, new)
    bool user = false;   // the saved value is not the old board's factory value
};

// Holds two accounts of the same migration: the library's own counts in health, and the lists
// worked out here from the records. The text output compares them. The four lists stay empty when
// saved is false.
struct SchemeReport {
    int scheme = 0;
    std::string file;
    bool saved = false;  // a saved file was there
    bool whole = true;   // its size is a whole number of records
    ImgctlSchemeHealth health{};
    std::vector<KeyChange> kept, corrected, dropped, added;
    std::vector<std::string> reports;  // the library's error records on it
};

// One entry per user value at risk. Read without only when present is true: a missing key leaves
// it at 0, which is also a possible value.
struct Lost {
    int scheme = 0;
    uint32_t key = 0;
    int32_t saved = 0;
    bool present = false;  // the boot without the migration holds the key
    int32_t without = 0;   // its value there
};

// Everything the two printers need. makeCheck fills it and the printers only read it. The number
// in saved means something only when savedVersion is true.
struct Check {
    std::string from, to, root;
    int channel = 1;
    bool savedVersion = false;
    uint32_t saved = 0;    // the version file saved
    uint32_t library = 0;  // the version this library writes
    uint32_t versionCheck = 0;
    size_t oldRecords = 0, newRecords = 0;
    std::vector<SchemeReport> schemes;
    std::vector<std::string> unread;  // saved scheme files beyond the new board's schemes
    std::vector<Lost> lost;
};

// The number is printed even when the key has a name, so a key without one can still be told from
// the others.
std::string keyLabel(uint32_t p_nKey) {
    const char* szName = keyName(p_nKey);
    return (szName ? std::string(szName) : "key") + " (" + std::to_string(p_nKey) + ")";
}

// emplace does not overwrite, so the first value of a repeated key wins: records (5, 10) and (5,
// 20) give 5 -> 10. compareScheme follows the same rule for the saved file, and the two must
// agree.
std::map<uint32_t, int32_t> valuesOf(const std::vector<Record>& p_vecRecords) {
    std::map<uint32_t, int32_t> map;
    for (const Record& stRecord : p_vecRecords)
        map.emplace(stRecord.key, stRecord.value);
    return map;
}

// Wording for the text output only; the JSON takes its word from schemeSourceWord.
const char* sourceText(uint32_t p_nSource) {
    switch (p_nSource) {
        case IMGCTL_SCHEME_FLASH:
            return "as saved";
        case IMGCTL_SCHEME_CREATED:
            return "no saved file: the factory set";
        case IMGCTL_SCHEME_REFUSED:
            return "refused: the scheme takes the factory set, the file stays";
        case IMGCTL_SCHEME_MIGRATED:
            return "migrated";
        default:
            return "unused";
    }
}

// Returns null for every value without a case here, so callers must test the result before
// printing it as a string.
const char* refusalText(uint32_t p_nRefusal) {
    switch (p_nRefusal) {
        case IMGCTL_REFUSED_SIZE:
            return "its size is no whole number of records";
        case IMGCTL_REFUSED_READ_ERROR:
            return "it cannot be read";
        case IMGCTL_REFUSED_NOT_REGULAR:
            return "it is not a regular file";
        case IMGCTL_REFUSED_DUPLICATE_KEY:
            return "it holds a key twice";
        default:
            return nullptr;
    }
}

// A saved scheme before and after the migration, key by key.
SchemeReport compareScheme(const Check& p_stCheck, int p_nScheme, const ConfigFiles& p_mapSaved,
                           const BootResult& p_stOld, const BootResult& p_stKept,
                           const std::vector<Record>& p_vecLayout) {
    // Works in two passes. The first walks the saved records and sorts each key into kept,
    // corrected or dropped; the second walks the new layout and takes the keys the first pass did
    // not meet as new.
    SchemeReport stReport;
    stReport.scheme = p_nScheme;
    stReport.file = updatecheck::schemeName(p_stCheck.channel, p_nScheme);
    // The health array has a fixed length. A scheme number beyond it keeps the zeroed health
    // instead of reading past the end.
    if (static_cast<size_t>(p_nScheme) < IMGCTL_HEALTH_SCHEMES)
        stReport.health = p_stKept.health.schemes[p_nScheme];
    // The slash before and the space after make the whole file name match, so a record about a
    // file whose name merely contains this one is not taken.
    for (const std::string& strLine : p_stKept.reports) {
        if (strLine.find("/" + stReport.file + " ") != std::string::npos)
            stReport.reports.push_back(strLine);
    }
    // Without a saved file there is nothing to compare, so the report returns with empty lists.
    // The library's health and error records are already in it by then.
    const auto itSaved = p_mapSaved.find(stReport.file);
    stReport.saved = itSaved != p_mapSaved.end();
    if (!stReport.saved)
        return stReport;
    const std::vector<Record> vecBefore = updatecheck::recordsOf(itSaved->second, stReport.whole);
    // The old board's factory values of the scheme (its first boot's file).
    auto itOld = p_stOld.files.find(stReport.file);
    // A saved folder can hold schemes that the old board's first boot did not write. Scheme 0 of
    // that boot then supplies the factory values; makeCheck has made sure that its file exists.
    if (itOld == p_stOld.files.end())
        itOld = p_stOld.files.find(updatecheck::schemeName(p_stCheck.channel, 0));
    // recordsOf needs somewhere to put its answer, but only the saved file's own result goes into
    // the report.
    bool bWhole = true;
    const std::map<uint32_t, int32_t> mapFactory =
        itOld != p_stOld.files.end() ? valuesOf(updatecheck::recordsOf(itOld->second, bWhole))
                                     : std::map<uint32_t, int32_t>();
    // The index is not checked here, so the scheme must be one the migrating boot holds values
    // for. makeCheck keeps to this by counting up to that boot's number of schemes.
    const std::map<uint32_t, int32_t>& mapAfter = p_stKept.values[static_cast<size_t>(p_nScheme)];
    // Serves both passes: it skips repeated keys in the first, and tells the second which keys the
    // saved file already had.
    std::set<uint32_t> setSeen;
    for (size_t i = 0; i < vecBefore.size(); ++i) {
        const Record& stRecord = vecBefore[i];
        if (!setSeen.insert(stRecord.key).second)
            continue;  // a key twice: the first counts here (the library refuses the file)
        KeyChange stChange;
        // The position counts skipped repeats too, so it is the real place in the file. findLost
        // sorts by it.
        stChange.index = i;
        stChange.key = stRecord.key;
        stChange.before = stRecord.value;
        const auto itFactory = mapFactory.find(stRecord.key);
        // A key the factory set does not have counts as the user's. With a factory value of 128, a
        // saved 140 is the user's and a saved 128 is not, even if the user once chose 128 on
        // purpose.
        stChange.user = itFactory == mapFactory.end() || itFactory->second != stRecord.value;
        const auto itAfter = mapAfter.find(stRecord.key);
        // The migrated controller has no such key, so there is no value to put in after.
        if (itAfter == mapAfter.end()) {
            stReport.dropped.push_back(stChange);
            continue;
        }
        // Any difference counts as corrected: a saved 300 that is 255 after the migration goes
        // there, a saved 200 that is still 200 goes to kept. after must be set before the push,
        // because the list takes a copy.
        stChange.after = itAfter->second;
        (stChange.after == stChange.before ? stReport.kept : stReport.corrected)
            .push_back(stChange);
    }
    // The layout is the new board's scheme 0 from its first boot, and the same layout is used for
    // each scheme. Here index is the position in that layout, not in the saved file.
    for (size_t i = 0; i < p_vecLayout.size(); ++i) {
        const Record& stRecord = p_vecLayout[i];
        if (setSeen.count(stRecord.key) > 0)
            continue;
        KeyChange stChange;
        stChange.index = i;
        stChange.key = stRecord.key;
        const auto itAfter = mapAfter.find(stRecord.key);
        // The value the migrating boot holds comes first; the layout's factory value stands in
        // only when that boot did not report the key.
        stChange.after = itAfter != mapAfter.end() ? itAfter->second : stRecord.value;
        stReport.added.push_back(stChange);
    }
    return stReport;
}

// The user's values that the migration keeps (kept or corrected) and a boot without it does not
// hold as saved.
void findLost(const SchemeReport& p_stReport, const BootResult& p_stPlain,
              std::vector<Lost>& p_vecLost) {
    const size_t nScheme = static_cast<size_t>(p_stReport.scheme);
    // The scheme number comes from the migrating boot, so it has to be checked against the values
    // of the boot without migration before it is used as an index.
    if (nScheme >= p_stPlain.values.size())
        return;
    const std::map<uint32_t, int32_t>& mapPlain = p_stPlain.values[nScheme];
    // In the saved file's order.
    std::vector<KeyChange> vecCarried(p_stReport.kept);
    // Dropped keys stay out, since the migration does not carry them over either. Each list is in
    // file order by itself but the joined one is not: kept at 0 and 2 followed by corrected at 1
    // becomes 0, 1, 2 only after the sort. No two entries share an index, so the order is fully
    // determined.
    vecCarried.insert(vecCarried.end(), p_stReport.corrected.begin(), p_stReport.corrected.end());
    std::sort(vecCarried.begin(), vecCarried.end(),
              [](const KeyChange& a, const KeyChange& b) { return a.index < b.index; });
    for (const KeyChange& stChange : vecCarried) {
        // A factory value that changes is no loss to the user, so it does not count.
        if (!stChange.user)
            continue;
        const auto it = mapPlain.find(stChange.key);
        // Compares with the saved value, not the corrected one. If a saved 300 is corrected to 255
        // and the other boot also holds 255, the key is still listed, because 300 is not what that
        // boot holds.
        if (it != mapPlain.end() && it->second == stChange.before)
            continue;
        Lost stLost;
        stLost.scheme = p_stReport.scheme;
        stLost.key = stChange.key;
        stLost.saved = stChange.before;
        stLost.present = it != mapPlain.end();
        stLost.without = stLost.present ? it->second : 0;
        p_vecLost.push_back(stLost);
    }
}

// Runs the boots in the order their results are needed: the old board gives the saved files, the
// new board's first boot gives the layout keys, and the last two boots take both. It stops at the
// first failure with the reason in p_strWhy; p_stCheck is then only partly filled and must not be
// printed.
bool makeCheck(const UpdateCheckOptions& p_stOptions, Check& p_stCheck, std::string& p_strWhy) {
    p_stCheck.from = p_stOptions.from;
    p_stCheck.to = p_stOptions.to.empty() ? defaultBoardDir() : p_stOptions.to;
    p_stCheck.root = p_stOptions.root;
    p_stCheck.channel = p_stOptions.channel;
    if (p_stCheck.to.empty()) {
        p_strWhy = "no example board beside imgctl: give --to DIR";
        return false;
    }
    const int nChannel = p_stCheck.channel;
    BootResult stOld;
    // This boot is needed even when a root is given: its files say which saved values are factory
    // values and how many records the old layout has.
    if (!updatecheck::bootWith(p_stCheck.from, nChannel, ConfigFiles(), false, {}, stOld,
                               p_strWhy)) {
        p_strWhy = "the old board " + p_stCheck.from + ": " + p_strWhy;
        return false;
    }
    // A copy, because stOld.files must stay as the factory reference while mapSaved may take the
    // files of the given root.
    ConfigFiles mapSaved = stOld.files;
    if (!p_stCheck.root.empty()) {
        if (!updatecheck::readConfigFiles(p_stCheck.root, mapSaved, p_strWhy)) {
            p_strWhy = "--root " + p_stCheck.root + ": " + p_strWhy;
            return false;
        }
        // Only a root that holds saved schemes of the channel tells anything.
        if (mapSaved.count(updatecheck::schemeName(nChannel, 0)) == 0) {
            p_strWhy = "--root " + p_stCheck.root + " holds no saved scheme of camera channel " +
                       std::to_string(nChannel) + " (" + updatecheck::schemeName(nChannel, 0) + ")";
            return false;
        }
    }
    BootResult stNew;
    if (!updatecheck::bootWith(p_stCheck.to, nChannel, ConfigFiles(), false, {}, stNew, p_strWhy)) {
        p_strWhy = "the new board " + p_stCheck.to + ": " + p_strWhy;
        return false;
    }
    bool bWhole = true;
    const auto itLayout = stNew.files.find(updatecheck::schemeName(nChannel, 0));
    const auto itOldLayout = stOld.files.find(updatecheck::schemeName(nChannel, 0));
    // Both iterators are dereferenced below, so a missing file on either side has to end the check
    // here.
    if (itLayout == stNew.files.end() || itOldLayout == stOld.files.end()) {
        p_strWhy =
            "a first boot wrote no scheme file of camera channel " + std::to_string(nChannel);
        return false;
    }
    const std::vector<Record> vecLayout = updatecheck::recordsOf(itLayout->second, bWhole);
    p_stCheck.newRecords = vecLayout.size();
    p_stCheck.oldRecords = updatecheck::recordsOf(itOldLayout->second, bWhole).size();
    // The keys of the new layout, handed to the two boots whose values are compared. The first
    // boots get an empty list, as only their files are used.
    std::vector<uint32_t> vecKeys;
    for (const Record& stRecord : vecLayout)
        vecKeys.push_back(stRecord.key);

    BootResult stKept;
    BootResult stPlain;
    // The two boots get the same board, files and keys and differ only in the migration flag, so a
    // difference between their values can be put down to the migration.
    if (!updatecheck::bootWith(p_stCheck.to, nChannel, mapSaved, true, vecKeys, stKept, p_strWhy) ||
        !updatecheck::bootWith(p_stCheck.to, nChannel, mapSaved, false, vecKeys, stPlain,
                               p_strWhy)) {
        p_strWhy = "the new board " + p_stCheck.to + " on the saved settings: " + p_strWhy;
        return false;
    }
    // The order of the && matters: the iterator may be dereferenced only after the test against
    // end. A version file that versionOf turns down counts as no saved version.
    const auto itVersion = mapSaved.find(devicepath::kVersionName);
    p_stCheck.savedVersion =
        itVersion != mapSaved.end() && updatecheck::versionOf(itVersion->second, p_stCheck.saved);
    // The library's version is read from the file that the new board's first boot wrote. Without
    // that file it stays 0.
    const auto itLibrary = stNew.files.find(devicepath::kVersionName);
    if (itLibrary != stNew.files.end())
        updatecheck::versionOf(itLibrary->second, p_stCheck.library);
    // Taken from the boot with the migration; the boot without it gives only its values to the
    // check.
    p_stCheck.versionCheck = stKept.health.versionCheck;

    // findLost works on the report that was just added, so it has to follow the push_back in the
    // same round.
    for (int s = 0; s < stKept.schemes; ++s) {
        p_stCheck.schemes.push_back(
            compareScheme(p_stCheck, s, mapSaved, stOld, stKept, vecLayout));
        findLost(p_stCheck.schemes.back(), stPlain, p_stCheck.lost);
    }
    // Looks for saved files numbered from the new board's scheme count up to 15. With four schemes
    // on the new board, a saved scheme 5 is named here instead of being passed over in silence.
    for (int s = stKept.schemes; s < 16; ++s) {
        if (mapSaved.count(updatecheck::schemeName(nChannel, s)) > 0)
            p_stCheck.unread.push_back(updatecheck::schemeName(nChannel, s));
    }
    return true;
}

// With both flags an entry gets old and new, with one flag a single value: the saved one or the
// new one. user appears only where there is a saved value to judge, so scripts must not expect it
// on new keys.
Json changesJson(const std::vector<KeyChange>& p_vecChanges, bool p_bBefore, bool p_bAfter) {
    Json obj = Json::array();
    for (const KeyChange& stChange : p_vecChanges) {
        Json objChange{{"key", stChange.key}, {"name", jsonNameOrNull(keyName(stChange.key))}};
        if (p_bBefore && p_bAfter) {
            objChange["old"] = stChange.before;
            objChange["new"] = stChange.after;
        } else {
            objChange["value"] = p_bBefore ? stChange.before : stChange.after;
        }
        if (p_bBefore)
            objChange["user"] = stChange.user;
        obj.push_back(std::move(objChange));
    }
    return obj;
}

// Gives the library's counts next to the lists worked out here without comparing them; a script
// has to do that itself. Unlike the text, it also lists the kept keys.
void printCheckJson(const Check& p_stCheck) {
    Json objSchemes = Json::array();
    for (const SchemeReport& stScheme : p_stCheck.schemes) {
        const char* szRefusal = refusalText(stScheme.health.refusal);
        objSchemes.push_back(Json{{"scheme", stScheme.scheme},
                                  {"file", stScheme.file},
                                  {"saved", stScheme.saved},
                                  {"source", schemeSourceWord(stScheme.health.source)},
                                  {"refusal", jsonNameOrNull(szRefusal)},
                                  {"library", Json{{"kept", stScheme.health.kept},
                                                   {"corrected", stScheme.health.corrected},
                                                   {"dropped", stScheme.health.dropped},
                                                   {"added", stScheme.health.added}}},
                                  {"kept", changesJson(stScheme.kept, true, false)},
                                  {"corrected", changesJson(stScheme.corrected, true, true)},
                                  {"dropped", changesJson(stScheme.dropped, true, false)},
                                  {"new", changesJson(stScheme.added, false, true)},
                                  {"reports", stScheme.reports}});
    }
    Json objLost = Json::array();
    for (const Lost& stLost : p_stCheck.lost) {
        objLost.push_back(Json{{"scheme", stLost.scheme},
                               {"key", stLost.key},
                               {"name", jsonNameOrNull(keyName(stLost.key))},
                               {"saved", stLost.saved},
                               {"without", stLost.present ? Json(stLost.without) : Json(nullptr)}});
    }
    // Both arms of each conditional are wrapped in Json so that they have one type. A null stands
    // for a missing version, root or key, which keeps it apart from a real 0.
    printJson(Json{
        {"from", p_stCheck.from},
        {"to", p_stCheck.to},
        {"root", p_stCheck.root.empty() ? Json(nullptr) : Json(p_stCheck.root)},
        {"channel", p_stCheck.channel},
        {"version", Json{{"saved", p_stCheck.savedVersion ? Json(p_stCheck.saved) : Json(nullptr)},
                         {"library", p_stCheck.library},
                         {"check", versionCheckWord(p_stCheck.versionCheck)}}},
        {"records", Json{{"old", p_stCheck.oldRecords}, {"new", p_stCheck.newRecords}}},
        {"schemes", std::move(objSchemes)},
        {"unread", p_stCheck.unread},
        {"lost_without_migration", std::move(objLost)}});
}

void printChanges(const char* p_szWord, const std::vector<KeyChange>& p_vecChanges, bool p_bBefore,
                  bool p_bAfter) {
    for (const KeyChange& stChange : p_vecChanges) {
        std::string strValue = p_bBefore && p_bAfter ? std::to_string(stChange.before) + " -> " +
                                                           std::to_string(stChange.after)
                               : p_bBefore ? std::to_string(stChange.before)
                                           : std::to_string(stChange.after);
        // Marks values the user did not set, so that a correction such as 300 -> 255 can be judged
        // at once. New keys have no saved value and get no mark.
        if (p_bBefore && !stChange.user)
            strValue += " (the old factory value)";
        // The field is nine wide, the length of "corrected", so the keys line up under each other
        // for all three words.
        std::fprintf(out(), "  %-9s %s: %s\n", p_szWord, keyLabel(stChange.key).c_str(),
                     strValue.c_str());
    }
}

void printCheckText(const Check& p_stCheck) {
    // The c_str() pointers come from temporary strings. They live until the whole fprintf call
    // ends, so they may be used as arguments but must not be moved into a pointer variable first.
    std::fprintf(out(),
                 "imgctl update-check: camera channel %d from the board %s to the board %s, the "
                 "saved settings %s\n",
                 p_stCheck.channel, p_stCheck.from.c_str(), p_stCheck.to.c_str(),
                 p_stCheck.root.empty() ? "of the old board's first boot (its factory settings)"
                                        : ("of " + p_stCheck.root).c_str());
    std::fprintf(out(), "version file: %s, this library writes %" PRIu32 ": %s\n",
                 p_stCheck.savedVersion ? std::to_string(p_stCheck.saved).c_str() : "missing",
                 p_stCheck.library,
                 p_stCheck.versionCheck == IMGCTL_VERSION_MATCH        ? "no version change"
                 : p_stCheck.versionCheck == IMGCTL_VERSION_UNREADABLE ? "unreadable"
                                                                       : "a version change");
    std::fprintf(out(), "layout: %zu records before, %zu after\n", p_stCheck.oldRecords,
                 p_stCheck.newRecords);
    for (const SchemeReport& stScheme : p_stCheck.schemes) {
        std::fprintf(out(), "scheme %d (%s): %s", stScheme.scheme, stScheme.file.c_str(),
                     sourceText(stScheme.health.source));
        if (const char* szRefusal = refusalText(stScheme.health.refusal))
            std::fprintf(out(), " (%s)", szRefusal);
        if (stScheme.saved)
            std::fprintf(out(), "; %zu kept, %zu corrected, %zu dropped, %zu new",
                         stScheme.kept.size(), stScheme.corrected.size(), stScheme.dropped.size(),
                         stScheme.added.size());
        std::fprintf(out(), "\n");
        const ImgctlSchemeHealth& stHealth = stScheme.health;
        // The library's counts are compared only for schemes taken from the saved file or
        // migrated. A created or refused scheme holds the factory set, so its counts do not
        // describe the saved records.
        const bool bCounted =
            stHealth.source == IMGCTL_SCHEME_FLASH || stHealth.source == IMGCTL_SCHEME_MIGRATED;
        if (bCounted && stScheme.saved &&
            (stHealth.kept != stScheme.kept.size() ||
             stHealth.corrected != stScheme.corrected.size() ||
             stHealth.dropped != stScheme.dropped.size() ||
             stHealth.added != stScheme.added.size()))
            std::fprintf(out(),
                         "  the library counts %u kept, %u corrected, %u dropped, %u added\n",
                         stHealth.kept, stHealth.corrected, stHealth.dropped, stHealth.added);
        // Kept keys appear only in the count above, since their value did not change.
        printChanges("corrected", stScheme.corrected, true, true);
        printChanges("dropped", stScheme.dropped, true, false);
        printChanges("new", stScheme.added, false, true);
        for (const std::string& strReport : stScheme.reports)
            std::fprintf(out(), "  the library: %s\n", strReport.c_str());
    }
    for (const std::string& strFile : p_stCheck.unread)
        std::fprintf(out(), "%s: saved, but the new board has fewer user schemes: not read\n",
                     strFile.c_str());
    // The same test decides the exit status in runUpdateCheck, so text and status agree.
    if (p_stCheck.lost.empty()) {
        std::fprintf(out(), "without imgctl_keep_settings: no saved value would be lost\n");
        return;
    }
    std::fprintf(out(), "without imgctl_keep_settings: %zu saved %s would be lost:\n",
                 p_stCheck.lost.size(), p_stCheck.lost.size() == 1 ? "value" : "values");
    for (const Lost& stLost : p_stCheck.lost) {
        std::fprintf(out(), "  scheme %d %s: %" PRId32 " -> %s\n", stLost.scheme,
                     keyLabel(stLost.key).c_str(), stLost.saved,
                     stLost.present ? std::to_string(stLost.without).c_str() : "(missing)");
    }
}

}  // namespace

int runUpdateCheck(const UpdateCheckOptions& p_stOptions) {
    Check stCheck;
    std::string strWhy;
    if (!makeCheck(p_stOptions, stCheck, strWhy)) {
        // The reason goes to stderr, so a script that reads the JSON from the output does not find
        // a stray message in it.
        std::fprintf(stderr, "imgctl update-check: %s\n", strWhy.c_str());
        return kTrouble;
    }
    if (p_stOptions.json)
        printCheckJson(stCheck);
    else
        printCheckText(stCheck);
    // Output is buffered, so a write error such as a full disk may show only at the flush. It is
    // checked before the verdict, so that a cut-off report does not end with 0 or 1.
    if (std::fflush(out()) != 0)
        return kTrouble;
    return stCheck.lost.empty() ? 0 : 1;
}

}  // namespace tool
