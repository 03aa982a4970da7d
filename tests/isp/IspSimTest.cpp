// The simulated ISP: storage, records, sensor model, correction, faults, journal, threads.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "IspSim.h"
#include "KeyTable.h"
#include "Sandbox.h"
#include "ia_ioctrl.h"

namespace {

// The offsets are pinned because the tests compare records as flat lists of 32-bit words: a
// dn_thr_st of {70, 30, 5} must come back from storedRecord as 70, 30, 5. A member that moved
// would break that match between word and name.
static_assert(offsetof(dn_thr_st, n2d_thr) == 4 && offsetof(dn_thr_st, dn_sensitivity) == 8, "");
static_assert(offsetof(dn_time_st, d2n_min) == 4 && offsetof(dn_time_st, n2d_hour) == 8 &&
                  offsetof(dn_time_st, n2d_min) == 12,
              "");
// The answer is the fourth word of the record, so it is the last entry of what storedRecord gives
// for a sensor check.
static_assert(offsetof(ia_sensor_check_st, answer) == 12, "");
// The entries follow the 4-byte count directly, so the record is one word of count and then the
// list.
static_assert(offsetof(dnaCmdList, cmd_list) == 4, "");
// The count of items is the fifth word and the items start at the sixth. The journal line
// "rec=0,8,1,8,2,1,8" further down relies on it: type, default, minimum, maximum, a count of 2,
// then the items 1 and 8.
static_assert(offsetof(ia_dynamic_params_attr_st, items_cnt) == 16 &&
                  offsetof(ia_dynamic_params_attr_st, item) == 20,
              "");

// The value is passed by copy, so what a call writes back is lost here. Tests that look at the
// written-back value, such as those of the correction, call ia_ioctrl_v2 themselves.
int setValue(int p_nChannel, uint32_t p_nCmd, int32_t p_nValue) {
    return ia_ioctrl_v2(p_nChannel, p_nCmd, IA_CMD_OPT_SET, &p_nValue);
}

// A command as model files and journal lines write it.
std::string num(uint32_t p_nCmd) {
    // Building the texts from the constants keeps model files and expected journal lines in step
    // with the key table when a command's number changes.
    return std::to_string(p_nCmd);
}

// The lines, each ended by a newline.
std::string lines(std::initializer_list<std::string> p_list) {
    // An empty entry gives a blank line, which kGoodModel uses to show that the parser skips one.
    std::string s;
    for (const std::string& strLine : p_list)
        s += strLine + "\n";
    return s;
}

// Reads a plain value; -999 when the read failed.
int32_t getValue(int p_nChannel, uint32_t p_nCmd) {
    // The start value does double duty: it marks a failed read, and it is what the ISP sees as the
    // value passed in, so a journalled read made through this helper shows in=-999. A stored -999
    // could not be told from a failure.
    int32_t nValue = -999;
    return ia_ioctrl_v2(p_nChannel, p_nCmd, IA_CMD_OPT_GET, &nValue) == 0 ? nValue : -999;
}

class IspSim : public ::testing::Test {
protected:
    // The simulator's state is shared by the whole process, so it is cleared before each test, the
    // parameterized ones derived from this fixture included. Nothing is cleared afterwards: the
    // tests that change the environment undo that themselves.
    void SetUp() override { ispsim::reset(); }
};

// A read looks for the value stored for the channel and command, then for the model's initial
// value of the command, and gives 0 when there is neither. The initial value is the same on every
// channel; a set shadows it on its own channel alone.
TEST_F(IspSim, ValuesArePerChannelAndCommandWithInitialReads) {
    ispsim::SensorModel stModel;
    stModel.initial[IA_CMD_DN_STATE] = 1;
    stModel.initial[KEY_MZ_POSITION] = 300;
    ispsim::setModel(stModel);

    EXPECT_EQ(getValue(0, KEY_BRIGHTNESS), 0);  // never written, no initial value
    EXPECT_EQ(getValue(0, IA_CMD_DN_STATE), 1);
    EXPECT_EQ(getValue(3, KEY_MZ_POSITION), 300);
    int32_t nStored = 0;
    EXPECT_FALSE(ispsim::storedValue(0, IA_CMD_DN_STATE, nStored));  // a read does not store

    // The same command gets different values on channels 0 and 1, so a store keyed by command
    // alone would show up in the reads below.
    EXPECT_EQ(setValue(0, KEY_BRIGHTNESS, 50), 0);
    EXPECT_EQ(setValue(1, KEY_BRIGHTNESS, -70), 0);
    EXPECT_EQ(setValue(0, IA_CMD_DN_STATE, 0), 0);
    EXPECT_EQ(getValue(0, KEY_BRIGHTNESS), 50);
    EXPECT_EQ(getValue(1, KEY_BRIGHTNESS), -70);
    EXPECT_EQ(getValue(2, KEY_BRIGHTNESS), 0);
    // A stored 0 counts as written: channel 0 now reads 0 and not the initial 1, while channel 1,
    // which was not set, still falls back to 1.
    EXPECT_EQ(getValue(0, IA_CMD_DN_STATE), 0);
    EXPECT_EQ(getValue(1, IA_CMD_DN_STATE), 1);
    ASSERT_TRUE(ispsim::storedValue(1, KEY_BRIGHTNESS, nStored));
    EXPECT_EQ(nStored, -70);

    // The control call stores without going through ia_ioctrl_v2. A plain value shows in
    // storedRecord as a record of one word.
    ispsim::setStoredValue(2, 35, 9);  // a command without key
    EXPECT_EQ(getValue(2, 35), 9);
    EXPECT_EQ(ispsim::storedRecord(2, 35), std::vector<uint32_t>{9});
}

// Six calls that must fail, each for another reason. A refused call leaves the caller's memory and
// the stored values as they were, but still gets its journal entry. The order matters, as the
// entries are looked up by index below.
TEST_F(IspSim, BadCallsFailAndAreJournalled) {
    EXPECT_NE(ia_ioctrl_v2(0, KEY_BRIGHTNESS, IA_CMD_OPT_SET, nullptr), 0);
    EXPECT_NE(ia_ioctrl_v2(0, KEY_BRIGHTNESS, IA_CMD_OPT_GET, nullptr), 0);
    int32_t nValue = 5;
    EXPECT_NE(ia_ioctrl_v2(0, KEY_BRIGHTNESS, 7, &nValue), 0);  // unknown option
    EXPECT_NE(ia_ioctrl_v2(-1, KEY_BRIGHTNESS, IA_CMD_OPT_SET, &nValue), 0);
    // The version text and the command list can be read but not set. The pointer given here leads
    // to a single int, so a set that copied a whole record in would read past it.
    EXPECT_NE(ia_ioctrl_v2(0, IA_CMD_VERSION_TEXT, IA_CMD_OPT_SET, &nValue), 0);
    EXPECT_NE(ia_ioctrl_v2(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_SET, &nValue), 0);
    EXPECT_EQ(nValue, 5);
    int32_t nStored = 0;
    EXPECT_FALSE(ispsim::storedValue(0, KEY_BRIGHTNESS, nStored));
    EXPECT_FALSE(ispsim::storedValue(-1, KEY_BRIGHTNESS, nStored));

    std::vector<ispsim::Call> vecCalls = ispsim::journal();
    ASSERT_EQ(vecCalls.size(), 6u);
    for (const ispsim::Call& stCall : vecCalls)
        EXPECT_NE(stCall.result, 0);
    // A null pointer leaves nothing to read, so the entry shows 0 as the value passed in. Index 2
    // is the call with option 7 and index 3 the one on channel -1.
    EXPECT_EQ(vecCalls[0].valueIn, 0);
    EXPECT_EQ(vecCalls[2].opt, 7u);
    EXPECT_EQ(vecCalls[3].channel, -1);
}

// A day/night command moves a whole record, not one value. The words are stored per channel and
// command and given back in the order of the struct's members.
TEST_F(IspSim, DayNightRecordsAreStoredWhole) {
    dn_thr_st stThr{70, 30, 5};
    ASSERT_EQ(ia_ioctrl_v2(0, IA_CMD_DTN_THR, IA_CMD_OPT_SET, &stThr), 0);
    dn_thr_st stThr2{11, 22, 33};
    // This command takes the same struct as the threshold command, so different numbers are used
    // to show that the two do not share a store.
    ASSERT_EQ(ia_ioctrl_v2(0, IA_CMD_DN_SENSITIVITY, IA_CMD_OPT_SET, &stThr2), 0);
    EXPECT_EQ(ispsim::storedRecord(0, IA_CMD_DTN_THR), (std::vector<uint32_t>{70, 30, 5}));
    EXPECT_EQ(ispsim::storedRecord(0, IA_CMD_DN_SENSITIVITY), (std::vector<uint32_t>{11, 22, 33}));
    EXPECT_TRUE(ispsim::storedRecord(1, IA_CMD_DTN_THR).empty());

    dn_thr_st stRead{0, 0, 0};
    ASSERT_EQ(ia_ioctrl_v2(0, IA_CMD_DTN_THR, IA_CMD_OPT_GET, &stRead), 0);
    EXPECT_EQ(stRead.d2n_thr, 70u);
    EXPECT_EQ(stRead.n2d_thr, 30u);
    EXPECT_EQ(stRead.dn_sensitivity, 5u);

    // The four day/night time commands, IA_CMD_DTN_H to IA_CMD_NTD_M, are consecutive.
    for (uint32_t nCmd = IA_CMD_DTN_H; nCmd <= IA_CMD_NTD_M; ++nCmd) {
        // The command's number goes into the first word to make the four records differ. If the
        // commands shared one store, the loop below would read the last number written for all of
        // them.
        dn_time_st stTime{nCmd, 1, 2, 59};
        ASSERT_EQ(ia_ioctrl_v2(1, nCmd, IA_CMD_OPT_SET, &stTime), 0);
    }
    // The reads have a loop of their own so that the four records are all stored before the first
    // is read; one loop doing both could not notice a later set overwriting an earlier record.
    for (uint32_t nCmd = IA_CMD_DTN_H; nCmd <= IA_CMD_NTD_M; ++nCmd) {
        // The 9s differ from what was stored in each word, so a word the read leaves out would be
        // seen.
        dn_time_st stTime{9, 9, 9, 9};
        ASSERT_EQ(ia_ioctrl_v2(1, nCmd, IA_CMD_OPT_GET, &stTime), 0);
        EXPECT_EQ(stTime.d2n_hour, nCmd);
        EXPECT_EQ(stTime.d2n_min, 1u);
        EXPECT_EQ(stTime.n2d_hour, 2u);
        EXPECT_EQ(stTime.n2d_min, 59u);
        EXPECT_EQ(ispsim::storedRecord(1, nCmd), (std::vector<uint32_t>{nCmd, 1, 2, 59}));
    }

    // A record never written reads as zeroes; the journal holds the whole record.
    dn_time_st stFresh{9, 9, 9, 9};
    // The read succeeds although channel 2 has no such record, and it overwrites the four 9s with
    // zeroes. The journal entry of a read holds what was returned, not what was passed in.
    ASSERT_EQ(ia_ioctrl_v2(2, IA_CMD_DTN_M, IA_CMD_OPT_GET, &stFresh), 0);
    EXPECT_EQ(stFresh.d2n_hour + stFresh.d2n_min + stFresh.n2d_hour + stFresh.n2d_min, 0u);
    EXPECT_EQ(ispsim::journal().back().record, (std::vector<uint32_t>{0, 0, 0, 0}));
}

// Here the three arguments belong to the caller and the fourth word to the ISP. A set stores the
// arguments with the answer the ISP has, and a read fills in the answer and leaves the caller's
// arguments alone.
TEST_F(IspSim, SensorCheckStoresArgumentsAndAnswersReads) {
    ispsim::SensorModel stModel;
    stModel.initial[IA_CMD_SENSOR_CHECK] = 1;
    ispsim::setModel(stModel);

    ia_sensor_check_st stCheck{7, 1, 3, 0};
    ASSERT_EQ(ia_ioctrl_v2(0, IA_CMD_SENSOR_CHECK, IA_CMD_OPT_SET, &stCheck), 0);
    // The caller passed 0 as the answer, yet the stored word is 1: it comes from the model's
    // initial value of the command.
    EXPECT_EQ(ispsim::storedRecord(0, IA_CMD_SENSOR_CHECK), (std::vector<uint32_t>{7, 1, 3, 1}));

    // The second argument is 2 where the stored one is 1, so a read that copied the stored record
    // over the query would be caught by the check of arg1.
    ia_sensor_check_st stQuery{7, 2, 0, 0};
    ASSERT_EQ(ia_ioctrl_v2(0, IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET, &stQuery), 0);
    EXPECT_EQ(stQuery.arg0, 7);
    EXPECT_EQ(stQuery.arg1, 2);
    EXPECT_EQ(stQuery.arg2, 0);
    EXPECT_EQ(stQuery.answer, 1);

    // On this command a stored value means the answer: the fourth word becomes 42 and the stored
    // arguments 7, 1, 3 stay. storedValue likewise gives 42 and not the record's first word.
    ispsim::setStoredValue(0, IA_CMD_SENSOR_CHECK, 42);
    // Cleared so that the 42 checked next has to come from this call.
    stQuery.answer = 0;
    ASSERT_EQ(ia_ioctrl_v2(0, IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET, &stQuery), 0);
    EXPECT_EQ(stQuery.answer, 42);
    EXPECT_EQ(ispsim::storedRecord(0, IA_CMD_SENSOR_CHECK), (std::vector<uint32_t>{7, 1, 3, 42}));
    int32_t nAnswer = 0;
    ASSERT_TRUE(ispsim::storedValue(0, IA_CMD_SENSOR_CHECK, nAnswer));
    EXPECT_EQ(nAnswer, 42);
}

// The length of the model's version text and the length the caller must see, which is the smaller
// of that and 49.
struct VersionCase {
    size_t textLen;
    size_t expectedLen;
};

// GoogleTest finds PrintTo by the argument's namespace and uses it to describe a failing case;
// without it the parameter would be shown as raw bytes. It therefore has to stay in the same
// namespace as the struct.
void PrintTo(const VersionCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.textLen << " characters";
}

class IspSimVersion : public IspSim, public ::testing::WithParamInterface<VersionCase> {};

// The caller's buffer has a fixed size and its length is not passed, so the ISP itself must cut
// the text and end it with a NUL. With 50 characters, 49 are copied and the NUL goes to index 49.
TEST_P(IspSimVersion, FillsAtMost49CharactersAndTheNul) {
    ispsim::SensorModel stModel;
    for (size_t i = 0; i < GetParam().textLen; ++i) {
        // The letters cycle through the alphabet, so a text shifted by a few places would not
        // compare equal.
        stModel.versionText.push_back(static_cast<char>('A' + i % 26));
    }
    ispsim::setModel(stModel);

    // The buffer is 14 bytes longer than the record and filled with a known byte. The loop below
    // checks that those extra bytes keep it, which shows that the ISP writes nothing past the
    // record, even for a text of 100 characters.
    char szGuard[IA_VERSION_TEXT_LEN + 14];
    std::memset(szGuard, 0x5a, sizeof(szGuard));
    ASSERT_EQ(ia_ioctrl_v2(0, IA_CMD_VERSION_TEXT, IA_CMD_OPT_GET, szGuard), 0);
    size_t nLen = GetParam().expectedLen;
    EXPECT_EQ(std::string(szGuard, nLen), stModel.versionText.substr(0, nLen));
    EXPECT_EQ(szGuard[nLen], '\0');
    for (size_t i = IA_VERSION_TEXT_LEN; i < sizeof(szGuard); ++i) {
        ASSERT_EQ(szGuard[i], 0x5a) << "byte " << i;
    }
    // The journal holds the text as the caller got it, cut to 49 characters, and not the model's
    // full text.
    EXPECT_EQ(ispsim::journal().back().text, stModel.versionText.substr(0, nLen));
}

// The lengths 49 and 50 are the two sides of the limit: the first fits whole, the second loses its
// last character.
INSTANTIATE_TEST_SUITE_P(Lengths, IspSimVersion,
                         ::testing::Values(VersionCase{0, 0}, VersionCase{9, 9},
                                           VersionCase{49, 49}, VersionCase{50, 49},
                                           VersionCase{100, 49}));

// The count and the entries are expected separately because the model can make the ISP report a
// count that does not match the list it fills in.
struct DnaCase {
    size_t listSize;
    int32_t reported;  // -1: the list's size
    int32_t expectedCount;
    size_t expectedEntries;
};

void PrintTo(const DnaCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.listSize << " commands, count " << p_stCase.reported;
}

class IspSimDna : public IspSim, public ::testing::WithParamInterface<DnaCase> {};

// The list is cut to 16 entries whatever the model holds, and the reported count, when it is not
// -1, is passed on unchanged even if it is negative or above 16.
TEST_P(IspSimDna, ListIsCappedAt16AndCountMayLie) {
    ispsim::SensorModel stModel;
    for (size_t i = 0; i < GetParam().listSize; ++i) {
        // The entries start at 100, so a filled slot differs from an empty one, which is 0, and
        // each shows its place in the list.
        stModel.dynamicCmds.push_back(static_cast<uint32_t>(100 + i));
    }
    stModel.reportedCmdCount = GetParam().reported;
    ispsim::setModel(stModel);

    // A guard word follows the record: the ISP must never write a 17th entry.
    struct {
        dnaCmdList list;
        uint32_t guard;
    } stBuf;
    std::memset(&stBuf, 0, sizeof(stBuf));
    stBuf.guard = 0xdeadbeef;
    ASSERT_EQ(ia_ioctrl_v2(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &stBuf.list), 0);
    EXPECT_EQ(stBuf.list.cmd_cnt, GetParam().expectedCount);
    // The loop covers the 16 slots and not just the filled ones. The buffer was zeroed beforehand,
    // so a 0 here means that nothing stray was written, not that the ISP cleared the slot.
    for (size_t i = 0; i < IA_DNA_CMD_MAX; ++i) {
        uint32_t nExpected = i < GetParam().expectedEntries ? static_cast<uint32_t>(100 + i) : 0;
        EXPECT_EQ(stBuf.list.cmd_list[i], nExpected) << "entry " << i;
    }
    EXPECT_EQ(stBuf.guard, 0xdeadbeefu);
    // The journal keeps the whole record, count and 16 slots, whatever number of commands was
    // reported.
    EXPECT_EQ(ispsim::journal().back().record.size(), sizeof(dnaCmdList) / 4);
}

// With 3 commands and a count of 40, a caller that looped up to cmd_cnt would run past the 16
// slots. With 20 commands and a count of 0, the 16 entries are filled in although none is
// announced.
INSTANTIATE_TEST_SUITE_P(Lists, IspSimDna,
                         ::testing::Values(DnaCase{0, -1, 0, 0}, DnaCase{3, -1, 3, 3},
                                           DnaCase{16, -1, 16, 16}, DnaCase{20, -1, 16, 16},
                                           DnaCase{3, 40, 40, 3}, DnaCase{3, -3, -3, 3},
                                           DnaCase{20, 0, 0, 16}));

// A range query copies the model's range into the caller's record, cut to 64 items. The type, the
// default and the bounds are given as the model has them.
TEST_F(IspSim, RangeRecordFromModelWithItemsCappedAt64) {
    ispsim::SensorModel stModel;
    ispsim::Range stRange;
    stRange.type = 0;
    stRange.defaultValue = 8;
    stRange.minValue = -3;
    stRange.maxValue = 200;
    // Seventy items from -3 to 204 in steps of 3. The last one copied is the 64th, 186; the
    // maximum stays at the 200 set above, as it is not worked out from the items here.
    for (int32_t i = 0; i < 70; ++i)
        stRange.items.push_back(i * 3 - 3);
    stModel.ranges[KEY_FIX_SHUTTER] = stRange;
    stModel.ranges[KEY_MAX_SHUTTER] = ispsim::Range{1, 5, 1, 10, {}};
    ispsim::setModel(stModel);

    ia_dynamic_params_attr_st stAttr;
    // The filler makes a member the ISP does not write visible. The same record is used again for
    // the next query, whose range has no items, so the 64 items of the first one must be cleared
    // then.
    std::memset(&stAttr, 0x11, sizeof(stAttr));
    ASSERT_EQ(ia_ioctrl_v2(0, KEY_FIX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE, &stAttr), 0);
    EXPECT_EQ(stAttr.type, 0);
    EXPECT_EQ(stAttr.default_value, 8);
    EXPECT_EQ(stAttr.min_value, -3);
    EXPECT_EQ(stAttr.max_value, 200);
    ASSERT_EQ(stAttr.items_cnt, IA_DNA_ITEM_MAX);
    for (int i = 0; i < IA_DNA_ITEM_MAX; ++i)
        ASSERT_EQ(stAttr.item[i], i * 3 - 3);

    ASSERT_EQ(ia_ioctrl_v2(0, KEY_MAX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE, &stAttr), 0);
    EXPECT_EQ(stAttr.type, 1);
    EXPECT_EQ(stAttr.default_value, 5);
    EXPECT_EQ(stAttr.items_cnt, 0);
    EXPECT_EQ(stAttr.item[0], 0);  // unused items are cleared

    // No range: failure, record untouched.
    ia_dynamic_params_attr_st stUntouched;
    // The whole record is filled and later compared byte by byte, so a failing query that wrote
    // even one member would be noticed.
    std::memset(&stUntouched, 0x77, sizeof(stUntouched));
    ia_dynamic_params_attr_st stBefore = stUntouched;
    EXPECT_NE(ia_ioctrl_v2(0, KEY_BRIGHTNESS, IA_CMD_OPT_GET_PARAM_RNAGE, &stUntouched), 0);
    EXPECT_EQ(std::memcmp(&stUntouched, &stBefore, sizeof(stBefore)), 0);
    EXPECT_EQ(ispsim::journal().back().record.size(), sizeof(ia_dynamic_params_attr_st) / 4);
}

// One correction: the command, the value passed in, whether the call must succeed (1) or fail (0),
// and the value found in the caller's memory afterwards.
struct CorrectCase {
    uint32_t cmd;
    int32_t in;
    int expectOk;
    int32_t out;
};

void PrintTo(const CorrectCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << "command " << p_stCase.cmd << " value " << p_stCase.in;
}

class IspSimCorrect : public IspSim, public ::testing::WithParamInterface<CorrectCase> {};

// A range of kind 0 with items gives the item nearest to the value, the smaller one on a tie.
// Without items, or with kind 1, the value is just held within the bounds.
TEST_P(IspSimCorrect, ReplacesByNearestAllowedValue) {
    ispsim::SensorModel stModel;
    stModel.ranges[KEY_FIX_SHUTTER] =
        ispsim::Range{0, 8, 1, 8, {8, 1, 4, 2}};             // order does not matter
    // Kind 0 with an empty list falls back to the bounds: 5 becomes 10, 25 becomes 20, and 15
    // stays.
    stModel.ranges[51] = ispsim::Range{0, 15, 10, 20, {}};   // 51, 52: commands without key
    // The item 100 lies outside the bounds on purpose: with kind 1 the list has no say, so a value
    // of 100 becomes 5.
    stModel.ranges[52] = ispsim::Range{1, 0, -5, 5, {100}};  // kind 1: bounds only
    ispsim::setModel(stModel);

    int32_t nValue = GetParam().in;
    int nResult = ia_ioctrl_v2(0, GetParam().cmd, IA_CMD_OPT_CORRECT_PARAM, &nValue);
    // Success and failure are compared as such; the test does not fix which nonzero result a
    // command without a range gives.
    EXPECT_EQ(nResult == 0, GetParam().expectOk == 1);
    EXPECT_EQ(nValue, GetParam().out);
}

// The two extreme values guard the distance computation: from INT32_MIN to the item 1 it is
// 2147483649, which does not fit 32 signed bits. An overflow there could make a far item look like
// the nearest.
INSTANTIATE_TEST_SUITE_P(
    Table, IspSimCorrect,
    ::testing::Values(CorrectCase{KEY_FIX_SHUTTER, 4, 1, 4},
                      CorrectCase{KEY_FIX_SHUTTER, 3, 1, 2},  // tie 2/4: smaller
                      CorrectCase{KEY_FIX_SHUTTER, 6, 1, 4},  // tie 4/8: smaller
                      CorrectCase{KEY_FIX_SHUTTER, 7, 1, 8},
                      CorrectCase{KEY_FIX_SHUTTER, 100, 1, 8},
                      CorrectCase{KEY_FIX_SHUTTER, -5, 1, 1},
                      CorrectCase{KEY_FIX_SHUTTER, INT32_MIN, 1, 1},
                      CorrectCase{KEY_FIX_SHUTTER, INT32_MAX, 1, 8}, CorrectCase{51, 5, 1, 10},
                      CorrectCase{51, 25, 1, 20}, CorrectCase{51, 15, 1, 15},
                      CorrectCase{52, 100, 1, 5}, CorrectCase{52, -9, 1, -5},
                      CorrectCase{KEY_BRIGHTNESS, 77, 0, 77}));  // no range: failure, value kept

// The execution status is kept apart from the command's value, per channel, and reads as 0 until
// it is set. The start value -1 makes sure that this 0 was really written by the call.
TEST_F(IspSim, ExecStatusPerChannelAndCommand) {
    int32_t nStatus = -1;
    ASSERT_EQ(ia_ioctrl_v2(0, KEY_LENS_RESET, IA_CMD_OPT_GET_EXEC_STATUS, &nStatus), 0);
    EXPECT_EQ(nStatus, 0);
    ispsim::setExecStatus(1, KEY_LENS_RESET, 2);
    ASSERT_EQ(ia_ioctrl_v2(1, KEY_LENS_RESET, IA_CMD_OPT_GET_EXEC_STATUS, &nStatus), 0);
    EXPECT_EQ(nStatus, 2);
    ASSERT_EQ(ia_ioctrl_v2(0, KEY_LENS_RESET, IA_CMD_OPT_GET_EXEC_STATUS, &nStatus), 0);
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(getValue(1, KEY_LENS_RESET), 0);  // the status is not the command's value
}

// A fault is tied to a command and an option, holds on both channels tried here and stays until it
// is removed. The call returns the injected result as it is and neither stores anything nor
// touches the caller's memory.
TEST_F(IspSim, InjectedFaultsFailWithoutChangingState) {
    ASSERT_EQ(setValue(0, KEY_BRIGHTNESS, 50), 0);
    ispsim::injectFault(KEY_BRIGHTNESS, IA_CMD_OPT_SET, -7);
    EXPECT_EQ(setValue(0, KEY_BRIGHTNESS, 60), -7);
    EXPECT_EQ(setValue(1, KEY_BRIGHTNESS, 60), -7);
    EXPECT_EQ(getValue(0, KEY_BRIGHTNESS), 50);  // reads are not affected, the value stayed
    int32_t nStored = 0;
    EXPECT_FALSE(ispsim::storedValue(1, KEY_BRIGHTNESS, nStored));
    // Index 2 is the failed set on channel 1: the first set and the failed one on channel 0 come
    // before it, the read after it. The value passed out equals the one passed in, as nothing was
    // changed.
    ispsim::Call stCall = ispsim::journal()[2];
    EXPECT_EQ(stCall.result, -7);
    EXPECT_EQ(stCall.valueIn, 60);
    EXPECT_EQ(stCall.valueOut, 60);

    // Any option: reads fail too and leave the caller's memory alone.
    ispsim::injectFault(IA_CMD_DTN_THR, -1, 3);
    dn_thr_st stThr{1, 2, 3};
    EXPECT_EQ(ia_ioctrl_v2(0, IA_CMD_DTN_THR, IA_CMD_OPT_SET, &stThr), 3);
    EXPECT_TRUE(ispsim::storedRecord(0, IA_CMD_DTN_THR).empty());
    dn_thr_st stRead{9, 9, 9};
    EXPECT_EQ(ia_ioctrl_v2(0, IA_CMD_DTN_THR, IA_CMD_OPT_GET, &stRead), 3);
    // Three untouched 9s add up to 27.
    EXPECT_EQ(stRead.d2n_thr + stRead.n2d_thr + stRead.dn_sensitivity, 27u);
    // The fault decides before the pointer is looked at, so the injected 3 comes back even for a
    // null pointer.
    EXPECT_EQ(ia_ioctrl_v2(0, IA_CMD_DTN_THR, IA_CMD_OPT_GET, nullptr), 3);

    // The exact option wins over the any-option fault; result 0 removes a fault.
    ispsim::injectFault(IA_CMD_DTN_THR, IA_CMD_OPT_GET, 9);
    EXPECT_EQ(ia_ioctrl_v2(0, IA_CMD_DTN_THR, IA_CMD_OPT_GET, &stRead), 9);
    EXPECT_EQ(ia_ioctrl_v2(0, IA_CMD_DTN_THR, IA_CMD_OPT_SET, &stThr), 3);
    ispsim::injectFault(IA_CMD_DTN_THR, IA_CMD_OPT_GET, 0);
    // With the exact fault gone, the one for any option applies to reads again, so the result goes
    // from 9 back to 3.
    EXPECT_EQ(ia_ioctrl_v2(0, IA_CMD_DTN_THR, IA_CMD_OPT_GET, &stRead), 3);

    // This drops the faults of both commands at once, so sets that failed above now succeed.
    ispsim::clearFaults();
    EXPECT_EQ(setValue(0, KEY_BRIGHTNESS, 60), 0);
    EXPECT_EQ(getValue(0, KEY_BRIGHTNESS), 60);
    EXPECT_EQ(ia_ioctrl_v2(0, IA_CMD_DTN_THR, IA_CMD_OPT_SET, &stThr), 0);
}

// Faults also cover the list query and the correction. In both cases the model has an answer
// ready, so an untouched record shows that the fault came first.
TEST_F(IspSim, FaultedCorrectionAndListQueryLeaveRecordsAlone) {
    ispsim::SensorModel stModel;
    stModel.dynamicCmds = {KEY_MAX_SHUTTER, KEY_FIX_SHUTTER};
    stModel.ranges[KEY_FIX_SHUTTER] = ispsim::Range{0, 8, 1, 8, {1, 8}};
    ispsim::setModel(stModel);
    ispsim::injectFault(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, -2);
    ispsim::injectFault(KEY_FIX_SHUTTER, IA_CMD_OPT_CORRECT_PARAM, -4);

    dnaCmdList stList;
    std::memset(&stList, 0, sizeof(stList));
    EXPECT_EQ(ia_ioctrl_v2(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &stList), -2);
    EXPECT_EQ(stList.cmd_cnt, 0);
    EXPECT_EQ(stList.cmd_list[0], 0u);
    int32_t nValue = 5;
    // Without the fault, 5 would become 8, which is 3 away while 1 is 4 away. It stays 5. The
    // range query of the same command still works, as the fault names the correction alone.
    EXPECT_EQ(ia_ioctrl_v2(0, KEY_FIX_SHUTTER, IA_CMD_OPT_CORRECT_PARAM, &nValue), -4);
    EXPECT_EQ(nValue, 5);
    ia_dynamic_params_attr_st stAttr;
    std::memset(&stAttr, 0, sizeof(stAttr));
    EXPECT_EQ(ia_ioctrl_v2(0, KEY_FIX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE, &stAttr),
              0);  // other option
    EXPECT_EQ(stAttr.items_cnt, 2);
}

TEST_F(IspSim, JournalKeepsEveryCallInOrder) {
    ASSERT_EQ(setValue(2, KEY_BRIGHTNESS, 50), 0);
    // A start value other than the stored 50 lets the journal show both sides of a read: 7 passed
    // in, 50 passed out.
    int32_t nValue = 7;
    ASSERT_EQ(ia_ioctrl_v2(2, KEY_BRIGHTNESS, IA_CMD_OPT_GET, &nValue), 0);
    dn_thr_st stThr{70, 30, 5};
    ASSERT_EQ(ia_ioctrl_v2(0, IA_CMD_NTD_THR, IA_CMD_OPT_SET, &stThr), 0);

    std::vector<ispsim::Call> vecCalls = ispsim::journal();
    ASSERT_EQ(vecCalls.size(), 3u);
    EXPECT_EQ(vecCalls[0].channel, 2);
    EXPECT_EQ(vecCalls[0].cmd, KEY_BRIGHTNESS);
    EXPECT_EQ(vecCalls[0].opt, 0u);
    EXPECT_EQ(vecCalls[0].valueIn, 50);
    EXPECT_EQ(vecCalls[0].valueOut, 50);
    // A plain value is journalled in valueIn and valueOut alone; the words in record are for
    // commands that move a struct.
    EXPECT_TRUE(vecCalls[0].record.empty());
    EXPECT_EQ(vecCalls[1].opt, 1u);
    EXPECT_EQ(vecCalls[1].valueIn, 7);
    EXPECT_EQ(vecCalls[1].valueOut, 50);
    EXPECT_EQ(vecCalls[2].cmd, IA_CMD_NTD_THR);
    EXPECT_EQ(vecCalls[2].record, (std::vector<uint32_t>{70, 30, 5}));

    ispsim::clearJournal();
    EXPECT_TRUE(ispsim::journal().empty());
    EXPECT_EQ(getValue(2, KEY_BRIGHTNESS), 50);  // clearing the journal keeps the values
    // The read just made is the first entry after the clearing.
    EXPECT_EQ(ispsim::journal().size(), 1u);
}

// Runs one call of each form the journal file can show: a plain value, a negative one, a record, a
// failure, a text and a range. The whole file is then compared, so the order of the calls and the
// exact format count.
TEST_F(IspSim, JournalFileGetsOneLinePerCall) {
    ispsim::SensorModel stModel;
    // The text holds a quote and a backslash, both of which the journal line must escape with a
    // backslash to keep the quoted field readable.
    stModel.versionText = "V\"1\\2";
    stModel.ranges[KEY_FIX_SHUTTER] = ispsim::Range{0, 8, 1, 8, {1, 8}};
    ispsim::setModel(stModel);
    ASSERT_TRUE(sandbox::makeDirs("/tmp"));
    std::string strPath = sandbox::path("/tmp/isp.journal");
    // The line already in the file must still be there at the end: the journal is appended, not
    // started afresh.
    ASSERT_TRUE(sandbox::writeFile("/tmp/isp.journal", "earlier line\n"));
    ispsim::setJournalFile(strPath);

    ASSERT_EQ(setValue(0, KEY_BRIGHTNESS, 50), 0);
    EXPECT_EQ(setValue(1, 35, -1), 0);
    dn_thr_st stThr{70, 30, 5};
    ASSERT_EQ(ia_ioctrl_v2(0, IA_CMD_DTN_THR, IA_CMD_OPT_SET, &stThr), 0);
    // This fault covers both options and is not removed, which is why the set near the end of the
    // test is expected to return -5.
    ispsim::injectFault(KEY_BRIGHTNESS, -1, -5);
    EXPECT_EQ(ia_ioctrl_v2(0, KEY_BRIGHTNESS, IA_CMD_OPT_GET, nullptr), -5);
    char szText[IA_VERSION_TEXT_LEN] = {0};
    ASSERT_EQ(ia_ioctrl_v2(0, IA_CMD_VERSION_TEXT, IA_CMD_OPT_GET, szText), 0);
    ia_dynamic_params_attr_st stAttr;
    std::memset(&stAttr, 0, sizeof(stAttr));
    ASSERT_EQ(ia_ioctrl_v2(0, KEY_FIX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE, &stAttr), 0);

    std::string strRange =
        "ch=0 cmd=" + num(KEY_FIX_SHUTTER) + " opt=2 in=0 out=0 rc=0 rec=0,8,1,8,2,1,8";
    // The record is written in full: after the two items come 62 zeroes, up to the 64 slots.
    for (int i = 2; i < IA_DNA_ITEM_MAX; ++i)
        strRange += ",0";
    // The number the version line shows as its out value is taken from the in-process journal, so
    // the test does not fix it. Index 4 is right as long as the version query stays the fifth
    // call.
    const std::string strExpected = lines({
        "earlier line",
        "ch=0 cmd=" + num(KEY_BRIGHTNESS) + " opt=0 in=50 out=50 rc=0",
        "ch=1 cmd=35 opt=0 in=-1 out=-1 rc=0",
        "ch=0 cmd=" + num(IA_CMD_DTN_THR) + " opt=0 in=70 out=70 rc=0 rec=70,30,5",
        "ch=0 cmd=" + num(KEY_BRIGHTNESS) + " opt=1 in=0 out=0 rc=-5",
        "ch=0 cmd=" + num(IA_CMD_VERSION_TEXT) + " opt=1 in=0 out=" +
            std::to_string(ispsim::journal()[4].valueOut) + " rc=0 text=\"V\\\"1\\\\2\"",
        strRange,
    });
    // The file is read while the journal is still open, so the lines must have reached it by the
    // time the calls return.
    EXPECT_EQ(sandbox::readFile("/tmp/isp.journal"), strExpected);

    // An empty path ends the writing to the file. The next call adds no line there but becomes the
    // seventh entry of the journal in memory.
    ispsim::setJournalFile("");
    ASSERT_EQ(setValue(0, KEY_BRIGHTNESS, 1), -5);
    EXPECT_EQ(sandbox::readFile("/tmp/isp.journal"), strExpected);
    EXPECT_EQ(ispsim::journal().size(), 7u);  // the in-process journal goes on
}

TEST_F(IspSim, ResetStopsTheJournalFile) {
    ASSERT_TRUE(sandbox::makeDirs("/tmp"));
    ispsim::setJournalFile(sandbox::path("/tmp/j"));
    ASSERT_EQ(setValue(0, KEY_BRIGHTNESS, 1), 0);
    // Without this step the second set would add a line with in=2; the single line expected shows
    // that reset lets go of the file.
    ispsim::reset();
    ASSERT_EQ(setValue(0, KEY_BRIGHTNESS, 2), 0);
    EXPECT_EQ(sandbox::readFile("/tmp/j"),
              "ch=0 cmd=" + num(KEY_BRIGHTNESS) + " opt=0 in=1 out=1 rc=0\n");
}

// A model file with every keyword.
const std::string kGoodModel = lines({
    "# a test sensor",
    "",
    "dynamic " + num(KEY_MAX_SHUTTER) + " " + num(KEY_FIX_SHUTTER),
    "  dynamic " + num(KEY_AUTO_FOCUS_NEAR_LIMIT),
    "range " + num(KEY_FIX_SHUTTER) + " kind=0 default=8 min=1 max=8 items=1,2,4,8",
    "range " + num(KEY_MAX_SHUTTER) + " default=3 items=5,-2,9",
    "range " + num(KEY_AUTO_FOCUS_NEAR_LIMIT) + " kind=1 default=0 min=-10 max=10",
    "initial " + num(IA_CMD_DN_STATE) + " 1",
    "initial " + num(KEY_MZ_POSITION) + " -20",
    "version MOD-1.2.3 build 7  \r",
    "cmdcount 40",
});

TEST_F(IspSim, ParsesAGoodModelFile) {
    ASSERT_TRUE(sandbox::writeFile("/tmp/sensor.model", kGoodModel));
    std::string strError;
    // loadModel reads the file and puts the model into use, while parseModel below just fills the
    // struct it is given. Both are needed: the fields are checked on the parsed struct and the
    // calls at the end on the loaded model.
    ASSERT_TRUE(ispsim::loadModel(sandbox::path("/tmp/sensor.model"), &strError)) << strError;

    ispsim::SensorModel stModel;
    ASSERT_TRUE(ispsim::parseModel(kGoodModel, stModel, &strError)) << strError;
    // The commands of several dynamic lines are joined in the order of the file, and blanks before
    // the keyword do not matter.
    EXPECT_EQ(stModel.dynamicCmds,
              (std::vector<uint32_t>{KEY_MAX_SHUTTER, KEY_FIX_SHUTTER, KEY_AUTO_FOCUS_NEAR_LIMIT}));
    ASSERT_EQ(stModel.ranges.size(), 3u);
    EXPECT_EQ(stModel.ranges[KEY_FIX_SHUTTER].items, (std::vector<int32_t>{1, 2, 4, 8}));
    EXPECT_EQ(stModel.ranges[KEY_FIX_SHUTTER].defaultValue, 8);
    // The line for this command names no kind, and 0 is the default.
    EXPECT_EQ(stModel.ranges[KEY_MAX_SHUTTER].type, 0);
    EXPECT_EQ(stModel.ranges[KEY_MAX_SHUTTER].minValue, -2);  // bounds default to the items' bounds
    EXPECT_EQ(stModel.ranges[KEY_MAX_SHUTTER].maxValue, 9);
    EXPECT_EQ(stModel.ranges[KEY_AUTO_FOCUS_NEAR_LIMIT].type, 1);
    EXPECT_EQ(stModel.ranges[KEY_AUTO_FOCUS_NEAR_LIMIT].minValue, -10);
    EXPECT_TRUE(stModel.ranges[KEY_AUTO_FOCUS_NEAR_LIMIT].items.empty());
    EXPECT_EQ(stModel.initial[KEY_MZ_POSITION], -20);
    // The blanks and the carriage return at the line's end are dropped; the blanks inside the text
    // stay.
    EXPECT_EQ(stModel.versionText, "MOD-1.2.3 build 7");
    EXPECT_EQ(stModel.reportedCmdCount, 40);

    // The loaded model answers the calls.
    EXPECT_EQ(getValue(0, IA_CMD_DN_STATE), 1);
    dnaCmdList stList;
    std::memset(&stList, 0, sizeof(stList));
    ASSERT_EQ(ia_ioctrl_v2(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &stList), 0);
    // The cmdcount line overrides the count, so 40 is reported although the list has three
    // commands. The third is still found in its slot.
    EXPECT_EQ(stList.cmd_cnt, 40);
    EXPECT_EQ(stList.cmd_list[2], KEY_AUTO_FOCUS_NEAR_LIMIT);
    int32_t nValue = 3;
    ASSERT_EQ(ia_ioctrl_v2(0, KEY_FIX_SHUTTER, IA_CMD_OPT_CORRECT_PARAM, &nValue), 0);
    EXPECT_EQ(nValue, 2);
}

struct BadModelCase {
    std::string text;
    const char* error;  // start of the expected message
};

void PrintTo(const BadModelCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.error;
}

class IspSimBadModel : public IspSim, public ::testing::WithParamInterface<BadModelCase> {};

// A model is taken whole or not at all: a bad line fails the parse, leaves the caller's struct as
// it was, and leaves the model in use in place. The good lines before the bad one have no effect
// either.
TEST_P(IspSimBadModel, IsRefusedWithItsLineAndNothingApplied) {
    ispsim::SensorModel stOld;
    stOld.initial[IA_CMD_DN_STATE] = 1;
    ispsim::setModel(stOld);

    const std::string strText = "# header\ndynamic " + num(KEY_MAX_SHUTTER) + "\ninitial " +
                                num(KEY_BRIGHTNESS) + " 5\n" + GetParam().text;
    std::string strError;
    ispsim::SensorModel stModel;
    // A mark in the struct: had the parser cleared or filled it before it failed, this text or the
    // empty command list below would differ.
    stModel.versionText = "kept";
    EXPECT_FALSE(ispsim::parseModel(strText, stModel, &strError));
    // rfind with position 0 can match at the start alone, so this asks whether the message begins
    // with the expected text.
    EXPECT_EQ(strError.rfind(GetParam().error, 0), 0u) << strError;
    EXPECT_EQ(stModel.versionText, "kept");
    EXPECT_TRUE(stModel.dynamicCmds.empty());

    ASSERT_TRUE(sandbox::writeFile("/tmp/bad.model", strText));
    std::string strPath = sandbox::path("/tmp/bad.model");
    std::string strLoadError;
    EXPECT_FALSE(ispsim::loadModel(strPath, &strLoadError));
    // The loader gives the parser's message with the path in front, so the line number is the same
    // in both.
    EXPECT_EQ(strLoadError, strPath + ": " + strError);
    EXPECT_EQ(getValue(0, IA_CMD_DN_STATE), 1);  // the old model stays
    // The header sets this command to 5; the 0 shows that this good line was not applied.
    EXPECT_EQ(getValue(0, KEY_BRIGHTNESS), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, IspSimBadModel,
    ::testing::Values(
        BadModelCase{"sensor 1\n", "line 4: unknown keyword"},
        BadModelCase{"dynamic\n", "line 4: dynamic"},
        BadModelCase{"dynamic " + num(KEY_MAX_SHUTTER) + " x\n", "line 4: dynamic"},
        BadModelCase{"dynamic 4294967296\n", "line 4: dynamic"},
        BadModelCase{"\n\nrange\n", "line 6: range"},
        BadModelCase{"range " + num(KEY_FIX_SHUTTER) + " kind=0 max\n", "line 4: range"},
        BadModelCase{"range " + num(KEY_FIX_SHUTTER) + " step=2\n", "line 4: range: unknown field"},
        BadModelCase{"range " + num(KEY_FIX_SHUTTER) + " min=1x\n", "line 4: range"},
        BadModelCase{"range " + num(KEY_FIX_SHUTTER) + " items=1,,2\n", "line 4: range"},
        BadModelCase{"range " + num(KEY_FIX_SHUTTER) + " min=9 max=1\n", "line 4: range"},
        BadModelCase{"range " + num(KEY_FIX_SHUTTER) + "\nrange " + num(KEY_FIX_SHUTTER) + "\n",
                     "line 5: range"},
        BadModelCase{"initial " + num(IA_CMD_DN_STATE) + "\n", "line 4: initial"},
        BadModelCase{"initial " + num(IA_CMD_DN_STATE) + " 2147483648\n", "line 4: initial"},
        // The header's command again.
        BadModelCase{"initial " + num(KEY_BRIGHTNESS) + " 6\n", "line 4: initial"},
        BadModelCase{"version a\nversion b\n", "line 5: version"},
        BadModelCase{"cmdcount\n", "line 4: cmdcount"},
        BadModelCase{"cmdcount 1 2\n", "line 4: cmdcount"}));

// A lens: zoom and focus actions move their position by a step and stop at the range's ends.
const std::string kLensModel = lines({
    "range " + num(KEY_MZ_POSITION) + " kind=1 min=100 max=400",
    "range " + num(KEY_MF_POSITION) + " kind=1 min=0 max=50",
    "initial " + num(KEY_MZ_POSITION) + " 100",
    "initial " + num(KEY_MF_POSITION) + " 25",
    "lens " + num(KEY_ZOOM_IN) + " " + num(KEY_MZ_POSITION) + " 120",
    "lens " + num(KEY_ZOOM_OUT) + " " + num(KEY_MZ_POSITION) + " -120",
    "lens " + num(KEY_FOCUS_FAR) + " " + num(KEY_MF_POSITION) + " 10",
    "lens " + num(KEY_FOCUS_NEAR) + " " + num(KEY_MF_POSITION) + " -10",
});

// Setting an action moves the position command its lens line names by value times step, and the
// result is held within that position's range. The position is stored per channel.
TEST_F(IspSim, LensActionsMoveThePositionWithinItsRange) {
    ispsim::SensorModel stModel;
    std::string strError;
    ASSERT_TRUE(ispsim::parseModel(kLensModel, stModel, &strError)) << strError;
    ispsim::setModel(stModel);
    struct Step {
        uint32_t action;
        int32_t value;  // the steps the action asks for
        uint32_t position;
        int32_t expected;
    };
    // The steps build on one another, so their order matters. Zoom goes 100, 220, 340, then 460 is
    // cut to 400; two steps out give 160, and one more would give 40 and is cut to 100. Focus goes
    // from 25 to 35, and four steps nearer, -5, become 0. The last step multiplies 2147483647 by
    // 10, which exceeds 32 bits, and must still end at 50.
    const Step aSteps[] = {
        {KEY_ZOOM_IN, 1, KEY_MZ_POSITION, 220},           {KEY_ZOOM_IN, 1, KEY_MZ_POSITION, 340},
        {KEY_ZOOM_IN, 1, KEY_MZ_POSITION, 400},           {KEY_ZOOM_IN, 1, KEY_MZ_POSITION, 400},
        {KEY_ZOOM_OUT, 2, KEY_MZ_POSITION, 160},          {KEY_ZOOM_OUT, 1, KEY_MZ_POSITION, 100},
        {KEY_ZOOM_OUT, 1, KEY_MZ_POSITION, 100},          {KEY_ZOOM_IN, 0, KEY_MZ_POSITION, 100},
        {KEY_ZOOM_IN, -3, KEY_MZ_POSITION, 100},          {KEY_FOCUS_FAR, 1, KEY_MF_POSITION, 35},
        {KEY_FOCUS_NEAR, 4, KEY_MF_POSITION, 0},          {KEY_FOCUS_NEAR, 1, KEY_MF_POSITION, 0},
        {KEY_FOCUS_FAR, 2147483647, KEY_MF_POSITION, 50},
    };
    for (const Step& stStep : aSteps) {
        ASSERT_EQ(setValue(0, stStep.action, stStep.value), 0);
        EXPECT_EQ(getValue(0, stStep.position), stStep.expected)
            << "after action " << stStep.action << " " << stStep.value;
    }
    EXPECT_EQ(getValue(1, KEY_MZ_POSITION), 100);  // the other channel's lens stays
    EXPECT_EQ(getValue(0, KEY_ZOOM_IN), -3);       // the action's own value is kept as before

    // A failing action moves nothing.
    ispsim::injectFault(KEY_ZOOM_IN, IA_CMD_OPT_SET, -5);
    // The position is at 100, the lower end, so a move that took place in spite of the fault would
    // show as 220.
    EXPECT_EQ(setValue(0, KEY_ZOOM_IN, 1), -5);
    EXPECT_EQ(getValue(0, KEY_MZ_POSITION), 100);
}

TEST_F(IspSim, LensLinesAreChecked) {
    const std::string strRange = "range " + num(KEY_MZ_POSITION) + " kind=1 min=0 max=9\n";
    const std::string strLens = "lens " + num(KEY_ZOOM_IN) + " " + num(KEY_MZ_POSITION);
    // The expected messages carry the numbers 1568 and 1569 written out, unlike the model texts,
    // which use the constants. A change of these two keys in the table needs a change here as
    // well.
    const struct {
        std::string text;
        const char* error;
    } aCases[] = {
        {strLens + " 5\n", "line 1: lens: the position command 1568 has no range"},
        {strRange + strLens + "\n", "line 2: lens"},
        {strRange + strLens + " 5x\n", "line 2: lens"},
        {strRange + strLens + " 5\n" + strLens + " 6\n", "line 3: lens: action 1569 given twice"},
        {strRange + "lens " + num(KEY_MZ_POSITION) + " " + num(KEY_MZ_POSITION) + " 1\n",
         "line 2: lens: an action cannot move itself"},
    };
    for (const auto& stCase : aCases) {
        ispsim::SensorModel stModel;
        std::string strError;
        EXPECT_FALSE(ispsim::parseModel(stCase.text, stModel, &strError)) << stCase.text;
        EXPECT_EQ(strError.rfind(stCase.error, 0), 0u) << strError;
    }
}

TEST_F(IspSim, LoadModelReportsAMissingFile) {
    std::string strError;
    EXPECT_FALSE(ispsim::loadModel(sandbox::path("/tmp/none.model"), &strError));
    // The text is searched for anywhere in the message and not just at its start, as the loader's
    // messages can begin with the path.
    EXPECT_NE(strError.find("cannot open"), std::string::npos);
    EXPECT_FALSE(ispsim::loadModel(sandbox::path("/tmp/none.model")));  // no error text wanted
}

// A model named by mistake (a FIFO, a folder, a huge file) is refused, not waited on or read.
TEST_F(IspSim, LoadModelRefusesWhatIsNoSmallRegularFile) {
    ASSERT_TRUE(sandbox::makeDirs("/tmp/folder.model"));
    ASSERT_TRUE(sandbox::writeFile("/tmp/huge.model", ""));
    // truncate extends the empty file to 64 MiB without writing data, so the test stays quick and
    // takes hardly any disk space on common file systems.
    ASSERT_EQ(::truncate(sandbox::path("/tmp/huge.model").c_str(), 64 * 1024 * 1024), 0);
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test. The
    // loader has to find out what kind of file it is without waiting.
    ASSERT_EQ(::mkfifo(sandbox::path("/tmp/fifo.model").c_str(), 0600), 0);
    const struct {
        const char* file;
        const char* error;
    } aCases[] = {{"/tmp/folder.model", "is not a regular file"},
                  {"/tmp/huge.model", "too large for a sensor model"},
                  {"/tmp/fifo.model", "is not a regular file"}};
    for (const auto& stCase : aCases) {
        std::string strError;
        EXPECT_FALSE(ispsim::loadModel(sandbox::path(stCase.file), &strError)) << stCase.file;
        EXPECT_NE(strError.find(stCase.error), std::string::npos) << strError;
    }
}

// applyEnvironment takes the model and the journal file from two variables. The journal line
// checked below proves both at once, as it records a read that the model answered with 1.
TEST_F(IspSim, EnvironmentNamesModelAndJournal) {
    ASSERT_TRUE(sandbox::writeFile("/tmp/env.model",
                                   "initial " + num(IA_CMD_DN_STATE) + " 1\nversion ENV\n"));
    ASSERT_EQ(::setenv("IMGCTL_SENSOR_MODEL", sandbox::path("/tmp/env.model").c_str(), 1), 0);
    ASSERT_EQ(::setenv("IMGCTL_ISP_JOURNAL", sandbox::path("/tmp/env.journal").c_str(), 1), 0);
    std::string strError;
    EXPECT_TRUE(ispsim::applyEnvironment(&strError)) << strError;
    EXPECT_EQ(getValue(0, IA_CMD_DN_STATE), 1);
    EXPECT_EQ(sandbox::readFile("/tmp/env.journal"),
              "ch=0 cmd=" + num(IA_CMD_DN_STATE) + " opt=1 in=-999 out=1 rc=0\n");

    ASSERT_TRUE(sandbox::writeFile("/tmp/env.model", "initial " + num(IA_CMD_DN_STATE) + " x\n"));
    // The broken model file makes the call fail with the parser's message, and the model loaded
    // before goes on answering with 1.
    EXPECT_FALSE(ispsim::applyEnvironment(&strError));
    EXPECT_NE(strError.find("line 1"), std::string::npos) << strError;
    EXPECT_EQ(getValue(0, IA_CMD_DN_STATE), 1);
    ::unsetenv("IMGCTL_SENSOR_MODEL");
    ::unsetenv("IMGCTL_ISP_JOURNAL");
    // The next test may belong to another fixture that does not reset, so the model and the
    // journal file are dropped here.
    ispsim::reset();
}

// The faults the environment names fail the calls they name, as injectFault's do; a malformed
// list is taken in no part.
TEST_F(IspSim, EnvironmentNamesFaults) {
    // An entry reads command:option=result, entries are separated by commas, and a * stands for
    // any option. The second entry therefore fails both the set and the read of its command.
    const std::string strFaults = num(KEY_BRIGHTNESS) + ":" + std::to_string(IA_CMD_OPT_SET) +
                                  "=-5," + num(KEY_CONTRAST) + ":*=7";
    ASSERT_EQ(::setenv("IMGCTL_ISP_FAULTS", strFaults.c_str(), 1), 0);
    std::string strError;
    EXPECT_TRUE(ispsim::applyEnvironment(&strError)) << strError;
    EXPECT_EQ(setValue(0, KEY_BRIGHTNESS, 60), -5);
    EXPECT_EQ(getValue(0, KEY_BRIGHTNESS), 0);  // a read is not failed; the set changed nothing
    EXPECT_EQ(setValue(0, KEY_CONTRAST, 60), 7);
    // The read fails too, which the helper reports as -999.
    EXPECT_EQ(getValue(0, KEY_CONTRAST), -999);
    EXPECT_EQ(setValue(0, KEY_SATURATION, 60), 0);

    // Among these are an entry without option or result, a result of 0, a negative option, a comma
    // with nothing after it, a blank, a plus sign and a command beyond 32 bits. In "34:0=-5,35"
    // the first entry is well formed, but the list as a whole is refused.
    const char* const aMalformed[] = {"34",       "34:0",     "34:0=0",         "34:0=x",
                                      "x:0=-5",   "34:-1=-5", "34:0=-5,",       "34:0=-5,35",
                                      "34: 0=-5", "34:0=+5",  "4294967296:0=-5"};
    for (const char* szFaults : aMalformed) {
        // The reset is needed for the first round as well: the faults of the good list above would
        // otherwise still fail the set at the end of the loop.
        ispsim::reset();
        ASSERT_EQ(::setenv("IMGCTL_ISP_FAULTS", szFaults, 1), 0);
        // Captured so that anything printed about the refused list stays out of the test's output.
        // The text itself is not checked, only the error string is.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ispsim::applyEnvironment(&strError)) << szFaults;
        testing::internal::GetCapturedStderr();
        EXPECT_NE(strError.find("IMGCTL_ISP_FAULTS"), std::string::npos) << strError;
        EXPECT_EQ(setValue(0, KEY_BRIGHTNESS, 60), 0) << szFaults;
    }
    ::unsetenv("IMGCTL_ISP_FAULTS");
    ispsim::reset();
}

// Six threads work on a channel of their own, so the value a thread reads back must be the one it
// just wrote. A mix-up of channels or a half-copied record would be counted as an error.
TEST_F(IspSim, ConcurrentCallersKeepTheirValuesAndEveryCallIsJournalled) {
    ispsim::SensorModel stModel;
    stModel.ranges[KEY_FIX_SHUTTER] = ispsim::Range{0, 8, 1, 8, {1, 2, 4, 8}};
    stModel.dynamicCmds = {KEY_FIX_SHUTTER};
    ispsim::setModel(stModel);
    // Being constexpr, both numbers can be used inside the lambdas without being captured.
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    std::vector<std::thread> vecThreads;
    // The vector has its full size before the threads start, and each caller thread writes just
    // its own element, so no lock is needed. The counts are looked at after the join.
    std::vector<int> vecErrors(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([t, &vecErrors] {
            for (int i = 0; i < kRounds; ++i) {
                if (setValue(t, KEY_BRIGHTNESS, i) != 0 || getValue(t, KEY_BRIGHTNESS) != i)
                    ++vecErrors[t];
                // The round goes into the second word, so the read below can tell this round's
                // record from an older one.
                dn_thr_st stThr{static_cast<uint32_t>(t), static_cast<uint32_t>(i), 1};
                dn_thr_st stRead{0, 0, 0};
                if (ia_ioctrl_v2(t, IA_CMD_DTN_THR, IA_CMD_OPT_SET, &stThr) != 0 ||
                    ia_ioctrl_v2(t, IA_CMD_DTN_THR, IA_CMD_OPT_GET, &stRead) != 0 ||
                    stRead.n2d_thr != static_cast<uint32_t>(i)) {
                    ++vecErrors[t];
                }
                // With the items 1, 2, 4 and 8 the value 3 lies halfway between 2 and 4, and the
                // smaller is taken.
                int32_t nValue = 3;
                if (ia_ioctrl_v2(t, KEY_FIX_SHUTTER, IA_CMD_OPT_CORRECT_PARAM, &nValue) != 0 ||
                    nValue != 2) {
                    ++vecErrors[t];
                }
            }
        });
    }
    // Control calls run alongside: faults on another command, journal reads, stored values.
    vecThreads.emplace_back([] {
        // This thread uses control functions alone and makes no ioctl call, so it adds nothing to
        // the journal count below. clearFaults removes every fault, which is fine as no other
        // thread sets one.
        for (int i = 0; i < kRounds; ++i) {
            ispsim::injectFault(77, -1, -1);  // 77: a command without key
            ispsim::clearFaults();
            int32_t nValue = 0;
            ispsim::storedValue(0, KEY_BRIGHTNESS, nValue);
            ispsim::setExecStatus(0, 77, i);
            if (i % 50 == 0)
                ispsim::journal();
        }
    });
    for (std::thread& objThread : vecThreads)
        objThread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(vecErrors[t], 0) << "thread " << t;
    // A caller makes five calls a round: two for the value, two for the record and one correction,
    // so 6 * 300 * 5 = 9000 entries. A failed call would also skip the ones behind it in the same
    // condition and lower the count. This must come before the reads below, which are journalled
    // too.
    EXPECT_EQ(ispsim::journal().size(), static_cast<size_t>(kThreads * kRounds * 5));
    for (int t = 0; t < kThreads; ++t) {
        // The last round was 299, and since no other thread wrote to this channel, that value and
        // its record must be the ones left.
        EXPECT_EQ(getValue(t, KEY_BRIGHTNESS), kRounds - 1);
        EXPECT_EQ(ispsim::storedRecord(t, IA_CMD_DTN_THR),
                  (std::vector<uint32_t>{static_cast<uint32_t>(t), kRounds - 1, 1}));
    }
}

}  // namespace
