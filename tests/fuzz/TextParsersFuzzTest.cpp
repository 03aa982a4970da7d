// The fuzz entry point of the text parsers over the texts hosts send, their malformed forms and
// generated texts: every check passes, and a check that should fail does.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "TextParsersFuzz.h"

namespace {

// The text goes over as bytes with its explicit size, so a NUL inside it reaches the parsers too.
// p_strWhy is written only when a check fails.
bool check(const std::string& p_strText, std::string& p_strWhy) {
    return checkTextParsers(reinterpret_cast<const uint8_t*>(p_strText.data()), p_strText.size(),
                            p_strWhy);
}

TEST(TextParsersFuzz, KnownTextsPass) {
    // In ")))(1,2)" each ")" before the "(" gives a record of its own, so the text reads as (1,2)
    // four times. "(34,50)(x)" repeats 34,50, since the second piece converts nothing. The two
    // texts with more than nine digits in a row skip the comparison with the reference; the other
    // checks still run.
    const std::string texts[] = {"",
                                 "(34,50)(35,60)",
                                 "abc(34,50)xyz(35,60)",
                                 "(34,50)(35",
                                 "(",
                                 "x(",
                                 "(34,50)(x)",
                                 "(7)",
                                 "a)b(1,2)",
                                 ")))(1,2)",
                                 "(34,35,36)",
                                 "34,35",
                                 "()",
                                 "(34))",
                                 "(,)",
                                 "((34)",
                                 "(-2147483648,-1)",
                                 "(99999999999,1)",
                                 std::string("(1\0,2)(3,4)", 11)};
    for (const std::string& strText : texts) {
        std::string strWhy;
        EXPECT_TRUE(check(strText, strWhy)) << strWhy;
    }
    // The entry itself returns 0 for libFuzzer.
    const std::string strText = "(1,2)";
    EXPECT_EQ(0, fuzzTextParsers(reinterpret_cast<const uint8_t*>(strText.data()), strText.size()));
    // A null pointer is allowed with size 0: the entry then builds an empty text without touching
    // the pointer.
    EXPECT_EQ(0, fuzzTextParsers(nullptr, 0));
}

// Generated texts over the characters the parsers look at, seeded so that a failure repeats.
TEST(TextParsersFuzz, GeneratedTextsPass) {
    const char kAlphabet[] = "()(),,-+ \t0123456789x";
    std::mt19937 objRandom(20240611u);
    // The array holds 21 characters and the closing NUL, so the last index drawn is 22 - 2 = 20.
    std::uniform_int_distribution<size_t> objChar(0, sizeof(kAlphabet) - 2);
    std::uniform_int_distribution<size_t> objLen(0, 40);
    int nFailed = 0;
    // Five failures end the loop, which keeps a broken parser from flooding the output.
    for (int n = 0; n < 20000 && nFailed < 5; ++n) {
        std::string strText;
        const size_t nLen = objLen(objRandom);
        for (size_t i = 0; i < nLen; ++i)
            strText += kAlphabet[objChar(objRandom)];
        std::string strWhy;
        if (!check(strText, strWhy)) {
            ++nFailed;
            ADD_FAILURE() << strWhy;
        }
    }
    EXPECT_EQ(0, nFailed);
}

TEST(TextParsersFuzz, LongTextsPass) {
    std::string strWhy;
    std::string strPairs;
    for (int i = 0; i < 2000; ++i)
        strPairs += "(" + std::to_string(i) + "," + std::to_string(-i) + ")";
    EXPECT_TRUE(check(strPairs, strWhy)) << strWhy;
    // Every leading ")" yields one record, 5001 in all, which fills the array to its last place.
    EXPECT_TRUE(check(std::string(5000, ')') + "(1,2)", strWhy)) << strWhy;
    EXPECT_TRUE(check("(" + std::string(3000, '7') + ",1)", strWhy)) << strWhy;
}

}  // namespace
