// The key-command table, its lookup and the base handler.
#include <cstring>
#include <set>

#include "ControllerTestSupport.h"
#include "ia_ioctrl.h"

namespace {

using KeyCmdTest = ControllerTest;

// One row of the key table as the key table writes it; the controller's key-command table is a
// copy of these rows in this order.
struct KeyTableRow {
    u32 key;
    u32 cmd;  // 0 in a row without handler
    // Text, not a pointer: the handler's qualified name, or the literal "NULL" in a row without
    // handler, so it can be compared as a string with the controller's funcname.
    const char* funcName;
    // The uncut name; the controller's field holds 32 characters, so comparisons have to shorten
    // this first.
    const char* name;
};

// Only key, cmd, handler and name are kept; the other arguments are dropped. Adjacent literals
// join, so doHwdr becomes "&ISensorController::doHwdr". The trailing comma lets the rows follow
// one another in the initializer.
#define IMGCTL_TEST_ROW(key, cmd, handler, use, twin, traits, name) \
    {key, cmd, "&ISensorController::" #handler, #name},
#define IMGCTL_TEST_ROW_NONE(key, use, name) {key, 0, "NULL", #name},
// IMGCTL_KEY_TABLE applies one of the two macros to each of its rows, so this array follows the
// list without being edited by hand.
constexpr KeyTableRow kKeyTable[] = {IMGCTL_KEY_TABLE(IMGCTL_TEST_ROW, IMGCTL_TEST_ROW_NONE)};
#undef IMGCTL_TEST_ROW
#undef IMGCTL_TEST_ROW_NONE

TEST_F(KeyCmdTest, TableHoldsEveryRowWithDistinctKeys) {
    // Has to stop the test on a mismatch, because the loop and the last-row checks below index the
    // table by kKeyTableRows.
    ASSERT_EQ(kKeyTableRows, Access::keyCmdSum(*ctrl));
    const keycmd* map = Access::keyCmdMap(*ctrl);
    std::set<u32> keys;
    for (u32 i = 0; i < kKeyTableRows; ++i)
        keys.insert(map[i].key);
    // A set drops repeated keys, so its size reaches the row count only if no key occurs twice.
    EXPECT_EQ(kKeyTableRows, keys.size());
    // First and last rows in fill order.
    EXPECT_EQ(KEY__DDE_MANUAL_STRG, map[0].key);
    EXPECT_STREQ("KEY__DDE_MANUAL_STRG", map[0].name);
    EXPECT_EQ(KEY_LDC_STRG, map[kKeyTableRows - 1].key);
    EXPECT_EQ(ispCommandOf(KEY_LDC_STRG), map[kKeyTableRows - 1].ia_cmd);
}

// No key occurs twice, neither among the rows nor beside them among the keys without a row.
TEST(KeyTable, EveryKeyOccursOnce) {
#define IMGCTL_TEST_KEY(key, use, name) key,
    const u32 keysWithoutRow[] = {IMGCTL_KEYS_WITHOUT_ROW(IMGCTL_TEST_KEY)};
#undef IMGCTL_TEST_KEY
    std::set<u32> keys;
    // insert().second is false for a key already in the set. The same set is carried into the next
    // loop, which therefore also catches a key listed both with and without a row.
    for (const KeyTableRow& row : kKeyTable)
        EXPECT_TRUE(keys.insert(row.key).second) << row.name << " occurs twice";
    for (u32 key : keysWithoutRow)
        EXPECT_TRUE(keys.insert(key).second) << key << " has a row too";
    EXPECT_EQ(kKeyTableRows + sizeof(keysWithoutRow) / sizeof(keysWithoutRow[0]), keys.size());
}

// The controller's table is the key table, row by row in fill order, a lookup of each key finds
// its own row, and ispCommandOf agrees with the rows.
TEST_F(KeyCmdTest, ControllerTableIsTheKeyTableInFillOrder) {
    ASSERT_EQ(kKeyTableRows, Access::keyCmdSum(*ctrl));
    const keycmd* map = Access::keyCmdMap(*ctrl);
    for (u32 i = 0; i < kKeyTableRows; ++i) {
        const KeyTableRow& row = kKeyTable[i];
        EXPECT_EQ(row.key, map[i].key) << i;
        EXPECT_EQ(row.cmd, map[i].ia_cmd) << row.name;
        EXPECT_STREQ(row.funcName, map[i].funcname) << row.name;
        // The expected name is cut to the field's width, and strnlen bounds the read because a
        // name that fills the field has no terminator. KEY_MIXSTREAM_DISTANCE_WIDTH_OFFSET has 35
        // characters and is compared as its first 32, ending in WIDTH_OFF.
        EXPECT_EQ(std::string(row.name).substr(0, sizeof(map[i].name)),
                  std::string(map[i].name, strnlen(map[i].name, sizeof(map[i].name))));
        // ispCommandOf gives the row's command, and the key itself for a row without handler.
        EXPECT_EQ(row.cmd != 0 ? row.cmd : row.key, ispCommandOf(row.key)) << row.name;
        keycmd out;
        // The look-up returns the first row of a key, so an earlier row with the same key would
        // give a smaller index than i.
        EXPECT_EQ(static_cast<int>(i), ctrl->findFromKeyCmdMap(map, row.key, out)) << row.name;
    }
}

// The rows whose ISP command is not their key.
TEST(KeyTable, OnlyTheListedRowsSendAnotherCommand) {
    std::set<std::string> names;
    for (const KeyTableRow& row : kKeyTable) {
        // Rows without handler carry command 0, which would differ from their key, so they are
        // left out first.
        if (row.cmd != 0 && row.cmd != row.key)
            names.insert(row.name);
    }
    EXPECT_EQ((std::set<std::string>{"KEY_IRIS_SIZE", "KEY_IRIS_UP", "KEY_IRIS_DOWN",
                                     "KEY_WHITE_SWITCH", "KEY_WHITE_MODE", "KEY_WHITE_MANUAL_STRG",
                                     "KEY_WHITE_MANUAL_STRG_MEDIUM", "KEY_WHITE_MANUAL_STRG_FAR",
                                     "KEY_SENSOR_FPS", "KEY_LDC_SWITCH", "KEY_LDC_STRG"}),
              names);
}

// What a look-up of one key must deliver. The name is given as stored, already cut to 32
// characters, and a funcName of "NULL" also means that command 0 and a null handler are expected.
struct RowCase {
    SensorKey key;
    // Zero-based position in fill order; a row inserted earlier in the key table shifts it.
    int index;
    const char* funcName;
    const char* name;
};

// GoogleTest finds this by argument-dependent look-up, so it has to stay in the namespace of
// RowCase; failures then show the key's name instead of the raw bytes of the struct.
void PrintTo(const RowCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.name;
}

class KeyCmdRows : public KeyCmdTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(KeyCmdRows, LookupCopiesTheRow) {
    const RowCase& tc = GetParam();
    keycmd out;
    memset(&out, 0, sizeof(out));
    ASSERT_EQ(tc.index, ctrl->findFromKeyCmdMap(Access::keyCmdMap(*ctrl), tc.key, out));
    EXPECT_EQ(tc.key, out.key);
    // A row without handler carries command 0.
    EXPECT_EQ(0 == strcmp(tc.funcName, "NULL") ? 0u : ispCommandOf(tc.key), out.ia_cmd);
    EXPECT_STREQ(tc.funcName, out.funcname);
    EXPECT_EQ(std::string(tc.name), std::string(out.name, strnlen(out.name, sizeof(out.name))));
    // Checks both directions: a row named "NULL" must have no handler, and any other row must have
    // one.
    EXPECT_EQ(0 == strcmp(tc.funcName, "NULL"), out.handler == nullptr);
}

// Rows of every handler kind, the rows whose command is not their key, and the names cut to
// the 32-character field.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyCmdRows,
    ::testing::Values(
        RowCase{KEY_BRIGHTNESS, 1, "&ISensorController::doIaCmd", "KEY_BRIGHTNESS"},
        RowCase{KEY_IRIS_SIZE, 14, "&ISensorController::doIaCmd", "KEY_IRIS_SIZE"},
        RowCase{KEY_IRIS_UP, 15, "&ISensorController::doIaCmd_User", "KEY_IRIS_UP"},
        RowCase{KEY_IRIS_DOWN, 16, "&ISensorController::doIaCmd_User", "KEY_IRIS_DOWN"},
        RowCase{KEY_WHITE_SWITCH, 31, "&ISensorController::doIaCmd", "KEY_WHITE_SWITCH"},
        RowCase{KEY_WHITE_MANUAL_STRG_FAR, 35, "&ISensorController::doIaCmd",
                "KEY_WHITE_MANUAL_STRG_FAR"},
        RowCase{KEY_WDR_MODE, 44, "&ISensorController::doHwdr", "KEY_WDR_MODE"},
        RowCase{KEY_SENSOR_FPS, 102, "&ISensorController::doIaCmd_User", "KEY_SENSOR_FPS"},
        RowCase{KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV, 80, "&ISensorController::doIoCrtl",
                "KEY_MIXSTREAM_THERMAL_TO_VISION_"},
        RowCase{KEY_MIXSTREAM_DISTANCE_WIDTH_OFFSET, 83, "&ISensorController::doIaCmd_PanoTuning",
                "KEY_MIXSTREAM_DISTANCE_WIDTH_OFF"},
        RowCase{KEY_MIXSTREAM_DISTANCE_HEIGHT_OFFSET, 84, "&ISensorController::doIaCmd_PanoTuning",
                "KEY_MIXSTREAM_DISTANCE_HEIGHT_OF"},
        RowCase{KEY_SCHEME_MODE, 85, "NULL", "KEY_SCHEME_MODE"},
        RowCase{KEY_WHITE_MANUAL_STRG_INTELL, 152, "NULL", "KEY_WHITE_MANUAL_STRG_INTELL"},
        RowCase{KEY_SHUTTER_ADJUST, 115, "&ISensorController::doIaCmdShutter",
                "KEY_SHUTTER_ADJUST"},
        RowCase{IA_CMD_UI_SHUTTER_RESET, 118, "&ISensorController::doIaCmd_User",
                "IA_CMD_UI_SHUTTER_RESET"},
        RowCase{KEY_PANO_OFFSETY_4, 148, "&ISensorController::doIaCmd_PanoTuning",
                "KEY_PANO_OFFSETY_4"},
        RowCase{KEY_LDC_SWITCH, 154, "&ISensorController::doIaCmd", "KEY_LDC_SWITCH"}));

TEST_F(KeyCmdTest, LongNamesFillTheFieldWithoutTerminator) {
    const keycmd& row = Access::keyCmdMap(*ctrl)[80];
    EXPECT_EQ(0, memcmp(row.name, "KEY_MIXSTREAM_THERMAL_TO_VISION_", 32));
    // The field is full: the byte that follows it belongs to the handler name.
    EXPECT_EQ(32u, strnlen(row.name, sizeof(row.name)));
}

// Row 80's name has no terminator, so an unbounded print would run on into the handler name. The
// key appears twice in the expected line because this row's command equals its key.
TEST_F(KeyCmdTest, DispatchPrintShowsALongNameWithinItsBound) {
    setDebugLevel(6);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, apply({{KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV, 1}}, false));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string key = std::to_string(KEY_MIXSTREAM_THERMAL_TO_VISION_SYNC_FOV);
    EXPECT_NE(std::string::npos,
              out.find("====================== set KEY_MIXSTREAM_THERMAL_TO_VISION_ (" + key +
                       ",1) func:&ISensorController::doIoCrtl ia_cmd:" + key +
                       " =====================\n"))
        << out;
}

