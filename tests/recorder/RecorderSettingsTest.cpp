// The recorder's settings from the environment's values: the journal's path (the device path
// below the sandbox root by default), the ring's size within its bounds, and the ISP library.
#include <gtest/gtest.h>

#include <string>

#include "JournalFormat.h"
#include "RecorderSettings.h"
#include "Sandbox.h"

namespace {

using isprec::Settings;
using isprec::settingsFrom;

TEST(RecorderSettingsTest, JournalIsTheDevicePathBelowTheRootUnlessSet) {
    const Settings stDefault = settingsFrom(nullptr, nullptr, nullptr);
    EXPECT_EQ(sandbox::path("/tmp/imgctl-isp.journal"), stDefault.journalPath);
    EXPECT_EQ("/tmp/imgctl-isp.journal", stDefault.journalName);
    EXPECT_EQ(stDefault.journalPath, settingsFrom("", nullptr, nullptr).journalPath);

    const std::string strOwn = sandbox::path("/var/isp.journal");
    const Settings stOwn = settingsFrom(strOwn.c_str(), nullptr, nullptr);
    EXPECT_EQ(strOwn, stOwn.journalPath);
    EXPECT_EQ(strOwn, stOwn.journalName);
}

TEST(RecorderSettingsTest, TargetIsTakenAsGiven) {
    EXPECT_EQ("", settingsFrom(nullptr, nullptr, nullptr).target);
    EXPECT_EQ("", settingsFrom(nullptr, nullptr, "").target);
    EXPECT_EQ("/usr/lib/libisp.so", settingsFrom(nullptr, nullptr, "/usr/lib/libisp.so").target);
}

// The ring's size: bytes or K/M, the largest power of two within it, within 64 KiB..64 MiB; a
// text that is no size, or one outside the bounds, is noted with what was taken instead.
TEST(RecorderSettingsTest, SizeIsAPowerOfTwoWithinItsBounds) {
    struct Row {
        const char* text;
        uint64_t capacity;
        const char* note;  // a part of the note; null: none
    };
    const uint64_t KiB = 1024;
    const uint64_t MiB = 1024 * KiB;
    const Row aRows[] = {
        {nullptr, MiB, nullptr},
        {"", MiB, nullptr},
        {"1048576", MiB, nullptr},
        {"64K", 64 * KiB, nullptr},
        {"64k", 64 * KiB, nullptr},
        {"200K", 128 * KiB, nullptr},
        {"3M", 2 * MiB, nullptr},
        {"64m", 64 * MiB, nullptr},
        {"10", 64 * KiB, "IMGCTL_ISPREC_SIZE 10 is outside 64 KiB to 64 MiB: a ring of 64 KiB"},
        {"0", 64 * KiB, "outside"},
        {"100M", 64 * MiB, "IMGCTL_ISPREC_SIZE 100M is outside 64 KiB to 64 MiB: a ring of 64 MiB"},
        {"99999999999999999999", MiB, "is no size"},
        {"1G", MiB,
         "IMGCTL_ISPREC_SIZE '1G' is no size (bytes, or a number with K or M): a ring of 1 MiB"},
        {"abc", MiB, "is no size"},
        {"-1", MiB, "is no size"},
        {"4 M", MiB, "is no size"},
        {"4MB", MiB, "is no size"},
    };
    for (const Row& stRow : aRows) {
        SCOPED_TRACE(stRow.text ? stRow.text : "(unset)");
        const Settings stSettings = settingsFrom(nullptr, stRow.text, nullptr);
        EXPECT_EQ(stRow.capacity, stSettings.capacity);
        EXPECT_TRUE(ispjournal::validCapacity(stSettings.capacity));
        if (stRow.note == nullptr)
            EXPECT_EQ("", stSettings.note);
        else
            EXPECT_NE(std::string::npos, stSettings.note.find(stRow.note)) << stSettings.note;
    }
}

}  // namespace
