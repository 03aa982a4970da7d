// The figures that matter on the camera, each measured in turns with its floor in the same run
// (measurePair), which gives both times and their ratio:
//
//   Apply_CacheOff          a full scheme (one record per key-table row the style lists) applied
//                           without the cache flag; floor: the ISP calls that apply makes, made
//                           bare, and one bare lstat of the control file per gated report it
//                           passes, in the order the apply makes them
//   Apply_NothingChanged    the same scheme with the cache flag, every value already cached;
//                           floor: the same bare ISP calls (what a cache saves)
//   Apply_Recorded          the Apply_CacheOff apply with the ISP call recorder
//                           (libimgctl_isprec.so) in front of the simulator, journalling every
//                           call; floor: the same apply without the recorder
//   IspCall_Recorded        one ISP call (a set) through the recorder; floor: the same call
//                           made on the simulator alone
//   StylePage               getUIStyleFile of a style with one item per key-table row, 16 of them
//                           dynamic; floor: one TinyXML parse and print of the merged style plus
//                           one bare lstat per gated report the page passes
//   FirstBootInit           construct and init on the test board without scheme or version files;
//                           floor: writing the files init writes, with the same bytes, durably
//                           (temporary file, fsync, rename, folder fsync) with bare system calls
//   SavedBootInit           construct and init on the test board with its scheme, version and
//                           merged style files in place (a camera's normal boot, no layout
//                           change); floor: reading each of those files whole with bare system
//                           calls
//   SchedulerTurnIdle       one scheduler turn in day-night mode with nothing to switch; floor:
//                           its one bare day/night state read
//   GatedReport             a gated report without the control file; floor: one bare lstat
//   HealthRead              imgctl_health, the host's health poll; floor: clearing the record
//   HeapPerController       heap kept by one more controller after init, beside its style text
//                           (counters, no timing)
//
// The control file is absent throughout, the ISP is the simulated one, and every sleep of the
// calling thread is skipped (the synchronous turn of init does not wait its second).
//
// Every ISP call of the library and of the floors goes through this program's own ia_ioctrl_v2,
// one indirect call to the simulator's, or to the recorder's in front of it while a recorded
// figure runs (the recorder is opened with dlopen, its journal in RAM where /dev/shm is tmpfs);
// both sides of every pair pay that call alike.
//
// scripts/bench.sh runs this and prints the ratios as a table; nothing here asserts a timing.
//
//   imgctl_bench [--benchmark_filter=...] [--benchmark_out=FILE ...]
// Runs in a temporary device root of its own. The library's own standard output goes to
// /dev/null; the benchmark reports go to the original standard output.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <tinyxml.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "BenchVideoModule.h"
#include "DevicePath.h"
#include "ISensorController.h"
#include "IspSim.h"
#include "JournalFormat.h"
#include "TarvikTime.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "tables/DevicePaths.h"
#include "tables/KeyTable.h"

#ifndef IMGCTL_BENCH_DATA_DIR
#error "IMGCTL_BENCH_DATA_DIR names the test data folder (tests/data)"
#endif
#if !defined(IMGCTL_BENCH_ISPREC) || !defined(IMGCTL_BENCH_ISP_SIM)
#error "IMGCTL_BENCH_ISPREC and IMGCTL_BENCH_ISP_SIM name the recorder's and the simulator's files"
#endif

// ---- The ISP the library calls ----------------------------------------------------------------

namespace {
typedef int (*IspFunction)(int, uint32_t, uint32_t, void*);
// The simulator's ia_ioctrl_v2 and the recorder's (in front of the simulator).
IspFunction g_pfnSim = nullptr;
IspFunction g_pfnRecorder = nullptr;
// Where this program's ia_ioctrl_v2 goes.
std::atomic<IspFunction> g_pfnIsp{nullptr};
}  // namespace

extern "C" int ia_ioctrl_v2(int p_nChannel, uint32_t p_nCmd, uint32_t p_nOpt, void* p_pVal) {
    return g_pfnIsp.load(std::memory_order_relaxed)(p_nChannel, p_nCmd, p_nOpt, p_pVal);
}

