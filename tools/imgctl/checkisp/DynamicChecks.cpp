// The dynamic list (command 4112), the range of each command it lists, and the corrections
// against those ranges: what the library prunes the style with and corrects values by.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

#include "Checker.h"
#include "common/Keys.h"

namespace tool::checkisp {

namespace {

// The words of a range record before its items: type, default_value, min_value, max_value,
// items_cnt.
constexpr size_t kRangeHead = 5;

// A count a record gives, brought into 0..p_nMax: the entries a reader takes.
int32_t taken(int32_t p_nCount, int32_t p_nMax) {
    // A count of 70 against a limit of 64 gives 64, and -3 gives 0, so loops bounded by the result
    // cannot run past that limit, whatever the ISP wrote.
    return p_nCount < 0 ? 0 : (p_nCount > p_nMax ? p_nMax : p_nCount);
}

// Reads the answer by word position, so the order here must match the record's layout. The items
// are cut to the clamped count. A bad count therefore no longer shows in the Range, which is why
// judgeRange is also given the raw one.
Range rangeOf(const std::vector<uint8_t>& p_vecOut) {
    Range stRange;
    stRange.type = wordAt(p_vecOut, 0);
    stRange.def = wordAt(p_vecOut, 1);
    stRange.min = wordAt(p_vecOut, 2);
    stRange.max = wordAt(p_vecOut, 3);
    const int32_t nTaken = taken(wordAt(p_vecOut, 4), IA_DNA_ITEM_MAX);
    for (int32_t i = 0; i < nTaken; ++i)
        stRange.items.push_back(wordAt(p_vecOut, kRangeHead + i));
    return stRange;
}

// What is wrong with a range (added to the failures) and what it is, as the check's line says.
std::string judgeRange(const Range& p_stRange, int32_t p_nCount,
                       std::vector<std::string>& p_vecFails) {
    // The raw count is judged here, because the items were already cut to the limit: a count of 70
    // arrives with 64 items.
    if (p_nCount < 0 || p_nCount > IA_DNA_ITEM_MAX) {
        p_vecFails.push_back("items_cnt " + std::to_string(p_nCount) +
                             " outside 0..64 (the record holds 64 values)");
    }
    // Sorting a copy brings equal values next to each other while the items keep the ISP's order
    // for the text below. Items 3, 1, 3 become 1, 3, 3 and the 3 is reported; with several
    // repeated values just the lowest is named.
    std::vector<int32_t> vecSorted = p_stRange.items;
    std::sort(vecSorted.begin(), vecSorted.end());
    const auto itTwice = std::adjacent_find(vecSorted.begin(), vecSorted.end());
    if (itTwice != vecSorted.end())
        p_vecFails.push_back("the allowed value " + std::to_string(*itTwice) + " is listed twice");
    // Kind 0 is a list of allowed values, so min_value and max_value are not looked at. An empty
    // list fails here too, since no default can be among no values.
    if (p_stRange.type == 0) {
        if (!contains(p_stRange.items, p_stRange.def)) {
            p_vecFails.push_back("the default " + std::to_string(p_stRange.def) +
                                 " is not among its allowed values (" + joinInts(p_stRange.items) +
                                 ")");
        }
        return "kind 0, default " + std::to_string(p_stRange.def) + ", " +
               std::to_string(p_stRange.items.size()) +
               " allowed values: " + joinInts(p_stRange.items);
    }
    // With the bounds crossed every default would lie outside them, so that case yields one
    // failure and the default is judged in the other branch.
    if (p_stRange.min > p_stRange.max) {
        p_vecFails.push_back("min_value " + std::to_string(p_stRange.min) + " above max_value " +
                             std::to_string(p_stRange.max));
    } else if (p_stRange.def < p_stRange.min || p_stRange.def > p_stRange.max) {
        p_vecFails.push_back("the default " + std::to_string(p_stRange.def) + " outside " +
                             std::to_string(p_stRange.min) + ".." + std::to_string(p_stRange.max));
    }
    std::string strWhat = "kind " + std::to_string(p_stRange.type) + ", default " +
                          std::to_string(p_stRange.def) + ", " + std::to_string(p_stRange.min) +
                          ".." + std::to_string(p_stRange.max);
    if (!p_stRange.items.empty())
        strWhat += ", values " + joinInts(p_stRange.items);
    return strWhat;
}

// The values a correction is asked for: every allowed value and one between each two that are
// apart, or the ends and the middle of a continuous range; a value below and one above; and the
// current value, when it could be read.
std::vector<int64_t> correctionProbes(const Range& p_stRange,
                                      const std::vector<int32_t>& p_vecSorted,
                                      const IntRead& p_stBefore) {
    // Works in 64 bits because a bound may be the smallest or largest int32: stepping 7 beyond it,
    // or adding two large values, would overflow 32 bits. The caller drops the probes that do not
    // fit. For kind 0 the sorted list must not be empty, as front() and back() are taken from it;
    // checkCorrection returns before that.
    std::vector<int64_t> vecProbes;
    int64_t nLow = p_stRange.min;
    int64_t nHigh = p_stRange.max;
    if (p_stRange.type == 0) {
        nLow = p_vecSorted.front();
        nHigh = p_vecSorted.back();
        for (size_t i = 0; i < p_vecSorted.size(); ++i) {
            vecProbes.push_back(p_vecSorted[i]);
            // A gap above 1 leaves a whole number strictly between the neighbours. Values 0, 50,
            // 51 give the probes 0, 25, 50, 51: none fits between 50 and 51. A value listed twice
            // has a gap of 0 and adds no midpoint.
            if (i + 1 < p_vecSorted.size() && p_vecSorted[i + 1] - int64_t(p_vecSorted[i]) > 1)
                vecProbes.push_back((int64_t(p_vecSorted[i]) + p_vecSorted[i + 1]) / 2);
        }
    } else {
        // For 0..255 this gives 0, 127 and 255, and the two lines after the branches add -7 and
        // 262.
        vecProbes = {nLow, (nLow + nHigh) / 2, nHigh};
    }
    vecProbes.push_back(nLow - 7);
    vecProbes.push_back(nHigh + 7);
    // The current value may equal a probe already in the list; it is then simply asked for twice.
    if (p_stBefore.rc == 0 && p_stBefore.filled)
        vecProbes.push_back(p_stBefore.value);
    return vecProbes;
}

// Judges one correction (p_strStep: "probe -> got"); false when it failed, added to the
// failures. The first correction to a value that is not the nearest allowed one is a warning.
bool judgeCorrection(const Range& p_stRange, const std::vector<int32_t>& p_vecSorted,
                     int32_t p_nProbe, int32_t p_nGot, const std::string& p_strStep,
                     std::vector<std::string>& p_vecFails, std::string& p_strWarn) {
    // Every kind other than 0 is held to two rules: the result lies within the bounds, and a value
    // already within them comes back unchanged. For 0..100, 107 -> 100 passes and 50 -> 51 fails.
    // An outside value brought to some inner value, such as 107 -> 90, passes as well, since
    // nearness is judged for lists alone.
    if (p_stRange.type != 0) {
        if (p_nGot < p_stRange.min || p_nGot > p_stRange.max) {
            p_vecFails.push_back("corrects " + p_strStep + ", outside " +
                                 std::to_string(p_stRange.min) + ".." +
                                 std::to_string(p_stRange.max));
            return false;
        }
        if (p_nProbe >= p_stRange.min && p_nProbe <= p_stRange.max && p_nGot != p_nProbe) {
            p_vecFails.push_back("corrects " + p_strStep + ", a value within its range");
            return false;
        }
        return true;
    }
    // Membership comes first: the later tests on a list assume that the result is one of its
    // values.
    if (!contains(p_vecSorted, p_nGot)) {
        p_vecFails.push_back("corrects " + p_strStep + ", which is not an allowed value");
        return false;
    }
    if (contains(p_vecSorted, p_nProbe) && p_nGot != p_nProbe) {
        p_vecFails.push_back("corrects the allowed value " + p_strStep);
        return false;
    }
    // The -1 marks that no distance has been taken yet, as real distances are not negative. With
    // 0, 50, 100 and the probe 25, both 0 and 50 lie 25 away, so either answer is accepted. The
    // probe 107 has the best distance 7, so an answer of 50, 57 away, draws the warning.
    int64_t nBest = -1;
    for (int32_t nItem : p_vecSorted) {
        const int64_t nDist = std::llabs(int64_t(nItem) - p_nProbe);
        if (nBest < 0 || nDist < nBest)
            nBest = nDist;
    }
    if (std::llabs(int64_t(p_nGot) - p_nProbe) != nBest && p_strWarn.empty())
        p_strWarn = "corrects " + p_strStep + ", not to the nearest allowed value";
    return true;
}

}  // namespace

// Asks for the list twice. The first answer, into a zeroed record, is kept in m_vecListAnswer and
// its usable entries go to m_vecListed, which provokeFailures later consults to pick a command
// that is not listed. The second query only tests that the counted words are really written. If
// the first query fails, both members stay as they were.
void Checker::checkDynamicList() {
    begin();
    const size_t nWords = sizeof(dnaCmdList) / sizeof(int32_t);
    const CallOut stZeroed = call(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, words(nWords, 0));
    if (stZeroed.rc != 0) {
        finish(Status::Fail, "dynamic-list",
               "the list query (command 4112) fails (" + resultText(stZeroed.rc) +
                   "): the library reports it and offers no sensor-dependent ranges");
        return;
    }
    m_vecListAnswer = stZeroed.out;
    const int32_t nCount = wordAt(stZeroed.out, 0);
    std::vector<std::string> vecFails;
    std::vector<std::string> vecWarns;
    std::vector<std::string> vecNames;
    // A count outside the limits is noted, but the check goes on with the clamped number of
    // entries, so one run also names what is wrong with them.
    if (nCount < 0 || nCount > IA_DNA_CMD_MAX) {
        vecFails.push_back("cmd_cnt " + std::to_string(nCount) + " outside 0..16 (the record " +
                           "holds 16 entries; the library takes at most 16 of them)");
    }
    takeListEntries(stZeroed.out, vecFails, vecWarns, vecNames);
    // The library zeroes the record first; an ISP that does not write every entry it counts
    // would show the fill of a record that is not zeroed.
    const std::string strRewritten = listRewrittenFault(stZeroed.out);
    if (!strRewritten.empty())
        vecFails.push_back(strRewritten);
    std::string strList = "cmd_cnt " + std::to_string(nCount);
    for (size_t i = 0; i < vecNames.size(); ++i)
        strList += (i == 0 ? ": " : ", ") + vecNames[i];
    // Failures take precedence and are all named, without the list. Of the warnings only the first
    // is shown, followed by the list.
    if (!vecFails.empty())
        finish(Status::Fail, "dynamic-list", joinTexts(vecFails));
    else if (!vecWarns.empty())
        finish(Status::Warn, "dynamic-list", vecWarns.front() + "; " + strList);
    else
        finish(Status::Pass, "dynamic-list", strList);
}

// Word 0 of the answer is the count, so entry i sits at word 1 + i. Only distinct entries found in
// the key table reach m_vecListed and the names; the others end as failures or warnings.
void Checker::takeListEntries(const std::vector<uint8_t>& p_vecList,
                              std::vector<std::string>& p_vecFails,
                              std::vector<std::string>& p_vecWarns,
                              std::vector<std::string>& p_vecNames) {
    const int32_t nCount = wordAt(p_vecList, 0);
    const int32_t nTaken = taken(nCount, IA_DNA_CMD_MAX);
    std::set<uint32_t> setSeen;
    std::string strNoKey;
    int nNoKeys = 0;
    for (int32_t i = 0; i < nTaken; ++i) {
        const uint32_t nCmd = static_cast<uint32_t>(wordAt(p_vecList, 1 + i));
        if (!contains(keyRows(), nCmd, &KeyRow::key)) {
            // Only the first unknown entry is spelled out and the rest are counted, so a garbage
            // list gives one failure: three unknown entries read as the first one, "nor are 2
            // more".
            if (nNoKeys++ == 0) {
                strNoKey = "entry " + std::to_string(i) + " (counted by cmd_cnt " +
                           std::to_string(nCount) + ") is " + std::to_string(nCmd) +
                           ", not a key of the key table";
            }
            continue;
        }
        // insert() reports false for a command already in the set. The repeat is a warning and is
        // skipped, so this list adds the command to m_vecListed just once.
        if (!setSeen.insert(nCmd).second) {
            p_vecWarns.push_back(cmdText(nCmd) + " listed twice (corrected and pruned twice)");
            continue;
        }
        m_vecListed.push_back(nCmd);
        p_vecNames.push_back(cmdText(nCmd));
    }
    if (nNoKeys > 0) {
        p_vecFails.push_back(strNoKey + (nNoKeys > 1 ? ", nor are " + std::to_string(nNoKeys - 1) +
                                                           " more of the entries it counts"
                                                     : std::string()));
    }
}

// Repeats the query into a record filled with kFillA and compares it with the zeroed one. A word
// the ISP leaves alone comes back as 0 the first time and as the fill the second. If it counts 3
// entries but writes 2, entry 2 differs and is named. An empty result means no difference was
// found.
std::string Checker::listRewrittenFault(const std::vector<uint8_t>& p_vecZeroed) {
    const int32_t nCount = wordAt(p_vecZeroed, 0);
    const CallOut stFilled = call(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET,
                                  words(p_vecZeroed.size() / sizeof(int32_t), kFillA));
    if (stFilled.rc != 0)
        return "a second list query fails (" + resultText(stFilled.rc) + ")";
    // The counts must agree before the entries are compared, because the first count bounds the
    // loop below.
    if (wordAt(stFilled.out, 0) != nCount) {
        return "a second list query into a record not zeroed gives cmd_cnt " +
               std::to_string(wordAt(stFilled.out, 0)) + ", not " + std::to_string(nCount);
    }
    // Entries beyond the count are not compared: the ISP may leave them unwritten.
    for (int32_t i = 0; i < taken(nCount, IA_DNA_CMD_MAX); ++i) {
        if (wordAt(stFilled.out, 1 + i) != wordAt(p_vecZeroed, 1 + i)) {
            return "entry " + std::to_string(i) +
                   " is not written by the list query (the record's own content stays)";
        }
    }
    return std::string();
}

// Judges the range a listed command answers with and stores it in m_mapRanges, where
// checkCorrection looks it up. For a given command this has to run before checkCorrection, which
// otherwise finds no range and only warns.
void Checker::checkRange(uint32_t p_nCmd) {
    begin();
    const std::string strName = "range " + cmdText(p_nCmd);
    const CallOut stZeroed = call(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, words(kRangeWords, 0));
    if (stZeroed.rc != 0) {
        finish(Status::Fail, strName,
               "listed as dynamic, but its range query fails (" + resultText(stZeroed.rc) +
                   "): the library prunes the style with whatever the record then holds");
        return;
    }
    const Range stRange = rangeOf(stZeroed.out);
    const int32_t nCount = wordAt(stZeroed.out, 4);
    std::vector<std::string> vecFails;
    const std::string strWhat = judgeRange(stRange, nCount, vecFails);
    // The library does not clear the record between the commands of the list: every word the
    // answer counts must be written.
    const std::string strRewritten =
        rangeRewrittenFault(p_nCmd, stZeroed.out, stRange.items.size());
    if (!strRewritten.empty())
        vecFails.push_back(strRewritten);
    if (vecFails.empty()) {
        m_mapRanges[p_nCmd] = stRange;
        // finish() hands back a status of its own, and the command counts as sound only if that is
        // a pass too, not merely because no failure was found here.
        if (finish(Status::Pass, strName, strWhat) == Status::Pass)
            m_vecSoundRanges.push_back(p_nCmd);  // one for the concurrency smoke
        return;
    }
    // A faulty range is kept when corrections can still be judged by it. Kinds other than 0 need
    // only the bounds, so a wrong count does not matter to them. A list with a count of 70 is
    // dropped, as its clamped items may not be the values the ISP means.
    if ((nCount >= 0 && nCount <= IA_DNA_ITEM_MAX) || stRange.type != 0)
        m_mapRanges[p_nCmd] = stRange;  // still one to correct against
    finish(Status::Fail, strName, joinTexts(vecFails));
}

std::string Checker::rangeRewrittenFault(uint32_t p_nCmd, const std::vector<uint8_t>& p_vecZeroed,
                                         size_t p_nItems) {
    // The same comparison as for the list: a word that differs between the zeroed and the filled
    // record was left unwritten. The second query must succeed first, or its record would say
    // nothing about the answer.
    const CallOut stFilled = call(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, words(kRangeWords, kFillA));
    if (stFilled.rc != 0)
        return "a second range query fails (" + resultText(stFilled.rc) + ")";
    // The names are picked by word index, so their order must stay that of the reads in rangeOf.
    static const char* const s_aFields[kRangeHead] = {"type", "default_value", "min_value",
                                                      "max_value", "items_cnt"};
    // Covers the head and the items taken from the first answer: with 3 items, words 0 to 7. A
    // difference at word 7 is reported as item[2].
    for (size_t i = 0; i < kRangeHead + p_nItems; ++i) {
        if (wordAt(stFilled.out, i) != wordAt(p_vecZeroed, i)) {
            return "a range query into a record not zeroed leaves " +
                   (i < kRangeHead ? std::string(s_aFields[i])
                                   : "item[" + std::to_string(i - kRangeHead) + "]") +
                   " as it was (the library does not clear the record between commands)";
        }
    }
    return std::string();
}

// Sends the probes through the correct option and judges each answer against the range stored by
// checkRange. The command's value is read before and after, since a correction should only compute
// a result and leave the setting alone.
void Checker::checkCorrection(uint32_t p_nCmd) {
    begin();
    const std::string strName = "correct " + cmdText(p_nCmd);
    const auto itRange = m_mapRanges.find(p_nCmd);
    if (itRange == m_mapRanges.end()) {
        finish(Status::Warn, strName, "not checked: no usable range to correct against");
        return;
    }
    const Range& stRange = itRange->second;
    const bool bList = stRange.type == 0;
    // This return also guards correctionProbes, which takes the first and last of the sorted
    // values.
    if (bList && stRange.items.empty()) {
        finish(Status::Warn, strName, "not checked: no allowed value to snap to");
        return;
    }
    // Has to be read before the first correction: it serves as a probe and as the reference for
    // the comparison after the loop.
    const IntRead stBefore = readInt(p_nCmd);
    std::vector<int32_t> vecSorted = stRange.items;
    std::sort(vecSorted.begin(), vecSorted.end());
    const std::vector<int64_t> vecProbes = correctionProbes(stRange, vecSorted, stBefore);
    std::vector<std::string> vecFails;
    std::string strWarn;
    std::string strExample;
    for (int64_t nProbe64 : vecProbes) {
        // A range that ends at INT32_MAX gives an upper probe 7 beyond it, which does not fit the
        // record's 32-bit word and is skipped.
        if (nProbe64 < INT32_MIN || nProbe64 > INT32_MAX)
            continue;
        const int32_t nProbe = static_cast<int32_t>(nProbe64);
        const CallOut stOut = call(p_nCmd, IA_CMD_OPT_CORRECT_PARAM, words(1, nProbe));
        // One refusal ends the loop, so a command that refuses everything gives a single failure
        // instead of one for each probe.
        if (stOut.rc != 0) {
            vecFails.push_back("refuses to correct " + std::to_string(nProbe) + " (" +
                               resultText(stOut.rc) +
                               "): the library reports it and keeps what the ISP left");
            break;
        }
        const int32_t nGot = wordAt(stOut.out, 0);
        const std::string strStep = std::to_string(nProbe) + " -> " + std::to_string(nGot);
        // A wrong answer does not end the loop, so the failures name each bad correction. It is
        // also kept out of the example in the summary.
        if (!judgeCorrection(stRange, vecSorted, nProbe, nGot, strStep, vecFails, strWarn))
            continue;
        // The example is the first accepted correction that changed its value. For 0..100 the
        // probes 0, 50 and 100 come back as they are, so it would be "-7 -> 0".
        if (nGot != nProbe && strExample.empty())
            strExample = strStep;
    }
    // Without a first reading there is nothing to compare with, and the summary then makes no
    // claim about the current value.
    if (stBefore.rc == 0) {
        const IntRead stAfter = readInt(p_nCmd);
        if (stAfter.rc != 0 || stAfter.value != stBefore.value) {
            vecFails.push_back(
                "corrections changed the current value " + std::to_string(stBefore.value) + " to " +
                (stAfter.rc != 0 ? "an unreadable one" : std::to_string(stAfter.value)));
        }
    }
    if (!vecFails.empty()) {
        finish(Status::Fail, strName, joinTexts(vecFails));
        return;
    }
    const std::string strSummary =
        std::to_string(vecProbes.size()) + " values: " +
        (bList ? "allowed values kept, others snapped to allowed ones"
               : "values within the range kept, others brought into it") +
        (strExample.empty() ? std::string() : " (" + strExample + ")") +
        (stBefore.rc == 0 ? "; the current value unchanged" : "");
    if (!strWarn.empty())
        finish(Status::Warn, strName, strWarn + "; " + strSummary);
    else
        finish(Status::Pass, strName, strSummary);
}

}  // namespace tool::checkisp
