// Every fuzz target over its checked-in seeds (tests/fuzz/seeds/<target>/), in every build: a
// seed that makes a target's check fail aborts the test.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzTargets.h"

namespace {

// A folder that is missing or cannot be opened gives an empty list, which the caller has to treat
// as a failure.
std::vector<std::string> seedsOf(const std::string& p_strTarget) {
    const std::string strFolder = std::string(IMGCTL_FUZZ_SEEDS_DIR) + "/" + p_strTarget;
    std::vector<std::string> vec;
    if (DIR* pDir = opendir(strFolder.c_str())) {
        while (const dirent* pEntry = readdir(pDir)) {
            // Skips "." and ".." along with hidden files, none of which are seeds.
            if (pEntry->d_name[0] != '.')
                vec.push_back(strFolder + "/" + pEntry->d_name);
        }
        closedir(pDir);
    }
    // readdir promises no order; sorting runs the seeds in the same order on every machine.
    std::sort(vec.begin(), vec.end());
    return vec;
}

// The parameter is an index into kFuzzTargets.
class FuzzSeeds : public ::testing::TestWithParam<size_t> {};

TEST_P(FuzzSeeds, EverySeedPasses) {
    const FuzzTarget& stTarget = kFuzzTargets[GetParam()];
    const std::vector<std::string> vecSeeds = seedsOf(stTarget.name);
    // Without this check a target with no seeds would pass, since the loop below would run zero
    // times.
    ASSERT_FALSE(vecSeeds.empty()) << "no seeds for " << stTarget.name;
    for (const std::string& strSeed : vecSeeds) {
        SCOPED_TRACE(strSeed);
        std::ifstream in(strSeed, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        const std::string strData = ss.str();
        // Keeps what the target prints out of the test's output. Captures do not nest, so each one
        // is ended before the next seed starts.
        testing::internal::CaptureStdout();
        const int nRet =
            stTarget.entry(reinterpret_cast<const uint8_t*>(strData.data()), strData.size());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(0, nRet);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzSeeds, ::testing::Range<size_t>(0, kFuzzTargetCount),
                         [](const ::testing::TestParamInfo<size_t>& p_stInfo) {
                             return std::string(kFuzzTargets[p_stInfo.param].name);
                         });

}  // namespace
