// The pair text: reading it leniently into records (every piece, carried-over fields, the ")"
// searched from the cursor), the bounded form's cap and its report, and writing records back.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "Reports.h"
#include "tables/KeyTable.h"

namespace {

// A case's name for the test's name.
template <typename T>
std::string caseName(const ::testing::TestParamInfo<T>& p_stInfo) {
    // GoogleTest accepts only letters, digits and underscores here and needs each name to be
    // unique within its suite, so case names are written without blanks.
    return p_stInfo.param.name;
}

// An array larger than any case needs, filled with a sentinel record.
constexpr u32 kRoom = 16;
// Marks slots that were not written: a slot that still holds this value after a call was left
// alone.
const KeyVal kSentinel = {0xdeadbeefu, 0xdeadbeefu};

// Parses into a sentinel-filled array and hands back all of it, so that the caller can also check
// the slots behind the count. The parser is given no array size, so a case must not yield more
// than kRoom records.
std::vector<KeyVal> readPairs(const std::string& p_strText, u32& p_nCount) {
    std::vector<KeyVal> vec(kRoom, kSentinel);
    // An arbitrary start value: a parser that forgot to store the count would fail even the cases
    // that expect zero records.
    p_nCount = 12345;
    keyval_str2st(p_strText, vec.data(), &p_nCount);
    return vec;
}

struct PairCase {
    const char* name;
    // A std::string rather than a char pointer, because some cases contain a NUL inside the text
    // and need the explicit length.
    std::string text;
    std::vector<KeyVal> records;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of its contents.
std::ostream& operator<<(std::ostream& os, const PairCase& c) {
    return os << c.name;
}

class PairText : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairText, ReadsTheRecordsOfEveryPiece) {
    const PairCase& tc = GetParam();
    u32 nCount = 0;
    const std::vector<KeyVal> vec = readPairs(tc.text, nCount);
    // Has to be an ASSERT: with a larger count the loop below would index past tc.records.
    ASSERT_EQ(tc.records.size(), nCount);
    for (u32 i = 0; i < nCount; ++i) {
        EXPECT_EQ(tc.records[i].key, vec[i].key) << "record " << i;
        EXPECT_EQ(tc.records[i].value, vec[i].value) << "record " << i;
    }
    // Nothing is written beyond the counted records.
    for (u32 i = nCount; i < kRoom; ++i) {
        EXPECT_EQ(kSentinel.key, vec[i].key) << "record " << i;
        EXPECT_EQ(kSentinel.value, vec[i].value) << "record " << i;
    }
}

// The record fields are unsigned while the text is signed decimal, so "-1" is expected as the bit
// pattern 0xffffffff.
const u32 kMinusOne = static_cast<u32>(-1);
const u32 kIntMin = 0x80000000u;

// Fields start at zero and carry over from piece to piece: "(7)" gives {7,0}, but "(1,2)(7)" gives
// {7,2}. Each ")" found from the cursor makes a record even when it stands before the "(". In
// ")))(1,2)" the first two read the pair ahead, the third is right before the "(" and repeats the
// carried fields, and the fourth closes the pair, so four records result. A "(" as the last
// character ends the parse, even in ")(". The lengths 6 and 11 count the embedded NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, PairText,
    ::testing::Values(
        PairCase{"TwoPairs", "(34,50)(35,60)", {{KEY_BRIGHTNESS, 50}, {35, 60}}},
        PairCase{"TextAroundPairsSkipped", "abc(34,50)xyz(35,60)", {{34, 50}, {35, 60}}},
        PairCase{"TrailingTextSkipped", "(34,50)tail", {{34, 50}}},
        PairCase{"UnclosedLastPairEndsTheParse", "(34,50)(35", {{34, 50}}},
        PairCase{"LoneOpening", "(", {}}, PairCase{"OpeningLast", "x(", {}},
        PairCase{"OpeningLastAfterAPair", "(1,2)x(", {{1, 2}}}, PairCase{"Empty", "", {}},
        PairCase{"NoParentheses", "34,50", {}}, PairCase{"UnclosedOnly", "(5,6", {}},
        PairCase{"ClosingBeforeOpeningLast", ")(", {}},
        PairCase{"UnreadPieceRepeatsThePreviousPair", "(34,50)(x)", {{34, 50}, {34, 50}}},
        PairCase{"EmptyPieceRepeatsThePreviousPair", "(1,2)()", {{1, 2}, {1, 2}}},
        PairCase{"MissingValueOfTheFirstPairIsZero", "(7)", {{7, 0}}},
        PairCase{"MissingValueKeepsThePreviousValue", "(1,2)(7)", {{1, 2}, {7, 2}}},
        PairCase{"ClosingBeforeOpeningReadsThePairTwice", "a)b(1,2)", {{1, 2}, {1, 2}}},
        PairCase{
            "EveryEarlierClosingReadsThePairAgain", ")))(1,2)", {{1, 2}, {1, 2}, {1, 2}, {1, 2}}},
        // A ")" right before the "(" gives the empty piece: nothing read, the fields carried.
        PairCase{"ClosingRightBeforeOpeningReadsNothing", "a)(1,2)", {{0, 0}, {1, 2}}},
        PairCase{"ClosingsBetweenPieces", "a)(5)b)(6,7)", {{0, 0}, {5, 0}, {5, 0}, {6, 7}}},
        PairCase{"SecondClosingAfterAPairEndsTheParse", "(1,2))", {{1, 2}}},
        PairCase{"DoubleOpeningReadsNothing", "((1,2)", {{0, 0}}},
        PairCase{"NegativeValue", "(34,50)(36,-1)", {{34, 50}, {36, kMinusOne}}},
        PairCase{"TopBitFields", "(-2147483648,2147483647)", {{kIntMin, 0x7fffffffu}}},
        PairCase{"BlanksBeforeNumbers", "( 34,\t50)", {{34, 50}}},
        PairCase{"BlankBeforeCommaStopsTheReading", "(34 ,50)", {{34, 0}}},
        PairCase{"Signs", "(+5,-0)", {{5, 0}}}, PairCase{"SignWithoutDigits", "(-,5)", {{0, 0}}},
        PairCase{"LeadingZeros", "(0000000000000034,050)", {{34, 50}}},
        PairCase{"NumbersBeyondIntClampToItsBounds",
                 "(99999999999,-99999999999)",
                 {{0x7fffffffu, kIntMin}}},
        PairCase{"NulEndsTheReadingOfAPiece", std::string("(1\0,2)", 6), {{1, 0}}},
        PairCase{"NulBetweenPairsIsSkipped", std::string("(1,2)\0(3,4)", 11), {{1, 2}, {3, 4}}}),
    caseName<PairCase>);

