// The controller object: construction, channel rules, status, busy predicates.
#include "ControllerTestSupport.h"
#include "Reports.h"

namespace {

// The ASSERT inside this helper leaves only the helper: a failed write marks the test as failed,
// yet the caller carries on. Callers write the file before they build the controller, so it is in
// place whichever step reads it.
void writeMachineInfo(int p_nDeviceType) {
    ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/code/factory_setting/machineinfo.ini",
                                   "deviceType=" + std::to_string(p_nDeviceType) +
                                       "\nhardwareModel=Hi3516AV200\nhardwareCode=IPC-1\n"));
}

// The key table count starts at 160 while the table pointer is still null, so the count alone does
// not show that a table exists. The thread object is there from construction but is not running.
// Scheme -1 stands for none selected.
TEST(SensorObject, FreshControllerHasItsStartValues) {
    ISensorController c;
    EXPECT_FALSE(c.getSensorStatus());
    EXPECT_EQ(1, Access::cameraId(c));
    EXPECT_EQ(-1, Access::curScheme(c));
    EXPECT_EQ(-1, Access::prevScheme(c));
    EXPECT_EQ(1, Access::paramMode(c));
    EXPECT_EQ(160u, Access::keyCmdSum(c));
    EXPECT_EQ(0u, Access::keyValSum(c));
    EXPECT_EQ(8u, Access::version(c));
    EXPECT_EQ(255u, Access::lastSchedule(c));
    EXPECT_EQ(nullptr, Access::keyCmdMap(c));
    ASSERT_NE(nullptr, Access::thread(c));
    EXPECT_EQ("SensorThread", Access::thread(c)->getName());
    EXPECT_FALSE(Access::thread(c)->isRunning());
    EXPECT_FALSE(Access::busyOrIniting(c));
}

struct ChannelCase {
    int deviceType;
    int channel;
    int expectedId;
    bool expectedThermal;
};

// The test library finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChannelCase; without it a failing case would be shown as raw bytes.
void PrintTo(const ChannelCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << "type " << p_stCase.deviceType << " channel " << p_stCase.channel;
}

class SetChannelID : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(SetChannelID, FollowsTheDeviceTypeRules) {
    const ChannelCase& tc = GetParam();
    writeMachineInfo(tc.deviceType);
    ISensorController c;
    c.setChannelID(tc.channel);
    EXPECT_EQ(tc.expectedId, Access::cameraId(c));
    EXPECT_EQ(tc.expectedThermal, Access::isThermal(c));
}

// Type 13 lands on camera 2 and thermal from channel 1 as well as 3. Types 14, 17, 19 and 23 are
// thermal on channel 2, and type 14 shows that channel 1 stays plain. Types 1 and 8 keep the
// channel number as the id, so 3 gives 3.
INSTANTIATE_TEST_SUITE_P(DeviceTypes, SetChannelID,
                         ::testing::Values(ChannelCase{13, 1, 2, true}, ChannelCase{13, 3, 2, true},
                                           ChannelCase{14, 2, 2, true}, ChannelCase{17, 2, 2, true},
                                           ChannelCase{19, 2, 2, true}, ChannelCase{23, 2, 2, true},
                                           ChannelCase{14, 1, 1, false},
                                           ChannelCase{1, 2, 2, false}, ChannelCase{8, 2, 2, false},
                                           ChannelCase{1, 3, 3, false}));

// On type 14 channel 2 sets the thermal mark; going back to channel 1 changes the id but does not
// clear the mark.
TEST(SensorObject, ThermalMarkSurvivesALaterChannelChange) {
    writeMachineInfo(14);
    ISensorController c;
    c.setChannelID(2);
    c.setChannelID(1);
    EXPECT_EQ(1, Access::cameraId(c));
    EXPECT_TRUE(Access::isThermal(c));
}

TEST(SensorObject, MissingMachineInformationMeansAPlainCamera) {
    ISensorController c;
    c.setChannelID(1);
    EXPECT_EQ(1, Access::cameraId(c));
    EXPECT_FALSE(Access::isThermal(c));
}

TEST(SensorObject, BusyPredicatesCoverTheirFlags) {
    ISensorController c;
    // Initing counts only for the wider predicate, and uniniting for neither, so swapping one
    // predicate for the other changes what is held off during an init.
    struct {
        void (*set)(ISensorController&, bool);
        bool busy;
        bool busyOrIniting;
    } cases[] = {
        {&Access::setResetting, true, true},   {&Access::setRestoring, true, true},
        {&Access::setSwitching, true, true},   {&Access::setIniting, false, true},
        {&Access::setUniniting, false, false},
    };
    for (const auto& tc : cases) {
        tc.set(c, true);
        EXPECT_EQ(tc.busy, Access::busy(c));
        EXPECT_EQ(tc.busyOrIniting, Access::busyOrIniting(c));
        // Each flag is cleared before the next row, so a row's answers come from its own flag
        // alone.
        tc.set(c, false);
        EXPECT_FALSE(Access::busyOrIniting(c));
    }
}