namespace {

// ---- Device root and files --------------------------------------------------------------------

using devicepath::kConfigFolder;
using devicepath::kDiversity;
using devicepath::kMachineInfo;
using devicepath::kModuleConfig;
using devicepath::kStyle;
const char* const kControlFile = devicepath::kDebugControl;
// The board's module: four schemes, a lens.
const char* const kBoardDetail = "(max_scheme=4)(lensId=1)(isInfrared=1)(sensor=imx385)";
// The full controller's module: no diversity rule of the board matches its sensor.
const char* const kFullDetail = "(max_scheme=4)(lensId=1)(isInfrared=1)(sensor=none)";
// The board boots channel 1; the full controller runs on channel 2, with files of its own.
constexpr int kBoardChannel = 1;
constexpr int kFullChannel = 2;

std::string readHostFile(const std::string& p_strPath) {
    std::ifstream objIn(p_strPath, std::ios::binary);
    std::ostringstream objText;
    objText << objIn.rdbuf();
    return objText.str();
}

void makeDirs(const std::string& p_strPath) {
    for (size_t nPos = p_strPath.find('/', 1); nPos != std::string::npos;
         nPos = p_strPath.find('/', nPos + 1)) {
        mkdir(p_strPath.substr(0, nPos).c_str(), 0755);
    }
    mkdir(p_strPath.c_str(), 0755);
}

void writeDeviceFile(const char* p_szDevicePath, const std::string& p_strText) {
    const std::string strPath = resolveDevicePath(p_szDevicePath);
    makeDirs(strPath.substr(0, strPath.rfind('/')));
    std::ofstream(strPath, std::ios::binary | std::ios::trunc) << p_strText;
}

std::string boardFile(const char* p_szName) {
    return readHostFile(std::string(IMGCTL_BENCH_DATA_DIR) + "/board/" + p_szName);
}

void installBoard() {
    writeDeviceFile(kMachineInfo, boardFile("machineinfo.ini"));
    writeDeviceFile(kModuleConfig, boardFile("moduleConfig.xml"));
    writeDeviceFile(kStyle, boardFile("Style.xml"));
    writeDeviceFile(kDiversity, boardFile("StyleDiversity.xml"));
    makeDirs(resolveDevicePath(kConfigFolder));
    makeDirs(resolveDevicePath(devicepath::kTmpFolder));
    makeDirs(resolveDevicePath(devicepath::kLogFolder));
}

void setBoardModel() {
    ispsim::reset();
    ispsim::loadModel(std::string(IMGCTL_BENCH_DATA_DIR) + "/board/sensor.model");
}

// ---- The full style and its sensor -------------------------------------------------------------

// Sixteen dynamic commands (the most the ISP lists), among them the three with style overrides.
const uint32_t kDynamicCmds[] = {
    KEY_MAX_SHUTTER,  KEY_FIX_SHUTTER, KEY_AUTO_FOCUS_NEAR_LIMIT,
    KEY_BRIGHTNESS,   KEY_SATURATION,  KEY_CONTRAST,
    KEY_SHARPNESS,    KEY_METER_AREA,  KEY_EXPOSE_MODE,
    KEY_MAX_GAIN,     KEY_FIX_GAIN,    KEY_WB_MODE,
    KEY_2D_NR_SWITCH, KEY_2D_NR_MODE,  KEY_3D_NR_SWITCH,
    KEY_3D_NR_MODE,
};

bool isDynamic(uint32_t p_nKey) {
    for (uint32_t nCmd : kDynamicCmds) {
        if (nCmd == p_nKey)
            return true;
    }
    return false;
}

// The keys of the key-command table in fill order.
#define BENCH_KEY_ROW(key, cmd, handler, use, twin, traits, name) key,
#define BENCH_KEY_NONE(key, use, name) key,
const uint32_t kTableKeys[] = {IMGCTL_KEY_TABLE(BENCH_KEY_ROW, BENCH_KEY_NONE)};
#undef BENCH_KEY_ROW
#undef BENCH_KEY_NONE

// The style value of a key: the scheme keys as every style has them, everything else 2 (a value
// every dynamic command allows, so that the three overrides take it).
int styleValue(uint32_t p_nKey) {
    switch (p_nKey) {
        case KEY_SCHEME_START_HOUR:
            return 8;
        case KEY_SCHEME_END_HOUR:
            return 18;
        case KEY_SCHEME_MODE:
        case KEY_SCHEME_START_MIN:
        case KEY_SCHEME_END_MIN:
        case KEY_LIGHT_TYPE:
            return 0;
        default:
            return 2;
    }
}

// One item per row of the key table, in tabs of 20; every dynamic item has four comboitems, of
// which the sensor allows three.
std::string fullStyle() {
    std::string strStyle = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<style>\n";
    int nRow = 0;
    for (uint32_t nKey : kTableKeys) {
        if (nRow % 20 == 0) {
            if (nRow > 0)
                strStyle += "  </tab>\n";
            strStyle += "  <tab key=\"tab" + std::to_string(nRow / 20) + "\">\n";
        }
        ++nRow;
        strStyle += "    <item id=\"" + std::to_string(nKey) + "\" value=\"" +
                    std::to_string(styleValue(nKey)) + "\"";
        if (!isDynamic(nKey)) {
            strStyle += "/>\n";
            continue;
        }
        strStyle += ">\n";
        for (int c = 0; c < 4; ++c)
            strStyle += "      <comboitem index=\"" + std::to_string(c) + "\"/>\n";
        strStyle += "    </item>\n";
    }
    return strStyle + "  </tab>\n</style>\n";
}

void setFullModel() {
    ispsim::reset();
    ispsim::SensorModel objModel;
    for (uint32_t nCmd : kDynamicCmds) {
        objModel.dynamicCmds.push_back(nCmd);
        ispsim::Range stRange;
        stRange.defaultValue = 1;
        stRange.minValue = 0;
        stRange.maxValue = 2;
        stRange.items = {0, 1, 2};
        objModel.ranges[nCmd] = stRange;
    }
    ispsim::setModel(objModel);
}

// ---- Standard output ----------------------------------------------------------------------------

// The library prints to standard output; the reports go to the original one.
class FdBuf : public std::streambuf {
public:
    explicit FdBuf(int p_nFd) : m_nFd(p_nFd) {}

protected:
    int_type overflow(int_type p_c) override {
        if (p_c == traits_type::eof())
            return traits_type::not_eof(p_c);
        const char c = traits_type::to_char_type(p_c);
        return ::write(m_nFd, &c, 1) == 1 ? p_c : traits_type::eof();
    }
    std::streamsize xsputn(const char* p_s, std::streamsize p_n) override {
        std::streamsize nDone = 0;
        while (nDone < p_n) {
            const ssize_t n = ::write(m_nFd, p_s + nDone, static_cast<size_t>(p_n - nDone));
            if (n <= 0)
                break;
            nDone += n;
        }
        return nDone;
    }

private:
    int m_nFd;
};

int g_nNullFd = -1;

// Runs p_fn with standard output in a temporary file and returns what it printed.
template <typename F>
std::string captureStdout(F p_fn) {
    std::fflush(stdout);
    char szName[] = "/tmp/imgctl-bench-out-XXXXXX";
    const int nFd = mkstemp(szName);
    dup2(nFd, STDOUT_FILENO);
    p_fn();
    std::fflush(stdout);
    dup2(g_nNullFd, STDOUT_FILENO);
    close(nFd);
    std::string strOut = readHostFile(szName);
    unlink(szName);
    return strOut;
}

// What p_fn does, in order: 'L' for each gated report it passes, 'C' for each ISP call it makes
// on this thread. At level 7 every gated report shows one block (an assertion report, two gated
// tests, shows two): the colour sequence "\e[0m\e[<n>m", the text (which holds no escape sequence
// and no \x01), the reset "\e[0m"; a hook marks each ISP call with \x01 in the same output.
template <typename F>
std::string reportSequence(F p_fn) {
    writeDeviceFile(kControlFile, "7\n0\n");
    const std::thread::id idCaller = std::this_thread::get_id();
    ispsim::setCallHook([idCaller](const ispsim::Call&) {
        if (std::this_thread::get_id() == idCaller)
            std::fputc('\x01', stdout);
    });
    const std::string strOut = captureStdout(p_fn);
    ispsim::setCallHook(nullptr);
    unlink(resolveDevicePath(kControlFile).c_str());
    updateDebugLevel();
    const std::string strStart = "\033[0m\033[";
    const std::string strReset = "\033[0m";
    std::string strSequence;
    size_t nPos = 0;
    while (nPos < strOut.size()) {
        if (strOut[nPos] == '\x01') {
            strSequence += 'C';
            ++nPos;
        } else if (strOut.compare(nPos, strStart.size(), strStart) == 0) {
            strSequence += 'L';
            const size_t nColourEnd = strOut.find('m', nPos + strStart.size());
            const size_t nReset = nColourEnd == std::string::npos
                                      ? nColourEnd
                                      : strOut.find(strReset, nColourEnd + 1);
            nPos = nReset == std::string::npos ? strOut.size() : nReset + strReset.size();
        } else {
            ++nPos;
        }
    }
    return strSequence;
}

int countOf(const std::string& p_str, char p_c) {
    int n = 0;
    for (char c : p_str)
        n += (c == p_c);
    return n;
}

// ---- Sleeping
// ------------------------------------------------------------------------------------

std::thread::id g_idMain;
// Longest sleep of the other threads (the controllers' scheduler threads); 0: as asked.
std::atomic<uint64_t> g_nThreadSleepCapUs{0};

void benchSleep(uint64_t p_nUs) {
    if (std::this_thread::get_id() == g_idMain)
        return;
    const uint64_t nCap = g_nThreadSleepCapUs.load();
    std::this_thread::sleep_for(
        std::chrono::microseconds(nCap != 0 && nCap < p_nUs ? nCap : p_nUs));
}

// The bench video module, silent: never busy, it accepts every notification.
BenchVideoModule g_objVideo;

std::unique_ptr<ISensorController> boot(int p_nChannel, const char* p_szDetail) {
    std::unique_ptr<ISensorController> pCtrl(new ISensorController());
    pCtrl->setChannelID(p_nChannel);
    pCtrl->setVideoStreamModule(&g_objVideo);
    pCtrl->init(ModuleConfigure(3, "p=1", p_szDetail));
    return pCtrl;
}

void shutdown(std::unique_ptr<ISensorController>& p_pCtrl) {
    if (p_pCtrl) {
        p_pCtrl->uinit();
        p_pCtrl.reset();
    }
}

// ---- Bare floors -----------------------------------------------------------------------------

// ISP calls as journalled, made again bare.
struct BareCall {
    int channel;
    uint32_t cmd;
    uint32_t opt;
    ia_value_buf value;
};

std::vector<BareCall> bareCalls(const std::vector<ispsim::Call>& p_vecJournal) {
    std::vector<BareCall> vecCalls;
    for (const ispsim::Call& stCall : p_vecJournal) {
        BareCall stBare;
        std::memset(&stBare, 0, sizeof(stBare));
        stBare.channel = stCall.channel;
        stBare.cmd = stCall.cmd;
        stBare.opt = stCall.opt;
        stBare.value.word = stCall.valueIn;
        vecCalls.push_back(stBare);
    }
    return vecCalls;
}

void makeBareCalls(std::vector<BareCall>& p_vecCalls) {
    for (BareCall& stCall : p_vecCalls) {
        benchmark::DoNotOptimize(
            ia_ioctrl_v2(stCall.channel, stCall.cmd, stCall.opt, &stCall.value));
    }
}

void bareLstats(const std::string& p_strPath, int p_nCount) {
    for (int i = 0; i < p_nCount; ++i) {
        struct stat st;
        benchmark::DoNotOptimize(::lstat(p_strPath.c_str(), &st));
    }
}

// The floor of a sequence of reportSequence: the lstats and the ISP calls in the same order.
void replay(const std::string& p_strSequence, std::vector<BareCall>& p_vecCalls,
            const std::string& p_strControl) {
    size_t nCall = 0;
    for (char c : p_strSequence) {
        if (c == 'L') {
            bareLstats(p_strControl, 1);
        } else if (nCall < p_vecCalls.size()) {
            BareCall& stCall = p_vecCalls[nCall++];
            benchmark::DoNotOptimize(
                ia_ioctrl_v2(stCall.channel, stCall.cmd, stCall.opt, &stCall.value));
        }
    }
}

// ---- The full controller --------------------------------------------------------------------

std::unique_ptr<ISensorController> g_pFull;
// Its current scheme's records, in the order of its style.
std::vector<KeyVal> g_vecFullScheme;

void bootFull() {
    writeDeviceFile(kStyle, fullStyle());
    setFullModel();
    g_pFull = boot(kFullChannel, kFullDetail);
    writeDeviceFile(kStyle, boardFile("Style.xml"));
    for (uint32_t nKey : kTableKeys) {
        int nVal = 0;
        // Ids 10 and 11 are pruned away while WDR and beaway are shown: not in the scheme.
        if (nKey == KEY_EMPTY1 || nKey == KEY_EMPTY2)
            continue;
        if (g_pFull->getParameter(static_cast<int>(nKey), nVal))
            g_vecFullScheme.push_back(KeyVal{nKey, static_cast<u32>(nVal)});
    }
}

// ---- Benchmarks ---------------------------------------------------------------------------------

// A figure and its floor measured in turn, batch by batch, so that whatever the machine does
// meanwhile weighs on both alike. Each turn times p_nBatch runs of the figure, then p_nBatch runs
// of the floor (p_fnBetween runs untimed before each batch). The counters give the figure's and
// the floor's time per run and their ratio; the benchmark's own time is that of a turn's two
// batches, which bounds the run by --benchmark_min_time.
template <typename Figure, typename Floor, typename Between>
void measurePair(benchmark::State& state, int p_nBatch, Figure p_fnFigure, Floor p_fnFloor,
                 Between p_fnBetween) {
    typedef std::chrono::steady_clock Clock;
    double dFigure = 0;
    double dFloor = 0;
    for (auto _ : state) {
        p_fnBetween();
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < p_nBatch; ++i)
            p_fnFigure();
        const Clock::time_point t1 = Clock::now();
        p_fnBetween();
        const Clock::time_point t2 = Clock::now();
        for (int i = 0; i < p_nBatch; ++i)
            p_fnFloor();
        const Clock::time_point t3 = Clock::now();
        const double dThisFigure = std::chrono::duration<double>(t1 - t0).count();
        const double dThisFloor = std::chrono::duration<double>(t3 - t2).count();
        dFigure += dThisFigure;
        dFloor += dThisFloor;
        state.SetIterationTime(dThisFigure + dThisFloor);
    }
    const double dRuns = static_cast<double>(state.iterations()) * p_nBatch;
    state.counters["figure_ns"] = dRuns > 0 ? dFigure / dRuns * 1e9 : 0;
    state.counters["floor_ns"] = dRuns > 0 ? dFloor / dRuns * 1e9 : 0;
    state.counters["ratio"] = dFloor > 0 ? dFigure / dFloor : 0;
}

