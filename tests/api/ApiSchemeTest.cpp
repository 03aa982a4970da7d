// Schemes through the public API: selecting a scheme applies what differs from the previous one,
// flush saves the current user scheme, the switching permission reads back as it was set, and the
// bench's clock pin moves the clock the schedule reads.
#include "ApiBoard.h"
#include "BenchClock.h"

namespace {

using apiboard::records;
using apiboard::schemeFile;
using apiboard::sets;
using apiboard::valueOf;

using ApiSchemes = ApiBoardTest;

TEST_F(ApiSchemes, SelectingASchemeAppliesWhatDiffersFromTheCurrentOne) {
    boot();
    ispsim::clearJournal();
    ASSERT_TRUE(ctrl->setParamScheme(2));  // a copy of scheme 0 after the first boot
    EXPECT_TRUE(sets().empty());
    EXPECT_EQ(2, current());
    ASSERT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
    ASSERT_EQ(0, ctrl->setParameter(KEY_SATURATION, 40, true));

    const struct {
        int scheme;
        std::vector<KeyVal> sent;
    } steps[] = {
        {0, {{KEY_BRIGHTNESS, 55}, {KEY_SATURATION, 50}}},
        {0, {}},  // the current scheme again
        {2, {{KEY_BRIGHTNESS, 70}, {KEY_SATURATION, 40}}},
        {apiboard::kSchemes, {{KEY_BRIGHTNESS, 55}, {KEY_SATURATION, 50}}},  // the factory set
    };
    for (const auto& stStep : steps) {
        SCOPED_TRACE(stStep.scheme);
        ispsim::clearJournal();
        EXPECT_TRUE(ctrl->setParamScheme(stStep.scheme));
        EXPECT_EQ(stStep.sent, sets());
        EXPECT_EQ(stStep.scheme, current());
        EXPECT_EQ(stStep.sent.empty() ? 55 : static_cast<int>(stStep.sent[0].value),
                  value(KEY_BRIGHTNESS));
    }
}

TEST_F(ApiSchemes, SchemeOutsideTheTableIsRefused) {
    boot();
    ispsim::clearJournal();
    for (int nScheme : {-1, apiboard::kSchemes + 1, 1000}) {
        EXPECT_FALSE(ctrl->setParamScheme(nScheme)) << nScheme;
        EXPECT_EQ(0, current());
    }
    EXPECT_TRUE(ispsim::journal().empty());
}

TEST_F(ApiSchemes, FlushSavesTheCurrentUserSchemeOnly) {
    boot();
    std::vector<std::vector<KeyVal>> vecFiles;
    for (int i = 0; i < apiboard::kSchemes; ++i)
        vecFiles.push_back(records(schemeFile(i)));
    ASSERT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
    EXPECT_EQ(vecFiles[0], records(schemeFile(0)));  // not before flush
    EXPECT_EQ(0, ctrl->flush());
    for (KeyVal& stRecord : vecFiles[0]) {
        if (stRecord.key == KEY_BRIGHTNESS)
            stRecord.value = 70;
    }
    for (int i = 0; i < apiboard::kSchemes; ++i)
        EXPECT_EQ(vecFiles[i], records(schemeFile(i))) << "scheme " << i;

    // The factory set is never saved.
    ASSERT_TRUE(ctrl->setParamScheme(apiboard::kSchemes));
    EXPECT_EQ(0, ctrl->flush());
    EXPECT_FALSE(sandbox::exists(schemeFile(apiboard::kSchemes)));

    // A scheme whose schedule window ends before it starts is not saved: its check result.
    ASSERT_TRUE(ctrl->setParamScheme(1));
    ASSERT_EQ(0, ctrl->setParameter(KEY_SCHEME_START_HOUR, 18, true));
    ASSERT_EQ(0, ctrl->setParameter(KEY_SCHEME_END_HOUR, 8, true));
    EXPECT_EQ(507, ctrl->flush());
    EXPECT_EQ(vecFiles[1], records(schemeFile(1)));
    ASSERT_EQ(0, ctrl->setParameter(KEY_SCHEME_END_HOUR, 20, true));
    EXPECT_EQ(0, ctrl->flush());
    const std::vector<KeyVal> vecScheme1 = records(schemeFile(1));
    EXPECT_EQ(18, valueOf(vecScheme1, KEY_SCHEME_START_HOUR));
    EXPECT_EQ(20, valueOf(vecScheme1, KEY_SCHEME_END_HOUR));
}

TEST_F(ApiSchemes, SwitchingPermissionReadsBackAsSet) {
    boot();
    int nMode = -1;
    EXPECT_TRUE(ctrl->getParamMode(nMode));
    EXPECT_EQ(1, nMode);
    for (int nSet : {0, 1}) {
        EXPECT_TRUE(ctrl->setParamMode(nSet));
        EXPECT_TRUE(ctrl->getParamMode(nMode));
        EXPECT_EQ(nSet, nMode);
    }
}

// The schedule's decision at the pinned time. judgeCurScheme is the library's own, for its locked
// operations: called here while nothing else reads or writes the schemes.
void judge(ISensorController& p_objCtrl, int& p_nScheme, int& p_nSchedule) {
    p_objCtrl.judgeCurScheme(p_nScheme, p_nSchedule);
}

TEST_F(ApiSchemes, TheBenchClockPinMovesTheClockTheScheduleReads) {
    boot();
    // Scheme 0 holds 20:00 to 22:00; the others keep the style's 08:00 to 18:00.
    for (const KeyVal& stWindow :
         {KeyVal{KEY_SCHEME_START_HOUR, 20}, KeyVal{KEY_SCHEME_START_MIN, 0},
          KeyVal{KEY_SCHEME_END_HOUR, 22}, KeyVal{KEY_SCHEME_END_MIN, 0}})
        ASSERT_EQ(0, ctrl->setParameter(stWindow.key, stWindow.value, true));

    for (int nRefused : {-2, 24 * 60, 100000}) {
        EXPECT_EQ(-1, imgctl_pin_time_of_day(nRefused)) << nRefused;
        EXPECT_EQ(-1, imgctl_pinned_time_of_day());
    }
    const struct {
        int minute, scheme, schedule;
    } cases[] = {{21 * 60, 0, 1}, {12 * 60, 1, 1}, {3 * 60, 0, 0}, {22 * 60 + 1, 0, 0}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.minute);
        ASSERT_EQ(0, imgctl_pin_time_of_day(tc.minute));
        EXPECT_EQ(tc.minute, imgctl_pinned_time_of_day());
        int nScheme = -7;
        int nSchedule = -7;
        judge(*ctrl, nScheme, nSchedule);
        EXPECT_EQ(tc.schedule, nSchedule);
        if (tc.schedule == 1) {
            EXPECT_EQ(tc.scheme, nScheme);
        }
    }
    EXPECT_EQ(0, imgctl_pin_time_of_day(-1));
    EXPECT_EQ(-1, imgctl_pinned_time_of_day());
}

}  // namespace