TEST_F(KeyCmdTest, UnknownKeyLeavesTheRowUntouched) {
    setDebugLevel(6);
    keycmd out;
    // A non-zero pattern makes any write to the row visible, including one that only clears it.
    memset(&out, 0x5a, sizeof(out));
    keycmd before = out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ctrl->findFromKeyCmdMap(Access::keyCmdMap(*ctrl), 9, out));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, memcmp(&before, &out, sizeof(out)));
    // Matched letter for letter, so a change to the wording of the print has to be made here as
    // well.
    EXPECT_NE(std::string::npos, printed.find("cand not find key-cmd while key=9\n")) << printed;
}

// One command tried while zoom and focus are locked; sent tells whether it must still reach the
// ISP.
struct LockCase {
    u32 cmd;
    bool sent;
};

void PrintTo(const LockCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << "command " << p_stCase.cmd;
}

class ZoomFocusLock : public KeyCmdTest, public ::testing::WithParamInterface<LockCase> {};

// doIaCmd returns 0 whether the command is sent or held back, so only the number of recorded ISP
// calls tells the two apart.
TEST_P(ZoomFocusLock, HoldsBackTheLensRangeOnly) {
    Access::setLockZoomFocus(*ctrl, true);
    int value = 7;
    EXPECT_EQ(0, ctrl->doIaCmd(GetParam().cmd, 0, &value));
    EXPECT_EQ(GetParam().sent ? 1u : 0u, ispCalls().size());
}

