// The simulated ISP: ia_ioctrl_v2 and its control functions (IspSim.h).
//
// All state lives in one object guarded by one mutex. A channel's command owns a slot of up to
// four 32-bit words: plain commands use word 0, the day/night records their three or four words,
// the sensor check its four (the answer in word 3). The "primary word" (word 0, the sensor
// check's answer) is what storedValue reports and what a model's initial value presets.
#include "IspSim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

namespace ispsim {
namespace {

// Result of a call the simulator refuses by itself: null value pointer, negative channel, unknown
// option, a command without a range, a write to a read-only command, or an exception. Injected
// faults return their own numbers instead.
constexpr int kFailure = -1;
// Stands for every option in the key of State::faults. Options given as text start at 0 and
// findFault never casts one above INT32_MAX, so no real option takes this key.
constexpr int kAnyOption = -1;
// Must be at least the largest count recordWords returns, because executeSet and executeGet copy
// that many words to and from a slot.
constexpr size_t kSlotWords = 4;
constexpr size_t kDnaListWords = sizeof(dnaCmdList) / 4;
constexpr size_t kRangeWords = sizeof(ia_dynamic_params_attr_st) / 4;

struct Slot {
    uint32_t words[kSlotWords] = {0, 0, 0, 0};
};

using ChannelCmd = std::pair<int, uint32_t>;

// Everything below the mutex is read and written with it held; the public functions get it through
// lockState.
struct State {
    std::mutex mutex;
    // Set by the first lockState and not cleared by reset(), so the environment is not read again
    // unless applyEnvironment asks for it.
    bool envChecked = false;
    SensorModel model;
    // A missing entry means never written. Changing the model leaves existing entries as they are;
    // its initial values only reach commands that have no entry yet.
    std::map<ChannelCmd, Slot> slots;
    std::map<ChannelCmd, int32_t> execStatus;
    // Keyed by command and option (or kAnyOption). The results are never 0, since findFault uses 0
    // to say that there is no fault.
    std::map<std::pair<uint32_t, int>, int> faults;
    std::deque<Call> journal;
    std::FILE* journalFile = nullptr;
    std::string journalPath;
    // ia_ioctrl_v2 copies it under the mutex and runs the copy after unlocking.
    std::function<void(const Call&)> callHook;
};

// Built on first use, which C++ makes thread-safe, so a call from another file's static
// initializer also finds a complete state.
State& state() {
    static State s_objState;
    return s_objState;
}

// Words of the record a record command takes with options 0 and 1 (the day/night records and the
// sensor check); 0 for plain commands and for the version text and command list, which reads
// answer on their own.
size_t recordWords(uint32_t p_nCmd) {
    if (p_nCmd == IA_CMD_VERSION_TEXT || p_nCmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET)
        return 0;
    const size_t nWords = ia_value_size(p_nCmd, IA_CMD_OPT_SET) / sizeof(uint32_t);
    // One word counts as a plain command: 4 bytes give 0 and 12 bytes give 3. Callers that copy
    // slot words turn the 0 back into one word.
    return nWords > 1 ? nWords : 0;
}

size_t primaryWord(uint32_t p_nCmd) {
    return p_nCmd == IA_CMD_SENSOR_CHECK ? 3 : 0;
}

// Words the value pointer of this call points to, as journalled (0: a single int32, or none).
size_t journalRecordWords(uint32_t p_nCmd, uint32_t p_nOpt) {
    // Tested before the command, because a range query fills the same structure whatever the
    // command is.
    if (p_nOpt == IA_CMD_OPT_GET_PARAM_RNAGE)
        return kRangeWords;
    if (p_nOpt == IA_CMD_OPT_GET && p_nCmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET)
        return kDnaListWords;
    if (p_nOpt == IA_CMD_OPT_SET || p_nOpt == IA_CMD_OPT_GET)
        return recordWords(p_nCmd);
    return 0;
}

// The value pointer has no known type or alignment, so words are copied with memcpy rather than
// read through a cast pointer.
int32_t readWord(const void* p_pVal) {
    int32_t nWord = 0;
    std::memcpy(&nWord, p_pVal, sizeof(nWord));
    return nWord;
}

void writeWord(void* p_pVal, int32_t p_nWord) {
    std::memcpy(p_pVal, &p_nWord, sizeof(p_nWord));
}

void closeJournalFile(State& p_objState) {
    if (p_objState.journalFile != nullptr) {
        if (std::fclose(p_objState.journalFile) != 0) {
            std::fprintf(stderr, "ispsim: closing journal file %s failed: %s\n",
                         p_objState.journalPath.c_str(), std::strerror(errno));
        }
        // Cleared even when fclose failed, as the stream may not be used again after it. The path
        // goes last because the message above prints it.
        p_objState.journalFile = nullptr;
    }
    p_objState.journalPath.clear();
}

void openJournalFile(State& p_objState, const std::string& p_strPath) {
    // The old file is closed first, so an empty path turns file journalling off and a path that
    // cannot be opened leaves it off too.
    closeJournalFile(p_objState);
    if (p_strPath.empty())
        return;
    p_objState.journalFile = std::fopen(p_strPath.c_str(), "a");
    if (p_objState.journalFile == nullptr) {
        std::fprintf(stderr, "ispsim: cannot open journal file %s: %s\n", p_strPath.c_str(),
                     std::strerror(errno));
        return;
    }
    p_objState.journalPath = p_strPath;
}

// Writes one line per call, such as "ch=0 cmd=7 opt=2 in=5 out=5 rc=0", then the record words or
// the version text where there are any. bOk carries the first failure to the end and skips the
// writes after it.
void writeJournalLine(State& p_objState, const Call& p_stCall) {
    std::FILE* pFile = p_objState.journalFile;
    if (pFile == nullptr)
        return;
    bool bOk = std::fprintf(pFile, "ch=%d cmd=%u opt=%u in=%d out=%d rc=%d", p_stCall.channel,
                            static_cast<unsigned>(p_stCall.cmd),
                            static_cast<unsigned>(p_stCall.opt), static_cast<int>(p_stCall.valueIn),
                            static_cast<int>(p_stCall.valueOut), p_stCall.result) > 0;
    if (bOk && !p_stCall.record.empty()) {
        bOk = std::fputs(" rec=", pFile) >= 0;
        for (size_t i = 0; bOk && i < p_stCall.record.size(); ++i) {
            bOk = std::fprintf(pFile, i == 0 ? "%d" : ",%d",
                               static_cast<int>(static_cast<int32_t>(p_stCall.record[i]))) > 0;
        }
    }
    if (bOk && p_stCall.cmd == IA_CMD_VERSION_TEXT && p_stCall.result == 0 &&
        p_stCall.opt == IA_CMD_OPT_GET) {
        bOk = std::fputs(" text=\"", pFile) >= 0;
        for (size_t i = 0; bOk && i < p_stCall.text.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(p_stCall.text[i]);
            if (c == '"' || c == '\\') {
                bOk = std::fprintf(pFile, "\\%c", c) > 0;
            } else if (c < 0x20 || c >= 0x7f) {
                // Exactly two hex digits, so a newline becomes \x0a and the text stays on one line
                // of printable ASCII.
                bOk = std::fprintf(pFile, "\\x%02x", c) > 0;
            } else {
                bOk = std::fputc(c, pFile) != EOF;
            }
        }
        bOk = bOk && std::fputc('"', pFile) != EOF;
    }
    // Flushed after each line, so the file already holds the call if the process ends abruptly
    // afterwards.
    bOk = bOk && std::fputc('\n', pFile) != EOF && std::fflush(pFile) == 0;
    if (!bOk) {
        std::fprintf(stderr, "ispsim: writing journal file %s failed: %s; journal file closed\n",
                     p_objState.journalPath.c_str(), std::strerror(errno));
        // With the file closed, later calls return at the null check instead of reporting the same
        // failure each time. The in-memory journal goes on.
        closeJournalFile(p_objState);
    }
}

// A sensor model is a short text: a larger file is not one.
constexpr off_t kMaxModelSize = 1024 * 1024;

// Reads a model file whole. Opened without blocking and checked to be a regular file of bounded
// size, so that a FIFO, a folder or a device named by mistake is refused instead of waited on or
// read without end.
bool readModelText(const std::string& p_strPath, std::string& p_strText, std::string& p_strWhy) {
    const int fd = open(p_strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        p_strWhy = "cannot open " + p_strPath + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    bool bOk = false;
    if (fstat(fd, &st) != 0) {
        p_strWhy = "cannot stat " + p_strPath + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        p_strWhy = p_strPath + " is not a regular file";
    } else if (st.st_size > kMaxModelSize) {
        p_strWhy = p_strPath + ": " + std::to_string(st.st_size) +
                   " bytes: too large for a sensor model (at most " +
                   std::to_string(kMaxModelSize) + ")";
    } else {
        // The size seen by fstat fixes how much is read. An empty file succeeds with an empty
        // text, and bytes added later are not read.
        p_strText.resize(static_cast<size_t>(st.st_size));
        size_t nDone = 0;
        bOk = true;
        while (bOk && nDone < p_strText.size()) {
            const ssize_t n = read(fd, &p_strText[nDone], p_strText.size() - nDone);
            if (n < 0 && errno == EINTR)
                continue;
            // A read of 0 bytes means the file became shorter than fstat said; this fails rather
            // than passing on a text padded with NULs.
            bOk = n > 0;
            if (bOk)
                nDone += static_cast<size_t>(n);
            else
                p_strWhy = "cannot read " + p_strPath;
        }
    }
    // The branches above record their outcome instead of returning, so that the descriptor is
    // closed here for all of them.
    close(fd);
    return bOk;
}

// Touches no shared state, so it can run without the mutex, as loadModel does. The reasons from
// readModelText already name the path; the parser's reasons get it put in front.
bool readModelFile(const std::string& p_strPath, SensorModel& p_stModel, std::string* p_strError) {
    std::string strText;
    std::string strReadWhy;
    if (!readModelText(p_strPath, strText, strReadWhy)) {
        if (p_strError != nullptr)
            *p_strError = strReadWhy;
        return false;
    }
    std::string strWhy;
    if (!parseModel(strText, p_stModel, &strWhy)) {
        if (p_strError != nullptr)
            *p_strError = p_strPath + ": " + strWhy;
        return false;
    }
    return true;
}

// A decimal number of the text within [p_nMin, p_nMax], the whole text; false otherwise.
bool wholeNumber(const std::string& p_strText, long long p_nMin, long long p_nMax,
                 long long& p_nValue) {
    // Eleven characters hold the longest value needed, "-2147483648", and are too few to overflow
    // long long.
    if (p_strText.empty() || p_strText.size() > 11)
        return false;
    char* pEnd = nullptr;
    errno = 0;
    const long long nValue = std::strtoll(p_strText.c_str(), &pEnd, 10);
    // strtoll itself accepts a leading plus or space, so both are refused here. Trailing
    // characters leave pEnd before the terminator, and a lone "-" leaves it at the start.
    if (errno != 0 || *pEnd != '\0' || p_strText[0] == '+' || p_strText[0] == ' ' ||
        nValue < p_nMin || nValue > p_nMax)
        return false;
    p_nValue = nValue;
    return true;
}

// The faults of IMGCTL_ISP_FAULTS: "CMD:OPT=RESULT", several separated by commas, OPT a number
// or "*" for any option, RESULT a non-zero number. All or nothing: false with the reason.
bool parseFaults(const std::string& p_strText, std::map<std::pair<uint32_t, int>, int>& p_mapFaults,
                 std::string& p_strWhy) {
    size_t nAt = 0;
    // With <= a comma at the end gives one more, empty entry, which is refused like any other
    // malformed one.
    while (nAt <= p_strText.size()) {
        size_t nEnd = p_strText.find(',', nAt);
        if (nEnd == std::string::npos)
            nEnd = p_strText.size();
        const std::string strFault = p_strText.substr(nAt, nEnd - nAt);
        const size_t nColon = strFault.find(':');
        const size_t nEq = strFault.find('=');
        long long nCmd = 0;
        long long nOpt = kAnyOption;
        long long nResult = 0;
        // For "12:*=-5" the colon is at 2 and the equals sign at 4: the command is 12, the option
        // stays kAnyOption and the result is -5.
        const bool bOk =
            nColon != std::string::npos && nEq != std::string::npos && nColon < nEq &&
            wholeNumber(strFault.substr(0, nColon), 0, UINT32_MAX, nCmd) &&
            (strFault.substr(nColon + 1, nEq - nColon - 1) == "*" ||
             wholeNumber(strFault.substr(nColon + 1, nEq - nColon - 1), 0, INT32_MAX, nOpt)) &&
            wholeNumber(strFault.substr(nEq + 1), INT32_MIN, INT32_MAX, nResult) && nResult != 0;
        if (!bOk) {
            p_strWhy =
                "\"" + strFault + "\" is no CMD:OPT=RESULT (OPT a number or *, RESULT not 0)";
            return false;
        }
        // A later entry for the same command and option replaces the earlier one. Entries stored
        // before a bad one remain in the map, so the caller passes a scratch map.
        p_mapFaults[std::make_pair(static_cast<uint32_t>(nCmd), static_cast<int>(nOpt))] =
            static_cast<int>(nResult);
        nAt = nEnd + 1;
    }
    return true;
}

// Loads the model, opens the journal file and adds the faults the environment names. Caller
// holds the mutex.
bool readEnvironment(State& p_objState, std::string* p_strError) {
    // The three variables are handled independently: a failure in one does not stop the others,
    // and an unset or empty one leaves its part of the state alone.
    bool bOk = true;
    const char* szModel = std::getenv("IMGCTL_SENSOR_MODEL");
    if (szModel != nullptr && szModel[0] != '\0') {
        // Loaded into a local first, so that a file that fails keeps the current model in place.
        SensorModel stModel;
        std::string strError;
        if (readModelFile(szModel, stModel, &strError)) {
            p_objState.model = std::move(stModel);
        } else {
            std::fprintf(stderr, "ispsim: IMGCTL_SENSOR_MODEL not loaded: %s\n", strError.c_str());
            if (p_strError != nullptr)
                *p_strError = strError;
            bOk = false;
        }
    }
    const char* szJournal = std::getenv("IMGCTL_ISP_JOURNAL");
    // A journal file that cannot be opened is reported on stderr only and does not change the
    // result.
    if (szJournal != nullptr && szJournal[0] != '\0')
        openJournalFile(p_objState, szJournal);
    const char* szFaults = std::getenv("IMGCTL_ISP_FAULTS");
    if (szFaults != nullptr && szFaults[0] != '\0') {
        std::map<std::pair<uint32_t, int>, int> mapFaults;
        std::string strWhy;
        if (parseFaults(szFaults, mapFaults, strWhy)) {
            // Merged into the faults already set: the same command and option is replaced, the
            // others stay.
            for (const auto& stFault : mapFaults)
                p_objState.faults[stFault.first] = stFault.second;
        } else {
            std::fprintf(stderr, "ispsim: IMGCTL_ISP_FAULTS not taken: %s\n", strWhy.c_str());
            if (p_strError != nullptr)
                *p_strError = "IMGCTL_ISP_FAULTS: " + strWhy;
            bOk = false;
        }
    }
    return bOk;
}

// Reads the environment once, at the first use of the simulator. Caller holds the mutex.
void checkEnvironment(State& p_objState) {
    if (p_objState.envChecked)
        return;
    // Set before reading, so an environment that fails to load is not tried again on each call.
    p_objState.envChecked = true;
    readEnvironment(p_objState, nullptr);
}

// The environment is applied before the caller's own change, so a setModel as the very first call
// still wins over the model the environment names. The returned lock holds the mutex until the
// caller lets it go. A thread already holding it must not come here, as the mutex is not
// recursive.
std::unique_lock<std::mutex> lockState(State& p_objState) {
    std::unique_lock<std::mutex> objLock(p_objState.mutex);
    checkEnvironment(p_objState);
    return objLock;
}

// A slot that was never written: zeros, and the model's initial value in its primary word.
Slot initialSlot(const State& p_objState, uint32_t p_nCmd) {
    Slot stSlot;
    auto itInitial = p_objState.model.initial.find(p_nCmd);
    if (itInitial != p_objState.model.initial.end()) {
        stSlot.words[primaryWord(p_nCmd)] = static_cast<uint32_t>(itInitial->second);
    }
    return stSlot;
}

// A slot, created on first use.
Slot& slotFor(State& p_objState, int p_nChannel, uint32_t p_nCmd) {
    auto itSlot = p_objState.slots.find(ChannelCmd(p_nChannel, p_nCmd));
    if (itSlot != p_objState.slots.end())
        return itSlot->second;
    // The model's initial value is fixed in the slot at this moment. std::map keeps the returned
    // reference valid while other slots are added.
    return p_objState.slots.emplace(ChannelCmd(p_nChannel, p_nCmd), initialSlot(p_objState, p_nCmd))
        .first->second;
}

// The value of a slot as a read returns it, without creating the slot.
Slot peekSlot(const State& p_objState, int p_nChannel, uint32_t p_nCmd) {
    auto itSlot = p_objState.slots.find(ChannelCmd(p_nChannel, p_nCmd));
    if (itSlot != p_objState.slots.end())
        return itSlot->second;
    return initialSlot(p_objState, p_nCmd);
}

// A range of type 0 with items gives the nearest item, the smaller one on a tie: with 10, 20 and
// 30, a value of 26 gives 30 and 15 gives 10. Other ranges, and type 0 without items, limit the
// value to minimum and maximum.
int32_t correctValue(const Range& p_stRange, int32_t p_nValue) {
    // Capped as in readRange, so a correction only picks items that a range query also shows.
    size_t nItems = p_stRange.items.size() < IA_DNA_ITEM_MAX ? p_stRange.items.size()
                                                             : static_cast<size_t>(IA_DNA_ITEM_MAX);
    if (p_stRange.type == 0 && nItems > 0) {
        int32_t nBest = p_stRange.items[0];
        long long nBestDist = -1;
        for (size_t i = 0; i < nItems; ++i) {
            int32_t nItem = p_stRange.items[i];
            // Widened first, since two int32 values can lie further apart than an int32 holds.
            long long nDist = static_cast<long long>(nItem) - p_nValue;
            if (nDist < 0)
                nDist = -nDist;
            if (nBestDist < 0 || nDist < nBestDist || (nDist == nBestDist && nItem < nBest)) {
                nBest = nItem;
                nBestDist = nDist;
            }
        }
        return nBest;
    }
    if (p_nValue < p_stRange.minValue)
        return p_stRange.minValue;
    if (p_nValue > p_stRange.maxValue)
        return p_stRange.maxValue;
    return p_nValue;
}

// A set of a lens action moves its position by the steps asked for, within the position's range
// (the parser makes sure every lens action has one).
void moveLens(State& p_objState, int p_nChannel, uint32_t p_nCmd, int32_t p_nSteps) {
    const auto itMove = p_objState.model.lens.find(p_nCmd);
    if (itMove == p_objState.model.lens.end() || p_nSteps <= 0)
        return;
    const auto itRange = p_objState.model.ranges.find(itMove->second.position);
    if (itRange == p_objState.model.ranges.end())
        return;
    // A position never written before starts from the model's initial value, or from 0 without
    // one.
    Slot& stSlot = slotFor(p_objState, p_nChannel, itMove->second.position);
    const size_t nWord = primaryWord(itMove->second.position);
    // Computed in 64 bits so that a large step count cannot overflow before the limits apply. From
    // 90, 3 steps of 5 give 105, which a maximum of 100 cuts to 100.
    long long nPos = static_cast<int32_t>(stSlot.words[nWord]) +
                     static_cast<long long>(p_nSteps) * itMove->second.step;
    if (nPos < itRange->second.minValue)
        nPos = itRange->second.minValue;
    if (nPos > itRange->second.maxValue)
        nPos = itRange->second.maxValue;
    stSlot.words[nWord] = static_cast<uint32_t>(static_cast<int32_t>(nPos));
}

// The options of execute, each on the state with the mutex held and p_pVal not null.

int executeSet(State& p_objState, int p_nChannel, uint32_t p_nCmd, const void* p_pVal) {
    if (p_nCmd == IA_CMD_VERSION_TEXT || p_nCmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET) {
        return kFailure;  // read-only
    }
    size_t nWords = recordWords(p_nCmd);
    // The value is stored as given, without range correction. Starting from slotFor matters for
    // the sensor check: its three input words are replaced while a preset answer in word 3
    // survives.
    Slot& stSlot = slotFor(p_objState, p_nChannel, p_nCmd);
    if (p_nCmd == IA_CMD_SENSOR_CHECK) {
        std::memcpy(stSlot.words, p_pVal, 3 * sizeof(uint32_t));  // answer stays
    } else {
        std::memcpy(stSlot.words, p_pVal, (nWords == 0 ? 1 : nWords) * sizeof(uint32_t));
    }
    // The action's own slot keeps the step count; the position it moves is the slot of another
    // command named by the model.
    moveLens(p_objState, p_nChannel, p_nCmd, readWord(p_pVal));
    return 0;
}

int readVersionText(const State& p_objState, void* p_pVal, std::string& p_strText) {
    const std::string& strVersion = p_objState.model.versionText;
    // Imitates a device that fills the whole buffer and leaves no terminator. The caller's buffer
    // must hold IA_VERSION_TEXT_LEN bytes, and p_strText gets exactly the bytes written, for the
    // journal.
    if (p_objState.model.versionFillsBuffer && strVersion.size() >= IA_VERSION_TEXT_LEN) {
        std::memcpy(p_pVal, strVersion.data(), IA_VERSION_TEXT_LEN);
        p_strText.assign(strVersion.data(), IA_VERSION_TEXT_LEN);
        return 0;
    }
    // One byte is kept for the terminator, so a longer text is cut.
    size_t nLen = strVersion.size() < IA_VERSION_TEXT_LEN - 1
                      ? strVersion.size()
                      : static_cast<size_t>(IA_VERSION_TEXT_LEN - 1);
    std::memcpy(p_pVal, strVersion.data(), nLen);
    static_cast<char*>(p_pVal)[nLen] = '\0';
    p_strText.assign(strVersion.data(), nLen);
    return 0;
}

int readDynamicCmds(const State& p_objState, void* p_pVal) {
    const std::vector<uint32_t>& vecCmds = p_objState.model.dynamicCmds;
    dnaCmdList stList;
    // Starts from the caller's own bytes, so list entries past the model's commands come back
    // unchanged.
    std::memcpy(&stList, p_pVal, sizeof(stList));
    size_t nCount = vecCmds.size() < IA_DNA_CMD_MAX ? vecCmds.size() : size_t(IA_DNA_CMD_MAX);
    for (size_t i = 0; i < nCount; ++i)
        stList.cmd_list[i] = vecCmds[i];
    // The model may report a count that differs from the entries filled in; -1 means the true
    // count.
    stList.cmd_cnt = p_objState.model.reportedCmdCount != -1 ? p_objState.model.reportedCmdCount
                                                             : static_cast<int32_t>(nCount);
    std::memcpy(p_pVal, &stList, sizeof(stList));
    return 0;
}

int executeGet(const State& p_objState, int p_nChannel, uint32_t p_nCmd, void* p_pVal,
               std::string& p_strText) {
    if (p_nCmd == IA_CMD_VERSION_TEXT)
        return readVersionText(p_objState, p_pVal, p_strText);
    if (p_nCmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET)
        return readDynamicCmds(p_objState, p_pVal);
    size_t nWords = recordWords(p_nCmd);
    // Peeked, not created: a get alone must not make storedValue report the command as written.
    Slot stSlot = peekSlot(p_objState, p_nChannel, p_nCmd);
    if (p_nCmd == IA_CMD_SENSOR_CHECK) {
        // Only the answer word is written; the three input words in the caller's record stay as
        // they were.
        writeWord(static_cast<char*>(p_pVal) + 3 * sizeof(uint32_t),
                  static_cast<int32_t>(stSlot.words[3]));
    } else {
        std::memcpy(p_pVal, stSlot.words, (nWords == 0 ? 1 : nWords) * sizeof(uint32_t));
    }
    return 0;
}

int readRange(const State& p_objState, uint32_t p_nCmd, void* p_pVal) {
    auto itRange = p_objState.model.ranges.find(p_nCmd);
    if (itRange == p_objState.model.ranges.end())
        return kFailure;
    const Range& stRange = itRange->second;
    ia_dynamic_params_attr_st stAttr;
    // Items past the count, and any padding, reach the caller as zeros instead of stack contents.
    std::memset(&stAttr, 0, sizeof(stAttr));
    stAttr.type = stRange.type;
    stAttr.default_value = stRange.defaultValue;
    stAttr.min_value = stRange.minValue;
    stAttr.max_value = stRange.maxValue;
    size_t nItems = stRange.items.size() < IA_DNA_ITEM_MAX ? stRange.items.size()
                                                           : static_cast<size_t>(IA_DNA_ITEM_MAX);
    for (size_t i = 0; i < nItems; ++i)
        stAttr.item[i] = stRange.items[i];
    stAttr.items_cnt =
        stRange.reportedItemCount != -1 ? stRange.reportedItemCount : static_cast<int32_t>(nItems);
    std::memcpy(p_pVal, &stAttr, sizeof(stAttr));
    return 0;
}

// Carries out one call on the state. Caller holds the mutex; p_pVal is not null.
int execute(State& p_objState, int p_nChannel, uint32_t p_nCmd, uint32_t p_nOpt, void* p_pVal,
            std::string& p_strText) {
    if (p_nChannel < 0)
        return kFailure;
    switch (p_nOpt) {
        case IA_CMD_OPT_SET:
            return executeSet(p_objState, p_nChannel, p_nCmd, p_pVal);
        case IA_CMD_OPT_GET:
            return executeGet(p_objState, p_nChannel, p_nCmd, p_pVal, p_strText);
        case IA_CMD_OPT_GET_PARAM_RNAGE:
            return readRange(p_objState, p_nCmd, p_pVal);
        case IA_CMD_OPT_CORRECT_PARAM: {
            auto itRange = p_objState.model.ranges.find(p_nCmd);
            if (itRange == p_objState.model.ranges.end())
                return kFailure;
            writeWord(p_pVal, correctValue(itRange->second, readWord(p_pVal)));
            return 0;
        }
        case IA_CMD_OPT_GET_EXEC_STATUS: {
            auto itStatus = p_objState.execStatus.find(ChannelCmd(p_nChannel, p_nCmd));
            // Without a status set by setExecStatus a command reports 0, whether or not it was
            // ever written.
            writeWord(p_pVal, itStatus == p_objState.execStatus.end() ? 0 : itStatus->second);
            return 0;
        }
        default:
            return kFailure;
    }
}

int findFault(const State& p_objState, uint32_t p_nCmd, uint32_t p_nOpt) {
    if (p_objState.faults.empty())
        return 0;
    // A larger option would turn negative in the cast, and 0xFFFFFFFF would become kAnyOption.
    // Such options can only match a fault for any option, which is looked up after the exact one.
    if (p_nOpt <= static_cast<uint32_t>(INT32_MAX)) {
        auto itFault = p_objState.faults.find(std::make_pair(p_nCmd, static_cast<int>(p_nOpt)));
        if (itFault != p_objState.faults.end())
            return itFault->second;
    }
    auto itAny = p_objState.faults.find(std::make_pair(p_nCmd, kAnyOption));
    return itAny == p_objState.faults.end() ? 0 : itAny->second;
}

void appendJournal(State& p_objState, Call&& p_stCall) {
    writeJournalLine(p_objState, p_stCall);
    // The oldest call makes room before the new one goes in, so memory holds at most kJournalMax
    // calls. The file has no such limit.
    if (p_objState.journal.size() >= kJournalMax)
        p_objState.journal.pop_front();
    p_objState.journal.push_back(std::move(p_stCall));
}

}  // namespace

void reset() {
    State& objState = state();
    // As the first use of the simulator this loads the environment and then clears it again;
    // applyEnvironment brings it back.
    std::unique_lock<std::mutex> objLock = lockState(objState);
    objState.model = SensorModel();
    objState.slots.clear();
    objState.execStatus.clear();
    objState.faults.clear();
    objState.journal.clear();
    objState.callHook = nullptr;
    closeJournalFile(objState);
}

bool applyEnvironment(std::string* p_strError) {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    // On first use lockState has already read the environment. Reading it again gives the same
    // settings and reopens the journal file in append mode, so no lines are lost.
    return readEnvironment(objState, p_strError);
}

void setModel(const SensorModel& p_stModel) {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    objState.model = p_stModel;
}

bool modelRange(uint32_t p_nCmd, Range& p_stRange) {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    const auto itRange = objState.model.ranges.find(p_nCmd);
    if (itRange == objState.model.ranges.end())
        return false;
    p_stRange = itRange->second;
    return true;
}

bool loadModel(const std::string& p_strPath, std::string* p_strError) {
    SensorModel stModel;
    // The file is read and parsed before locking, so other calls do not wait for it and a failure
    // leaves the current model in use.
    if (!readModelFile(p_strPath, stModel, p_strError))
        return false;
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    objState.model = std::move(stModel);
    return true;
}

void injectFault(uint32_t p_nCmd, int p_nOpt, int p_nResult) {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    std::pair<uint32_t, int> stKey(p_nCmd, p_nOpt < 0 ? kAnyOption : p_nOpt);
    if (p_nResult == 0) {
        objState.faults.erase(stKey);  // a fault must fail: result 0 removes it
    } else {
        objState.faults[stKey] = p_nResult;
    }
}

void clearFaults() {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    objState.faults.clear();
}

bool storedValue(int p_nChannel, uint32_t p_nCmd, int32_t& p_nValue) {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    // False for a command that only has an initial value in the model: the slot must come from a
    // set, a lens move or setStoredValue.
    auto itSlot = objState.slots.find(ChannelCmd(p_nChannel, p_nCmd));
    if (itSlot == objState.slots.end())
        return false;
    p_nValue = static_cast<int32_t>(itSlot->second.words[primaryWord(p_nCmd)]);
    return true;
}

void setStoredValue(int p_nChannel, uint32_t p_nCmd, int32_t p_nValue) {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    // Bypasses execute: no range check, lens movement, fault or journal entry. The other words of
    // a record keep their values.
    slotFor(objState, p_nChannel, p_nCmd).words[primaryWord(p_nCmd)] =
        static_cast<uint32_t>(p_nValue);
}

void setExecStatus(int p_nChannel, uint32_t p_nCmd, int32_t p_nStatus) {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    objState.execStatus[ChannelCmd(p_nChannel, p_nCmd)] = p_nStatus;
}

std::vector<uint32_t> storedRecord(int p_nChannel, uint32_t p_nCmd) {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    auto itSlot = objState.slots.find(ChannelCmd(p_nChannel, p_nCmd));
    if (itSlot == objState.slots.end())
        return {};
    size_t nWords = recordWords(p_nCmd);
    if (nWords == 0)
        nWords = 1;
    return std::vector<uint32_t>(itSlot->second.words, itSlot->second.words + nWords);
}

std::vector<Call> journal() {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    return std::vector<Call>(objState.journal.begin(), objState.journal.end());
}

void clearJournal() {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    objState.journal.clear();
}

void setCallHook(std::function<void(const Call&)> p_fnHook) {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    // An empty function removes the hook. A call that has already copied the old hook may still
    // run it after this returns.
    objState.callHook = std::move(p_fnHook);
}

void setJournalFile(const std::string& p_strPath) {
    State& objState = state();
    std::unique_lock<std::mutex> objLock = lockState(objState);
    openJournalFile(objState, p_strPath);
}

}  // namespace ispsim

extern "C" int ia_ioctrl_v2(int p_nChannel, uint32_t p_nCmd, uint32_t p_nOpt, void* p_pVal) {
    using namespace ispsim;
    // C callers cannot handle C++ exceptions, so each becomes a failure result. This includes one
    // thrown by the hook, although the call has by then been carried out and journalled.
    try {
        State& objState = state();
        std::unique_lock<std::mutex> objLock = lockState(objState);
        Call stCall;
        stCall.channel = p_nChannel;
        stCall.cmd = p_nCmd;
        stCall.opt = p_nOpt;
        // A null pointer is never read, but the call still meets injected faults and is
        // journalled.
        if (p_pVal == nullptr) {
            int nFault = findFault(objState, p_nCmd, p_nOpt);
            stCall.result = nFault != 0 ? nFault : kFailure;
        } else {
            // Read for every option, so even a pure output buffer must have four readable bytes.
            stCall.valueIn = readWord(p_pVal);
            int nFault = findFault(objState, p_nCmd, p_nOpt);
            // A fault replaces the execution: the stored state and the caller's value stay
            // unchanged.
            stCall.result =
                nFault != 0 ? nFault
                            : execute(objState, p_nChannel, p_nCmd, p_nOpt, p_pVal, stCall.text);
            stCall.valueOut = readWord(p_pVal);
            // Taken after the call and also when it failed, so the pointer must cover the full
            // record in either case.
            size_t nWords = journalRecordWords(p_nCmd, p_nOpt);
            if (nWords > 0) {
                stCall.record.resize(nWords);
                std::memcpy(stCall.record.data(), p_pVal, nWords * sizeof(uint32_t));
            }
        }
        int nResult = stCall.result;
        std::function<void(const Call&)> fnHook = objState.callHook;
        if (fnHook) {
            // The journal takes stCall by move, so the hook needs its own copy.
            Call stCopy = stCall;
            appendJournal(objState, std::move(stCall));
            // Released before the hook runs, so that it may call the simulator's functions, which
            // take the same mutex. If it calls ia_ioctrl_v2, the hook runs again for that call.
            objLock.unlock();
            fnHook(stCopy);
        } else {
            appendJournal(objState, std::move(stCall));
        }
        return nResult;
    } catch (...) {
        return ispsim::kFailure;
    }
}