void nothing() {}

void BM_Apply_CacheOff(benchmark::State& state) {
    setFullModel();
    std::vector<KeyVal> vecScheme = g_vecFullScheme;
    ispsim::clearJournal();
    const std::string strSequence = reportSequence([&] {
        g_pFull->setParameters(vecScheme.data(), static_cast<u32>(vecScheme.size()), false);
    });
    std::vector<BareCall> vecCalls = bareCalls(ispsim::journal());
    const std::string strControl = resolveDevicePath(kControlFile);
    int nTurn = 0;
    measurePair(
        state, 1,
        [&] {
            benchmark::DoNotOptimize(g_pFull->setParameters(
                vecScheme.data(), static_cast<u32>(vecScheme.size()), false));
        },
        [&] { replay(strSequence, vecCalls, strControl); },
        [&] {
            if (++nTurn % 128 == 0)
                ispsim::clearJournal();
        });
    state.counters["records"] = static_cast<double>(vecScheme.size());
    state.counters["isp_calls"] = static_cast<double>(vecCalls.size());
    state.counters["gated_reports"] = static_cast<double>(countOf(strSequence, 'L'));
}
BENCHMARK(BM_Apply_CacheOff)->UseManualTime();

void BM_Apply_NothingChanged(benchmark::State& state) {
    setFullModel();
    std::vector<KeyVal> vecScheme = g_vecFullScheme;
    ispsim::clearJournal();
    g_pFull->setParameters(vecScheme.data(), static_cast<u32>(vecScheme.size()), false);
    std::vector<BareCall> vecCalls = bareCalls(ispsim::journal());
    // Nothing may reach the ISP from the figure: it is the cache alone.
    ispsim::clearJournal();
    g_pFull->setParameters(vecScheme.data(), static_cast<u32>(vecScheme.size()), true);
    if (!ispsim::journal().empty()) {
        state.SkipWithError("an unchanged scheme reached the ISP");
        return;
    }
    int nTurn = 0;
    measurePair(
        state, 16,
        [&] {
            benchmark::DoNotOptimize(
                g_pFull->setParameters(vecScheme.data(), static_cast<u32>(vecScheme.size()), true));
        },
        [&] { makeBareCalls(vecCalls); },
        [&] {
            if (++nTurn % 32 == 0)
                ispsim::clearJournal();
        });
    state.counters["isp_calls"] = static_cast<double>(vecCalls.size());
}
BENCHMARK(BM_Apply_NothingChanged)->UseManualTime();

