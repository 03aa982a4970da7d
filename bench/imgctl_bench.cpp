// Speed of the paths that run often or at start-up: a gated report without the control file
// (passed once per applied record), pruning a full style by the ISP's ranges (every
// getUIStyleFile and every init), deriving the factory set, and a scheme file round trip.
//
//   imgctl_bench [--benchmark_filter=...]
// Runs in a temporary device root of its own.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "IspSim.h"
#include "diag/SensorDiag.h"

namespace {

// A style of nTabs tabs with nItems items each, every item with four comboitems.
std::string makeStyle(int p_nTabs, int p_nItems) {
    std::string strStyle = "<style>";
    int nId = 1;
    for (int t = 0; t < p_nTabs; ++t) {
        strStyle += "<tab key=\"tab" + std::to_string(t) + "\">";
        for (int i = 0; i < p_nItems; ++i, ++nId) {
            strStyle += "<item id=\"" + std::to_string(nId) + "\" value=\"2\">";
            for (int c = 1; c <= 4; ++c) {
                strStyle += "<comboitem index=\"" + std::to_string(c) + "\"/>";
            }
            strStyle += "</item>";
        }
        strStyle += "</tab>";
    }
    return strStyle + "</style>";
}

// A sensor with 16 dynamic commands among the style's ids.
void setSensor() {
    ispsim::reset();
    ispsim::SensorModel model;
    for (uint32_t cmd = 1; cmd <= 16; ++cmd) {
        model.dynamicCmds.push_back(cmd * 9);
        ispsim::Range range;
        range.defaultValue = 1;
        range.minValue = 1;
        range.maxValue = 3;
        range.items = {1, 3};
        model.ranges[cmd * 9] = range;
    }
    ispsim::setModel(model);
}

void BM_GatedReportWithoutControlFile(benchmark::State& state) {
    for (auto _ : state) {
        SENSOR_DBG("p_nKey(%d)\n", 34);
    }
}
BENCHMARK(BM_GatedReportWithoutControlFile);

void BM_PruneStyle(benchmark::State& state) {
    setSensor();
    const std::string strStyle = makeStyle(8, static_cast<int>(state.range(0)) / 8);
    for (auto _ : state) {
        std::string strOut;
        getDnaStyle(1, strStyle.c_str(), strOut, true);
        benchmark::DoNotOptimize(strOut.data());
        ispsim::clearJournal();
    }
}
BENCHMARK(BM_PruneStyle)->Arg(80)->Arg(160);

void BM_FactorySet(benchmark::State& state) {
    setSensor();
    const std::string strStyle = makeStyle(8, 19);  // 152 items
    std::vector<KeyVal> vecFct(160);
    for (auto _ : state) {
        u32 nSum = 0;
        getFctDataCap(1, strStyle.c_str(), vecFct.data(), &nSum, true, 160);
        benchmark::DoNotOptimize(nSum);
        ispsim::clearJournal();
    }
}
BENCHMARK(BM_FactorySet);

void BM_SchemeFileRoundTrip(benchmark::State& state) {
    std::vector<KeyVal> vecScheme(156);
    for (u32 i = 0; i < vecScheme.size(); ++i) {
        vecScheme[i] = KeyVal{i, i * 3};
    }
    const char kFile[] = "/mnt/mtd/code/config_file/sensor1_0.cfg";
    for (auto _ : state) {
        keyValToFile(kFile, vecScheme.data(), 156);
        keyValFromFile(kFile, vecScheme.data(), 156);
    }
}
BENCHMARK(BM_SchemeFileRoundTrip);

int removeEntry(const char* p_szPath, const struct stat*, int, struct FTW*) {
    return ::remove(p_szPath);
}

}  // namespace

int main(int argc, char** argv) {
    char szRoot[] = "/tmp/imgctl-bench-XXXXXX";
    if (mkdtemp(szRoot) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("IMGCTL_ROOT", szRoot, 1);
    for (const char* szPart : {"/mnt", "/mnt/mtd", "/mnt/mtd/code", "/mnt/mtd/code/config_file"}) {
        mkdir((std::string(szRoot) + szPart).c_str(), 0755);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nftw(szRoot, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
