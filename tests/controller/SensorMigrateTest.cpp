// The rebuilding of a saved scheme onto the factory set by key: what is kept, corrected, dropped
// and added, and the checks that keep a file from being rebuilt.
#include "BoardFixture.h"
#include "controller/Migration.h"

namespace {

using stylefactory::ItemRange;

ItemRange range(int32_t p_nMin, int32_t p_nMax) {
    ItemRange stRange;
    stRange.min = p_nMin;
    stRange.max = p_nMax;
    stRange.hasMin = stRange.hasMax = true;
    return stRange;
}

struct RebuildCase {
    const char* name;
    std::vector<KeyVal> saved;
    std::vector<KeyVal> factory;
    std::vector<ItemRange> ranges;  // one per factory record, or none
    std::vector<KeyVal> rebuilt;
    u32 kept, corrected, dropped, added;
};

void PrintTo(const RebuildCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.name;
}

class RebuildTest : public ::testing::TestWithParam<RebuildCase> {
protected:
    void SetUp() override { ispsim::reset(); }  // no dynamic command: no ISP correction
};

TEST_P(RebuildTest, KeysKeepTheirValuesInTheirRanges) {
    const RebuildCase& stCase = GetParam();
    std::vector<KeyVal> vecOut = stCase.factory;
    const migration::Tally stTally =
        migration::rebuild(stCase.saved, vecOut.data(), static_cast<u32>(vecOut.size()),
                           stCase.ranges.empty() ? nullptr : stCase.ranges.data(), 0);
    EXPECT_EQ(stCase.rebuilt, vecOut);
    EXPECT_EQ(stCase.kept, stTally.kept);
    EXPECT_EQ(stCase.corrected, stTally.corrected);
    EXPECT_EQ(stCase.dropped, stTally.dropped);
    EXPECT_EQ(stCase.added, stTally.added);
}

const RebuildCase kRebuildCases[] = {
    {"SameKeysAnotherOrder",
     {{KEY_CONTRAST, 7}, {KEY_BRIGHTNESS, 8}},
     {{KEY_BRIGHTNESS, 50}, {KEY_CONTRAST, 50}},
     {},
     {{KEY_BRIGHTNESS, 8}, {KEY_CONTRAST, 7}},
     2,
     0,
     0,
     0},
    {"KeyAddedAndKeyDropped",
     {{KEY_BRIGHTNESS, 8}, {KEY_TEST_PARAM1, 3}},
     {{KEY_BRIGHTNESS, 50}, {KEY_SHARPNESS, 60}},
     {},
     {{KEY_BRIGHTNESS, 8}, {KEY_SHARPNESS, 60}},
     1,
     0,
     1,
     1},
    {"OutOfTheNewRange",
     {{KEY_BRIGHTNESS, 90}, {KEY_CONTRAST, static_cast<u32>(-5)}},
     {{KEY_BRIGHTNESS, 50}, {KEY_CONTRAST, 50}},
     {range(0, 80), range(0, 100)},
     {{KEY_BRIGHTNESS, 80}, {KEY_CONTRAST, 0}},
     0,
     2,
     0,
     0},
    {"NothingSaved", {}, {{KEY_BRIGHTNESS, 50}}, {}, {{KEY_BRIGHTNESS, 50}}, 0, 0, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, RebuildTest, ::testing::ValuesIn(kRebuildCases),
                         [](const ::testing::TestParamInfo<RebuildCase>& p_stInfo) {
                             return std::string(p_stInfo.param.name);
                         });

TEST(MigrationChecks, AKeyTwiceAndTheLayout) {
    const std::vector<KeyVal> vecTwice = {
        {KEY_BRIGHTNESS, 1}, {KEY_CONTRAST, 2}, {KEY_BRIGHTNESS, 3}};
    EXPECT_TRUE(migration::holdsAKeyTwice(vecTwice));
    const std::vector<KeyVal> vecOnce = {{KEY_BRIGHTNESS, 1}, {KEY_CONTRAST, 2}};
    EXPECT_FALSE(migration::holdsAKeyTwice(vecOnce));
    const KeyVal aFactory[] = {{KEY_BRIGHTNESS, 50}, {KEY_CONTRAST, 50}};
    EXPECT_TRUE(migration::sameLayout(vecOnce, aFactory, 2));
    EXPECT_FALSE(migration::sameLayout(vecOnce, aFactory, 1));
    const std::vector<KeyVal> vecSwapped = {{KEY_CONTRAST, 2}, {KEY_BRIGHTNESS, 1}};
    EXPECT_FALSE(migration::sameLayout(vecSwapped, aFactory, 2));
}

}  // namespace
