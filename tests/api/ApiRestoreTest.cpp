// Restore and reset through the public API: one key from the current scheme, the last saved
// scheme, and the whole channel back to its factory set.
#include "ApiBoard.h"

namespace {

using apiboard::records;
using apiboard::schemeFile;
using apiboard::sentTo;
using apiboard::sets;

using ApiRestore = ApiBoardTest;

TEST_F(ApiRestore, RestoreSendsTheSchemesValueAgain) {
    boot();
    // The ISP was given another value behind the scheme's back.
    ASSERT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, false));
    ispsim::clearJournal();
    EXPECT_EQ(0, ctrl->restore(KEY_BRIGHTNESS));
    EXPECT_EQ(std::vector<int32_t>{55}, sentTo(KEY_BRIGHTNESS));
    EXPECT_EQ(55, apiboard::ispValue(KEY_BRIGHTNESS));
    // Also when the ISP holds it already.
    EXPECT_EQ(0, ctrl->restore(KEY_BRIGHTNESS));
    EXPECT_EQ((std::vector<int32_t>{55, 55}), sentTo(KEY_BRIGHTNESS));

    // A key the scheme does not hold: -1, nothing sent.
    ispsim::clearJournal();
    EXPECT_EQ(-1, ctrl->restore(KEY_GAMMA));
    EXPECT_TRUE(sets().empty());
    // A failed application is its result.
    ispsim::injectFault(KEY_BRIGHTNESS, IA_CMD_OPT_SET, -4);
    EXPECT_EQ(-KEY_BRIGHTNESS, ctrl->restore(KEY_BRIGHTNESS));
}

TEST_F(ApiRestore, ResetToLastParametersBringsBackTheSavedScheme) {
    boot();
    ASSERT_EQ(0, ctrl->setParameter(KEY_SATURATION, 40, true));
    ASSERT_EQ(0, ctrl->flush());
    ASSERT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));  // not saved
    ispsim::clearJournal();
    EXPECT_TRUE(ctrl->resetToLastParameters());
    EXPECT_EQ((std::vector<KeyVal>{{KEY_BRIGHTNESS, 55}}), sets());
    EXPECT_EQ(55, value(KEY_BRIGHTNESS));
    EXPECT_EQ(40, value(KEY_SATURATION));

    // With the factory set current there is no saved scheme to go back to.
    ASSERT_TRUE(ctrl->setParamScheme(apiboard::kSchemes));
    ispsim::clearJournal();
    EXPECT_TRUE(ctrl->resetToLastParameters());
    EXPECT_TRUE(sets().empty());
}

TEST_F(ApiRestore, ResetParametersBringsTheChannelBackToItsFactorySet) {
    boot();
    const std::vector<KeyVal> vecFactory = records(schemeFile(0));
    ASSERT_TRUE(ctrl->setParamScheme(1));
    ASSERT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
    ASSERT_EQ(0, ctrl->flush());
    ASSERT_TRUE(ctrl->setParamScheme(0));
    ASSERT_EQ(0, ctrl->setParameter(KEY_SATURATION, 40, true));
    ASSERT_EQ(0, ctrl->flush());

    EXPECT_TRUE(ctrl->resetParameters());
    for (int i = 0; i < apiboard::kSchemes; ++i)
        EXPECT_EQ(vecFactory, records(schemeFile(i))) << "scheme " << i;
    EXPECT_EQ(0, current());
    EXPECT_EQ(50, value(KEY_SATURATION));
    EXPECT_EQ(50, apiboard::ispValue(KEY_SATURATION));
    EXPECT_EQ(55, apiboard::ispValue(KEY_BRIGHTNESS));
    EXPECT_TRUE(ctrl->getSensorStatus());

    // The controller serves on.
    ispsim::clearJournal();
    EXPECT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 60, true));
    EXPECT_EQ(std::vector<int32_t>{60}, sentTo(KEY_BRIGHTNESS));
    EXPECT_EQ(0, ctrl->flush());
    EXPECT_EQ(60, apiboard::valueOf(records(schemeFile(0)), KEY_BRIGHTNESS));
}

}  // namespace