// Starting a switch raises the busy flag and makes 2 current; ending it drops only the flag. The
// next change, to 3, then moves 2 into the previous scheme.
TEST(SensorObject, SchemeSwitchSeamKeepsThePreviousScheme) {
    ISensorController c;
    Access::beginSwitch(c, 2);
    EXPECT_TRUE(Access::busy(c));
    EXPECT_EQ(2, Access::curScheme(c));
    EXPECT_EQ(-1, Access::prevScheme(c));
    Access::endSwitch(c);
    EXPECT_FALSE(Access::busy(c));
    Access::makeCurrent(c, 3);
    EXPECT_EQ(3, Access::curScheme(c));
    EXPECT_EQ(2, Access::prevScheme(c));
}

TEST(SensorObject, StorageStepsSizeEveryArrayFromTheFactorySet) {
    ISensorController c;
    std::vector<KeyVal> fct = {{KEY_BRIGHTNESS, 50}, {KEY_SATURATION, 60}, {KEY_CONTRAST, 70}};
    Access::setUpStorage(c, 2, fct);
    EXPECT_EQ(3u, Access::keyValSum(c));
    EXPECT_EQ(kKeyTableRows, Access::keyCmdSum(c));
    EXPECT_EQ(Access::slot(c, 2), Access::factory(c));
    // The slots lie one after another in a single block, each as long as the factory set. With 3
    // records slot 1 starts at record 3 and slot 2 at record 6; the factory slot comes after the
    // user schemes, so its index equals the scheme count.
    EXPECT_EQ(Access::slot(c, 0) + 3, Access::slot(c, 1));
    EXPECT_EQ(Access::slot(c, 1) + 3, Access::slot(c, 2));
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(fct[i].key, Access::factory(c)[i].key);
        EXPECT_EQ(fct[i].value, Access::factory(c)[i].value);
    }
    Access::releaseStorage(c);
    EXPECT_EQ(0u, Access::keyValSum(c));
    EXPECT_EQ(nullptr, Access::factory(c));
    Access::releaseStorage(c);  // a second release finds nothing to free
}

TEST(SensorObject, StorageStepsRunAgainOverAnEarlierSetUp) {
    // As a second init without uinit would: the factory pointer then points into
    // the scheme block and must not be released on its own.
    ISensorController c;
    Access::setUpSchemes(c, 4, {{KEY_BRIGHTNESS, 50}, {KEY_SATURATION, 60}});
    Access::setUpSchemes(c, 2, {{KEY_CONTRAST, 70}});
    // The second set-up replaces the first completely: 5 slots of 2 records become 3 slots of 1,
    // and the factory slot moves from index 4 to 2. Slot 1 holding the contrast key shows that
    // user schemes start as copies of the factory set.
    EXPECT_EQ(1u, Access::keyValSum(c));
    EXPECT_EQ(Access::slot(c, 2), Access::factory(c));
    EXPECT_EQ(KEY_CONTRAST, Access::slot(c, 1)[0].key);
    EXPECT_EQ(70u, Access::factory(c)[0].value);
    Access::releaseStorage(c);
}

TEST(SensorObject, SchemeCountWhoseBlockCannotBeSizedIsRefused) {
    const std::vector<KeyVal> fct = {{KEY_BRIGHTNESS, 50}, {KEY_SATURATION, 60}};
    // 0xffffffff schemes wrap the slot count; 2^28 schemes of two records need more than 4 GiB.
    for (u32 nSchemeSum : {0xffffffffu, 0x10000000u}) {
        ISensorController c;
        ASSERT_TRUE(Access::allocFactoryBuffers(c));
        testing::internal::CaptureStdout();
        // At eight bytes a record, 0x10000001 slots of two records take 16 bytes more than 4 GiB,
        // so a 32-bit product would come out as 16. The refusal has to come before any such size
        // is used.
        EXPECT_FALSE(Access::allocSchemeStorage(c, nSchemeSum, fct)) << nSchemeSum;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_LT(0, testreports::reports(out)) << out;
        EXPECT_EQ(0u, Access::keyValSum(c));
        u32 v = 0;
        EXPECT_EQ(-1, c.getKeyValFromCache(0, KEY_BRIGHTNESS, v));
        EXPECT_EQ(-1, c.setKeyValToCache(0, KEY_BRIGHTNESS, 1, true));
        // The factory buffers were allocated before the refusal, so they still have to be
        // released.
        Access::releaseStorage(c);
    }
    // No user scheme at all: the factory slot alone.
    ISensorController c;
    ASSERT_TRUE(Access::allocFactoryBuffers(c));
    ASSERT_TRUE(Access::allocSchemeStorage(c, 0, fct));
    EXPECT_EQ(Access::slot(c, 0), Access::factory(c));
    EXPECT_EQ(KEY_SATURATION, Access::factory(c)[1].key);
    Access::releaseStorage(c);
}

// Of 200 records the first 160 are kept, so the last one is index 159 with key 1000 + 159 = 1159.
TEST(SensorObject, FactorySetLargerThanItsBufferIsCut) {
    ISensorController c;
    std::vector<KeyVal> fct(200);
    for (u32 i = 0; i < fct.size(); ++i)
        fct[i] = KeyVal{1000 + i, i};
    Access::setUpStorage(c, 4, fct);
    EXPECT_EQ(160u, Access::keyValSum(c));
    EXPECT_EQ(1159u, Access::factory(c)[159].key);
    Access::releaseStorage(c);
}

}  // namespace