// The bytes the recorder's journal has taken so far (its head).
uint64_t journalHead(const std::string& p_strJournal) {
    uint64_t nHead = 0;
    const int nFd = ::open(p_strJournal.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFd >= 0) {
        if (::pread(nFd, &nHead, sizeof(nHead), ispjournal::kHeaderHead) !=
            static_cast<ssize_t>(sizeof(nHead)))
            nHead = 0;
        ::close(nFd);
    }
    return nHead;
}

std::string g_strJournal;

void BM_Apply_Recorded(benchmark::State& state) {
    if (g_pfnRecorder == nullptr) {
        state.SkipWithError("the recorder could not be loaded");
        return;
    }
    setFullModel();
    std::vector<KeyVal> vecScheme = g_vecFullScheme;
    auto apply = [&] {
        benchmark::DoNotOptimize(
            g_pFull->setParameters(vecScheme.data(), static_cast<u32>(vecScheme.size()), false));
    };
    ispsim::clearJournal();
    g_pfnIsp = g_pfnRecorder;
    const uint64_t nHead = journalHead(g_strJournal);
    apply();
    const uint64_t nBytes = journalHead(g_strJournal) - nHead;
    g_pfnIsp = g_pfnSim;
    const size_t nCalls = ispsim::journal().size();
    int nTurn = 0;
    measurePair(
        state, 1,
        [&] {
            g_pfnIsp.store(g_pfnRecorder, std::memory_order_relaxed);
            apply();
        },
        [&] {
            g_pfnIsp.store(g_pfnSim, std::memory_order_relaxed);
            apply();
        },
        [&] {
            if (++nTurn % 128 == 0)
                ispsim::clearJournal();
        });
    g_pfnIsp = g_pfnSim;
    state.counters["records"] = static_cast<double>(vecScheme.size());
    state.counters["isp_calls"] = static_cast<double>(nCalls);
    state.counters["journal_bytes"] = static_cast<double>(nBytes);
}
BENCHMARK(BM_Apply_Recorded)->UseManualTime();

