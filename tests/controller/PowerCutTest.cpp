// Power cuts on the example board: a forked child runs a save, or a whole boot, and is killed at
// one call of the file layer after another. After each cut every file is the old one or the new
// one byte for byte (or still missing), never a part; the next boot in the same root removes the
// leftovers, recreates what is missing and comes up with the old or the new values.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "FileFaults.h"
#include "files/AtomicFile.h"

namespace {

const char* const kMerged = "/tmp/merge_style_ch1.xml";
const int kSchemes = 4;

std::string le32(u32 p_nWord) {
    return std::string(reinterpret_cast<const char*>(&p_nWord), sizeof(p_nWord));
}

// The files a boot writes; a missing one reads as kMissing.
const char kMissing[] = "<missing>";
using Files = std::map<std::string, std::string>;

std::vector<std::string> bootFiles() {
    std::vector<std::string> vec;
    for (int i = 0; i < kSchemes; ++i)
        vec.push_back(board::schemeFile(1, i));
    vec.push_back(board::kVersionFile);
    vec.push_back(kMerged);
    return vec;
}

Files snapshot() {
    Files files;
    for (const std::string& strFile : bootFiles())
        files[strFile] = sandbox::exists(strFile) ? sandbox::readFile(strFile) : kMissing;
    return files;
}

void putFiles(const Files& p_files) {
    for (const auto& entry : p_files) {
        ::unlink(sandbox::path(entry.first).c_str());
        if (entry.second != kMissing) {
            ASSERT_TRUE(sandbox::writeFile(entry.first, entry.second));
        }
    }
}

std::string printable(const std::string& p_str) {
    if (p_str == kMissing)
        return p_str;
    return std::to_string(p_str.size()) + " bytes";
}

class PowerCutTest : public ExampleBoardTest {
protected:
    // A whole boot as a host makes it, without the test fixture's capture (run in a child);
    // p_bKeep asks it to keep the settings across an update.
    void hostBoot(bool p_bKeep = false) {
        ISensorController objCtrl;
        objCtrl.setChannelID(1);
        objCtrl.setVideoStreamModule(&video);
        if (p_bKeep)
            imgctl_keep_settings(&objCtrl, 1);
        objCtrl.init(ModuleConfigure(3, "bus=i2c0", kDetail));
        objCtrl.uinit();
    }
    // The files of a finished first boot with scheme 1 changed by the user. Keeps the factory
    // scheme and the merged style of the board.
    Files userFiles() {
        putFiles(Files());
        bootBoard();
        std::vector<KeyVal> vecUser = slotRecords(1);
        shutdown();
        Files files = snapshot();
        m_strFactoryScheme = files.at(board::schemeFile(1, 0));
        m_strMerged = files.at(kMerged);
        for (KeyVal& kv : vecUser) {
            if (kv.key == KEY_BRIGHTNESS)
                kv.value = 77;
        }
        files[board::schemeFile(1, 1)] = std::string(reinterpret_cast<const char*>(vecUser.data()),
                                                     vecUser.size() * sizeof(KeyVal));
        return files;
    }
    std::string m_strFactoryScheme;
    std::string m_strMerged;

    // What a boot makes of the files a cut left: the merged style written anew, the version file
    // made this layout's, and each scheme file kept, unless it is missing or the version file was
    // of another layout, where the factory scheme is written.
    Files bootOf(const Files& p_cut) const {
        Files files;
        const bool bSameLayout = p_cut.at(board::kVersionFile) == le32(8);
        for (int i = 0; i < kSchemes; ++i) {
            const std::string& strScheme = p_cut.at(board::schemeFile(1, i));
            files[board::schemeFile(1, i)] =
                bSameLayout && strScheme != kMissing ? strScheme : m_strFactoryScheme;
        }
        files[board::kVersionFile] = le32(8);
        files[kMerged] = m_strMerged;
        return files;
    }

