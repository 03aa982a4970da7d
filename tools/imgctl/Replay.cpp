// `imgctl replay`: the journal read with the recorder's own reader (JournalReader.h), its calls
// decoded by common/Journal, chosen by --since and --key, and listed, summarised, driven into
// the simulated ISP (replay/Drive) or drawn (replay/Timeline).
#include "Replay.h"

#include <strings.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "KeyTable.h"
#include "common/Board.h"
#include "common/Console.h"
#include "common/Journal.h"
#include "common/JsonText.h"
#include "common/Keys.h"
#include "ia_ioctrl.h"
#include "replay/Drive.h"
#include "replay/Timeline.h"

namespace tool {

namespace {

// The ISP command a --key text stands for; false with the reason.
bool commandOfKey(const std::string& p_strText, uint32_t& p_nCmd, std::string& p_strWhy) {
    for (const ia_cmd_name_st& stName : ia_cmd_names) {
        if (strcasecmp(stName.name, p_strText.c_str()) == 0) {
            p_nCmd = stName.cmd;
            return true;
        }
    }
    uint32_t nKey = 0;
    if (!parseKey(p_strText, nKey)) {
        p_strWhy = "--key " + p_strText + ": no key of the key table (nor an IA_CMD_ name)";
        return false;
    }
    for (const KeyRow& stRow : keyRows()) {
        if (stRow.key != nKey)
            continue;
        if (stRow.handler == nullptr || !reachesIsp(stRow.use)) {
            p_strWhy = "--key " + p_strText + ": " + stRow.name +
                       " never reaches the ISP under a command of its own";
            return false;
        }
        p_nCmd = stRow.cmd;
        return true;
    }
    if (keyName(nKey) != nullptr) {
        p_strWhy = "--key " + p_strText + ": " + keyName(nKey) +
                   " has no row of its own: it is sent under another key's command";
        return false;
    }
    p_nCmd = nKey;  // a number nobody names: taken as the command
    return true;
}

// The calls the options choose: from --since on, of the --key commands.
std::vector<bool> chosenCalls(const ispjournal::Journal& p_stJournal,
                              const ReplayOptions& p_stOptions) {
    journal::Since stSince;
    const bool bSince =
        !p_stOptions.since.empty() && journal::parseSince(p_stOptions.since, stSince);
    std::set<uint32_t> setCmds;
    for (const std::string& strKey : p_stOptions.keys) {
        uint32_t nCmd = 0;
        std::string strWhy;
        if (commandOfKey(strKey, nCmd, strWhy))
            setCmds.insert(nCmd);
    }
    std::vector<bool> vecChosen(p_stJournal.entries.size(), false);
    for (size_t i = 0; i < p_stJournal.entries.size(); ++i) {
        const ispjournal::Entry& stEntry = p_stJournal.entries[i];
        vecChosen[i] = (!bSince || journal::atOrAfter(stEntry, stSince)) &&
                       (setCmds.empty() || setCmds.count(stEntry.cmd) > 0);
    }
    return vecChosen;
}

std::string plural(size_t p_n, const char* p_szOne, const char* p_szMany) {
    return std::to_string(p_n) + " " + (p_n == 1 ? p_szOne : p_szMany);
}

// The sessions of the journal's entries (the processes that wrote them).
size_t sessionsOf(const ispjournal::Journal& p_stJournal) {
    std::set<uint32_t> setSessions;
    for (const ispjournal::Entry& stEntry : p_stJournal.entries)
        setSessions.insert(stEntry.session);
    return setSessions.size();
}

std::string journalLine(const ReplayOptions& p_stOptions, const ispjournal::Journal& p_stJournal,
                        size_t p_nChosen) {
    std::string str = "imgctl replay: " + p_stOptions.journal + ": " +
                      plural(p_stJournal.entries.size(), "call", "calls") + " in " +
                      plural(sessionsOf(p_stJournal), "session", "sessions") + ", a ring of " +
                      std::to_string(p_stJournal.capacity) + " bytes";
    if (p_stJournal.skippedBytes > 0)
        str += "; " + std::to_string(p_stJournal.skippedBytes) +
               " bytes hold no whole call (overwritten by the ring, or cut by a crash)";
    if (p_nChosen != p_stJournal.entries.size())
        str += "; " + std::to_string(p_nChosen) + " of them chosen";
    return str;
}

std::string summaryLine(const journal::KeyState& p_stKey) {
    char szHead[64];
    std::snprintf(szHead, sizeof(szHead), "  ch%" PRId32 "  ", p_stKey.channel);
    std::string str = szHead + journal::commandLabel(p_stKey.cmd) + "  " +
                      plural(p_stKey.calls, "call", "calls") + ", " +
                      plural(p_stKey.sets, "set", "sets");
    if (p_stKey.hasValue) {
        char sz[64];
        std::snprintf(sz, sizeof(sz), " at %.6f", p_stKey.lastValueAt);
        str += ", last value " + std::to_string(p_stKey.lastValue) + sz;
    }
    str += ", " + plural(p_stKey.failures, "failure", "failures");
    if (p_stKey.hasFailure) {
        char sz[64];
        std::snprintf(sz, sizeof(sz), " (last at %.6f: ", p_stKey.lastFailureAt);
        str += sz + p_stKey.lastFailure + ")";
    }
    return str;
}

journal::State stateOf(const ispjournal::Journal& p_stJournal,
                       const std::vector<bool>& p_vecChosen) {
    journal::State objState;
    for (size_t i = 0; i < p_stJournal.entries.size(); ++i) {
        if (p_vecChosen[i])
            objState.add(p_stJournal.entries[i]);
    }
    return objState;
}

void printListing(const ReplayOptions& p_stOptions, const ispjournal::Journal& p_stJournal,
                  const std::vector<bool>& p_vecChosen, size_t p_nChosen) {
    const journal::State objState = stateOf(p_stJournal, p_vecChosen);
    if (p_stOptions.json) {
        Json objCalls = Json::array();
        for (size_t i = 0; i < p_stJournal.entries.size(); ++i) {
            if (p_vecChosen[i])
                objCalls.push_back(journal::callJson(p_stJournal.entries[i]));
        }
        printJson(Json{{"journal", p_stOptions.journal},
                       {"capacity", p_stJournal.capacity},
                       {"session", p_stJournal.session},
                       {"entries", p_stJournal.entries.size()},
                       {"skipped_bytes", p_stJournal.skippedBytes},
                       {"calls", std::move(objCalls)},
                       {"summary", objState.json()}});
        return;
    }
    std::fprintf(out(), "%s\n", journalLine(p_stOptions, p_stJournal, p_nChosen).c_str());
    for (size_t i = 0; i < p_stJournal.entries.size(); ++i) {
        if (p_vecChosen[i])
            std::fprintf(out(), "%s\n", journal::callLine(p_stJournal.entries[i]).c_str());
    }
    std::fprintf(out(), "summary, per channel and command:\n");
    if (objState.keys().empty())
        std::fprintf(out(), "  no call\n");
    for (const journal::KeyState& stKey : objState.keys())
        std::fprintf(out(), "%s\n", summaryLine(stKey).c_str());
}

// The sensor model --drive takes: --model, the board's, the one IMGCTL_SENSOR_MODEL names (empty:
// the simulator takes it itself), else the example board's. p_strShown: how the report names it.
bool driveModel(const ReplayOptions& p_stOptions, std::string& p_strModel, std::string& p_strShown,
                std::string& p_strWhy) {
    struct stat st;
    if (!p_stOptions.model.empty()) {
        p_strModel = p_stOptions.model;
    } else if (!p_stOptions.board.empty()) {
        p_strModel = p_stOptions.board + "/sensor.model";
        if (stat(p_strModel.c_str(), &st) != 0) {
            p_strWhy = "the board " + p_stOptions.board + " has no sensor.model";
            return false;
        }
    } else {
        const char* szEnv = std::getenv("IMGCTL_SENSOR_MODEL");
        if (szEnv != nullptr && *szEnv != '\0') {
            p_strModel.clear();
            p_strShown = std::string(szEnv) + " (IMGCTL_SENSOR_MODEL)";
            return true;
        }
        const std::string strBoard = defaultBoardDir();
        if (!strBoard.empty() && stat((strBoard + "/sensor.model").c_str(), &st) == 0)
            p_strModel = strBoard + "/sensor.model";
    }
    p_strShown = p_strModel.empty() ? "none (the empty sensor)" : p_strModel;
    return true;
}

// The version text the journal's sensor reported last, when a read of it succeeded.
bool recordedVersion(const ispjournal::Journal& p_stJournal, std::string& p_strText) {
    bool bFound = false;
    for (const ispjournal::Entry& stEntry : p_stJournal.entries) {
        if (stEntry.cmd == IA_CMD_VERSION_TEXT && stEntry.opt == IA_CMD_OPT_GET &&
            stEntry.finished && stEntry.result == 0 && !stEntry.out.empty()) {
            p_strText.assign(
                reinterpret_cast<const char*>(stEntry.out.data()),
                strnlen(reinterpret_cast<const char*>(stEntry.out.data()), stEntry.out.size()));
            bFound = true;
        }
    }
    return bFound;
}

std::string answerText(const ispjournal::Entry& p_stEntry, int32_t p_nResult,
                       const std::vector<unsigned char>& p_vecOut) {
    std::string str = "rc=" + std::to_string(p_nResult);
    if ((p_stEntry.flags & ispjournal::kFlagNullValue) == 0)
        str += ", out " + journal::valueText(p_stEntry.cmd, p_stEntry.opt, p_vecOut);
    return str;
}

Json answerJson(const ispjournal::Entry& p_stEntry, int32_t p_nResult,
                const std::vector<unsigned char>& p_vecOut) {
    const bool bNull = (p_stEntry.flags & ispjournal::kFlagNullValue) != 0;
    return Json{{"result", p_nResult},
                {"out", bNull ? Json(nullptr)
                              : journal::valueJson(p_stEntry.cmd, p_stEntry.opt, p_vecOut)}};
}

int runDrive(const ReplayOptions& p_stOptions, const ispjournal::Journal& p_stJournal,
             const std::vector<bool>& p_vecChosen, size_t p_nChosen) {
    std::string strModel;
    std::string strShown;
    std::string strWhy;
    replay::DriveReport stReport;
    if (!driveModel(p_stOptions, strModel, strShown, strWhy) ||
        !replay::drive(p_stJournal, p_vecChosen, strModel, stReport, strWhy)) {
        std::fprintf(stderr, "imgctl replay: %s\n", strWhy.c_str());
        return 1;
    }
    std::string strRecorded;
    const bool bRecorded = recordedVersion(p_stJournal, strRecorded);
    const size_t nDiffer = stReport.differences.size();
    if (p_stOptions.json) {
        Json objDifferences = Json::array();
        for (const replay::Difference& stDifference : stReport.differences) {
            const ispjournal::Entry& stEntry = p_stJournal.entries[stDifference.index];
            objDifferences.push_back(
                Json{{"call", journal::callJson(stEntry)},
                     {"recorded", answerJson(stEntry, stEntry.result, stEntry.out)},
                     {"simulator", answerJson(stEntry, stDifference.result, stDifference.out)}});
        }
        printJson(Json{{"journal", p_stOptions.journal},
                       {"model", strShown},
                       {"model_version", stReport.modelVersion},
                       {"recorded_version", bRecorded ? Json(strRecorded) : Json(nullptr)},
                       {"sessions", stReport.sessions},
                       {"driven", stReport.driven},
                       {"compared", stReport.compared},
                       {"differ", nDiffer},
                       {"readings", stReport.readings},
                       {"unfinished", stReport.unfinished},
                       {"not_forwarded", stReport.notForwarded},
                       {"differences", std::move(objDifferences)}});
    } else {
        std::fprintf(out(), "%s\n", journalLine(p_stOptions, p_stJournal, p_nChosen).c_str());
        std::fprintf(out(), "driven into the simulated ISP with the sensor model %s\n",
                     strShown.c_str());
        if (bRecorded && strRecorded != stReport.modelVersion)
            std::fprintf(out(),
                         "the recorded sensor reported the version \"%s\", the model \"%s\"\n",
                         strRecorded.c_str(), stReport.modelVersion.c_str());
        for (const replay::Difference& stDifference : stReport.differences) {
            const ispjournal::Entry& stEntry = p_stJournal.entries[stDifference.index];
            std::fprintf(out(), "differs %s\n  recorded:  %s\n  simulator: %s\n",
                         journal::callLine(stEntry).c_str(),
                         answerText(stEntry, stEntry.result, stEntry.out).c_str(),
                         answerText(stEntry, stDifference.result, stDifference.out).c_str());
        }
        std::fprintf(
            out(),
            "%s driven: %zu answered as recorded, %zu differ; %s taken from the recording, "
            "%zu unfinished (not compared), %zu never reached an ISP (not sent)\n",
            plural(stReport.driven, "call", "calls").c_str(), stReport.compared - nDiffer, nDiffer,
            plural(stReport.readings, "sensor reading", "sensor readings").c_str(),
            stReport.unfinished, stReport.notForwarded);
    }
    if (std::fflush(out()) != 0)
        return 1;
    return nDiffer == 0 ? 0 : 1;
}

}  // namespace

bool checkReplayKey(const std::string& p_strText, std::string& p_strWhy) {
    uint32_t nCmd = 0;
    return commandOfKey(p_strText, nCmd, p_strWhy);
}

bool checkReplaySince(const std::string& p_strText) {
    journal::Since stSince;
    return journal::parseSince(p_strText, stSince);
}

int runReplay(const ReplayOptions& p_stOptions) {
    ispjournal::Journal stJournal;
    std::string strWhy;
    if (!journal::readJournal(p_stOptions.journal, stJournal, strWhy)) {
        std::fprintf(stderr, "imgctl replay: %s\n", strWhy.c_str());
        return 1;
    }
    const std::vector<bool> vecChosen = chosenCalls(stJournal, p_stOptions);
    size_t nChosen = 0;
    std::vector<const ispjournal::Entry*> vecCalls;
    for (size_t i = 0; i < stJournal.entries.size(); ++i) {
        if (vecChosen[i]) {
            ++nChosen;
            vecCalls.push_back(&stJournal.entries[i]);
        }
    }
    if (!p_stOptions.svg.empty()) {
        std::ofstream objOut(p_stOptions.svg, std::ios::binary | std::ios::trunc);
        objOut << replay::timelineSvg(vecCalls, p_stOptions.journal);
        objOut.close();
        if (!objOut) {
            std::fprintf(stderr, "imgctl replay: cannot write %s\n", p_stOptions.svg.c_str());
            return 1;
        }
    }
    if (p_stOptions.drive)
        return runDrive(p_stOptions, stJournal, vecChosen, nChosen);
    printListing(p_stOptions, stJournal, vecChosen, nChosen);
    return std::fflush(out()) == 0 ? 0 : 1;
}

}  // namespace tool