TEST(PairTextRead, NullCountOrArrayIsHarmless) {
    // Without a count pointer nothing is stored, whether the array is null, as here, or valid, as
    // in the next call.
    keyval_str2st("(1,2)", nullptr, nullptr);
    KeyVal stRecord = kSentinel;
    keyval_str2st("(1,2)", &stRecord, nullptr);
    EXPECT_EQ(kSentinel.key, stRecord.key);
}

// The bounded form stores at most its cap and drops the later pairs with one error record that
// names the function and where the dropped pairs begin.
struct CapCase {
    const char* name;
    std::string text;
    u32 cap;
    // The number of records stored, not the number of pairs in the text: "TwoMore" has five pairs
    // but expects 3.
    u32 count;
    bool reported;
};

// GoogleTest finds this function by its name and signature and uses it to print the parameter in
// failure messages.
void PrintTo(const CapCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.name;
}

class PairTextCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(PairTextCap, StoresAtMostTheCap) {
    const CapCase& tc = GetParam();
    // The array stays larger than the caps used, so a write beyond the cap lands on a sentinel and
    // is noticed instead of running out of bounds.
    std::vector<KeyVal> vec(kRoom, kSentinel);
    u32 nCount = 999;
    testing::internal::CaptureStdout();
    keyval_str2stCap(tc.text, vec.data(), &nCount, tc.cap);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tc.count, nCount);
    for (u32 i = 0; i < nCount; ++i) {
        // Record i is expected to be (i+1, 10*(i+1)), for example (3,30) for i = 2, so new cases
        // must number their pairs in this way.
        EXPECT_EQ(i + 1, vec[i].key);
        EXPECT_EQ(10 * (i + 1), vec[i].value);
    }
    for (u32 i = nCount; i < kRoom; ++i) {
        EXPECT_EQ(kSentinel.key, vec[i].key) << "record " << i;
    }
    if (tc.reported) {
        // The text stops at "line:" so that the check does not depend on the line number in the
        // source.
        EXPECT_NE(std::string::npos, out.find("[sensor assert] file:SensorKeyVal.cpp "
                                              "fun:keyval_str2stCap line:"))
            << out;
        // The position is a character offset. Pairs such as "(1,10)" take 6 characters, so with a
        // cap of 3 the first dropped pair starts at 18. A reported case must therefore keep to
        // pairs of that length in front of the cap.
        const std::string strWhat = "more than " + std::to_string(tc.cap) +
                                    " pairs in the text, the pair at " +
                                    std::to_string(6 * tc.cap) + " and later ones are dropped\n";
        // One record covers the whole excess: "TwoMore" drops two pairs and still expects a single
        // report.
        EXPECT_EQ(1, testreports::countOf(out, strWhat)) << out;
    } else {
        EXPECT_EQ("", out);
    }
}

