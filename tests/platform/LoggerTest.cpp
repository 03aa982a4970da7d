// QXLogger entry format, size bound, rotation and concurrent writers.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QXLogger.h"
#include "Sandbox.h"

namespace {

// Writes entries through QXLogger to one log path and reads the files back as text to check their
// form, size and order. When the current file is full the entries move on to path.1, path.2 and so
// on, and the oldest are dropped. The last test has several threads write through loggers of their
// own to that same path, so the entries must stay whole across separate objects.
const char kLog[] = "/mnt/mtd/log/Test.log";

// A break at the end of the text adds no empty line, and an empty text gives an empty list. The
// size is therefore the number of entries as long as no entry holds a break itself.
std::vector<std::string> linesOf(const std::string& p_strText) {
    std::vector<std::string> vec;
    std::istringstream in(p_strText);
    std::string strLine;
    while (std::getline(in, strLine))
        vec.push_back(strLine);
    return vec;
}

TEST(QXLoggerTest, EntryFormatAndFolderCreation) {
    QXLogger objUnused;
    EXPECT_FALSE(objUnused.writeLog("[t]", "x")) << "not initialised";

    QXLogger objLogger;
    ASSERT_TRUE(objLogger.init(kLog, 10240, 3));
    EXPECT_TRUE(sandbox::exists("/mnt/mtd/log")) << "the log folder is created";
    EXPECT_TRUE(objLogger.writeLog("[sensor assert]", "file:a.cpp fun:f line:3\n"));
    EXPECT_TRUE(objLogger.writeLog("[sensor assert]", "no break"));
    EXPECT_TRUE(objLogger.writeLog("[sensor assert]", ""));
    std::string strLog = sandbox::readFile(kLog);
    // The whole file has to match, so nothing may stand between the three entries. A break already
    // in the text is not doubled, a missing one is added, and an empty text still leaves the time,
    // the tag and a space.
    std::regex rx(
        "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\[sensor assert\\] file:a.cpp fun:f line:3\n"
        "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\[sensor assert\\] no break\n"
        "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\[sensor assert\\] \n");
    EXPECT_TRUE(std::regex_match(strLog, rx)) << strLog;

    // A second logger on the same file appends.
    QXLogger objOther;
    ASSERT_TRUE(objOther.init(kLog, 10240, 3));
    EXPECT_TRUE(objOther.writeLog("[x]", "more"));
    EXPECT_EQ(linesOf(sandbox::readFile(kLog)).size(), 4u);
}

// nMaxFiles includes the current file: 3 stands for the path itself, path.1 and path.2.
struct RotationCase {
    int nMaxSize;
    int nMaxFiles;
    int nEntries;
};

// GoogleTest finds this by its name and argument type and uses it to show the case.
void PrintTo(const RotationCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.nMaxSize << " bytes, " << p_stCase.nMaxFiles << " files";
}

class QXLoggerRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(QXLoggerRotation, KeepsSizeBoundAndFileCount) {
    const RotationCase& stCase = GetParam();
    QXLogger objLogger;
    ASSERT_TRUE(objLogger.init(kLog, stCase.nMaxSize, stCase.nMaxFiles));
    for (int i = 0; i < stCase.nEntries; ++i) {
        ASSERT_TRUE(objLogger.writeLog("[tag]", ("entry " + std::to_string(i)).c_str()));
    }
    // Files oldest first: path.(n-1) ... path.1, path.
    std::vector<std::string> vecAll;
    for (int i = stCase.nMaxFiles - 1; i >= 0; --i) {
        std::string strName = std::string(kLog) + (i ? "." + std::to_string(i) : "");
        ASSERT_TRUE(sandbox::exists(strName)) << strName;
        std::string strText = sandbox::readFile(strName);
        EXPECT_LE(strText.size(), static_cast<size_t>(stCase.nMaxSize)) << strName;
        for (const std::string& s : linesOf(strText))
            vecAll.push_back(s);
    }
    EXPECT_FALSE(sandbox::exists(std::string(kLog) + "." + std::to_string(stCase.nMaxFiles)));
    // The kept entries are the newest ones, contiguous and in order, ending with the last.
    ASSERT_FALSE(vecAll.empty());
    // Counted back from the end: if 15 of 60 entries were kept, the first must be entry 45.
    int nFirst = stCase.nEntries - static_cast<int>(vecAll.size());
    for (size_t i = 0; i < vecAll.size(); ++i) {
        // The time takes 19 characters and the space after it one more, so the tag starts at index
        // 20.
        EXPECT_EQ(vecAll[i].substr(20), "[tag] entry " + std::to_string(nFirst + i));
    }
}

// The entry counts are high enough to fill the last numbered file. At 100 bytes a file holds two
// entries of 34 or 35 bytes, so 50 entries need far more than 5 files. The case with one file has
// no numbered file to move into.
INSTANTIATE_TEST_SUITE_P(Bounds, QXLoggerRotation,
                         ::testing::Values(RotationCase{10240, 3, 1000}, RotationCase{200, 3, 60},
                                           RotationCase{200, 1, 30}, RotationCase{100, 5, 50}));

TEST(QXLoggerTest, OversizedEntryIsCutToTheBound) {
    QXLogger objLogger;
    // Time, tag and spaces take 24 bytes and the break one, so 39 of the 500 y's fit into 64. The
    // write still reports success.
    ASSERT_TRUE(objLogger.init(kLog, 64, 2));
    std::string strBig(500, 'y');
    EXPECT_TRUE(objLogger.writeLog("[t]", strBig.c_str()));
    std::string strText = sandbox::readFile(kLog);
    EXPECT_EQ(strText.size(), 64u);
    EXPECT_EQ(strText.back(), '\n');
}

TEST(QXLoggerTest, ConcurrentWritersKeepEntriesWhole) {
    const int kThreads = 4;
    const int kPerThread = 150;
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes t while the threads
        // run.
        vecThreads.emplace_back([t]() {
            for (int i = 0; i < kPerThread; ++i) {
                QXLogger objLogger;  // one logger per entry, as the reports do
                objLogger.init(kLog, 4000, 3);
                std::string strText = "thread " + std::to_string(t) + " entry " +
                                      std::to_string(i) + " " + std::string(20, 'a' + t);
                objLogger.writeLog("[tag]", strText.c_str());
            }
        });
    }
    for (std::thread& th : vecThreads)
        th.join();
    std::regex rx(
        "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\[tag\\] thread (\\d) entry \\d+ ([a-d])+");
    size_t nLines = 0;
    // 600 entries of about 65 bytes are some 39000 bytes, while three files hold 12000. Older
    // entries are gone by now, so only the form of the remaining lines can be checked, not their
    // number.
    for (const char* szSuffix : {"", ".1", ".2"}) {
        std::string strText = sandbox::readFile(std::string(kLog) + szSuffix);
        EXPECT_LE(strText.size(), 4000u);
        for (const std::string& s : linesOf(strText)) {
            EXPECT_TRUE(std::regex_match(s, rx)) << s;
            ++nLines;
        }
    }
    EXPECT_GT(nLines, 0u);
}

}  // namespace
