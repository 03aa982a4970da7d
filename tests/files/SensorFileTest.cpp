// Parameter and version files: exact bytes, short and long files, reports, writes that fail
// part-way leaving the old file intact, and reads that take anything but a regular file for a
// missing one.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "FileFaults.h"
#include "ISensorController.h"
#include "Reports.h"
#include "Sandbox.h"
#include "tables/KeyTable.h"

namespace {

using testreports::countOf;
using testreports::reported;
using testreports::reports;

// Both are device paths in one folder. The calls under test take them as they stand, while direct
// system calls such as symlink or mkfifo need sandbox::path around them first.
const char* const kScheme = "/mnt/mtd/code/config_file/sensor1_0.cfg";
const char* const kVersion = "/mnt/mtd/code/config_file/qxsversion.cfg";

// Taking a list keeps zero bytes: bytes({0x08, 0, 0, 0}) is four bytes long, where a plain string
// literal would end at its first zero.
std::string bytes(std::initializer_list<unsigned char> p_list) {
    return std::string(p_list.begin(), p_list.end());
}

// A 32-bit word as four little-endian bytes.
std::string le32(u32 p_nWord) {
    // The cast keeps the low eight bits after the shift, so 0x01020304 gives 04 03 02 01 whatever
    // the byte order of the machine running the test.
    return bytes({static_cast<unsigned char>(p_nWord), static_cast<unsigned char>(p_nWord >> 8),
                  static_cast<unsigned char>(p_nWord >> 16),
                  static_cast<unsigned char>(p_nWord >> 24)});
}

// Entries of the folder of a device path.
std::vector<std::string> folderEntries(const std::string& p_strDeviceFolder) {
    std::vector<std::string> names;
    DIR* pDir = opendir(sandbox::path(p_strDeviceFolder).c_str());
    // A folder that cannot be opened looks the same as an empty one. The callers expect exactly
    // one name, so either case fails their comparison.
    if (!pDir)
        return names;
    while (dirent* pEnt = readdir(pDir)) {
        std::string name = pEnt->d_name;
        // Names starting with a dot are kept apart from these two, so a hidden temporary file
        // shows up too. The order is whatever readdir gives, which is enough for comparing against
        // a single name.
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(pDir);
    return names;
}

// Lowers the file size limit of the process for its lifetime: larger writes then fail part-way
// (EFBIG), as on a full flash. Only the soft limit changes, so it needs no privilege.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t p_nBytes) {
        // By default SIGXFSZ ends the process. It must be ignored before the limit is lowered, so
        // that an oversized write returns an error the code under test can handle.
        m_pOldHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_stOld);
        rlimit lim = m_stOld;
        lim.rlim_cur = p_nBytes;
        // A constructor has no result to return, so the outcome is kept for set(). Without that
        // check a test could run with no limit in force.
        m_bSet = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit() {
        // The limit is restored before the signal handler, so there is no moment when the low
        // limit meets the default, fatal action. The limit covers the whole process, so keep the
        // object's scope short.
        setrlimit(RLIMIT_FSIZE, &m_stOld);
        signal(SIGXFSZ, m_pOldHandler);
    }
    bool set() const { return m_bSet; }

private:
    rlimit m_stOld{};
    sighandler_t m_pOldHandler = SIG_DFL;
    bool m_bSet = false;
};

// The saves do not create a missing folder, so the fixture does. It writes no file there, and the
// missing-file tests count on that.
class SensorFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sandbox::makeDirs("/mnt/mtd/code/config_file")); }
};

