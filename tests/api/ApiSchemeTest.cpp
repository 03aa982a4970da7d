// Schemes through the public API: selecting a scheme applies what differs from the previous one,
// flush saves the current user scheme, and the switching permission reads back as it was set.
#include "ApiBoard.h"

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

}  // namespace
