// The recorder as a camera loads it: libimgctl_isprec.so preloaded in front of the simulated ISP
// (LD_PRELOAD, which ctest sets; under qemu-arm through QEMU_SET_ENV), under a host of
// libimgctl.so on the test board.
//
// The recorder starts at the first ISP call of a process and takes its settings then, so each
// case makes its ISP calls in a child process of its own, with its settings in the child's
// environment. This process never calls the ISP: it lays the board, starts the children, kills
// one when a case wants it killed, and reads what they leave (the journal, their standard error,
// what they saw).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "ApiBoard.h"
#include "FakeIsp.h"
#include "JournalReader.h"
#include "JournalRing.h"

#ifndef IMGCTL_TEST_ISP_SIM_SONAME
#error "IMGCTL_TEST_ISP_SIM_SONAME names the simulated ISP's SONAME"
#endif

namespace {

using ispjournal::Entry;
using ispjournal::Journal;
using Bytes = std::vector<unsigned char>;
using IspFunction = int (*)(int, uint32_t, uint32_t, void*);
using Env = std::vector<std::pair<std::string, std::string>>;

const char* const kJournal = "/tmp/imgctl-isp.journal";

// ---- Files --------------------------------------------------------------------------------------

std::string readText(const std::string& p_strPath) {
    std::ifstream objIn(p_strPath, std::ios::binary);
    std::ostringstream objText;
    objText << objIn.rdbuf();
    return objText.str();
}

void writeText(const std::string& p_strPath, const std::string& p_strText) {
    std::ofstream(p_strPath, std::ios::binary | std::ios::trunc) << p_strText;
}

Journal readJournal(const std::string& p_strPath = sandbox::path(kJournal)) {
    Journal stJournal;
    std::string strWhy;
    EXPECT_TRUE(ispjournal::readFile(p_strPath, stJournal, &strWhy)) << strWhy;
    return stJournal;
}

std::string hex(const Bytes& p_vecBytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string strHex;
    for (unsigned char c : p_vecBytes) {
        strHex += kDigits[c >> 4];
        strHex += kDigits[c & 15];
    }
    return strHex;
}

Bytes unhex(const std::string& p_strHex) {
    Bytes vecBytes;
    for (size_t i = 0; i + 1 < p_strHex.size(); i += 2)
        vecBytes.push_back(
            static_cast<unsigned char>(std::stoi(p_strHex.substr(i, 2), nullptr, 16)));
    return vecBytes;
}

// ---- Child processes ----------------------------------------------------------------------------

// Forks a child that takes the settings into its environment, sends its standard error to
// p_strStderr and exits with what p_fnWork returns (1 when a check of the test failed in it).
pid_t startChild(const Env& p_env, const std::string& p_strStderr,
                 const std::function<int()>& p_fnWork) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t nPid = ::fork();
    if (nPid != 0)
        return nPid;
    for (const auto& stSetting : p_env)
        ::setenv(stSetting.first.c_str(), stSetting.second.c_str(), 1);
    const int nFd = ::open(p_strStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (nFd >= 0)
        ::dup2(nFd, STDERR_FILENO);
    int nResult = 99;
    try {
        nResult = p_fnWork();
    } catch (...) {
        nResult = 98;
    }
    if (nResult == 0 && ::testing::Test::HasFailure())
        nResult = 1;
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(nResult);
}

int waitFor(pid_t p_nPid) {
    int nStatus = 0;
    while (::waitpid(p_nPid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    return nStatus;
}

std::string statusText(int p_nStatus) {
    if (WIFEXITED(p_nStatus))
        return "exit status " + std::to_string(WEXITSTATUS(p_nStatus));
    if (WIFSIGNALED(p_nStatus))
        return "signal " + std::to_string(WTERMSIG(p_nStatus));
    return "status " + std::to_string(p_nStatus);
}

// ---- The ISP calls of a bench ------------------------------------------------------------------

// The simulator's own ia_ioctrl_v2, past the recorder.
IspFunction simIsp() {
    void* pSim = ::dlopen(IMGCTL_TEST_ISP_SIM_SONAME, RTLD_NOW | RTLD_NOLOAD);
    return pSim ? reinterpret_cast<IspFunction>(::dlsym(pSim, "ia_ioctrl_v2")) : nullptr;
}

// The file that holds the ia_ioctrl_v2 this program calls.
std::string ispFile() {
    Dl_info stInfo;
    if (::dladdr(reinterpret_cast<void*>(&ia_ioctrl_v2), &stInfo) == 0 ||
        stInfo.dli_fname == nullptr)
        return "";
    return stInfo.dli_fname;
}

// One call of every kind of value, a failing one among them.
struct IspCall {
    const char* name;
    int channel;
    uint32_t cmd;
    uint32_t opt;
    std::vector<int32_t> words;  // the value's first words before the call (the rest zero)
    bool nullValue;
};

const std::vector<IspCall>& benchCalls() {
    static const std::vector<IspCall> s_vecCalls = {
        {"set", 0, KEY_BRIGHTNESS, IA_CMD_OPT_SET, {60}, false},
        {"get", 0, KEY_BRIGHTNESS, IA_CMD_OPT_GET, {0}, false},
        {"threshold record set", 0, IA_CMD_DTN_THR, IA_CMD_OPT_SET, {70, 30, 5}, false},
        {"threshold record get", 0, IA_CMD_DTN_THR, IA_CMD_OPT_GET, {0, 0, 0}, false},
        {"time record set", 0, IA_CMD_NTD_H, IA_CMD_OPT_SET, {19, 30, 6, 45}, false},
        {"range query", 0, KEY_MAX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE, {}, false},
        {"correction", 0, KEY_MAX_SHUTTER, IA_CMD_OPT_CORRECT_PARAM, {5}, false},
        {"execution status", 0, KEY_MAX_SHUTTER, IA_CMD_OPT_GET_EXEC_STATUS, {0}, false},
        {"command list", 0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, {}, false},
        {"sensor check", 0, IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET, {1, 2, 3, 0}, false},
        {"version text", 0, IA_CMD_VERSION_TEXT, IA_CMD_OPT_GET, {}, false},
        {"injected fault", 0, KEY_CONTRAST, IA_CMD_OPT_SET, {40}, false},
        {"unknown option", 0, KEY_BRIGHTNESS, 99, {1}, false},
        {"channel -1", -1, KEY_BRIGHTNESS, IA_CMD_OPT_SET, {1}, false},
        {"null value", 0, KEY_BRIGHTNESS, IA_CMD_OPT_GET, {}, true},
    };
    return s_vecCalls;
}

// The value's bytes as the caller hands them over.
Bytes valueBefore(const IspCall& p_stCall) {
    if (p_stCall.nullValue)
        return Bytes();
    Bytes vecValue(ia_value_size(p_stCall.cmd, p_stCall.opt), 0);
    const unsigned char* pWords = reinterpret_cast<const unsigned char*>(p_stCall.words.data());
    std::copy(pWords, pWords + std::min(vecValue.size(), p_stCall.words.size() * sizeof(int32_t)),
              vecValue.begin());
    return vecValue;
}

// Each call's result and value after it, one line per call.
std::string makeCalls(IspFunction p_fnIsp) {
    std::string strText;
    for (const IspCall& stCall : benchCalls()) {
        ia_value_buf uValue;
        std::memset(&uValue, 0, sizeof(uValue));
        const Bytes vecBefore = valueBefore(stCall);
        std::copy(vecBefore.begin(), vecBefore.end(), reinterpret_cast<unsigned char*>(&uValue));
        const int nResult =
            p_fnIsp(stCall.channel, stCall.cmd, stCall.opt, stCall.nullValue ? nullptr : &uValue);
        const unsigned char* pValue = reinterpret_cast<const unsigned char*>(&uValue);
        strText += std::string(stCall.name) + ": result " + std::to_string(nResult) + ", value " +
                   hex(Bytes(pValue, pValue + vecBefore.size())) + "\n";
    }
    return strText;
}

// ---- What the simulator saw ---------------------------------------------------------------------

// A call as the simulator journalled it, with the thread that made it.
struct Seen {
    uint32_t thread = 0;
    ispsim::Call call;
};

std::string seenLine(uint32_t p_nThread, const ispsim::Call& p_stCall) {
    std::ostringstream objLine;
    objLine << p_nThread << ' ' << p_stCall.channel << ' ' << p_stCall.cmd << ' ' << p_stCall.opt
            << ' ' << p_stCall.valueIn << ' ' << p_stCall.valueOut << ' ' << p_stCall.result << ' '
            << p_stCall.record.size();
    for (uint32_t nWord : p_stCall.record)
        objLine << ' ' << nWord;
    objLine << ' '
            << (p_stCall.text.empty() ? "-"
                                      : hex(Bytes(p_stCall.text.begin(), p_stCall.text.end())))
            << '\n';
    return objLine.str();
}

// The calls of a file of seen lines; a last line cut short is not one.
std::vector<Seen> readSeen(const std::string& p_strPath) {
    std::vector<Seen> vecSeen;
    std::istringstream objText(readText(p_strPath));
    std::string strLine;
    while (std::getline(objText, strLine)) {
        if (objText.eof())
            break;  // no newline: cut by a kill
        std::istringstream objLine(strLine);
        Seen stSeen;
        size_t nRecord = 0;
        std::string strText;
        objLine >> stSeen.thread >> stSeen.call.channel >> stSeen.call.cmd >> stSeen.call.opt >>
            stSeen.call.valueIn >> stSeen.call.valueOut >> stSeen.call.result >> nRecord;
        stSeen.call.record.resize(nRecord);
        for (uint32_t& nWord : stSeen.call.record)
            objLine >> nWord;
        objLine >> strText;
        if (strText != "-") {
            const Bytes vecText = unhex(strText);
            stSeen.call.text.assign(vecText.begin(), vecText.end());
        }
        vecSeen.push_back(stSeen);
    }
    return vecSeen;
}

// Has the simulator's hook write each call it saw, with the calling thread, to p_strPath.
void logSeenCalls(const std::string& p_strPath) {
    const int nFd = ::open(p_strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ispsim::setCallHook([nFd](const ispsim::Call& p_stCall) {
        const std::string strLine = seenLine(static_cast<uint32_t>(::gettid()), p_stCall);
        if (::write(nFd, strLine.data(), strLine.size()) < 0) {
        }
    });
}

std::string describe(const Entry& p_stEntry) {
    return "ch=" + std::to_string(p_stEntry.channel) + " cmd=" + std::to_string(p_stEntry.cmd) +
           " opt=" + std::to_string(p_stEntry.opt) + " in=" + std::to_string(p_stEntry.inWord()) +
           (p_stEntry.finished ? " out=" + std::to_string(p_stEntry.outWord()) +
                                     " rc=" + std::to_string(p_stEntry.result)
                               : " (unfinished)");
}

std::string describe(const ispsim::Call& p_stCall) {
    return "ch=" + std::to_string(p_stCall.channel) + " cmd=" + std::to_string(p_stCall.cmd) +
           " opt=" + std::to_string(p_stCall.opt) + " in=" + std::to_string(p_stCall.valueIn) +
           " out=" + std::to_string(p_stCall.valueOut) + " rc=" + std::to_string(p_stCall.result);
}

// Whether a finished entry is the call the simulator saw: the same call, result and values
// (the whole record after the call, the version text a read returned).
bool sameCall(const Entry& p_stEntry, const ispsim::Call& p_stCall) {
    if (!p_stEntry.finished || p_stEntry.channel != p_stCall.channel ||
        p_stEntry.cmd != p_stCall.cmd || p_stEntry.opt != p_stCall.opt ||
        p_stEntry.result != p_stCall.result || p_stEntry.inWord() != p_stCall.valueIn ||
        p_stEntry.outWord() != p_stCall.valueOut)
        return false;
    const size_t nRecord = p_stCall.record.size() * sizeof(uint32_t);
    if (nRecord > 0 && (p_stEntry.out.size() < nRecord ||
                        std::memcmp(p_stEntry.out.data(), p_stCall.record.data(), nRecord) != 0))
        return false;
    if (!p_stCall.text.empty() &&
        (p_stEntry.out.size() <= p_stCall.text.size() ||
         std::string(p_stEntry.out.begin(), p_stEntry.out.begin() + p_stCall.text.size()) !=
             p_stCall.text ||
         p_stEntry.out[p_stCall.text.size()] != 0))
        return false;
    return true;
}

template <typename T>
std::map<uint32_t, std::vector<T>> byThread(const std::vector<T>& p_vecItems,
                                            uint32_t (*p_fnThread)(const T&)) {
    std::map<uint32_t, std::vector<T>> mapByThread;
    for (const T& item : p_vecItems)
        mapByThread[p_fnThread(item)].push_back(item);
    return mapByThread;
}
uint32_t threadOf(const Entry& p_stEntry) {
    return p_stEntry.thread;
}
uint32_t threadOfSeen(const Seen& p_stSeen) {
    return p_stSeen.thread;
}

// ---- The fixture -------------------------------------------------------------------------------

class IspRecorderPreloadTest : public ApiBoardTest {
protected:
    void SetUp() override {
        ApiBoardTest::SetUp();
        ASSERT_NE(nullptr, simIsp()) << "the simulated ISP is not loaded";
        ASSERT_NE(std::string::npos, ispFile().find("libimgctl_isprec.so"))
            << "ia_ioctrl_v2 of this program is " << ispFile()
            << ", not the recorder's: run it with the recorder preloaded, as ctest does "
               "(LD_PRELOAD, or QEMU_SET_ENV=LD_PRELOAD=... under qemu-arm)";
    }

    // The simulator as each child of a case finds it: the board's sensor, and the one fault of
    // the bench's calls.
    static void prepareSimulator() {
        ispsim::reset();
        ispsim::loadModel(std::string(IMGCTL_TEST_DATA_DIR) + "/board/sensor.model");
        ispsim::injectFault(KEY_CONTRAST, IA_CMD_OPT_SET, -5);
    }

    std::string file(const char* p_szName) const {
        return sandbox::path(std::string("/") + p_szName);
    }

    // Runs a child to its end and expects it to exit with 0.
    void runChild(const Env& p_env, const std::function<int()>& p_fnWork) {
        const int nStatus = waitFor(startChild(p_env, file("stderr"), p_fnWork));
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
            << "the child ended with " << statusText(nStatus) << "; its standard error:\n"
            << readText(file("stderr"));
    }

    // The bench's calls through the recorder, p_nRounds times, each from the same simulator;
    // written to "recorded", and what the simulator alone answers to "direct".
    void benchThroughTheRecorder(const Env& p_env, int p_nRounds) {
        runChild(p_env, [this, p_nRounds] {
            std::string strRecorded;
            std::string strDirect;
            for (int i = 0; i < p_nRounds; ++i) {
                prepareSimulator();
                strRecorded += makeCalls(&ia_ioctrl_v2);
                prepareSimulator();
                strDirect += makeCalls(simIsp());
            }
            writeText(file("recorded"), strRecorded);
            writeText(file("direct"), strDirect);
            return 0;
        });
    }
};

// A host's session on the board (boot, sets of plain values and records, reads, the style page,
// the version text, the sensor check, a scheme switch, a reset to the last saved values): the
// journal holds every call the simulator saw, thread by thread in the same order, with the same
// values and results, and times that follow one another.
TEST_F(IspRecorderPreloadTest, JournalHoldsEveryCallTheSimulatorSaw) {
    const std::string strSeen = file("seen");
    runChild({}, [this, strSeen] {
        std::mutex objMutex;
        std::string strLines;
        ispsim::setCallHook([&](const ispsim::Call& p_stCall) {
            std::lock_guard<std::mutex> objLock(objMutex);
            strLines += seenLine(static_cast<uint32_t>(::gettid()), p_stCall);
        });
        boot();
        EXPECT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
        EXPECT_EQ(0, ctrl->setParameters("(" + std::to_string(KEY_CONTRAST) + ",40)(" +
                                             std::to_string(KEY_SATURATION) + ",45)",
                                         false));
        EXPECT_EQ(0, ctrl->setParameter(KEY_DTN_THR, 60, true));
        EXPECT_EQ(0, ctrl->setParameter(KEY_NTD_M, 15, true));
        value(KEY_GAMMA);
        EXPECT_FALSE(ctrl->getUIStyleFile().empty());
        std::string strText;
        EXPECT_TRUE(ctrl->getCameraVerInf(strText));
        std::string strCheck = "(1,2,3)";  // a query
        EXPECT_EQ(0, ctrl->SensorCheck(strCheck));
        EXPECT_TRUE(ctrl->setParamScheme(1));
        EXPECT_TRUE(ctrl->resetToLastParameters());
        shutdown();
        ispsim::setCallHook(nullptr);
        std::lock_guard<std::mutex> objLock(objMutex);
        writeText(strSeen, strLines);
        return 0;
    });

    const std::vector<Seen> vecSeen = readSeen(strSeen);
    // The session passes a value of every kind.
    const std::pair<uint32_t, uint32_t> aKinds[] = {
        {KEY_BRIGHTNESS, IA_CMD_OPT_SET},
        {IA_CMD_DTN_THR, IA_CMD_OPT_SET},
        {IA_CMD_NTD_M, IA_CMD_OPT_SET},
        {IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET},
        {KEY_MAX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE},
        {IA_CMD_VERSION_TEXT, IA_CMD_OPT_GET},
        {IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET},
    };
    for (const auto& stKind : aKinds) {
        bool bSeen = false;
        for (const Seen& stSeen : vecSeen)
            bSeen |= stSeen.call.cmd == stKind.first && stSeen.call.opt == stKind.second;
        EXPECT_TRUE(bSeen) << "the session made no call of command " << stKind.first
                           << " with option " << stKind.second;
    }

    const Journal stJournal = readJournal();
    EXPECT_EQ(0u, stJournal.skippedBytes);
    EXPECT_EQ(1u, stJournal.session);
    const auto mapSeen = byThread(vecSeen, &threadOfSeen);
    const auto mapEntries = byThread(stJournal.entries, &threadOf);
    ASSERT_EQ(mapSeen.size(), mapEntries.size()) << "threads that made calls";
    for (const auto& stThread : mapSeen) {
        SCOPED_TRACE("thread " + std::to_string(stThread.first));
        ASSERT_EQ(1u, mapEntries.count(stThread.first));
        const std::vector<Entry>& vecEntries = mapEntries.at(stThread.first);
        ASSERT_EQ(stThread.second.size(), vecEntries.size());
        for (size_t i = 0; i < vecEntries.size(); ++i) {
            const Entry& stEntry = vecEntries[i];
            const ispsim::Call& stCall = stThread.second[i].call;
            EXPECT_TRUE(sameCall(stEntry, stCall))
                << "call " << i << ": journal " << describe(stEntry) << ", simulator "
                << describe(stCall);
            EXPECT_EQ(ia_value_size(stCall.cmd, stCall.opt), stEntry.in.size());
            EXPECT_EQ(stEntry.in.size(), stEntry.out.size());
            EXPECT_EQ(0u, stEntry.flags);
            EXPECT_EQ(1u, stEntry.session);
            if (i > 0) {
                const Entry& stBefore = vecEntries[i - 1];
                EXPECT_GE(stEntry.monoNs, stBefore.monoNs + stBefore.durationNs) << "call " << i;
            }
        }
    }
}

// The application is killed (SIGKILL) while it applies values and schemes again and again: every
// call the journal holds is the call the simulator saw, each thread's calls come whole and in
// order up to the kill, the one call a thread was inside shows as unfinished, and nothing torn
// is taken for a call. The next run of the application continues the journal.
TEST_F(IspRecorderPreloadTest, KilledWhileApplyingLeavesEveryCallBeforeTheKill) {
    struct Row {
        const char* name;
        const char* size;
        bool wraps;  // the ring goes round several times before the kill
    };
    const Row aRows[] = {
        {"a ring that keeps every call", "16M", false},
        {"a ring that goes round", "64K", true},
    };
    for (const Row& stRow : aRows) {
        SCOPED_TRACE(stRow.name);
        ::unlink(sandbox::path(kJournal).c_str());
        const std::string strSeen = file("seen");
        ::unlink(strSeen.c_str());
        const Env env = {{"IMGCTL_ISPREC_SIZE", stRow.size}};
        const pid_t nPid = startChild(env, file("stderr"), [this, strSeen, stRow] {
            logSeenCalls(strSeen);
            boot();
            const std::string aKeys[] = {
                std::to_string(KEY_BRIGHTNESS), std::to_string(KEY_CONTRAST),
                std::to_string(KEY_SATURATION), std::to_string(KEY_SHARPNESS)};
            for (int i = 0;; ++i) {
                std::string strPairs;
                for (const std::string& strKey : aKeys)
                    strPairs += "(" + strKey + "," + std::to_string(i % 100) + ")";
                ctrl->setParameters(strPairs, false);
                if (i % 8 == 7)
                    ctrl->setParamScheme((i / 8) % 2);
                if (!stRow.wraps)
                    ::usleep(1000);
            }
            return 0;
        });

        // Kill it once the journal shows a good stretch of work.
        const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        bool bKilled = false;
        while (!bKilled) {
            int nStatus = 0;
            if (::waitpid(nPid, &nStatus, WNOHANG) == nPid) {
                FAIL() << "the application ended by itself: " << statusText(nStatus) << "\n"
                       << readText(file("stderr"));
            }
            Journal stNow;
            if (ispjournal::readFile(sandbox::path(kJournal), stNow) &&
                stNow.entries.size() >= 300 && (!stRow.wraps || stNow.head >= 3 * stNow.capacity)) {
                bKilled = true;
            } else if (std::chrono::steady_clock::now() > tDeadline) {
                ::kill(nPid, SIGKILL);
                waitFor(nPid);
                FAIL() << "the journal did not fill in time";
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        ::kill(nPid, SIGKILL);
        const int nStatus = waitFor(nPid);
        EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL) << statusText(nStatus);

        const Journal stKilled = readJournal();
        const auto mapSeen = byThread(readSeen(strSeen), &threadOfSeen);
        const auto mapEntries = byThread(stKilled.entries, &threadOf);
        for (const auto& stThread : mapEntries) {
            SCOPED_TRACE("thread " + std::to_string(stThread.first));
            std::vector<Entry> vecFinished = stThread.second;
            // At most the last call of a thread is unfinished: the one it was inside.
            const Entry* pInside = nullptr;
            if (!vecFinished.back().finished) {
                pInside = &stThread.second.back();
                vecFinished.pop_back();
            }
            for (const Entry& stEntry : vecFinished)
                ASSERT_TRUE(stEntry.finished)
                    << "an unfinished call before the last: " << describe(stEntry);
            ASSERT_EQ(1u, mapSeen.count(stThread.first)) << "calls the simulator never saw";
            const std::vector<Seen>& vecSeen = mapSeen.at(stThread.first);
            // The simulator may have seen the call the thread was inside (the kill came after
            // it and before the recorder's second step).
            size_t nEnd = vecSeen.size();
            if (pInside != nullptr && !vecSeen.empty() && vecSeen.back().call.cmd == pInside->cmd &&
                vecSeen.back().call.opt == pInside->opt &&
                vecSeen.back().call.valueIn == pInside->inWord())
                --nEnd;
            ASSERT_LE(vecFinished.size(), nEnd);
            if (!stRow.wraps) {
                EXPECT_EQ(nEnd, vecFinished.size()) << "calls before the kill are missing";
            }
            const size_t nFirst = nEnd - vecFinished.size();
            for (size_t i = 0; i < vecFinished.size(); ++i) {
                ASSERT_TRUE(sameCall(vecFinished[i], vecSeen[nFirst + i].call))
                    << "call " << nFirst + i << ": journal " << describe(vecFinished[i])
                    << ", simulator " << describe(vecSeen[nFirst + i].call);
            }
        }
        for (const auto& stThread : mapSeen) {
            EXPECT_EQ(1u, mapEntries.count(stThread.first))
                << "no call of thread " << stThread.first << " in the journal";
        }

        // The application's next run: a second session after the first one's calls.
        runChild(env, [this] {
            boot();
            EXPECT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 42, false));
            shutdown();
            return 0;
        });
        const Journal stNext = readJournal();
        EXPECT_EQ(2u, stNext.session);
        std::vector<Entry> vecFirst;
        bool bSecond = false;
        for (const Entry& stEntry : stNext.entries) {
            if (stEntry.session == 2) {
                bSecond = true;
                EXPECT_TRUE(stEntry.finished) << describe(stEntry);
            } else {
                EXPECT_FALSE(bSecond) << "a call of the first run after the second's";
                vecFirst.push_back(stEntry);
            }
        }
        EXPECT_TRUE(bSecond);
        // What the second run did not overwrite of the first is as it was.
        ASSERT_LE(vecFirst.size(), stKilled.entries.size());
        const size_t nKept = stKilled.entries.size() - vecFirst.size();
        for (size_t i = 0; i < vecFirst.size(); ++i) {
            EXPECT_EQ(stKilled.entries[nKept + i].position, vecFirst[i].position);
            EXPECT_EQ(describe(stKilled.entries[nKept + i]), describe(vecFirst[i]));
        }
        if (!stRow.wraps) {
            EXPECT_EQ(0u, nKept);
        }
    }
}

// A journal the recorder cannot write leaves the calls as they are, and it says so once.
TEST_F(IspRecorderPreloadTest, UnusableJournalLeavesTheCallsAsTheyAre) {
    struct Row {
        const char* name;
        std::function<std::string()> lay;  // lays the place; returns the journal's path
        const char* why;                   // a part of the reason the line gives
        std::function<void(const std::string&)> unchanged;  // checks the place is as laid
    };
    const std::string strVictim = file("victim");
    const std::string strForeign = "a scheme file the user named by mistake\n";
    isprec::JournalRing objHeld;
    auto fileWith = [](const std::string& p_strPath, const std::string& p_strText) {
        return [p_strPath, p_strText](const std::string&) {
            EXPECT_EQ(p_strText, readText(p_strPath)) << p_strPath << " was changed";
        };
    };
    auto kindIs = [](mode_t p_nKind) {
        return [p_nKind](const std::string& p_strPath) {
            struct stat stInfo;
            ASSERT_EQ(0, ::lstat(p_strPath.c_str(), &stInfo));
            EXPECT_EQ(p_nKind, stInfo.st_mode & S_IFMT);
        };
    };
    const Row aRows[] = {
        {"a folder at the path",
         [&] {
             sandbox::makeDirs("/tmp/folder");
             return sandbox::path("/tmp/folder");
         },
         "a folder at the path", kindIs(S_IFDIR)},
        {"a place where no file can be made (sysfs, read-only to every user)",
         [] { return std::string("/sys/imgctl-isp.journal"); }, "cannot open it",
         [](const std::string& p_strPath) {
             struct stat stInfo;
             EXPECT_NE(0, ::lstat(p_strPath.c_str(), &stInfo));
         }},
        {"another user's file",
         [&] {
             const std::string strPath = file("tmp/other");
             writeText(strPath, strForeign);
             if (::geteuid() == 0) {
                 EXPECT_EQ(0, ::chown(strPath.c_str(), 65534, 65534));
             } else {
                 ::chmod(strPath.c_str(), 0444);  // not root: a file it cannot write
             }
             return strPath;
         },
         ::geteuid() == 0 ? "a file of user 65534" : "cannot open it",
         [&](const std::string& p_strPath) {
             EXPECT_EQ(strForeign, readText(p_strPath));
             struct stat stInfo;
             ASSERT_EQ(0, ::lstat(p_strPath.c_str(), &stInfo));
             if (::geteuid() == 0) {
                 EXPECT_EQ(65534u, stInfo.st_uid);
             }
         }},
        {"a link planted at the path",
         [&] {
             writeText(strVictim, strForeign);
             const std::string strPath = file("tmp/link");
             EXPECT_EQ(0, ::symlink(strVictim.c_str(), strPath.c_str()));
             return strPath;
         },
         "a link at the path", fileWith(strVictim, strForeign)},
        {"a FIFO at the path",
         [&] {
             const std::string strPath = file("tmp/fifo");
             EXPECT_EQ(0, ::mkfifo(strPath.c_str(), 0600));
             return strPath;
         },
         "not a regular file", kindIs(S_IFIFO)},
        {"a file that holds something else",
         [&] {
             const std::string strPath = file("tmp/sensor1_0.cfg");
             writeText(strPath, strForeign);
             return strPath;
         },
         "holds something else than a journal", fileWith(file("tmp/sensor1_0.cfg"), strForeign)},
        {"a journal another process writes",
         [&] {
             const std::string strPath = file("tmp/held.journal");
             std::string strWhy;
             EXPECT_TRUE(objHeld.open(strPath.c_str(), ispjournal::kMinCapacity, strWhy)) << strWhy;
             return strPath;
         },
         "in use by another process",
         [](const std::string& p_strPath) { EXPECT_TRUE(readJournal(p_strPath).entries.empty()); }},
        {"a path below a file",
         [&] {
             writeText(file("tmp/plain"), strForeign);
             return file("tmp/plain/isp.journal");
         },
         "cannot open it",
         [&](const std::string&) { EXPECT_EQ(strForeign, readText(file("tmp/plain"))); }},
    };
    for (const Row& stRow : aRows) {
        SCOPED_TRACE(stRow.name);
        const std::string strPath = stRow.lay();
        benchThroughTheRecorder({{"IMGCTL_ISPREC_JOURNAL", strPath}}, 2);
        EXPECT_EQ(readText(file("direct")), readText(file("recorded")));
        const std::string strStderr = readText(file("stderr"));
        const std::string strStart = "imgctl-isprec: journal " + strPath + " not written: ";
        const std::string strEnd = "; the ISP calls go on unrecorded\n";
        EXPECT_EQ(0u, strStderr.find(strStart)) << strStderr;
        EXPECT_NE(std::string::npos, strStderr.find(stRow.why)) << strStderr;
        EXPECT_EQ(1, std::count(strStderr.begin(), strStderr.end(), '\n')) << strStderr;
        EXPECT_EQ(strEnd,
                  strStderr.substr(strStderr.size() - std::min(strStderr.size(), strEnd.size())));
        stRow.unchanged(strPath);
    }
}

// Without an ISP library to forward to, every call fails (-1), the caller's value stays as it
// was, nothing reaches the simulator, and the recorder says why, once.
TEST_F(IspRecorderPreloadTest, WithoutAnIspLibraryEveryCallFailsAndItIsSaidOnce) {
    struct Row {
        const char* name;
        std::string target;
        const char* why;
    };
    const Row aRows[] = {
        {"a library that is not there", sandbox::path("/lib/libisp.so"), "cannot load"},
        {"a library without ia_ioctrl_v2", "libm.so.6", "libm.so.6 has no ia_ioctrl_v2"},
        {"the recorder itself", ispFile(), "the recorder's own"},
    };
    std::string strExpected;
    for (const IspCall& stCall : benchCalls()) {
        strExpected +=
            std::string(stCall.name) + ": result -1, value " + hex(valueBefore(stCall)) + "\n";
    }
    for (const Row& stRow : aRows) {
        SCOPED_TRACE(stRow.name);
        ::unlink(sandbox::path(kJournal).c_str());
        runChild({{"IMGCTL_ISPREC_TARGET", stRow.target}}, [this] {
            prepareSimulator();
            std::string strText = makeCalls(&ia_ioctrl_v2) + makeCalls(&ia_ioctrl_v2);
            writeText(file("recorded"), strText);
            writeText(file("simulator"), std::to_string(ispsim::journal().size()));
            return 0;
        });
        EXPECT_EQ(strExpected + strExpected, readText(file("recorded")));
        EXPECT_EQ("0", readText(file("simulator"))) << "calls reached the simulator";
        const std::string strStderr = readText(file("stderr"));
        EXPECT_EQ(0u, strStderr.find("imgctl-isprec: no ISP library to forward to: ")) << strStderr;
        EXPECT_NE(std::string::npos, strStderr.find(stRow.why)) << strStderr;
        EXPECT_EQ(1, std::count(strStderr.begin(), strStderr.end(), '\n')) << strStderr;
        const Journal stJournal = readJournal();
        EXPECT_EQ(2 * benchCalls().size(), stJournal.entries.size());
        for (const Entry& stEntry : stJournal.entries) {
            EXPECT_TRUE(stEntry.flags & ispjournal::kFlagNotForwarded) << describe(stEntry);
            EXPECT_EQ(-1, stEntry.result);
            EXPECT_EQ(stEntry.in, stEntry.out);
        }
    }
}

// IMGCTL_ISPREC_TARGET names the ISP library: the calls go there and not to the next one, and a
// crash inside a call leaves the calls before it finished and the one it was in unfinished.
TEST_F(IspRecorderPreloadTest, ForwardsToTheNamedLibraryAndShowsTheCallItDiedIn) {
    const std::string strSimJournal = file("simulator");
    const Env env = {{"IMGCTL_ISPREC_TARGET", IMGCTL_TEST_FAKE_ISP},
                     {"IMGCTL_ISP_JOURNAL", strSimJournal}};
    struct Row {
        int channel;
        uint32_t cmd;
        uint32_t opt;
        int32_t in;
    };
    const Row aCalls[] = {
        {0, KEY_BRIGHTNESS, IA_CMD_OPT_SET, 60},
        {0, KEY_BRIGHTNESS, IA_CMD_OPT_GET, 0},
        {1, KEY_CONTRAST, IA_CMD_OPT_GET, 0},
        {0, KEY_MAX_SHUTTER, IA_CMD_OPT_CORRECT_PARAM, 5},
        {0, KEY_SHARPNESS, IA_CMD_OPT_SET, fakeisp::kKillValue},
        {0, KEY_BRIGHTNESS, IA_CMD_OPT_SET, 61},  // never made
    };
    const int nStatus = waitFor(startChild(env, file("stderr"), [&aCalls] {
        ispsim::applyEnvironment();
        for (const Row& stCall : aCalls) {
            int32_t nValue = stCall.in;
            ia_ioctrl_v2(stCall.channel, stCall.cmd, stCall.opt, &nValue);
        }
        return 0;
    }));
    EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL) << statusText(nStatus);
    EXPECT_EQ("", readText(file("stderr")));
    EXPECT_EQ("", readText(strSimJournal)) << "calls reached the simulator";

    // The calls up to the one that killed the process, that one included.
    size_t nDiedIn = 0;
    while (aCalls[nDiedIn].in != fakeisp::kKillValue)
        ++nDiedIn;
    const Journal stJournal = readJournal();
    ASSERT_EQ(nDiedIn + 1, stJournal.entries.size());
    for (size_t i = 0; i < nDiedIn; ++i) {
        const Row& stCall = aCalls[i];
        const Entry& stEntry = stJournal.entries[i];
        SCOPED_TRACE(describe(stEntry));
        EXPECT_TRUE(stEntry.finished);
        EXPECT_EQ(stCall.cmd, stEntry.cmd);
        EXPECT_EQ(stCall.in, stEntry.inWord());
        EXPECT_EQ(fakeisp::result(stCall.opt), stEntry.result);
        EXPECT_EQ(
            stCall.opt == IA_CMD_OPT_GET ? fakeisp::answer(stCall.channel, stCall.cmd) : stCall.in,
            stEntry.outWord());
    }
    const Entry& stDiedIn = stJournal.entries.back();
    EXPECT_FALSE(stDiedIn.finished);
    EXPECT_EQ(aCalls[nDiedIn].cmd, stDiedIn.cmd);
    EXPECT_EQ(fakeisp::kKillValue, stDiedIn.inWord());
}

// Threads calling at once each get whole entries, in their order.
TEST_F(IspRecorderPreloadTest, ConcurrentCallersEachGetWholeEntries) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    runChild({}, [] {
        prepareSimulator();
        std::vector<std::thread> vecThreads;
        for (int t = 0; t < kThreads; ++t) {
            vecThreads.emplace_back([t] {
                for (int i = 0; i < kRounds; ++i) {
                    int32_t nValue = i;
                    ia_ioctrl_v2(t, KEY_BRIGHTNESS, IA_CMD_OPT_SET, &nValue);
                    ia_ioctrl_v2(t, KEY_BRIGHTNESS, IA_CMD_OPT_GET, &nValue);
                }
            });
        }
        for (std::thread& objThread : vecThreads)
            objThread.join();
        return 0;
    });

    const Journal stJournal = readJournal();
    EXPECT_EQ(0u, stJournal.skippedBytes);
    const auto mapEntries = byThread(stJournal.entries, &threadOf);
    ASSERT_EQ(size_t(kThreads), mapEntries.size());
    for (const auto& stThread : mapEntries) {
        const std::vector<Entry>& vecEntries = stThread.second;
        ASSERT_EQ(size_t(2 * kRounds), vecEntries.size());
        const int32_t nChannel = vecEntries.front().channel;
        for (int i = 0; i < kRounds; ++i) {
            const Entry& stSet = vecEntries[2 * size_t(i)];
            const Entry& stGet = vecEntries[2 * size_t(i) + 1];
            SCOPED_TRACE("channel " + std::to_string(nChannel) + ", round " + std::to_string(i));
            EXPECT_EQ(nChannel, stSet.channel);
            EXPECT_EQ(nChannel, stGet.channel);
            EXPECT_TRUE(stSet.finished && stGet.finished);
            EXPECT_EQ(uint32_t(IA_CMD_OPT_SET), stSet.opt);
            EXPECT_EQ(i, stSet.inWord());
            EXPECT_EQ(uint32_t(IA_CMD_OPT_GET), stGet.opt);
            EXPECT_EQ(i, stGet.outWord()) << "the channel's read after its set";
        }
    }
}

// The settings reach the recorder: the journal's path and the ring's size, a size outside its
// bounds said once.
TEST_F(IspRecorderPreloadTest, SettingsReachTheRecorder) {
    struct Row {
        const char* name;
        Env env;
        std::string journal;
        uint64_t capacity;
        std::string stderrText;
    };
    const std::string strOwn = file("tmp/own.journal");
    const Row aRows[] = {
        {"the defaults", {}, sandbox::path(kJournal), 1u << 20, ""},
        {"a size", {{"IMGCTL_ISPREC_SIZE", "200K"}}, sandbox::path(kJournal), 128u << 10, ""},
        {"a size below the bounds",
         {{"IMGCTL_ISPREC_SIZE", "10"}},
         sandbox::path(kJournal),
         64u << 10,
         "imgctl-isprec: IMGCTL_ISPREC_SIZE 10 is outside 64 KiB to 64 MiB: a ring of 64 KiB\n"},
        {"a journal of its own", {{"IMGCTL_ISPREC_JOURNAL", strOwn}}, strOwn, 1u << 20, ""},
    };
    for (const Row& stRow : aRows) {
        SCOPED_TRACE(stRow.name);
        ::unlink(stRow.journal.c_str());
        const int32_t aValues[] = {60, 61, 62};
        runChild(stRow.env, [&aValues] {
            prepareSimulator();
            for (int32_t nValue : aValues)
                EXPECT_EQ(0, ia_ioctrl_v2(0, KEY_BRIGHTNESS, IA_CMD_OPT_SET, &nValue));
            return 0;
        });
        EXPECT_EQ(stRow.stderrText, readText(file("stderr")));
        const Journal stJournal = readJournal(stRow.journal);
        EXPECT_EQ(stRow.capacity, stJournal.capacity);
        std::vector<int32_t> vecJournalled;
        for (const Entry& stEntry : stJournal.entries)
            vecJournalled.push_back(stEntry.inWord());
        EXPECT_EQ(std::vector<int32_t>(std::begin(aValues), std::end(aValues)), vecJournalled);
    }
}

}  // namespace