TEST_F(SensorFileTest, KeyValRoundTripIsTheRawLittleEndianArray) {
    // The values are picked to expose a wrong layout: -1 fills all 32 bits, 0x01020304 has four
    // different bytes, so a swap would show, and 0x80000000 sets the top bit.
    const KeyVal records[] = {
        {KEY_BRIGHTNESS, 50}, {KEY_MAX_SHUTTER, static_cast<u32>(-1)}, {0x01020304, 0x80000000}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(QXS_SUCCESS, keyValToFile(kScheme, records, 3));
    KeyVal back[3] = {};
    EXPECT_EQ(QXS_SUCCESS, keyValFromFile(kScheme, back, 3));
    EXPECT_EQ(0, reports(testing::internal::GetCapturedStdout()));

    // Three records of 8 bytes make 24: key then value, with no header or count. 50 is 0x32, so
    // the first value is 32 00 00 00, and 0x80000000 ends the file as 00 00 00 80.
    EXPECT_EQ(le32(KEY_BRIGHTNESS) + bytes({0x32, 0, 0, 0}) + le32(KEY_MAX_SHUTTER) +
                  bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0x80}),
              sandbox::readFile(kScheme));
    EXPECT_EQ(0, memcmp(records, back, sizeof(records)));
    // Only the target is left in the folder: no temporary file.
    EXPECT_EQ(std::vector<std::string>{"sensor1_0.cfg"},
              folderEntries("/mnt/mtd/code/config_file"));
}

TEST_F(SensorFileTest, ZeroRecordsWriteAndReadAnEmptyFileSilently) {
    testing::internal::CaptureStdout();
    // A null array is accepted when the count is zero, and the file is still created. Reading it
    // back succeeds because its length, 0, equals 0 records of 8 bytes.
    EXPECT_EQ(QXS_SUCCESS, keyValToFile(kScheme, nullptr, 0));
    EXPECT_TRUE(sandbox::exists(kScheme));
    EXPECT_EQ("", sandbox::readFile(kScheme));
    EXPECT_EQ(QXS_SUCCESS, keyValFromFile(kScheme, nullptr, 0));
    EXPECT_EQ(0, reports(testing::internal::GetCapturedStdout()));
}

TEST_F(SensorFileTest, ShortFileFailsWithOneReportAndKeepsTheTail) {
    const KeyVal one[] = {{7, 70}};
    ASSERT_EQ(QXS_SUCCESS, keyValToFile(kScheme, one, 1));
    // The array starts with known values so that the checks below can tell which records the read
    // overwrote.
    KeyVal arr[2] = {{1, 1}, {2, 2}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, keyValFromFile(kScheme, arr, 2));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, reports(out));
    EXPECT_TRUE(reported(out, "nSize == sizeof(KeyVal)*p_nKeyValNum"));
    EXPECT_NE(std::string::npos,
              out.find("file_name(/mnt/mtd/code/config_file/sensor1_0.cfg) nSize(8) "
                       "sizeof(KeyVal) = 8, p_nKeyValNum(2)\n"));
    // The file holds 8 bytes where 16 were asked for, so the call fails, yet the record it did
    // find is already in the array. A caller must not take -1 to mean that its array is unchanged.
    EXPECT_EQ(7u, arr[0].key);
    EXPECT_EQ(70u, arr[0].value);
    EXPECT_EQ(2u, arr[1].key);
    EXPECT_EQ(2u, arr[1].value);
}

