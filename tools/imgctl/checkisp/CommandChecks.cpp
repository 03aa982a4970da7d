// The ISP's answers about its commands: the execution status of each command checked, the
// module's version text, and the sensor check's query.
#include <algorithm>
#include <cstdio>
#include <set>

#include "Checker.h"

namespace tool::checkisp {

namespace {

// "KEY_BRIGHTNESS (34) and 3 more".
std::string firstAndCount(const std::vector<std::string>& p_vecTexts) {
    // front() needs at least one text; both callers in checkExecStatus pass a list they know is
    // not empty.
    return p_vecTexts.front() + (p_vecTexts.size() > 1
                                     ? " and " + std::to_string(p_vecTexts.size() - 1) + " more"
                                     : std::string());
}

}  // namespace

// Asks every target and every day/night record for its status and puts each command in one of
// three groups: refused, answered without filling the status, or answered. An unfilled status
// fails the check even when other commands were refused; refusals alone are a warning.
void Checker::checkExecStatus(const std::vector<Target>& p_vecTargets) {
    begin();
    std::vector<uint32_t> vecCmds;
    for (const Target& stTarget : p_vecTargets)
        vecCmds.push_back(stTarget.cmd);
    for (const DnRecord& stRecord : dnRecords())
        vecCmds.push_back(stRecord.cmd);
    std::vector<std::string> vecRefused;
    std::vector<std::string> vecUnfilled;
    // A set, so that a status many commands share is shown once, in ascending order.
    std::set<int32_t> setStatuses;
    int nLastRefusal = 0;
    for (uint32_t nCmd : vecCmds) {
        const IntRead stRead = readInt(nCmd, IA_CMD_OPT_GET_EXEC_STATUS);
        if (stRead.rc != 0) {
            vecRefused.push_back(cmdText(nCmd));
            nLastRefusal = stRead.rc;
        } else if (!stRead.filled) {
            vecUnfilled.push_back(cmdText(nCmd));
        } else {
            setStatuses.insert(stRead.value);
        }
    }
    // No command is in two groups, so the subtraction cannot wrap below zero: 20 commands with 3
    // refused and none unfilled leave 17.
    const size_t nAnswered = vecCmds.size() - vecRefused.size() - vecUnfilled.size();
    if (!vecUnfilled.empty()) {
        finish(Status::Fail, "exec-status",
               "a status read returns 0 but does not fill the status for " +
                   firstAndCount(vecUnfilled));
        return;
    }
    std::vector<int32_t> vecStatuses(setStatuses.begin(), setStatuses.end());
    // When every command was refused there is no status to show and the parentheses are left out.
    const std::string strAnswered =
        "answered for " + std::to_string(nAnswered) + " of " + std::to_string(vecCmds.size()) +
        " commands" +
        (vecStatuses.empty() ? std::string() : " (status " + joinInts(vecStatuses) + ")");
    if (vecRefused.empty()) {
        finish(Status::Pass, "exec-status", strAnswered);
        return;
    }
    finish(Status::Warn, "exec-status",
           strAnswered + "; refused (" + resultText(nLastRefusal) + ") for " +
               firstAndCount(vecRefused) + ": getCmdExecStatus fails for them");
}

void Checker::checkVersionText() {
    begin();
    // The low byte of kFillA is 0x5a, which is not zero. A NUL found afterwards was therefore
    // written by the call, and a call that returns 0 without writing anything ends in the failure
    // below.
    const CallOut stOut =
        call(IA_CMD_VERSION_TEXT, IA_CMD_OPT_GET,
             std::vector<uint8_t>(IA_VERSION_TEXT_LEN, static_cast<uint8_t>(kFillA & 0xff)));
    if (stOut.rc != 0) {
        finish(
            Status::Warn, "version-text",
            "refuses a read of command 2496 (" + resultText(stOut.rc) + "): getCameraVerInf fails");
        return;
    }
    // The first NUL ends the text; the bytes after it are not judged.
    const auto itEnd = std::find(stOut.out.begin(), stOut.out.end(), 0);
    if (itEnd == stOut.out.end()) {
        finish(Status::Fail, "version-text",
               "no terminating NUL within its 50 bytes: the text does not end within its buffer "
               "(the library keeps 49 characters of it)");
        return;
    }
    std::string strShown;
    bool bPrintable = true;
    for (auto it = stOut.out.begin(); it != itEnd; ++it) {
        const unsigned char c = *it;
        // Only 0x20..0x7e count as printable. Any other byte is shown as an escape, a line feed as
        // \x0a, so that the report stays on one line.
        if (c < 0x20 || c >= 0x7f) {
            bPrintable = false;
            // An escape is four characters and the NUL, since an unsigned byte never needs more
            // than two hex digits.
            char szEsc[8];
            std::snprintf(szEsc, sizeof(szEsc), "\\x%02x", c);
            strShown += szEsc;
        } else {
            strShown += static_cast<char>(c);
        }
    }
    // The length is counted in the ISP's bytes, not in strShown, where one escaped byte takes four
    // characters.
    const std::string strText = "\"" + strShown + "\" (" +
                                std::to_string(itEnd - stOut.out.begin()) +
                                " characters, ended within its 50 bytes)";
    // Tested before bPrintable, which is still true for an empty text and would let it pass.
    if (itEnd == stOut.out.begin()) {
        finish(Status::Warn, "version-text", "an empty text");
    } else if (!bPrintable) {
        finish(Status::Warn, "version-text", "holds bytes that are not printable: " + strText);
    } else {
        finish(Status::Pass, "version-text", strText);
    }
}

void Checker::checkSensorCheck() {
    begin();
    // A query (second number 2), as SensorCheck sends it; the set form does something on the
    // sensor that cannot be undone and is not sent.
    std::vector<uint8_t> vecQuery = words(4, 0);
    // The record becomes 0, 2, 0 and a fill: the three words of the query, then the word the
    // answer is expected in.
    setWord(vecQuery, 1, 2);
    setWord(vecQuery, 3, kFillA);
    CallOut stOut = call(IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET, vecQuery);
    if (stOut.rc != 0) {
        finish(Status::Warn, "sensor-check",
               "refuses the query (0,2,0) of command 2816 (" + resultText(stOut.rc) +
                   "): SensorCheck hands that result to the host");
        return;
    }
    // One unchanged word proves nothing, as the answer might equal the fill. The second query
    // carries another fill: an ISP that leaves the word alone now shows kFillB, while one that
    // really answers kFillA shows kFillA again.
    if (wordAt(stOut.out, 3) == kFillA) {
        setWord(vecQuery, 3, kFillB);
        stOut = call(IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET, vecQuery);
        if (stOut.rc == 0 && wordAt(stOut.out, 3) == kFillB) {
            finish(Status::Warn, "sensor-check",
                   "answers the query (0,2,0) with 0 but does not fill the answer word");
            return;
        }
    }
    finish(Status::Pass, "sensor-check",
           "ia_sensor_check_st (16 bytes): the query (0,2,0) answered " +
               std::to_string(wordAt(stOut.out, 3)));
}

}  // namespace tool::checkisp