// Both ends of the range, KEY_AUTO_FOCUS_MODE and KEY_LENS_RESET, are held back, while the
// commands one below and one above are sent. This pins the limits as inclusive.
INSTANTIATE_TEST_SUITE_P(
    Range, ZoomFocusLock,
    ::testing::Values(LockCase{KEY_AUTO_FOCUS_MODE - 1, true}, LockCase{KEY_AUTO_FOCUS_MODE, false},
                      LockCase{KEY_ZOOM_IN, false}, LockCase{IA_CMD_TEMPERATURE, false},
                      LockCase{KEY_LENS_RESET, false}, LockCase{KEY_LENS_RESET + 1, true},
                      LockCase{IA_CMD_PTZ_RUN_STATE, true}));

TEST_F(KeyCmdTest, LockedReadLeavesTheValueUntouched) {
    // Differs from the 42 the caller starts with, so a read that got through the lock would show.
    ispsim::setStoredValue(0, KEY_MF_POSITION, 900);
    Access::setLockZoomFocus(*ctrl, true);
    int value = 42;
    EXPECT_EQ(0, ctrl->doIaCmd(KEY_MF_POSITION, 1, &value));
    EXPECT_EQ(42, value);
    Access::setLockZoomFocus(*ctrl, false);
    // The same read with the lock off returns 900, which shows that the lock alone held back the
    // first one.
    EXPECT_EQ(0, ctrl->doIaCmd(KEY_MF_POSITION, 1, &value));
    EXPECT_EQ(900, value);
}

TEST_F(KeyCmdTest, DoIaCmdUsesTheZeroBasedChannelAndPassesTheResult) {
    // Channel IDs count from 1 here and ISP channels from 0, so ID 3 must arrive as channel 2 in
    // both the recorded call and the stored value.
    ctrl->setChannelID(3);
    int value = 5;
    EXPECT_EQ(0, ctrl->doIaCmd(KEY_BRIGHTNESS, 0, &value));
    ispsim::injectFault(35, 0, -4);  // a command without key
    // The ISP's error code has to come back unchanged, not mapped to a general failure value.
    EXPECT_EQ(-4, ctrl->doIaCmd(35, 0, &value));
    const std::vector<ispsim::Call> calls = ispCalls();
    // The failed call is recorded too, hence two. The test stops here on a mismatch because
    // calls[0] is read next.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(2, calls[0].channel);
    EXPECT_EQ(KEY_BRIGHTNESS, calls[0].cmd);
    EXPECT_EQ(0u, calls[0].opt);
    EXPECT_EQ(5, calls[0].valueIn);
    int32_t stored = 0;
    EXPECT_TRUE(ispsim::storedValue(2, KEY_BRIGHTNESS, stored));
    EXPECT_EQ(5, stored);
}

}  // namespace
