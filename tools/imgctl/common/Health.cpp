/*
 * Reads the library's health record of one controller and tells it in three forms: the fallbacks
 * in force, labelled lines for a person, and JSON for a script. readHealth fills a Health, and the
 * other functions work from that copy alone, so lines and JSON made from the same Health agree.
 * healthFallbacks decides what counts as a fallback, and both other forms take their list from it.
 * Most numbers of the record have two renderings, a short fixed word for JSON and a phrase for
 * people, and a value outside the known ones lands in the default of its switch.
 */
#include "Health.h"

#include <cstdio>
#include <ctime>

#include "Keys.h"

namespace tool {

namespace {

// The width of the labels of healthLines.
constexpr int kLabelWidth = 15;

// Both forms are spelled out because some plurals change the word ("apply", "applies"). Only 1
// takes the singular, so zero reads "0 records".
std::string plural(uint64_t p_n, const char* p_szOne, const char* p_szMany) {
    return std::to_string(p_n) + " " + (p_n == 1 ? p_szOne : p_szMany);
}

// Caps the record's own count at IMGCTL_HEALTH_SCHEMES, so that the loops over schemes stay within
// that bound whatever count the record carries.
uint32_t schemesShown(const ImgctlHealth& p_stHealth) {
    return p_stHealth.schemeCount < IMGCTL_HEALTH_SCHEMES ? p_stHealth.schemeCount
                                                          : IMGCTL_HEALTH_SCHEMES;
}

// Whether the version file's number was read.
bool versionRead(uint32_t p_nCheck) {
    // For any other check healthJson gives null as the stored version, so that a script does not
    // take storedVersion for a number that was read.
    return p_nCheck == IMGCTL_VERSION_MATCH || p_nCheck == IMGCTL_VERSION_OTHER;
}

// The stored number appears only in the two cases versionRead accepts. A check value not listed
// here reads as unreadable, the same choice versionCheckWord makes.
std::string versionText(const ImgctlHealth& p_stHealth) {
    const std::string strStored = std::to_string(p_stHealth.storedVersion);
    switch (p_stHealth.versionCheck) {
        case IMGCTL_VERSION_MATCH:
            return "match (version " + strStored + ", this library's layout)";
        case IMGCTL_VERSION_MISSING:
            return "no version file: a first boot";
        case IMGCTL_VERSION_OTHER:
            return "another version (" + strStored + "): a firmware update";
        default:
            return "there but unreadable: this channel's scheme files were removed";
    }
}

// Null means there is no refusal to name; healthJson hands it to jsonNameOrNull. A new refusal
// code needs a case here and in refusalText.
const char* refusalWord(uint32_t p_nRefusal) {
    switch (p_nRefusal) {
        case IMGCTL_REFUSED_SIZE:
            return "size";
        case IMGCTL_REFUSED_READ_ERROR:
            return "read-error";
        case IMGCTL_REFUSED_NOT_REGULAR:
            return "not-regular";
        case IMGCTL_REFUSED_DUPLICATE_KEY:
            return "duplicate-key";
        default:
            return nullptr;
    }
}

// Never null, unlike refusalWord: the callers build a std::string from the result, which a null
// pointer would break.
const char* refusalText(uint32_t p_nRefusal) {
    switch (p_nRefusal) {
        case IMGCTL_REFUSED_SIZE:
            return "shorter than the factory set, or no whole number of records";
        case IMGCTL_REFUSED_READ_ERROR:
            return "its open or a read failed";
        case IMGCTL_REFUSED_NOT_REGULAR:
            return "not a regular file";
        case IMGCTL_REFUSED_DUPLICATE_KEY:
            return "a key twice";
        default:
            return "for no reason given";
    }
}

// A scheme made from the factory set where a saved one had been: the version file was there, so
// the scheme files had been written before, and no factory reset asked for it.
bool recreated(const Health& p_stHealth, const ImgctlSchemeHealth& p_stScheme) {
    // All three must hold. A created scheme with a matching version file counts, and so does one
    // whose version file was unreadable; with the version file missing it is a first boot instead.
    return p_stScheme.source == IMGCTL_SCHEME_CREATED && !p_stHealth.afterFactoryReset &&
           p_stHealth.record.versionCheck != IMGCTL_VERSION_MISSING;
}

// Why a recreated scheme was made anew.
const char* recreatedWhy(const ImgctlHealth& p_stHealth) {
    // Asked only once recreated has said yes, so a missing version file cannot occur here. A match
    // means the check left the files alone; what remains is another version or an unreadable one.
    return p_stHealth.versionCheck == IMGCTL_VERSION_MATCH ? "its file was missing"
                                                           : "the version check removed its file";
}

// Only the loaded and the created cases reach the end, where corrected values are added: "saved:
// loaded from its file; 2 values brought into their ranges". The others return at once, and the
// migrated text already carries its own corrected count.
std::string schemeText(const Health& p_stHealth, const ImgctlSchemeHealth& p_stScheme) {
    std::string str;
    switch (p_stScheme.source) {
        case IMGCTL_SCHEME_FLASH:
            str = "saved: loaded from its file";
            break;
        case IMGCTL_SCHEME_CREATED:
            // The order of the tests matters: recreated is false after a factory reset, so the
            // reset is asked about next, and what is left had no version file, a first boot.
            str = recreated(p_stHealth, p_stScheme)
                      ? std::string("made anew from the factory set: ") +
                            recreatedWhy(p_stHealth.record)
                  : p_stHealth.afterFactoryReset ? "created from the factory set: a factory reset"
                                                 : "created from the factory set: a first boot";
            break;
        case IMGCTL_SCHEME_REFUSED:
            return std::string("REFUSED (") + refusalText(p_stScheme.refusal) +
                   "): the factory set in its place, the file left as it is";
        case IMGCTL_SCHEME_MIGRATED:
            return "rebuilt onto this layout: " + std::to_string(p_stScheme.kept) + " kept, " +
                   std::to_string(p_stScheme.corrected) + " corrected, " +
                   std::to_string(p_stScheme.dropped) + " dropped, " +
                   std::to_string(p_stScheme.added) + " added";
        default:
            return "not in use";
    }
    if (p_stScheme.corrected > 0) {
        str +=
            "; " + plural(p_stScheme.corrected, "value", "values") + " brought into their ranges";
    }
    return str;
}

// A key without a name still shows its number, as "key 42", so the reader can look it up.
std::string keyText(uint32_t p_nKey) {
    const char* szName = keyName(p_nKey);
    return szName != nullptr ? std::string(szName) + " (" + std::to_string(p_nKey) + ")"
                             : "key " + std::to_string(p_nKey);
}

const char* failureWord(uint32_t p_nSource) {
    switch (p_nSource) {
        case IMGCTL_FAILURE_ISP:
            return "isp";
        case IMGCTL_FAILURE_VIDEO:
            return "video";
        case IMGCTL_FAILURE_LIMIT:
            return "limit";
        default:
            return "none";
    }
}

// The phrase stands in the middle of failureLine, after the result, so the default must read well
// there too.
const char* failureText(uint32_t p_nSource) {
    switch (p_nSource) {
        case IMGCTL_FAILURE_ISP:
            return "the ISP refused it";
        case IMGCTL_FAILURE_VIDEO:
            return "the video module refused it";
        case IMGCTL_FAILURE_LIMIT:
            return "the infrared power limit refused it";
        default:
            return "refused";
    }
}

std::string localTime(int64_t p_nSeconds) {
    const time_t nTime = static_cast<time_t>(p_nSeconds);
    struct tm stTime;
    char sz[32];
    // When strftime returns 0 the buffer's contents are not defined, so the plain seconds are
    // given instead. The usual text takes 19 characters and its terminator, well within the 32.
    if (localtime_r(&nTime, &stTime) == nullptr ||
        std::strftime(sz, sizeof(sz), "%Y-%m-%d %H:%M:%S", &stTime) == 0)
        return std::to_string(p_nSeconds);
    return sz;
}

// Guards every use of the lastFailure fields: without it a record that holds no failure would be
// shown as one, dated at the start of the epoch.
bool failedSinceInit(const ImgctlHealth& p_stHealth) {
    return p_stHealth.recordsFailed > 0 && p_stHealth.lastFailureTime != 0;
}

// Call only when failedSinceInit holds. It reads like "key 42: result 5, the ISP refused it, at
// 2024-02-29 07:30:00", in local time.
std::string failureLine(const ImgctlHealth& p_stHealth) {
    return keyText(p_stHealth.lastFailureKey) + ": result " +
           std::to_string(p_stHealth.lastFailureResult) + ", " +
           failureText(p_stHealth.lastFailureSource) + ", at " +
           localTime(p_stHealth.lastFailureTime);
}

// Semicolons part the groups, and a failed count belongs to the noun before it: "1 apply; 12
// records sent, 0 failed; 0 switches, 0 repairs; 1 save, 0 failed; 3 reports".
std::string countersText(const ImgctlHealth& p_stHealth) {
    return plural(p_stHealth.applies, "apply", "applies") + "; " +
           plural(p_stHealth.recordsSent, "record", "records") + " sent, " +
           std::to_string(p_stHealth.recordsFailed) + " failed; " +
           plural(p_stHealth.switches, "switch", "switches") + ", " +
           plural(p_stHealth.repairs, "repair", "repairs") + "; " +
           plural(p_stHealth.savesOk, "save", "saves") + ", " +
           std::to_string(p_stHealth.savesFailed) + " failed; " +
           plural(p_stHealth.reports, "report", "reports");
}

std::string labelled(const std::string& p_strLabel, const std::string& p_strText) {
    char szLabel[32];
    // Pads the label with blanks on the right to kLabelWidth. An empty label gives 15 blanks,
    // which puts a continued text under the one above. A label of 15 characters or more would run
    // into its text, so widen the constant before adding one.
    std::snprintf(szLabel, sizeof(szLabel), "%-*s", kLabelWidth, p_strLabel.c_str());
    return szLabel + p_strText;
}

}  // namespace

// The result code is stored, not acted on: healthFallbacks and healthLines test it before they use
// the record, and healthJson passes it on. Whether a factory reset came before is the caller's
// knowledge, and recreated depends on it.
Health readHealth(const ISensorController& p_objCtrl, bool p_bAfterFactoryReset) {
    Health stHealth;
    stHealth.afterFactoryReset = p_bAfterFactoryReset;
    // Filled in before the call, which takes the record by pointer with no size beside it.
    stHealth.record.size = sizeof(stHealth.record);
    stHealth.result = imgctl_health(&p_objCtrl, &stHealth.record);
    char szLine[1024];
    imgctl_health_summary(&p_objCtrl, szLine, sizeof(szLine));
    stHealth.summary = szLine;
    return stHealth;
}

std::vector<HealthFallback> healthFallbacks(const Health& p_stHealth) {
    const ImgctlHealth& stHealth = p_stHealth.record;
    std::vector<HealthFallback> vec;
    // Without a good result and a finished init the list is empty, which here means not known
    // rather than nothing wrong.
    if (p_stHealth.result != 0 || !stHealth.inited)
        return vec;
    // The flags are bits and may be set together, so each is tested by itself and can add its own
    // entry.
    if ((stHealth.fallback & IMGCTL_FALLBACK_NO_STYLE) != 0) {
        vec.push_back({"no-style",
                       "No style: the camera booted without its style document, so the page "
                       "offers no settings and the factory set is empty."});
    }
    // All affected schemes share one entry, such as "scheme 0 (its file was refused: a key twice);
    // scheme 2 (made anew: its file was missing)". Schemes created on a first boot or by a factory
    // reset are left out.
    std::string strSchemes;
    for (uint32_t i = 0; i < schemesShown(stHealth); ++i) {
        const ImgctlSchemeHealth& stScheme = stHealth.schemes[i];
        std::string strWhy;
        if (stScheme.source == IMGCTL_SCHEME_REFUSED)
            strWhy = std::string("its file was refused: ") + refusalText(stScheme.refusal);
        else if (recreated(p_stHealth, stScheme))
            strWhy = std::string("made anew: ") + recreatedWhy(stHealth);
        // The separator goes in front of every scheme but the first. The parentheses around the
        // name build a std::string first, since two character pointers cannot be added.
        if (!strWhy.empty())
            strSchemes += (strSchemes.empty() ? "" : "; ") + ("scheme " + std::to_string(i)) +
                          " (" + strWhy + ")";
    }
    if (!strSchemes.empty()) {
        vec.push_back(
            {"factory-for-saved", "Factory values in place of saved ones: " + strSchemes + "."});
    }
    if ((stHealth.fallback & IMGCTL_FALLBACK_INCOMPLETE) != 0) {
        std::string str = "Scheme " + std::to_string(stHealth.currentScheme) +
                          " is incomplete: its apply stopped at a failed record";
        // The failure is added only when one is on record; the sentence is complete without it.
        if (failedSinceInit(stHealth))
            str += " (the last failure: " + failureLine(stHealth) + ")";
        vec.push_back(
            {"incomplete", str + "; the scheduler sends what did not reach the ISP again."});
    }
    return vec;
}

// The order of the lines is the order a person reads them in. A failed read gives a single line,
// because nothing else in the record can be relied on then.
std::vector<std::string> healthLines(const Health& p_stHealth) {
    const ImgctlHealth& stHealth = p_stHealth.record;
    std::vector<std::string> vec;
    if (p_stHealth.result != 0) {
        vec.push_back(labelled("health", "not available (imgctl_health gave " +
                                             std::to_string(p_stHealth.result) + ")"));
        return vec;
    }
    // Before init has finished, the version and scheme lines are left out, while the current
    // scheme, counters and summary still follow.
    if (!stHealth.inited) {
        vec.push_back(labelled("boot", "not booted: init has not finished"));
    } else {
        vec.push_back(labelled(
            "boot", "booted; style " + plural(stHealth.styleBytes, "byte", "bytes") + ", " +
                        plural(stHealth.factoryRecords, "factory record", "factory records")));
        vec.push_back(labelled("version file", versionText(stHealth)));
        for (uint32_t i = 0; i < schemesShown(stHealth); ++i) {
            vec.push_back(labelled("scheme " + std::to_string(i),
                                   schemeText(p_stHealth, stHealth.schemes[i])));
        }
    }
    vec.push_back(labelled(
        "current", "scheme " + std::to_string(stHealth.currentScheme) +
                       (stHealth.schemeWhole ? ", whole: it reached the ISP whole"
                                             : ", incomplete: not all of it reached the ISP")));
    vec.push_back(labelled("counters", countersText(stHealth)));
    vec.push_back(labelled("last failure",
                           failedSinceInit(stHealth) ? failureLine(stHealth) : "none since init"));
    const std::vector<HealthFallback> vecFallbacks = healthFallbacks(p_stHealth);
    if (vecFallbacks.empty())
        vec.push_back(labelled("fallback", "none"));
    // Only the first fallback carries the label; the others are indented beneath it.
    for (size_t i = 0; i < vecFallbacks.size(); ++i)
        vec.push_back(labelled(i == 0 ? "fallback" : "", vecFallbacks[i].text));
    vec.push_back(labelled("summary", p_stHealth.summary));
    return vec;
}

// Does not stop early as healthLines does: the same keys are present in every state, so a script
// should look at "result" and "inited" before it trusts the rest.
Json healthJson(const Health& p_stHealth) {
    const ImgctlHealth& stHealth = p_stHealth.record;
    Json objSchemes = Json::array();
    for (uint32_t i = 0; i < schemesShown(stHealth); ++i) {
        const ImgctlSchemeHealth& stScheme = stHealth.schemes[i];
        // Each scheme has both the fixed word, for comparing, and the sentence healthLines shows,
        // so the wording can change without breaking a script that tests "source".
        objSchemes.push_back({{"scheme", i},
                              {"source", schemeSourceWord(stScheme.source)},
                              {"refusal", jsonNameOrNull(refusalWord(stScheme.refusal))},
                              {"kept", stScheme.kept},
                              {"corrected", stScheme.corrected},
                              {"dropped", stScheme.dropped},
                              {"added", stScheme.added},
                              {"text", schemeText(p_stHealth, stScheme)}});
    }
    // Stays null when no failure is on record, so "lastFailure" is present either way. The
    // fallbacks, in contrast, are an empty array when there are none.
    Json objFailure = nullptr;
    if (failedSinceInit(stHealth)) {
        objFailure = {{"key", stHealth.lastFailureKey},
                      {"name", jsonNameOrNull(keyName(stHealth.lastFailureKey))},
                      {"result", stHealth.lastFailureResult},
                      {"source", failureWord(stHealth.lastFailureSource)},
                      {"time", stHealth.lastFailureTime},
                      {"text", failureLine(stHealth)}};
    }
    Json objFallbacks = Json::array();
    for (const HealthFallback& stFallback : healthFallbacks(p_stHealth))
        objFallbacks.push_back({{"kind", stFallback.kind}, {"text", stFallback.text}});
    // Numbers that serve as flags are compared with 0 so that they come out as true or false. Both
    // branches for "stored" are made Json because the conditional needs one type for the number
    // and the null.
    return {
        {"result", p_stHealth.result},
        {"inited", stHealth.inited != 0},
        {"afterFactoryReset", p_stHealth.afterFactoryReset},
        {"style", {{"bytes", stHealth.styleBytes}, {"factoryRecords", stHealth.factoryRecords}}},
        {"version",
         {{"check", versionCheckWord(stHealth.versionCheck)},
          {"stored",
           versionRead(stHealth.versionCheck) ? Json(stHealth.storedVersion) : Json(nullptr)},
          {"text", versionText(stHealth)}}},
        {"schemes", objSchemes},
        {"current", {{"scheme", stHealth.currentScheme}, {"whole", stHealth.schemeWhole != 0}}},
        {"counters",
         {{"applies", stHealth.applies},
          {"recordsSent", stHealth.recordsSent},
          {"recordsFailed", stHealth.recordsFailed},
          {"switches", stHealth.switches},
          {"repairs", stHealth.repairs},
          {"savesOk", stHealth.savesOk},
          {"savesFailed", stHealth.savesFailed},
          {"reports", stHealth.reports}}},
        {"lastFailure", objFailure},
        {"fallbacks", objFallbacks},
        {"summary", p_stHealth.summary}};
}

// The words are what scripts compare, so treat them as fixed. A new check value needs a case here
// and in versionText, or both call it unreadable.
const char* versionCheckWord(uint32_t p_nCheck) {
    switch (p_nCheck) {
        case IMGCTL_VERSION_MATCH:
            return "match";
        case IMGCTL_VERSION_MISSING:
            return "missing";
        case IMGCTL_VERSION_OTHER:
            return "other";
        default:
            return "unreadable";
    }
}

// Its default, "unused", goes with "not in use" in schemeText; keep the cases of the two switches
// alike.
const char* schemeSourceWord(uint32_t p_nSource) {
    switch (p_nSource) {
        case IMGCTL_SCHEME_FLASH:
            return "flash";
        case IMGCTL_SCHEME_CREATED:
            return "created";
        case IMGCTL_SCHEME_REFUSED:
            return "refused";
        case IMGCTL_SCHEME_MIGRATED:
            return "migrated";
        default:
            return "unused";
    }
}

}  // namespace tool