void BM_IspCall_Recorded(benchmark::State& state) {
    if (g_pfnRecorder == nullptr) {
        state.SkipWithError("the recorder could not be loaded");
        return;
    }
    setFullModel();
    ia_value_buf uValue;
    int nTurn = 0;
    measurePair(
        state, 256,
        [&] {
            uValue.word = 50;
            benchmark::DoNotOptimize(
                g_pfnRecorder(kFullChannel - 1, KEY_BRIGHTNESS, IA_CMD_OPT_SET, &uValue));
        },
        [&] {
            uValue.word = 50;
            benchmark::DoNotOptimize(
                g_pfnSim(kFullChannel - 1, KEY_BRIGHTNESS, IA_CMD_OPT_SET, &uValue));
        },
        [&] {
            if (++nTurn % 64 == 0)
                ispsim::clearJournal();
        });
}
BENCHMARK(BM_IspCall_Recorded)->UseManualTime();

void BM_StylePage(benchmark::State& state) {
    setFullModel();
    const int nReports = countOf(reportSequence([] { g_pFull->getUIStyleFile(); }), 'L');
    const std::string strStyle =
        readHostFile(resolveDevicePath(devicepath::mergedStyleFile(kFullChannel)));
    const std::string strControl = resolveDevicePath(kControlFile);
    size_t nPage = 0;
    int nTurn = 0;
    measurePair(
        state, 1,
        [&] {
            const std::string strPage = g_pFull->getUIStyleFile();
            nPage = strPage.size();
            benchmark::DoNotOptimize(strPage.data());
        },
        [&] {
            TiXmlDocument objDoc;
            objDoc.Parse(strStyle.c_str(), nullptr, TIXML_ENCODING_UTF8);
            TiXmlPrinter objPrinter;
            objDoc.Accept(&objPrinter);
            const std::string strPage(objPrinter.CStr(), objPrinter.Size());
            benchmark::DoNotOptimize(strPage.data());
            bareLstats(strControl, nReports);
        },
        [&] {
            if (++nTurn % 128 == 0)
                ispsim::clearJournal();
        });
    state.counters["gated_reports"] = nReports;
    state.counters["style_bytes"] = static_cast<double>(strStyle.size());
    state.counters["page_bytes"] = static_cast<double>(nPage);
}
BENCHMARK(BM_StylePage)->UseManualTime();

