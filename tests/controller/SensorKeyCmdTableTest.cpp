// The key-command table shared by all controllers, and its look-up by key: the shared table
// through its index, any other table a caller passes by a scan; both find the first row of a key.
#include <cstring>
#include <vector>

#include "ControllerTestSupport.h"

namespace {

using KeyCmdTableTest = ControllerTest;

// The index of the table's last row.
constexpr int kLastRow = static_cast<int>(kKeyTableRows) - 1;

bool sameRow(const keycmd& a, const keycmd& b) {
    return a.key == b.key && a.ia_cmd == b.ia_cmd && a.handler == b.handler &&
           0 == memcmp(a.name, b.name, sizeof(a.name)) &&
           0 == memcmp(a.funcname, b.funcname, sizeof(a.funcname));
}

TEST_F(KeyCmdTableTest, EveryControllerPointsAtTheOneTableAndReleasesNothingOfIt) {
    const keycmd* pShared = Access::keyCmdMap(*ctrl);
    ASSERT_NE(nullptr, pShared);
    ISensorController other;
    Access::setUpSchemes(other, 2, {{34, 1}});
    EXPECT_EQ(pShared, Access::keyCmdMap(other));
    Access::releaseStorage(other);
    EXPECT_EQ(nullptr, Access::keyCmdMap(other));
    // Still whole for the first controller.
    keycmd out;
    EXPECT_EQ(kLastRow, ctrl->findFromKeyCmdMap(pShared, KEY_LDC_STRG, out));
    EXPECT_EQ(2064u, out.ia_cmd);
    EXPECT_EQ(kKeyTableRows, Access::keyCmdSum(other));
}

// The index gives what a scan of a copy of the table gives, for every key of the table and for
// keys the table does not hold.
TEST_F(KeyCmdTableTest, IndexedLookUpEqualsTheScanOfACopy) {
    const keycmd* pShared = Access::keyCmdMap(*ctrl);
    const std::vector<keycmd> vecCopy(pShared, pShared + Access::keyCmdSum(*ctrl));
    std::vector<u32> vecKeys;
    for (const keycmd& stRow : vecCopy)
        vecKeys.push_back(stRow.key);
    for (u32 nKey : {0u, 1u, 9u, 12u, 199u, 201u, 9407u, 0x80000000u, 0xffffffffu})
        vecKeys.push_back(nKey);
    for (u32 nKey : vecKeys) {
        keycmd stIndexed;
        keycmd stScanned;
        memset(&stIndexed, 0x11, sizeof(stIndexed));
        memset(&stScanned, 0x11, sizeof(stScanned));
        testing::internal::CaptureStdout();
        const int nIndexed = ctrl->findFromKeyCmdMap(pShared, nKey, stIndexed);
        const int nScanned = ctrl->findFromKeyCmdMap(vecCopy.data(), nKey, stScanned);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(nScanned, nIndexed) << nKey;
        EXPECT_TRUE(sameRow(stScanned, stIndexed)) << nKey;
    }
}

// A table of the caller's own: scanned from row 0 over m_nKeyCmdSum rows, the first row of a
// key winning, a missing key reported.
TEST_F(KeyCmdTableTest, ACallersOwnTableIsScannedFirstRowFirst) {
    std::vector<keycmd> vecTable(Access::keyCmdSum(*ctrl));
    memset(vecTable.data(), 0, vecTable.size() * sizeof(keycmd));
    vecTable[3].key = 34;
    vecTable[3].ia_cmd = 300;
    vecTable[7].key = 34;
    vecTable[7].ia_cmd = 700;
    vecTable[kLastRow].key = 77;
    vecTable[kLastRow].ia_cmd = 1550;
    keycmd out;
    EXPECT_EQ(3, ctrl->findFromKeyCmdMap(vecTable.data(), 34, out));
    EXPECT_EQ(300u, out.ia_cmd);
    EXPECT_EQ(kLastRow, ctrl->findFromKeyCmdMap(vecTable.data(), 77, out));
    EXPECT_EQ(1550u, out.ia_cmd);
    EXPECT_EQ(0, ctrl->findFromKeyCmdMap(vecTable.data(), 0, out));  // the zeroed rows
    setDebugLevel(6);
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ctrl->findFromKeyCmdMap(vecTable.data(), 2571, out));
    EXPECT_EQ(-1, ctrl->findFromKeyCmdMap(nullptr, 34, out));
    const std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, strOut.find("cand not find key-cmd while key=2571\n")) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("cand not find key-cmd while key=34\n")) << strOut;
}

}  // namespace
