// A firmware update through the public API: the user's saved scheme at this library's version
// and the board's style, then a boot after the update changed the version, added a parameter to
// the style, removed one or narrowed a range. With the settings kept (imgctl_keep_settings) every
// key the new layout has keeps the user's value, brought into its new range; without, the boot
// behaves as it always has.
#include <functional>

#include "ApiBoard.h"

namespace {

using apiboard::records;
using apiboard::schemeFile;
using apiboard::valueOf;

// The user's values in scheme 1 (the factory set has 55, 30 and 0 for them).
const KeyVal kUser[] = {{KEY_BRIGHTNESS, 70}, {KEY_MAX_GAIN, 50}, {KEY_METER_AREA, 1}};

// Replaces the first occurrence of a text in a board file.
void edit(const char* p_szFile, const std::string& p_strFrom, const std::string& p_strTo) {
    std::string strText = sandbox::readFile(p_szFile);
    const size_t nAt = strText.find(p_strFrom);
    ASSERT_NE(std::string::npos, nAt) << p_strFrom;
    strText.replace(nAt, p_strFrom.size(), p_strTo);
    ASSERT_TRUE(sandbox::writeFile(p_szFile, strText));
}

struct Update {
    const char* name;
    std::function<void()> apply;
    // The values scheme 1 then holds with the settings kept (-1: the key is gone), and without.
    int brightness, maxGain, meterArea, fixGain;
    int brightnessOff, maxGainOff;
};

void PrintTo(const Update& p_stUpdate, std::ostream* p_pOut) {
    *p_pOut << p_stUpdate.name;
}

const Update kUpdates[] = {
    {"VersionBump",
     [] {
         const uint32_t nOld = 7;
         ASSERT_TRUE(sandbox::writeFile(apiboard::kVersionFile,
                                        std::string(reinterpret_cast<const char*>(&nOld), 4)));
     },
     70, 50, 1, -1, 55, 30},
    {"ParameterAdded",
     [] {
         edit(apiboard::kStyle, "<item id=\"65\" value=\"30\"/>",
              "<item id=\"65\" value=\"30\"/><item id=\"66\" value=\"10\"/>");
     },
     70, 50, 1, 10, 55, 30},
    // Without keeping, the longer saved file is read as far as the new layout goes (the records
    // before the removed one keep their keys).
    {"ParameterRemoved", [] { edit(apiboard::kStyle, "<item id=\"96\" value=\"0\"/>", ""); }, 70,
     50, -1, -1, 70, 50},
    {"RangeNarrowed",
     [] {
         edit(apiboard::kStyle, "<item id=\"65\" value=\"30\"/>",
              "<item id=\"65\" value=\"30\" min=\"0\" max=\"20\"/>");
     },
     70, 20, 1, -1, 70, 50},
};

class ApiUpdate : public ApiBoardTest, public ::testing::WithParamInterface<Update> {
protected:
    // The user's scheme 1, saved by the firmware before the update.
    void saveUserScheme() {
        boot();
        ASSERT_TRUE(ctrl->setParamScheme(1));
        for (const KeyVal& stUser : kUser) {
            ASSERT_EQ(0, ctrl->setParameter(static_cast<int>(stUser.key),
                                            static_cast<int>(stUser.value), true));
        }
        ASSERT_EQ(0, ctrl->flush());
        shutdown();
    }
};

TEST_P(ApiUpdate, KeptSettingsSurviveTheUpdateByKey) {
    const Update& stUpdate = GetParam();
    saveUserScheme();
    stUpdate.apply();
    keepSettings = true;
    testing::internal::CaptureStdout();
    boot();
    const std::string strOut = testing::internal::GetCapturedStdout();
    const std::vector<KeyVal> vecFile = records(schemeFile(1));
    EXPECT_EQ(stUpdate.brightness, valueOf(vecFile, KEY_BRIGHTNESS));
    EXPECT_EQ(stUpdate.maxGain, valueOf(vecFile, KEY_MAX_GAIN));
    EXPECT_EQ(stUpdate.meterArea, valueOf(vecFile, KEY_METER_AREA));
    EXPECT_EQ(stUpdate.fixGain, valueOf(vecFile, KEY_FIX_GAIN));
    // The file has the new layout: the factory set's keys in its order.
    const std::vector<KeyVal> vecFactory = records(schemeFile(0));
    ASSERT_EQ(vecFactory.size(), vecFile.size());
    for (size_t i = 0; i < vecFile.size(); ++i)
        EXPECT_EQ(vecFactory[i].key, vecFile[i].key) << i;
    // What the controller came up with is the file.
    ASSERT_TRUE(ctrl->setParamScheme(1));
    EXPECT_EQ(stUpdate.brightness, value(KEY_BRIGHTNESS));
    EXPECT_EQ(stUpdate.maxGain, value(KEY_MAX_GAIN));
    if (std::string("VersionBump") != stUpdate.name) {
        EXPECT_NE(std::string::npos, strOut.find("/mnt/mtd/code/config_file/sensor1_1.cfg migrated "
                                                 "onto the factory set: "))
            << strOut;
    }
    // A boot without another change leaves the migrated files as they are.
    const apiboard::Stamp stBefore = apiboard::stamp(schemeFile(1));
    boot();
    EXPECT_TRUE(stBefore == apiboard::stamp(schemeFile(1)));
}

TEST_P(ApiUpdate, WithoutKeepingTheBootIsAsAlways) {
    const Update& stUpdate = GetParam();
    saveUserScheme();
    stUpdate.apply();
    boot();
    ASSERT_TRUE(ctrl->setParamScheme(1));
    EXPECT_EQ(stUpdate.brightnessOff, value(KEY_BRIGHTNESS));
    EXPECT_EQ(stUpdate.maxGainOff, value(KEY_MAX_GAIN));
}

INSTANTIATE_TEST_SUITE_P(Updates, ApiUpdate, ::testing::ValuesIn(kUpdates),
                         [](const ::testing::TestParamInfo<Update>& p_stInfo) {
                             return std::string(p_stInfo.param.name);
                         });

// A saved file that cannot be rebuilt (cut short, a key twice) gives the factory set and stays.
TEST_F(ApiUpdate, AFileThatCannotBeRebuiltGivesTheFactorySetAndStays) {
    saveUserScheme();
    const std::string strSaved = sandbox::readFile(schemeFile(1));
    const std::string strTwice = strSaved + strSaved.substr(0, sizeof(KeyVal));
    const std::string aBroken[] = {strSaved.substr(0, strSaved.size() - 3), strTwice};
    keepSettings = true;
    for (const std::string& strBroken : aBroken) {
        ASSERT_TRUE(sandbox::writeFile(schemeFile(1), strBroken));
        testing::internal::CaptureStdout();
        boot();
        const std::string strOut = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos,
                  strOut.find("/mnt/mtd/code/config_file/sensor1_1.cfg is not migrated: "))
            << strOut;
        ASSERT_TRUE(ctrl->setParamScheme(1));
        EXPECT_EQ(55, value(KEY_BRIGHTNESS));
        EXPECT_EQ(strBroken, sandbox::readFile(schemeFile(1)));
    }
}

}  // namespace