TEST_F(SensorFileTest, LongFileGivesItsFirstRecords) {
    const KeyVal three[] = {{1, 10}, {2, 20}, {3, 30}};
    ASSERT_EQ(QXS_SUCCESS, keyValToFile(kScheme, three, 3));
    KeyVal arr[2] = {};
    testing::internal::CaptureStdout();
    // The file has 24 bytes and two records ask for 16. The size check compares the bytes read,
    // not the file's length, so the third record is ignored without a report.
    EXPECT_EQ(QXS_SUCCESS, keyValFromFile(kScheme, arr, 2));
    EXPECT_EQ(0, reports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(20u, arr[1].value);
}

TEST_F(SensorFileTest, MissingFileFailsWithBothReportsAndLeavesTheArray) {
    KeyVal arr[1] = {{5, 55}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, keyValFromFile(kScheme, arr, 1));
    const std::string out = testing::internal::GetCapturedStdout();
    // The failed open reports once, and the size check then reports as well, since nothing was
    // read.
    EXPECT_EQ(2, reports(out));
    EXPECT_TRUE(reported(out, "file.open(file_name)"));
    EXPECT_NE(std::string::npos, out.find("file_name(/mnt/mtd/code/config_file/sensor1_0.cfg)\n"));
    EXPECT_TRUE(reported(out, "nSize == sizeof(KeyVal)*p_nKeyValNum"));
    EXPECT_EQ(55u, arr[0].value);
}

TEST_F(SensorFileTest, VersionFileIsFourLittleEndianBytes) {
    EXPECT_EQ(0, setVersion(8));
    EXPECT_EQ(bytes({0x08, 0, 0, 0}), sandbox::readFile(kVersion));
    u32 nVersion = 0;
    EXPECT_EQ(0, getVersion(&nVersion));
    EXPECT_EQ(8u, nVersion);

    // The first four bytes give 9, and the two after them are ignored.
    ASSERT_TRUE(sandbox::writeFile(kVersion, bytes({0x09, 0, 0, 0, 0x55, 0x66})));
    EXPECT_EQ(0, getVersion(&nVersion));
    EXPECT_EQ(9u, nVersion);
}

TEST_F(SensorFileTest, ShortOrMissingVersionFileFailsWithoutReport) {
    u32 nVersion = 0;
    // One capture spans the missing, the two-byte and the empty file, so the zero count at the end
    // covers all three. Unlike keyValFromFile, getVersion fails silently.
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, getVersion(&nVersion));
    ASSERT_TRUE(sandbox::writeFile(kVersion, bytes({0x08, 0})));
    EXPECT_EQ(-1, getVersion(&nVersion));
    ASSERT_TRUE(sandbox::writeFile(kVersion, ""));
    EXPECT_EQ(-1, getVersion(&nVersion));
    EXPECT_EQ(0, reports(testing::internal::GetCapturedStdout()));
}

TEST_F(SensorFileTest, WholeFileHelpers) {
    ASSERT_TRUE(sandbox::writeFile("/hd1/a.xml", "<r/>"));
    EXPECT_EQ(4, getFileLen("/hd1/a.xml"));
    // The zeroed buffer is longer than the text, so it supplies the terminator that EXPECT_STREQ
    // needs after the four bytes loaded.
    char buf[8] = {};
    EXPECT_EQ(4, loadFromFile("/hd1/a.xml", buf, 4));
    EXPECT_STREQ("<r/>", buf);
    EXPECT_EQ(0, loadFromFile("/hd1/a.xml", buf, 0));
    // Asking for 5 bytes of a 4-byte file gives -1, not a short count of 4.
    EXPECT_EQ(-1, loadFromFile("/hd1/a.xml", buf, 5));

    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, loadFromFile("/hd1/missing.xml", buf, 4));
    EXPECT_EQ(0, reports(testing::internal::GetCapturedStdout()));

    testing::internal::CaptureStdout();
    EXPECT_LE(getFileLen("/hd1/missing.xml"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, reports(out));
    EXPECT_TRUE(reported(out, "file.open(file_name)"));
    // This detail alone has no line break: the colour reset follows the name directly.
    EXPECT_NE(std::string::npos, out.find("\033[31mfile_name(/hd1/missing.xml)\033[0m"));

    // Success here is the number of bytes written, whereas keyValToFile returns QXS_SUCCESS.
    EXPECT_EQ(3, saveToFile("/hd1/b.bin", "xyz", 3));
    EXPECT_EQ("xyz", sandbox::readFile("/hd1/b.bin"));
}