// The files a first boot of the board writes: the four scheme files, the version file and the
// merged style.
std::vector<std::string> firstBootFiles() {
    std::vector<std::string> vecFiles;
    for (int i = 0; i < 4; ++i) {
        vecFiles.push_back(devicepath::schemeFile(kBoardChannel, i));
    }
    vecFiles.push_back(devicepath::kVersionFile);
    vecFiles.push_back(devicepath::mergedStyleFile(kBoardChannel));
    return vecFiles;
}

void removeFiles(const std::vector<std::string>& p_vecFiles) {
    for (const std::string& strFile : p_vecFiles)
        unlink(resolveDevicePath(strFile).c_str());
}

// One durable replacement with bare system calls, as the library writes its files.
void writeDurably(const std::string& p_strPath, const std::string& p_strData) {
    const std::string strFolder = p_strPath.substr(0, p_strPath.rfind('/'));
    const std::string strTemp = p_strPath + ".bench";
    const int nFd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(nFd, p_strData.data(), p_strData.size()));
    ::fsync(nFd);
    ::close(nFd);
    ::rename(strTemp.c_str(), p_strPath.c_str());
    const int nDir = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(nDir);
    ::close(nDir);
}

void BM_FirstBootInit(benchmark::State& state) {
    setBoardModel();
    g_nThreadSleepCapUs = 1000;  // uinit joins the scheduler thread without waiting its second
    const std::vector<std::string> vecFiles = firstBootFiles();
    // What a first boot writes, to be written again bare.
    removeFiles(vecFiles);
    std::unique_ptr<ISensorController> pCtrl = boot(kBoardChannel, kBoardDetail);
    shutdown(pCtrl);
    std::vector<std::pair<std::string, std::string>> vecWrites;
    size_t nBytes = 0;
    for (const std::string& strFile : vecFiles) {
        const std::string strPath = resolveDevicePath(strFile);
        vecWrites.emplace_back(strPath, readHostFile(strPath));
        nBytes += vecWrites.back().second.size();
    }
    measurePair(
        state, 1, [&] { pCtrl = boot(kBoardChannel, kBoardDetail); },
        [&] {
            for (const auto& stWrite : vecWrites)
                writeDurably(stWrite.first, stWrite.second);
        },
        [&] {
            shutdown(pCtrl);
            removeFiles(vecFiles);
            ispsim::clearJournal();
        });
    shutdown(pCtrl);
    g_nThreadSleepCapUs = 0;
    state.counters["files"] = static_cast<double>(vecWrites.size());
    state.counters["bytes"] = static_cast<double>(nBytes);
}
BENCHMARK(BM_FirstBootInit)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Every file a saved boot reads, read whole with bare system calls.
size_t readBare(const std::vector<std::string>& p_vecPaths) {
    char szBuf[4096];
    size_t nBytes = 0;
    for (const std::string& strPath : p_vecPaths) {
        const int nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t nRead = 0;
        while ((nRead = ::read(nFd, szBuf, sizeof(szBuf))) > 0)
            nBytes += static_cast<size_t>(nRead);
        ::close(nFd);
    }
    return nBytes;
}

