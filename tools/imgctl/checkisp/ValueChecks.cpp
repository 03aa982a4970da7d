// The commands' values: each setting read, set to another value, read back and set back; each
// user action and reading read only; each day/night record read, one field changed, read back
// and restored.
#include <climits>

#include "Checker.h"

namespace tool::checkisp {

namespace {

// Whether a relied-on field of two records differs; p_strWhich names the first that does.
bool recordDiffers(const DnRecord& p_stRecord, const std::vector<uint8_t>& p_vecA,
                   const std::vector<uint8_t>& p_vecB, std::string& p_strWhich) {
    // p_vecA is the record expected and p_vecB the one read, and the text depends on that order:
    // 49 expected and 50 read gives "d2n_thr 50 where 49 was set". Fields outside relied may
    // differ without being noticed. p_strWhich is written only when the result is true.
    for (size_t nField : p_stRecord.relied) {
        if (wordAt(p_vecA, nField) != wordAt(p_vecB, nField)) {
            p_strWhich = std::string(p_stRecord.names[nField]) + " " +
                         std::to_string(wordAt(p_vecB, nField)) + " where " +
                         std::to_string(wordAt(p_vecA, nField)) + " was set";
            return true;
        }
    }
    return false;
}

// The value a record's own field is set to: the next hour or minute, or a threshold one off.
int32_t nextFieldValue(const DnRecord& p_stRecord, int32_t p_nOld) {
    // With wrap 24, 7 becomes 8 and 23 becomes 0. An old value outside 0..23, such as 30, also
    // gives 0, so the new value is within the range and differs from the old one in each case.
    if (p_stRecord.wrap > 0)
        return p_nOld >= 0 && p_nOld < p_stRecord.wrap ? (p_nOld + 1) % p_stRecord.wrap : 0;
    // A threshold goes one down, 50 to 49, except that 0 goes up to 1 rather than below zero and
    // INT32_MIN goes up because subtracting from it would overflow.
    return p_nOld == 0 || p_nOld == INT32_MIN ? p_nOld + 1 : p_nOld - 1;
}

}  // namespace

// Picks a value to set that differs from the current one and, when m_mapRanges has an entry for
// the command, lies within that entry. False means there is none, and p_nOther is then left
// untouched.
bool Checker::otherValue(uint32_t p_nCmd, int32_t p_nCurrent, int32_t& p_nOther) const {
    const auto itRange = m_mapRanges.find(p_nCmd);
    if (itRange != m_mapRanges.end()) {
        const Range& stRange = itRange->second;
        // Type 0 is a list of allowed values, of which the first unequal to the current one is
        // taken: from {0, 1, 2} a current 0 gives 1 and a current 2 gives 0. An empty list, or one
        // holding only the current value, gives false.
        if (stRange.type == 0) {
            for (int32_t nItem : stRange.items) {
                if (nItem != p_nCurrent) {
                    p_nOther = nItem;
                    return true;
                }
            }
            return false;
        }
        // The default is preferred but can itself lie outside the limits, in which case the
        // minimum is used.
        if (p_nCurrent < stRange.min || p_nCurrent > stRange.max) {
            p_nOther = stRange.def >= stRange.min && stRange.def <= stRange.max ? stRange.def
                                                                                : stRange.min;
            return true;  // the current value lies outside: any value within differs
        }
        // In 0..100 a current 50 gives 49 and a current 0 gives 1. The sum is made in 64 bits
        // because a range whose minimum is INT32_MAX would overflow 32 bits here.
        const int64_t nOther =
            p_nCurrent > stRange.min ? int64_t(p_nCurrent) - 1 : int64_t(p_nCurrent) + 1;
        // Only a range of a single value ends here: in 5..5 the candidate is 6, above the maximum.
        if (nOther < stRange.min || nOther > stRange.max)
            return false;
        p_nOther = static_cast<int32_t>(nOther);
        return true;
    }
    // Without a known range a neighbouring value is tried, and the ISP may refuse it;
    // checkRoundTrip reports such a refusal as a warning as long as the value has not changed.
    p_nOther = p_nCurrent == 0 || p_nCurrent == INT32_MIN ? p_nCurrent + 1 : p_nCurrent - 1;
    return true;
}

// Settles whatever a read alone can decide and leaves only settings that have another value to
// checkRoundTrip. Each path through the two methods ends in one finish() for the begin() made
// here, which a new branch must keep up.
void Checker::checkTarget(const Target& p_stTarget) {
    begin();
    const uint32_t nCmd = p_stTarget.cmd;
    const bool bSetting = p_stTarget.use == Use::Setting;
    const std::string strName = (bSetting ? "roundtrip " : "read ") + p_stTarget.name;
    const IntRead stRead = readInt(nCmd);
    if (stRead.rc != 0) {
        finish(Status::Warn, strName,
               "refuses a read (" + resultText(stRead.rc) + ")" +
                   (bSetting ? ": not set either, since its value could not be restored"
                             : std::string()));
        return;
    }
    // This has to come before the value is used: an unfilled value says nothing about the ISP, and
    // writing it back later as the old one would change the setting.
    if (!stRead.filled) {
        finish(Status::Fail, strName, "a read returns 0 but does not fill the value");
        return;
    }
    const std::string strRead = "read " + std::to_string(stRead.value);
    if (p_stTarget.use == Use::Action) {
        finish(Status::Pass, strName,
               strRead + "; not set: a user action, which the ISP carries out rather than keeps");
        return;
    }
    if (p_stTarget.use == Use::Reading) {
        finish(Status::Pass, strName, strRead + "; not set: a reading of the sensor");
        return;
    }
    int32_t nOther = 0;
    if (!otherValue(nCmd, stRead.value, nOther)) {
        finish(Status::Pass, strName, strRead + "; its range allows no other value to set");
        return;
    }
    checkRoundTrip(strName, nCmd, stRead.value, nOther);
}

// Sets p_nOther, reads it back, then sets p_nRead again and reads once more. The set and the
// restore are judged separately, so one line can report that both went wrong.
void Checker::checkRoundTrip(const std::string& p_strName, uint32_t p_nCmd, int32_t p_nRead,
                             int32_t p_nOther) {
    const std::string strRead = "read " + std::to_string(p_nRead);
    const int nSet = setInt(p_nCmd, p_nOther);
    if (nSet != 0) {
        // A refusal is only a warning if the setting stayed as it was, hence this read. If 5 was
        // read, setting 4 was refused and a read now gives 4, the refused call did have an effect:
        // 5 is set again and the check fails.
        const IntRead stAfter = readInt(p_nCmd);
        if (stAfter.rc == 0 && stAfter.value != p_nRead) {
            setInt(p_nCmd, p_nRead);
            finish(Status::Fail, p_strName,
                   "a refused set of " + std::to_string(p_nOther) + " (" + resultText(nSet) +
                       ") changed the value " + std::to_string(p_nRead) + " to " +
                       std::to_string(stAfter.value));
            return;
        }
        finish(Status::Warn, p_strName,
               strRead + "; refuses to set " + std::to_string(p_nOther) + " (" + resultText(nSet) +
                   "): the sensor may lack it");
        return;
    }
    const IntRead stBack = readInt(p_nCmd);
    std::string strProblem;
    if (stBack.rc != 0) {
        strProblem = "set " + std::to_string(p_nOther) + ", then a read fails (" +
                     resultText(stBack.rc) + ")";
    } else if (stBack.value != p_nOther) {
        strProblem = "fails a set silently: setting " + std::to_string(p_nOther) +
                     " returned 0, but a read gives " + std::to_string(stBack.value);
    }
    // The restore comes before any verdict on the set and is tried even when the read back failed
    // or gave another value, since the ISP may hold the test value all the same.
    const int nRestore = setInt(p_nCmd, p_nRead);
    // A restore that returns 0 is not taken at its word either; this read shows whether the old
    // value is really back.
    const IntRead stRestored = readInt(p_nCmd);
    std::string strRestore;
    if (nRestore != 0) {
        strRestore = "left changed: setting " + std::to_string(p_nRead) + " back fails (" +
                     resultText(nRestore) + ")";
    } else if (stRestored.rc != 0 || stRestored.value != p_nRead) {
        strRestore = "left changed: after setting " + std::to_string(p_nRead) +
                     " back a read gives " +
                     (stRestored.rc != 0 ? "nothing (" + resultText(stRestored.rc) + ")"
                                         : std::to_string(stRestored.value));
    }
    if (!strProblem.empty() || !strRestore.empty()) {
        finish(Status::Fail, p_strName, joinTexts({strProblem, strRestore}));
        return;
    }
    const Status eStatus =
        finish(Status::Pass, p_strName,
               strRead + "; set " + std::to_string(p_nOther) + ", read back " +
                   std::to_string(p_nOther) + "; " + std::to_string(p_nRead) + " restored");
    // The status finish() returns is tested, not the Pass handed to it, so a command joins
    // m_vecSettled only if its check really ended as a pass.
    if (eStatus == Status::Pass)
        m_vecSettled.push_back(p_nCmd);  // one for the concurrency smoke
}

// Reads the record and makes sure that the library fills the relied-on fields before
// checkDnRecordSet writes anything. Otherwise filler from the buffer would be written back as if
// it were the old record.
void Checker::checkDnRecord(const DnRecord& p_stRecord) {
    begin();
    const uint32_t nCmd = p_stRecord.cmd;
    const std::string strName = "record " + cmdText(nCmd);
    // The word count comes from the size for a set and is used for the reads as well. Three words,
    // 12 bytes, are reported as dn_thr_st; any other count is reported as dn_time_st.
    const size_t nWords = ia_value_size(nCmd, IA_CMD_OPT_SET) / sizeof(int32_t);
    const std::string strLayout = std::string(nWords == 3 ? "dn_thr_st" : "dn_time_st") + " (" +
                                  std::to_string(nWords * sizeof(int32_t)) + " bytes)";
    // The buffer goes in filled with kFillA, so that a word the library does not write can be
    // recognised by still holding it.
    CallOut stRead = call(nCmd, IA_CMD_OPT_GET, words(nWords, kFillA));
    if (stRead.rc != 0) {
        finish(Status::Warn, strName,
               "refuses a read of its " + strLayout + " (" + resultText(stRead.rc) +
                   "): not set either, since the record could not be restored");
        return;
    }
    for (size_t nField : p_stRecord.relied) {
        if (wordAt(stRead.out, nField) != kFillA)
            continue;
        // A field may really have the value kFillA, so finding it proves nothing yet. Reading
        // again over kFillB decides: a field that now holds kFillB was left alone by the call,
        // while any other value was written by it.
        const CallOut stAgain = call(nCmd, IA_CMD_OPT_GET, words(nWords, kFillB));
        if (stAgain.rc == 0 && wordAt(stAgain.out, nField) == kFillB) {
            finish(Status::Fail, strName,
                   std::string("a read of its ") + strLayout + " leaves " +
                       p_stRecord.names[nField] + " unfilled");
            return;
        }
        stRead = stAgain;
    }
    checkDnRecordSet(strName, p_stRecord, strLayout, stRead.out);
}

// Changes the one field the command owns, but sends and compares whole records. For
// IA_CMD_DTN_THR, d2n_thr must take the new value and n2d_thr must keep its old one, as both are
// relied on.
void Checker::checkDnRecordSet(const std::string& p_strName, const DnRecord& p_stRecord,
                               const std::string& p_strLayout,
                               const std::vector<uint8_t>& p_vecOld) {
    const uint32_t nCmd = p_stRecord.cmd;
    const size_t nWords = p_vecOld.size() / sizeof(int32_t);
    const int32_t nOld = wordAt(p_vecOld, p_stRecord.own);
    const int32_t nNew = nextFieldValue(p_stRecord, nOld);
    // Starting from the old record keeps the other fields: with IA_CMD_DTN_M, {18, 59, 6, 0}
    // becomes {18, 0, 6, 0}, because minute 59 wraps to 0.
    std::vector<uint8_t> vecNew = p_vecOld;
    setWord(vecNew, p_stRecord.own, nNew);
    const std::string strStep = std::string(p_stRecord.names[p_stRecord.own]) + " " +
                                std::to_string(nOld) + " -> " + std::to_string(nNew);
    std::string strWhich;
    const int nSet = call(nCmd, IA_CMD_OPT_SET, vecNew).rc;
    if (nSet != 0) {
        const CallOut stAfter = call(nCmd, IA_CMD_OPT_GET, words(nWords, kFillA));
        // Compared with the old record, as a refused set should have changed nothing. If a
        // relied-on field did change, the old record is sent again before the failure is reported.
        if (stAfter.rc == 0 && recordDiffers(p_stRecord, p_vecOld, stAfter.out, strWhich)) {
            call(nCmd, IA_CMD_OPT_SET, p_vecOld);
            finish(Status::Fail, p_strName,
                   "a refused set of " + strStep + " (" + resultText(nSet) +
                       ") changed the record: " + strWhich);
            return;
        }
        finish(Status::Warn, p_strName,
               "refuses to set its " + p_strLayout + " with " + strStep + " (" + resultText(nSet) +
                   "): the sensor may lack it");
        return;
    }
    const CallOut stBack = call(nCmd, IA_CMD_OPT_GET, words(nWords, kFillA));
    std::string strProblem;
    if (stBack.rc != 0) {
        strProblem = "set " + strStep + ", then a read fails (" + resultText(stBack.rc) + ")";
    } else if (recordDiffers(p_stRecord, vecNew, stBack.out, strWhich)) {
        strProblem = "fails a set silently: setting " + strStep + " returned 0, but a read gives " +
                     strWhich;
    }
    // As in checkRoundTrip, the old record goes back before the outcome is reported, whatever the
    // read gave.
    const int nRestore = call(nCmd, IA_CMD_OPT_SET, p_vecOld).rc;
    const CallOut stRestored = call(nCmd, IA_CMD_OPT_GET, words(nWords, kFillA));
    std::string strRestore;
    if (nRestore != 0) {
        strRestore = "left changed: setting the record back fails (" + resultText(nRestore) + ")";
    } else if (stRestored.rc != 0 ||
               recordDiffers(p_stRecord, p_vecOld, stRestored.out, strWhich)) {
        // strWhich describes the restored record only when that read succeeded; after a failed
        // read it may still hold the text of the earlier comparison, so the result code is printed
        // instead.
        strRestore =
            "left changed: after setting the record back a read gives " +
            (stRestored.rc != 0 ? "nothing (" + resultText(stRestored.rc) + ")" : strWhich);
    }
    if (!strProblem.empty() || !strRestore.empty()) {
        finish(Status::Fail, p_strName, joinTexts({strProblem, strRestore}));
        return;
    }
    finish(Status::Pass, p_strName,
           p_strLayout + ": " + strStep + " read back; the record restored");
}

}  // namespace tool::checkisp