TEST_F(SensorFileTest, WriteIntoMissingFolderReportsAndFails) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, saveToFile("/nowhere/x.cfg", "ab", 2));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reported(out, "file.open(file_name, QXFile::modeWrite | QXFile::modeTruncate)"));
    EXPECT_TRUE(reported(out, "file_len == (nSize=file.write(data, file_len))"));
    EXPECT_NE(std::string::npos, out.find("file_len(2)\n"));

    const KeyVal rec[] = {{1, 2}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, keyValToFile("/nowhere/y.cfg", rec, 1));
    const std::string out2 = testing::internal::GetCapturedStdout();
    // One of the two reports shows the size as -1, where one record would have given 8.
    EXPECT_EQ(2, reports(out2));
    EXPECT_NE(std::string::npos, out2.find("nSize(-1) sizeof(KeyVal) = 8, p_nKeyValNum(1)\n"));
}

TEST_F(SensorFileTest, WriteFailingPartWayLeavesTheOldFile) {
    const KeyVal oldRecs[] = {{1, 11}, {2, 22}};
    ASSERT_EQ(QXS_SUCCESS, keyValToFile(kScheme, oldRecs, 2));
    const std::string strOld = sandbox::readFile(kScheme);

    {
        // 100 bytes lie below both saves, 64 records of 8 bytes (512) and 4096 characters, so each
        // write can start but not finish. The block ends the limit before the results are checked.
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.set());
        std::vector<KeyVal> big(64, KeyVal{3, 33});
        EXPECT_EQ(-1, keyValToFile(kScheme, big.data(), static_cast<u32>(big.size())));
        std::string text(4096, 'x');
        EXPECT_EQ(-1, saveToFile(kVersion, text.data(), static_cast<INT64>(text.size())));
    }
    // The 16 old bytes survive because a save fills a temporary file and renames it over the
    // target only once it is complete. The version file did not exist before, so its failed save
    // must leave nothing.
    EXPECT_EQ(strOld, sandbox::readFile(kScheme));
    EXPECT_FALSE(sandbox::exists(kVersion));
    EXPECT_EQ(std::vector<std::string>{"sensor1_0.cfg"},
              folderEntries("/mnt/mtd/code/config_file"));
}

TEST_F(SensorFileTest, FailedRenameRemovesTheTemporaryFile) {
    // A directory at the target's name cannot be replaced by a file.
    ASSERT_TRUE(sandbox::makeDirs(kVersion));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, setVersion(8));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reported(out, "file_len == (nSize=file.write(data, file_len))"));
    // The temporary file opens and is written normally, and the failure comes at the rename. Hence
    // the write report appears without the open report.
    EXPECT_FALSE(reported(out, "file.open(file_name, QXFile::modeWrite | QXFile::modeTruncate)"));
    // The one name left is the directory itself; a forgotten temporary file would be a second
    // entry.
    EXPECT_EQ(std::vector<std::string>{"qxsversion.cfg"},
              folderEntries("/mnt/mtd/code/config_file"));
}