void BM_SavedBootInit(benchmark::State& state) {
    setBoardModel();
    g_nThreadSleepCapUs = 1000;
    const std::vector<std::string> vecFiles = firstBootFiles();
    // The first boot writes the files every later boot reads.
    removeFiles(vecFiles);
    std::unique_ptr<ISensorController> pCtrl = boot(kBoardChannel, kBoardDetail);
    shutdown(pCtrl);
    std::vector<std::string> vecPaths;
    for (const std::string& strFile : vecFiles)
        vecPaths.push_back(resolveDevicePath(strFile));
    size_t nBytes = 0;
    measurePair(
        state, 1, [&] { pCtrl = boot(kBoardChannel, kBoardDetail); },
        [&] { nBytes = readBare(vecPaths); },
        [&] {
            shutdown(pCtrl);
            ispsim::clearJournal();
        });
    shutdown(pCtrl);
    removeFiles(vecFiles);
    g_nThreadSleepCapUs = 0;
    state.counters["files"] = static_cast<double>(vecPaths.size());
    state.counters["bytes"] = static_cast<double>(nBytes);
}
BENCHMARK(BM_SavedBootInit)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SchedulerTurnIdle(benchmark::State& state) {
    setFullModel();
    // Day-night switching, day, scheme 0 current: the turn reads the state and has nothing to do.
    g_pFull->setParameter(KEY_SCHEME_MODE, 2, true);
    g_pFull->sensorThread();  // claims whatever request is pending
    ia_value_buf uValue;
    int nTurn = 0;
    measurePair(
        state, 256, [] { benchmark::DoNotOptimize(g_pFull->sensorThread()); },
        [&] {
            uValue.word = 0;
            benchmark::DoNotOptimize(
                ia_ioctrl_v2(kFullChannel - 1, IA_CMD_DN_STATE, IA_CMD_OPT_GET, &uValue));
        },
        [&] {
            if (++nTurn % 64 == 0)
                ispsim::clearJournal();
        });
    g_pFull->setParameter(KEY_SCHEME_MODE, 0, true);
}
BENCHMARK(BM_SchedulerTurnIdle)->UseManualTime();

void BM_GatedReport(benchmark::State& state) {
    const std::string strControl = resolveDevicePath(kControlFile);
    measurePair(
        state, 64, [] { SENSOR_DBG("p_nKey(%d)\n", 34); }, [&] { bareLstats(strControl, 1); },
        nothing);
}
BENCHMARK(BM_GatedReport)->UseManualTime();

// A health read by the host (imgctl_health) beside nothing but filling the record with zeroes:
// what a host's periodic health poll costs.
void BM_HealthRead(benchmark::State& state) {
    setFullModel();
    ImgctlHealth stHealth;
    measurePair(
        state, 256,
        [&] {
            stHealth.size = sizeof(stHealth);
            benchmark::DoNotOptimize(imgctl_health(g_pFull.get(), &stHealth));
        },
        [&] {
            std::memset(&stHealth, 0, sizeof(stHealth));
            benchmark::DoNotOptimize(&stHealth);
        },
        nothing);
}
BENCHMARK(BM_HealthRead)->UseManualTime();

