// The scheme cache's look-up by key goes through an index of the factory set's key order; whatever
// the slots hold, every look-up gives what a scan of the slot from record 0 gives.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BoardFixture.h"
#include "controller/SchemeIndex.h"

namespace {

// The first record of the key from record 0, or -1.
int scan(const KeyVal* p_pSlot, u32 p_nCount, u32 p_nKey) {
    for (u32 i = 0; i < p_nCount; ++i) {
        if (p_pSlot[i].key == p_nKey)
            return static_cast<int>(i);
    }
    return -1;
}

// The keys of the factory set and of every slot, and a few that none holds.
std::vector<u32> keysToTry(ISensorController& c) {
    std::vector<u32> vecKeys = {0, 1, 9, 77, 9999, 0x80000000u, 0xffffffffu};
    for (u32 s = 0; s <= Access::schemeSum(c); ++s) {
        for (u32 i = 0; i < Access::keyValSum(c); ++i)
            vecKeys.push_back(Access::slot(c, s)[i].key);
    }
    std::sort(vecKeys.begin(), vecKeys.end());
    vecKeys.erase(std::unique(vecKeys.begin(), vecKeys.end()), vecKeys.end());
    return vecKeys;
}

// Reads, forced writes of the value already there, and the comparison of the current scheme,
// on every slot and for every key, against the scan.
void expectLookupsMatchTheScan(ISensorController& c, const char* p_szWhat) {
    SCOPED_TRACE(p_szWhat);
    const u32 nCount = Access::keyValSum(c);
    const std::vector<u32> vecKeys = keysToTry(c);
    // Twice: the first pass may find slots changed behind the index.
    for (int nPass = 0; nPass < 2; ++nPass) {
        for (u32 s = 0; s <= Access::schemeSum(c); ++s) {
            Access::makeCurrent(c, static_cast<int>(s));
            for (u32 nKey : vecKeys) {
                KeyVal* pSlot = Access::slot(c, s);
                const int nExpected = scan(pSlot, nCount, nKey);
                u32 nVal = 0xabcdef;
                ASSERT_EQ(nExpected, c.getKeyValFromCache(s, nKey, nVal)) << s << " " << nKey;
                const u32 nWas = nExpected >= 0 ? pSlot[nExpected].value : 0xabcdef;
                EXPECT_EQ(nWas, nVal);
                ASSERT_EQ(nExpected, c.setKeyValToCache(s, nKey, nWas + 1, true)) << s << nKey;
                if (nExpected >= 0) {
                    EXPECT_EQ(nWas + 1, pSlot[nExpected].value);
                    EXPECT_TRUE(c.isKeyValSame(KeyVal{nKey, nWas + 1})) << s << " " << nKey;
                    EXPECT_FALSE(c.isKeyValSame(KeyVal{nKey, nWas})) << s << " " << nKey;
                    pSlot[nExpected].value = nWas;
                } else {
                    EXPECT_FALSE(c.isKeyValSame(KeyVal{nKey, nWas}));
                }
            }
        }
    }
}

class CacheIndexTest : public ControllerTest {};

TEST_F(CacheIndexTest, SlotsHoldingTheFactoryOrder) {
    expectLookupsMatchTheScan(*ctrl, "copies of the factory set");
}

TEST_F(CacheIndexTest, SlotsOfAnotherOrderOrOtherKeysAfterALoad) {
    const u32 nCount = Access::keyValSum(*ctrl);
    KeyVal* pSlot1 = Access::slot(*ctrl, 1);
    std::reverse(pSlot1, pSlot1 + nCount);
    KeyVal* pSlot2 = Access::slot(*ctrl, 2);
    pSlot2[3].key = 4242;                    // a key the factory set lacks
    pSlot2[nCount - 1].key = pSlot2[0].key;  // a key twice: the first record counts
    KeyVal* pSlot3 = Access::slot(*ctrl, 3);
    std::rotate(pSlot3, pSlot3 + 1, pSlot3 + nCount);
    // As the library does after it loads a file into a slot.
    for (u32 s = 1; s <= 3; ++s)
        schemeindex::recheck(Access::schemeTable(*ctrl), s);
    expectLookupsMatchTheScan(*ctrl, "slots of other layouts, rechecked");
}

// Slots written behind the index, after it answered for them: a record that no longer holds its
// key, a key moved elsewhere or one the factory set lacks all still give the scan's answer.
TEST_F(CacheIndexTest, SlotsChangedBehindTheIndex) {
    expectLookupsMatchTheScan(*ctrl, "before");
    const u32 nCount = Access::keyValSum(*ctrl);
    KeyVal* pSlot0 = Access::slot(*ctrl, 0);
    std::swap(pSlot0[2], pSlot0[7]);
    KeyVal* pSlot1 = Access::slot(*ctrl, 1);
    std::reverse(pSlot1, pSlot1 + nCount);
    Access::slot(*ctrl, 2)[5].key = 4343;
    expectLookupsMatchTheScan(*ctrl, "after");
}

class CacheIndexDuplicates : public ControllerTest {
protected:
    std::vector<KeyVal> factorySet() const override {
        // KEY_BRIGHTNESS twice: every look-up takes its first record.
        return {{8000, 0}, {34, 50}, {2337, 60}, {34, 51}, {144, 0}, {34, 52}, {224, 0}};
    }
};

TEST_F(CacheIndexDuplicates, AKeyTwiceInTheFactorySet) {
    u32 nVal = 0;
    EXPECT_EQ(1, ctrl->getKeyValFromCache(0, 34, nVal));
    EXPECT_EQ(50u, nVal);
    expectLookupsMatchTheScan(*ctrl, "a key twice");
}

TEST(CacheIndex, AnEmptyFactorySetAndSlotsNeverLoaded) {
    ISensorController c;
    Access::setUpStorage(c, 2, {});
    u32 nVal = 5;
    EXPECT_EQ(-1, c.getKeyValFromCache(0, 34, nVal));
    EXPECT_EQ(-1, c.getKeyValFromCache(0, 0, nVal));
    EXPECT_EQ(5u, nVal);
    Access::releaseStorage(c);

    // The user slots stay zeroed until loaded: key 0 is found there, not in the factory set.
    Access::setUpStorage(c, 2, {{34, 50}, {35, 60}});
    EXPECT_EQ(0, c.getKeyValFromCache(0, 0, nVal));
    EXPECT_EQ(-1, c.getKeyValFromCache(2, 0, nVal));
    EXPECT_EQ(1, c.getKeyValFromCache(2, 35, nVal));
    EXPECT_EQ(60u, nVal);
    Access::releaseStorage(c);
}

// init loads the slots from their files; a file written by another style layout holds its own
// keys in its own order.
TEST_F(BoardTest, SchemeFilesOfAnotherLayoutAreLookedUpAsTheyAre) {
    boot();
    const std::vector<KeyVal> vecFactory = slotRecords(4);
    ctrl->uinit();
    std::vector<KeyVal> vecOther = vecFactory;
    std::reverse(vecOther.begin(), vecOther.end());
    vecOther[0].key = 4444;
    std::string strData(reinterpret_cast<const char*>(vecOther.data()),
                        vecOther.size() * sizeof(KeyVal));
    ASSERT_TRUE(sandbox::writeFile(board::schemeFile(1, 1), strData));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ctrl->init(ModuleConfigure(3, "p=1", board::kDetail)));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(vecOther, slotRecords(1));
    expectLookupsMatchTheScan(*ctrl, "a file of another layout in slot 1");
}

}  // namespace