TEST_F(SensorFileTest, WriteReplacesAPlantedLinkInsteadOfFollowingIt) {
    ASSERT_TRUE(sandbox::writeFile("/victim", "keep"));
    ASSERT_EQ(0, symlink(sandbox::path("/victim").c_str(), sandbox::path(kVersion).c_str()));
    EXPECT_EQ(0, setVersion(8));
    EXPECT_EQ("keep", sandbox::readFile("/victim"));
    struct stat st;
    // lstat looks at the link itself, where stat would follow it and find a regular file even if
    // the link were still there. The rename replaces the name, so the file it pointed to keeps its
    // text.
    ASSERT_EQ(0, lstat(sandbox::path(kVersion).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(bytes({0x08, 0, 0, 0}), sandbox::readFile(kVersion));
}

// What the four readers make of the version file's path: each result, the record after
// keyValFromFile, and every report printed.
std::string readersOutcome() {
    // The results go on the first line and the captured reports follow after a line break, so a
    // caller can compare the results alone or the whole text.
    std::string str;
    // Opening a FIFO for reading normally waits for a writer. Running the reads through
    // returnsUnblocked turns such a wait into a failed expectation.
    const bool bReturned = filefaults::returnsUnblocked(
        [&str] {
            testing::internal::CaptureStdout();
            str = "getFileLen " + std::to_string(getFileLen(kVersion));
            char buf[8] = {};
            str += " loadFromFile " + std::to_string(loadFromFile(kVersion, buf, sizeof(buf)));
            // 55 differs from the 50 stored by the test below, so the printed value tells whether
            // the read filled the record.
            KeyVal arr[1] = {{KEY_BRIGHTNESS, 55}};
            str += " keyValFromFile " + std::to_string(keyValFromFile(kVersion, arr, 1));
            str += " value " + std::to_string(arr[0].value);
            u32 nVersion = 0;
            str += " getVersion " + std::to_string(getVersion(&nVersion));
            str += "\n" + testing::internal::GetCapturedStdout();
        },
        {kVersion});
    EXPECT_TRUE(bReturned) << "a read blocked on what stands at the path";
    return str;
}

// Anything at the path but a regular file is read as a missing file, and the report says why: no
// waiting on a FIFO, no folder's length. A link on flash is the firmware's own layout (a file
// shipped read-only and linked from the writable folder): it is read through, as the file itself.
TEST_F(SensorFileTest, AnythingButARegularFileReadsAsMissingALinkAsItsFile) {
    // This baseline must be taken while nothing stands at the path, since the refused cases are
    // compared with it.
    const std::string strMissing = readersOutcome();
    EXPECT_NE(std::string::npos, strMissing.find("getVersion -1")) << strMissing;
    const std::string strWhy =
        "/mnt/mtd/code/config_file/qxsversion.cfg is not a regular file: "
        "taken as missing\n";
    const std::string strVersion = sandbox::path(kVersion);
    const struct {
        const char* name;
        std::function<int()> place;
    } kRefused[] = {
        {"FIFO", [&] { return mkfifo(strVersion.c_str(), 0644); }},
        {"folder", [&] { return mkdir(strVersion.c_str(), 0755); }},
        {"link to /dev/zero", [&] { return symlink("/dev/zero", strVersion.c_str()); }},
    };
    for (const auto& stCase : kRefused) {
        SCOPED_TRACE(stCase.name);
        ASSERT_EQ(0, stCase.place());
        const std::string strOutcome = readersOutcome();
        // Only the first lines are compared, because the reports differ: a refused path adds the
        // line in strWhy.
        EXPECT_EQ(strMissing.substr(0, strMissing.find('\n')),
                  strOutcome.substr(0, strOutcome.find('\n')));
        EXPECT_NE(std::string::npos, strOutcome.find(strWhy)) << strOutcome;
        // remove deletes a FIFO, a link or an empty folder alike. The path must be free again, or
        // placing the next case would fail.
        ASSERT_EQ(0, remove(strVersion.c_str()));
    }
    // One record as a regular file, and through a link to a regular file: the same reads.
    const std::string strRecord = le32(KEY_BRIGHTNESS) + le32(50);
    // One 8-byte record suits all four readers: getVersion takes its first four bytes, the key, as
    // the version number.
    ASSERT_TRUE(sandbox::writeFile(kVersion, strRecord));
    const std::string strRegular = readersOutcome();
    EXPECT_NE(strMissing, strRegular);
    EXPECT_NE(std::string::npos, strRegular.find("keyValFromFile 0 value 50")) << strRegular;
    ASSERT_EQ(0, remove(strVersion.c_str()));
    ASSERT_TRUE(sandbox::writeFile("/elsewhere/record.cfg", strRecord));
    ASSERT_EQ(0, symlink(sandbox::path("/elsewhere/record.cfg").c_str(), strVersion.c_str()));
    // The whole text is compared here, reports included, so reading through the link must not add
    // a report of its own.
    EXPECT_EQ(strRegular, readersOutcome());
}

}  // namespace
