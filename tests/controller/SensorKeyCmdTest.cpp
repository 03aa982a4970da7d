// The key-command table, its lookup and the base handler.
#include <cstring>
#include <set>

#include "ControllerTestSupport.h"

namespace {

using KeyCmdTest = ControllerTest;

TEST_F(KeyCmdTest, TableHolds156RowsWithDistinctKeys) {
    ASSERT_EQ(156u, Access::keyCmdSum(*ctrl));
    const keycmd* map = Access::keyCmdMap(*ctrl);
    std::set<u32> keys;
    for (u32 i = 0; i < 156; ++i)
        keys.insert(map[i].key);
    EXPECT_EQ(156u, keys.size());
    // First and last rows in fill order.
    EXPECT_EQ(8240u, map[0].key);
    EXPECT_STREQ("KEY__DDE_MANUAL_STRG", map[0].name);
    EXPECT_EQ(2571u, map[155].key);
    EXPECT_EQ(2064u, map[155].ia_cmd);
}

struct RowCase {
    u32 key;
    int index;
    u32 cmd;
    const char* funcName;
    const char* name;
};

class KeyCmdRows : public KeyCmdTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(KeyCmdRows, LookupCopiesTheRow) {
    const RowCase& tc = GetParam();
    keycmd out;
    memset(&out, 0, sizeof(out));
    ASSERT_EQ(tc.index, ctrl->findFromKeyCmdMap(Access::keyCmdMap(*ctrl), tc.key, out));
    EXPECT_EQ(tc.key, out.key);
    EXPECT_EQ(tc.cmd, out.ia_cmd);
    EXPECT_STREQ(tc.funcName, out.funcname);
    EXPECT_EQ(std::string(tc.name), std::string(out.name, strnlen(out.name, sizeof(out.name))));
    EXPECT_EQ(0 == strcmp(tc.funcName, "NULL"), out.handler == nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeyCmdRows,
    ::testing::Values(
        RowCase{34, 1, 34, "&ISensorController::doIaCmd", "KEY_BRIGHTNESS"},
        RowCase{83, 14, 85, "&ISensorController::doIaCmd", "KEY_IRIS_SIZE"},
        RowCase{17, 15, 83, "&ISensorController::doIaCmd_User", "KEY_IRIS_UP"},
        RowCase{18, 16, 84, "&ISensorController::doIaCmd_User", "KEY_IRIS_DOWN"},
        RowCase{170, 31, 168, "&ISensorController::doIaCmd", "KEY_WHITE_SWITCH"},
        RowCase{174, 35, 172, "&ISensorController::doIaCmd", "KEY_WHITE_MANUAL_STRG_FAR"},
        RowCase{2368, 44, 2368, "&ISensorController::doHwdr", "KEY_WDR_MODE"},
        RowCase{2497, 102, 2464, "&ISensorController::doIaCmd_User", "KEY_SENSOR_FPS"},
        RowCase{8104, 80, 8104, "&ISensorController::doIoCrtl", "KEY_MIXSTREAM_THERMAL_TO_VISION_"},
        RowCase{8102, 83, 8102, "&ISensorController::doIaCmd_PanoTuning",
                "KEY_MIXSTREAM_DISTANCE_WIDTH_OFF"},
        RowCase{8103, 84, 8103, "&ISensorController::doIaCmd_PanoTuning",
                "KEY_MIXSTREAM_DISTANCE_HEIGHT_OF"},
        RowCase{8000, 85, 0, "NULL", "KEY_SCHEME_MODE"},
        RowCase{203, 152, 0, "NULL", "KEY_WHITE_MANUAL_STRG_INTELL"},
        RowCase{8211, 115, 8211, "&ISensorController::doIaCmdShutter", "KEY_SHUTTER_ADJUST"},
        RowCase{8231, 118, 8231, "&ISensorController::doIaCmd_User", "IA_CMD_UI_SHUTTER_RESET"},
        RowCase{9406, 148, 9406, "&ISensorController::doIaCmd_PanoTuning", "KEY_PANO_OFFSETY_4"},
        RowCase{2570, 154, 2048, "&ISensorController::doIaCmd", "KEY_LDC_SWITCH"}));

TEST_F(KeyCmdTest, LongNamesFillTheFieldWithoutTerminator) {
    const keycmd& row = Access::keyCmdMap(*ctrl)[80];
    EXPECT_EQ(0, memcmp(row.name, "KEY_MIXSTREAM_THERMAL_TO_VISION_", 32));
    // The field is full: the byte that follows it belongs to the handler name.
    EXPECT_EQ(32u, strnlen(row.name, sizeof(row.name)));
}

TEST_F(KeyCmdTest, DispatchPrintShowsALongNameWithinItsBound) {
    setDebugLevel(6);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, apply({{8104, 1}}, false));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              out.find("====================== set KEY_MIXSTREAM_THERMAL_TO_VISION_ (8104,1) "
                       "func:&ISensorController::doIoCrtl ia_cmd:8104 =====================\n"))
        << out;
}

TEST_F(KeyCmdTest, UnknownKeyLeavesTheRowUntouched) {
    setDebugLevel(6);
    keycmd out;
    memset(&out, 0x5a, sizeof(out));
    keycmd before = out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ctrl->findFromKeyCmdMap(Access::keyCmdMap(*ctrl), 9, out));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, memcmp(&before, &out, sizeof(out)));
    EXPECT_NE(std::string::npos, printed.find("cand not find key-cmd while key=9\n")) << printed;
}

struct LockCase {
    u32 cmd;
    bool sent;
};

class ZoomFocusLock : public KeyCmdTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(ZoomFocusLock, HoldsBackTheLensRangeOnly) {
    Access::setLockZoomFocus(*ctrl, true);
    int value = 7;
    EXPECT_EQ(0, ctrl->doIaCmd(GetParam().cmd, 0, &value));
    EXPECT_EQ(GetParam().sent ? 1u : 0u, ispCalls().size());
}

INSTANTIATE_TEST_SUITE_P(Range, ZoomFocusLock,
                         ::testing::Values(LockCase{1535, true}, LockCase{1536, false},
                                           LockCase{1569, false}, LockCase{1607, false},
                                           LockCase{1616, false}, LockCase{1617, true},
                                           LockCase{1632, true}));

TEST_F(KeyCmdTest, LockedReadLeavesTheValueUntouched) {
    ispsim::setStoredValue(0, 1552, 900);
    Access::setLockZoomFocus(*ctrl, true);
    int value = 42;
    EXPECT_EQ(0, ctrl->doIaCmd(1552, 1, &value));
    EXPECT_EQ(42, value);
    Access::setLockZoomFocus(*ctrl, false);
    EXPECT_EQ(0, ctrl->doIaCmd(1552, 1, &value));
    EXPECT_EQ(900, value);
}

TEST_F(KeyCmdTest, DoIaCmdUsesTheZeroBasedChannelAndPassesTheResult) {
    ctrl->setChannelID(3);
    int value = 5;
    EXPECT_EQ(0, ctrl->doIaCmd(34, 0, &value));
    ispsim::injectFault(35, 0, -4);
    EXPECT_EQ(-4, ctrl->doIaCmd(35, 0, &value));
    const std::vector<ispsim::Call> calls = ispCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(2, calls[0].channel);
    EXPECT_EQ(34u, calls[0].cmd);
    EXPECT_EQ(0u, calls[0].opt);
    EXPECT_EQ(5, calls[0].valueIn);
    int32_t stored = 0;
    EXPECT_TRUE(ispsim::storedValue(2, 34, stored));
    EXPECT_EQ(5, stored);
}

}  // namespace
