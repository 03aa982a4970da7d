// The scheme arrays as value cache.
#include "ControllerTestSupport.h"

namespace {

using CacheTest = ControllerTest;

// The expected result of a store is the record's index inside the scheme, 5 for KEY_BRIGHTNESS, or
// a negative code: -2 when the scheme may not be written and -1 when the scheme is fine but holds
// no such key.
struct StoreCase {
    u32 scheme;
    u32 key;
    bool force;
    int expected;
};

void PrintTo(const StoreCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << "scheme " << p_stCase.scheme << " key " << p_stCase.key
            << (p_stCase.force ? " forced" : "");
}

class CacheStore : public CacheTest, public ::testing::WithParamInterface<StoreCase> {};

// Four user schemes; slot 4 is the factory set. KEY_BRIGHTNESS sits at index 5.
TEST_P(CacheStore, ReachesOnlyTheSlotsItMay) {
    const StoreCase& tc = GetParam();
    // The snapshot covers the four user schemes and the factory set as one flat run of 5 *
    // keyValSum records, so a write that lands in a neighbouring scheme shows up as well.
    const std::vector<KeyVal> before(Access::slot(*ctrl, 0),
                                     Access::slot(*ctrl, 0) + 5 * Access::keyValSum(*ctrl));
    EXPECT_EQ(tc.expected, ctrl->setKeyValToCache(tc.scheme, tc.key, 77, tc.force));
    // Exactly the one record changed, or none.
    int changed = 0;
    for (u32 i = 0; i < before.size(); ++i) {
        if (Access::slot(*ctrl, 0)[i].value != before[i].value)
            ++changed;
    }
    // Counting changes works because 77 differs from the stored brightness of 50; storing an equal
    // value would count as no change.
    EXPECT_EQ(tc.expected >= 0 ? 1 : 0, changed);
    if (tc.expected >= 0) {
        EXPECT_EQ(77, cached(tc.scheme, tc.key));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CacheStore,
    ::testing::Values(StoreCase{0, KEY_BRIGHTNESS, false, 5},
                      StoreCase{3, KEY_BRIGHTNESS, false, 5},
                      StoreCase{4, KEY_BRIGHTNESS, false, -2},  // factory set, unforced
                      StoreCase{4, KEY_BRIGHTNESS, true, 5},    // factory set, forced
                      StoreCase{5, KEY_BRIGHTNESS, true, -2},   // beyond the factory set
                      // no scheme current
                      StoreCase{static_cast<u32>(-1), KEY_BRIGHTNESS, true, -2},
                      StoreCase{static_cast<u32>(-1), KEY_BRIGHTNESS, false, -2},
                      StoreCase{0, 9999, false, -1}, StoreCase{4, 9999, true, -1}));

TEST_F(CacheTest, ReadAcceptsTheFactorySetAndRefusesBeyondIt) {
    setDebugLevel(6);
    u32 v = 123;
    EXPECT_EQ(5, ctrl->getKeyValFromCache(4, KEY_BRIGHTNESS, v));
    EXPECT_EQ(50u, v);
    // The scheme is held unsigned but printed signed, so the "no scheme" value appears as -1 in
    // the expected line.
    struct {
        u32 scheme;
        const char* line;
    } refused[] = {{5, "can not find val, invalid sheme(5) \n"},
                   {static_cast<u32>(-1), "can not find val, invalid sheme(-1) \n"}};
    for (const auto& tc : refused) {
        // Each round starts from the marker again, so a refused read that touched the output could
        // not hide behind an earlier round.
        v = 123;
        testing::internal::CaptureStdout();
        EXPECT_EQ(-1, ctrl->getKeyValFromCache(tc.scheme, KEY_BRIGHTNESS, v));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(123u, v);
        EXPECT_NE(std::string::npos, out.find(tc.line)) << out;
    }
}

TEST_F(CacheTest, InvalidSchemeLineIsHiddenBelowLevelSix) {
    setDebugLevel(5);
    u32 v = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ctrl->getKeyValFromCache(5, KEY_BRIGHTNESS, v));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(CacheTest, MissingKeyLeavesThePresetValue) {
    u32 v = 4242;
    EXPECT_EQ(-1, ctrl->getKeyValFromCache(0, 9999, v));
    EXPECT_EQ(4242u, v);
    // A key the scheme does not hold counts as changed, even when the value offered equals what
    // the failed read left in v.
    EXPECT_FALSE(ctrl->isKeyValSame(KeyVal{9999, 4242}));
}

TEST_F(CacheTest, SameComparesWithTheCurrentSchemeOrThePreviousDuringASwitch) {
    // Scheme 2 gets 90 while scheme 0 keeps 50, so the answer tells which scheme was consulted.
    ctrl->setKeyValToCache(2, KEY_BRIGHTNESS, 90, false);
    EXPECT_TRUE(ctrl->isKeyValSame(KeyVal{KEY_BRIGHTNESS, 50}));
    EXPECT_FALSE(ctrl->isKeyValSame(KeyVal{KEY_BRIGHTNESS, 90}));

    Access::makeCurrent(*ctrl, 2);
    EXPECT_TRUE(ctrl->isKeyValSame(KeyVal{KEY_BRIGHTNESS, 90}));

    // Switching from 2 to 0: the comparison uses scheme 2.
    Access::beginSwitch(*ctrl, 0);
    EXPECT_TRUE(ctrl->isKeyValSame(KeyVal{KEY_BRIGHTNESS, 90}));
    EXPECT_FALSE(ctrl->isKeyValSame(KeyVal{KEY_BRIGHTNESS, 50}));
    Access::endSwitch(*ctrl);
    EXPECT_TRUE(ctrl->isKeyValSame(KeyVal{KEY_BRIGHTNESS, 50}));
}

TEST_F(CacheTest, NoSchemeCurrentMeansEverythingChanged) {
    // This controller has its storage filled but no scheme made current. The value 50 matches the
    // stored brightness, so only the absence of a current scheme can make the comparison fail. The
    // storage is handed back by hand because the fixture does not know this object.
    ISensorController fresh;
    Access::setUpStorage(fresh, 4, defaultFactorySet());
    EXPECT_FALSE(fresh.isKeyValSame(KeyVal{KEY_BRIGHTNESS, 50}));
    Access::releaseStorage(fresh);
}

}  // namespace