    // Cuts p_fnWork at each of its points in turn, starting every time from p_before. After each
    // cut every file is as in p_before or as after the whole work (or missing where
    // p_bMayRemove lets the work remove it first); then a boot must give bootOf the files the cut
    // left, and the controller the values of those files. Returns the number of points cut.
    unsigned cutEveryPoint(const Files& p_before, const std::function<void()>& p_fnWork,
                           bool p_bMayRemove) {
        putFiles(p_before);
        std::vector<filefaults::Seen> vecPoints;
        testing::internal::CaptureStdout();
        {
            filefaults::FaultPlan objPlan;
            p_fnWork();
            vecPoints = objPlan.seen();
        }
        testing::internal::GetCapturedStdout();
        const Files after = snapshot();
        EXPECT_FALSE(vecPoints.empty());
        for (unsigned nPoint = 1; nPoint <= vecPoints.size() + 1; ++nPoint) {
            const std::string strPoint = nPoint <= vecPoints.size()
                                             ? filefaults::describe(nPoint, vecPoints[nPoint - 1])
                                             : "none (the work finishes)";
            SCOPED_TRACE("cut at " + strPoint);
            putFiles(p_before);
            const filefaults::CutEnd eEnd = filefaults::cutAt(nPoint, p_fnWork);
            EXPECT_EQ(
                nPoint <= vecPoints.size() ? filefaults::CutEnd::Cut : filefaults::CutEnd::Finished,
                eEnd);
            const Files cut = snapshot();
            for (const auto& entry : cut) {
                const std::string& strNow = entry.second;
                const bool bOld = strNow == p_before.at(entry.first);
                const bool bNew = strNow == after.at(entry.first);
                const bool bRemoved = p_bMayRemove && strNow == kMissing;
                EXPECT_TRUE(bOld || bNew || bRemoved)
                    << entry.first << " is " << printable(strNow) << ", neither the old "
                    << printable(p_before.at(entry.first)) << " nor the new "
                    << printable(after.at(entry.first));
            }
            const Files expected = bootOf(cut);
            bootBoard();
            std::vector<std::vector<KeyVal>> vecSlots;
            for (int i = 0; i < kSchemes; ++i)
                vecSlots.push_back(slotRecords(static_cast<u32>(i)));
            shutdown();
            const Files booted = snapshot();
            for (const auto& entry : expected)
                EXPECT_EQ(entry.second, booted.at(entry.first)) << entry.first;
            // The values the controller came up with are the files' records.
            for (int i = 0; i < kSchemes; ++i) {
                const std::string& strFile = booted.at(board::schemeFile(1, i));
                EXPECT_EQ(strFile, std::string(reinterpret_cast<const char*>(vecSlots[i].data()),
                                               vecSlots[i].size() * sizeof(KeyVal)))
                    << "scheme " << i;
            }
            EXPECT_TRUE(filefaults::hiddenEntries(board::kConfigFolder).empty());
            EXPECT_TRUE(filefaults::hiddenEntries("/tmp").empty());
            if (HasFailure())
                break;
        }
        return static_cast<unsigned>(vecPoints.size());
    }
};

// The boots of the board, each cut at every point: the first boot on an empty flash, a later boot
// over the user's files, and a boot after a change of the file version, which removes the scheme
// files and writes them anew. Whatever the cut left, the next boot ends where an uncut boot ends:
// the user's schemes where the version was this layout's, else the factory schemes.
TEST_F(PowerCutTest, BootsCutAtEveryPoint) {
    struct Row {
        const char* name;
        std::function<Files()> before;
        bool mayRemove;
    };
    const Row aRows[] = {
        {"first boot", [] { return Files(); }, false},
        {"later boot", [this] { return userFiles(); }, false},
        {"boot after a version change",
         [this] {
             Files files = userFiles();
             files[board::kVersionFile] = le32(7);
             return files;
         },
         true},
    };
    (void)userFiles();  // the factory scheme and the merged style of this board
    for (const Row& stRow : aRows) {
        SCOPED_TRACE(stRow.name);
        putFiles(Files());
        Files before = stRow.before();
        for (const std::string& strFile : bootFiles()) {
            if (!before.count(strFile))
                before[strFile] = kMissing;
        }
        const unsigned nPoints = cutEveryPoint(
            before, [this] { hostBoot(); }, stRow.mayRemove);
        std::cout << "[ figures  ] " << stRow.name << ": " << nPoints << " points cut\n";
        if (HasFailure())
            break;
    }
}

// Each save on its own, first time and over an old file, cut at every point, then a boot. The
// boot keeps what the cut left: the old file or the new one.
TEST_F(PowerCutTest, SavesCutAtEveryPoint) {
    const Files user = userFiles();
    std::vector<KeyVal> vecNew(user.at(board::schemeFile(1, 1)).size() / sizeof(KeyVal));
    std::memcpy(vecNew.data(), user.at(board::schemeFile(1, 1)).data(),
                vecNew.size() * sizeof(KeyVal));
    for (KeyVal& kv : vecNew) {
        if (kv.key == KEY_BRIGHTNESS)
            kv.value = 66;
    }
    const std::string strStyle = boardFile("Style.xml");
    const std::string strDiversity = boardFile("StyleDiversity.xml");

    struct Row {
        const char* name;
        std::string file;
        bool firstTime;
        std::function<void()> save;
    };
    auto fnScheme = [&vecNew] {
        keyValToFile(board::schemeFile(1, 1).c_str(), vecNew.data(),
                     static_cast<u32>(vecNew.size()));
    };
    auto fnVersion = [] { setVersion(8); };
    auto fnMerged = [&strStyle, &strDiversity] {
        ModuleConfig stModule;
        std::memset(&stModule, 0, sizeof(stModule));
        std::snprintf(stModule.szDetail, sizeof(stModule.szDetail), "%s", kDetail);
        char* szStyle = strdup(strStyle.c_str());
        mergeStyle(1, &stModule, &szStyle, strDiversity.c_str());
        std::free(szStyle);
    };
    const Row aRows[] = {
        {"scheme file", board::schemeFile(1, 1), false, fnScheme},
        {"scheme file", board::schemeFile(1, 1), true, fnScheme},
        {"version file", board::kVersionFile, false, fnVersion},
        {"version file", board::kVersionFile, true, fnVersion},
        {"merged style file", kMerged, false, fnMerged},
        {"merged style file", kMerged, true, fnMerged},
    };
    for (const Row& stRow : aRows) {
        SCOPED_TRACE(std::string(stRow.name) +
                     (stRow.firstTime ? ", first time" : ", over a file"));
        Files before = user;
        if (stRow.firstTime) {
            before[stRow.file] = kMissing;
        } else if (stRow.file == board::kVersionFile) {
            before[stRow.file] = le32(7);  // another layout: the save makes it this one
        } else if (stRow.file == kMerged) {
            before[stRow.file] = "<old/>";
        }
        const unsigned nPoints = cutEveryPoint(before, stRow.save, false);
        std::cout << "[ figures  ] " << stRow.name
                  << (stRow.firstTime ? " first time: " : " over a file: ") << nPoints
                  << " points cut\n";
        if (HasFailure())
            break;
    }
}

// A firmware update that removed a parameter and changed the version, with the settings kept:
// the boot that rebuilds the user's schemes onto the new factory set is cut at every point.
// Whatever the cut left, every file is the old or the migrated one, and the next boot comes up
// with the user's value in scheme 1 (rebuilt again where the cut left the old file), never with
// the factory set in its place.
TEST_F(PowerCutTest, BootKeepingSettingsAcrossAnUpdateCutAtEveryPoint) {
    Files before = userFiles();
    // The old firmware's layout: one record more, a key the new style no longer has.
    for (int i = 0; i < kSchemes; ++i) {
        std::string& strScheme = before[board::schemeFile(1, i)];
        strScheme += le32(KEY_TEST_PARAM1) + le32(5);
    }
    before[board::kVersionFile] = le32(7);
    const auto fnBoot = [this] { hostBoot(true); };
    putFiles(before);
    std::vector<filefaults::Seen> vecPoints;
    testing::internal::CaptureStdout();
    {
        filefaults::FaultPlan objPlan;
        fnBoot();
        vecPoints = objPlan.seen();
    }
    testing::internal::GetCapturedStdout();
    const Files after = snapshot();
    EXPECT_NE(before.at(board::schemeFile(1, 1)), after.at(board::schemeFile(1, 1)));
    for (unsigned nPoint = 1; nPoint <= vecPoints.size() + 1; ++nPoint) {
        SCOPED_TRACE("cut at " + (nPoint <= vecPoints.size()
                                      ? filefaults::describe(nPoint, vecPoints[nPoint - 1])
                                      : std::string("none")));
        putFiles(before);
        (void)filefaults::cutAt(nPoint, fnBoot);
        for (const auto& entry : snapshot()) {
            EXPECT_TRUE(entry.second == before.at(entry.first) ||
                        entry.second == after.at(entry.first))
                << entry.first << " is " << printable(entry.second);
        }
        // The next boot, keeping settings too.
        resetIsp();
        ctrl.reset(new ISensorController());
        ctrl->setChannelID(1);
        ctrl->setVideoStreamModule(&video);
        ASSERT_EQ(0, imgctl_keep_settings(ctrl.get(), 1));
        testing::internal::CaptureStdout();
        EXPECT_TRUE(ctrl->init(ModuleConfigure(3, "bus=i2c0", kDetail)));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(77, cached(1, KEY_BRIGHTNESS));
        shutdown();
        EXPECT_EQ(after, snapshot());
        if (HasFailure())
            break;
    }
    std::cout << "[ figures  ] migration boot: " << vecPoints.size() << " points cut\n";
}

}  // namespace