// The report depends on a complete pair beyond the cap. "(1,10)(2,20)(3,30" with cap 2 stays
// silent because its third pair is never closed, and a cap of 0 is silent as long as the text
// holds no pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, PairTextCap,
    ::testing::Values(CapCase{"Fewer", "(1,10)(2,20)", 3, 2, false},
                      CapCase{"Exactly", "(1,10)(2,20)(3,30)", 3, 3, false},
                      CapCase{"TwoMore", "(1,10)(2,20)(3,30)(4,40)(5,50)", 3, 3, true},
                      CapCase{"CapZero", "(1,10)", 0, 0, true},
                      CapCase{"CapZeroWithoutPairs", "no pairs", 0, 0, false},
                      CapCase{"UnclosedExcessIsNoPair", "(1,10)(2,20)(3,30", 2, 2, false}),
    caseName<CapCase>);

TEST(PairTextCap, NullArrayHoldsNothing) {
    u32 nCount = 7;
    testing::internal::CaptureStdout();
    // The cap of 5 is given on purpose with a null array: the report must say 0, which shows that
    // the cap is treated as zero.
    keyval_str2stCap("(1,2)", nullptr, &nCount, 5);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, nCount);
    EXPECT_NE(std::string::npos, out.find("more than 0 pairs")) << out;
}

TEST(PairTextWrite, AppendsOnePairPerRecordInOrder) {
    const KeyVal recs[] = {{KEY_BRIGHTNESS, 50}, {KEY_SATURATION, 60}, {36, kMinusOne}};
    std::string strText;
    keyval_st2str(strText, recs, 3);
    // The literal numbers also pin the key values 34 and 2337, and the last field shows that
    // values are written as signed decimals.
    EXPECT_EQ("(34,50)(2337,60)(36,-1)", strText);

    // Text already in the string must survive, since the writer appends and does not clear it
    // first.
    std::string strKept = "X";
    keyval_st2str(strKept, &recs[2], 0);
    EXPECT_EQ("X", strKept);
    const KeyVal one = {1, kMinusOne};
    keyval_st2str(strKept, &one, 1);
    EXPECT_EQ("X(1,-1)", strKept);
    // A null array adds nothing, even with a count of 4.
    keyval_st2str(strKept, nullptr, 4);
    EXPECT_EQ("X(1,-1)", strKept);
}

TEST(PairTextWrite, TopBitFieldsRoundTrip) {
    // Fields with the top bit set are written as negative numbers: 0x80000001 becomes -2147483647
    // and 0xabcdef01 becomes -1412567295. Reading them back must restore the same 32 bits in both
    // key and value.
    const KeyVal recs[] = {{kIntMin, kMinusOne},
                           {0xfffffffeu, 0x80000001u},
                           {0x7fffffffu, 0},
                           {0, kIntMin},
                           {KEY_MAX_SHUTTER, 0xabcdef01u}};
    std::string strText;
    keyval_st2str(strText, recs, 5);
    EXPECT_EQ("(-2147483648,-1)(-2,-2147483647)(2147483647,0)(0,-2147483648)(49,-1412567295)",
              strText);
    u32 nCount = 0;
    const std::vector<KeyVal> vec = readPairs(strText, nCount);
    // Stops here on a wrong count, because the loop compares exactly five records.
    ASSERT_EQ(5u, nCount);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(recs[i].key, vec[i].key);
        EXPECT_EQ(recs[i].value, vec[i].value);
    }
}

}  // namespace