// The heap one more controller keeps once it is initialised (main arena, in use, malloc's own
// overhead included), less its merged style text: a controller of the full style (154 records),
// beside a first one that made the process-wide allocations and filled the simulated ISP's
// tables for the channel.
void BM_HeapPerController(benchmark::State& state) {
    setFullModel();
    writeDeviceFile(kStyle, fullStyle());
    g_nThreadSleepCapUs = 1000;
    std::unique_ptr<ISensorController> pFirst = boot(kFullChannel, kFullDetail);
    ispsim::clearJournal();
    std::unique_ptr<ISensorController> pCtrl;
    size_t nBefore = 0;
    size_t nAfter = 0;
    for (auto _ : state) {
        std::fflush(stdout);
        nBefore = mallinfo2().uordblks;
        pCtrl = boot(kFullChannel, kFullDetail);
        ispsim::clearJournal();
        std::fflush(stdout);
        nAfter = mallinfo2().uordblks;
    }
    writeDeviceFile(kStyle, boardFile("Style.xml"));
    const size_t nStyle =
        readHostFile(resolveDevicePath(devicepath::mergedStyleFile(kFullChannel))).size() + 1;
    shutdown(pCtrl);
    shutdown(pFirst);
    g_nThreadSleepCapUs = 0;
    state.counters["heap_bytes"] = static_cast<double>(nAfter - nBefore) - nStyle;
    state.counters["style_bytes"] = static_cast<double>(nStyle);
}
BENCHMARK(BM_HeapPerController)->Iterations(1);

int removeEntry(const char* p_szPath, const struct stat*, int, struct FTW*) {
    return ::remove(p_szPath);
}

}  // namespace

// The simulator's ia_ioctrl_v2, and the recorder's in front of it with its journal in RAM
// (/dev/shm where it is tmpfs, as /tmp is on a camera; else the device root's /tmp).
void loadIsp(const std::string& p_strRoot) {
    void* pSim = dlopen(IMGCTL_BENCH_ISP_SIM, RTLD_NOW | RTLD_NOLOAD);
    g_pfnSim = pSim ? reinterpret_cast<IspFunction>(dlsym(pSim, "ia_ioctrl_v2")) : nullptr;
    if (g_pfnSim == nullptr) {
        std::fprintf(stderr, "imgctl_bench: the simulator is not loaded: %s\n", dlerror());
        std::exit(1);
    }
    g_pfnIsp = g_pfnSim;
    struct statfs stFs;
    const bool bShm = statfs("/dev/shm", &stFs) == 0 && stFs.f_type == 0x01021994;  // tmpfs
    g_strJournal = bShm ? "/dev/shm/imgctl-bench-" + std::to_string(getpid()) + ".journal"
                        : p_strRoot + "/tmp/imgctl-isp.journal";
    setenv("IMGCTL_ISPREC_JOURNAL", g_strJournal.c_str(), 1);
    setenv("IMGCTL_ISPREC_TARGET", IMGCTL_BENCH_ISP_SIM, 1);
    void* pRecorder = dlopen(IMGCTL_BENCH_ISPREC, RTLD_NOW | RTLD_LOCAL);
    g_pfnRecorder =
        pRecorder ? reinterpret_cast<IspFunction>(dlsym(pRecorder, "ia_ioctrl_v2")) : nullptr;
    if (g_pfnRecorder == nullptr) {
        std::fprintf(stderr, "imgctl_bench: no recorder: %s\n", dlerror());
        return;
    }
    // Its first call opens the journal and finds the simulator.
    ia_value_buf uValue;
    uValue.word = 0;
    g_pfnRecorder(0, KEY_BRIGHTNESS, IA_CMD_OPT_GET_EXEC_STATUS, &uValue);
}

int main(int argc, char** argv) {
    char szRoot[] = "/tmp/imgctl-bench-XXXXXX";
    if (mkdtemp(szRoot) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    platformSetDeviceRoot(szRoot);
    installBoard();
    loadIsp(szRoot);

    // The reports keep the original standard output; the library's prints go to /dev/null.
    std::fflush(stdout);
    const int nReportFd = dup(STDOUT_FILENO);
    g_nNullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(g_nNullFd, STDOUT_FILENO);
    FdBuf objReportBuf(nReportFd);
    std::ostream objReportOut(&objReportBuf);

    g_idMain = std::this_thread::get_id();
    platformSetSleepHook(&benchSleep);
    bootFull();

    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter objDisplay(isatty(nReportFd)
                                              ? benchmark::ConsoleReporter::OO_Defaults
                                              : benchmark::ConsoleReporter::OO_Tabular);
    objDisplay.SetOutputStream(&objReportOut);
    objDisplay.SetErrorStream(&objReportOut);
    benchmark::RunSpecifiedBenchmarks(&objDisplay);
    benchmark::Shutdown();

    g_nThreadSleepCapUs = 1000;
    shutdown(g_pFull);
    platformSetSleepHook(nullptr);
    std::fflush(stdout);
    nftw(szRoot, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    unlink(g_strJournal.c_str());
    return 0;
}
