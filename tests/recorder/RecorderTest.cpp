// The recorder's own steps, in-process: finding the ISP function it forwards to, a call without an
// ISP, the times an entry gives, and its one line per problem. The end-to-end tests of the loaded
// library are in IspRecorderPreloadTest.cpp.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "IspSim.h"
#include "JournalReader.h"
#include "KeyTable.h"
#include "Recorder.h"
#include "Sandbox.h"
#include "ia_ioctrl.h"

#ifndef IMGCTL_TEST_ISP_SIM
#error "IMGCTL_TEST_ISP_SIM names the simulated ISP's file"
#endif

namespace {

using isprec::IspFunction;
using isprec::Recorder;

// This program links the simulated ISP: its ia_ioctrl_v2 is the one after this program.
const IspFunction kSim = &ia_ioctrl_v2;

isprec::Settings sandboxSettings() {
    EXPECT_TRUE(sandbox::makeDirs("/tmp"));
    return isprec::settingsFrom(nullptr, nullptr, nullptr);
}

ispjournal::Journal readBack() {
    ispjournal::Journal stJournal;
    std::string strWhy;
    EXPECT_TRUE(ispjournal::readFile(sandbox::path("/tmp/imgctl-isp.journal"), stJournal, &strWhy))
        << strWhy;
    return stJournal;
}

TEST(RecorderTest, FindsTheIspFunctionItForwardsTo) {
    struct Row {
        const char* name;
        std::string library;
        IspFunction self;
        IspFunction found;
        const char* why;  // a part of the reason; null when found
    };
    const Row aRows[] = {
        {"the next one in the load order", "", nullptr, kSim, nullptr},
        {"a library named by its path", IMGCTL_TEST_ISP_SIM, nullptr, kSim, nullptr},
        {"a library that is not there", sandbox::path("/lib/libisp.so"), nullptr, nullptr,
         "cannot load"},
        {"a library without ia_ioctrl_v2", "libm.so.6", nullptr, nullptr,
         "libm.so.6 has no ia_ioctrl_v2"},
        {"the recorder itself", "", kSim, nullptr, "the recorder's own"},
    };
    for (const Row& stRow : aRows) {
        SCOPED_TRACE(stRow.name);
        std::string strWhy;
        EXPECT_EQ(stRow.found, isprec::findIsp(stRow.library, stRow.self, strWhy));
        if (stRow.why == nullptr)
            EXPECT_EQ("", strWhy);
        else
            EXPECT_NE(std::string::npos, strWhy.find(stRow.why)) << strWhy;
    }
}

// Without an ISP every call fails and leaves the caller's value alone; each is journalled as a
// call that reached no ISP, and the reason is said once.
TEST(RecorderTest, WithoutAnIspEveryCallFailsAndIsSaidOnce) {
    ispsim::reset();
    testing::internal::CaptureStderr();
    Recorder objRecorder;
    objRecorder.start(sandboxSettings(), nullptr, "no library named");
    int32_t aValues[] = {60, 61, 62};
    for (int32_t& nValue : aValues)
        EXPECT_EQ(isprec::kNoIspResult,
                  objRecorder.call(0, KEY_BRIGHTNESS, IA_CMD_OPT_SET, &nValue));
    EXPECT_EQ(
        "imgctl-isprec: no ISP library to forward to: no library named; every call fails "
        "(-1)\n",
        testing::internal::GetCapturedStderr());
    EXPECT_EQ(60, aValues[0]);
    EXPECT_TRUE(ispsim::journal().empty());

    const ispjournal::Journal stJournal = readBack();
    ASSERT_EQ(std::size(aValues), stJournal.entries.size());
    for (size_t i = 0; i < std::size(aValues); ++i) {
        const ispjournal::Entry& stEntry = stJournal.entries[i];
        EXPECT_EQ(ispjournal::kFlagNotForwarded, stEntry.flags);
        EXPECT_EQ(isprec::kNoIspResult, stEntry.result);
        EXPECT_EQ(aValues[i], stEntry.inWord());
        EXPECT_EQ(aValues[i], stEntry.outWord());
    }
}

// A size setting not taken as given is said once, and the journal works with the size taken.
TEST(RecorderTest, SizeNoteIsSaidOnce) {
    ASSERT_TRUE(sandbox::makeDirs("/tmp"));
    const isprec::Settings stSettings = isprec::settingsFrom(nullptr, "1", nullptr);
    testing::internal::CaptureStderr();
    Recorder objRecorder;
    objRecorder.start(stSettings, kSim, "");
    int32_t nValue = 5;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, objRecorder.call(0, KEY_BRIGHTNESS, IA_CMD_OPT_SET, &nValue));
    EXPECT_EQ("imgctl-isprec: " + stSettings.note + "\n", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(objRecorder.recording());
    EXPECT_EQ(ispjournal::kMinCapacity, readBack().capacity);
}

// The ISP's time inside a call, as the recorder measures it around the forwarded call: each
// entry's start, its duration, and the next entry's start frame the ISP's own work.
int slowIsp(int, uint32_t, uint32_t p_nOpt, void* p_pVal) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    if (p_nOpt == IA_CMD_OPT_GET)
        *static_cast<int32_t*>(p_pVal) = 7;
    return 0;
}

int64_t wallNow() {
    struct timespec stNow;
    ::clock_gettime(CLOCK_REALTIME, &stNow);
    return int64_t(stNow.tv_sec) * 1000000000LL + stNow.tv_nsec;
}

TEST(RecorderTest, EntryTimesFrameTheCall) {
    Recorder objRecorder;
    objRecorder.start(sandboxSettings(), &slowIsp, "");
    const int64_t nWallBefore = wallNow();
    int32_t nValue = 0;
    EXPECT_EQ(0, objRecorder.call(0, KEY_BRIGHTNESS, IA_CMD_OPT_GET, &nValue));
    EXPECT_EQ(0, objRecorder.call(0, KEY_BRIGHTNESS, IA_CMD_OPT_SET, &nValue));
    const int64_t nWallAfter = wallNow();

    const ispjournal::Journal stJournal = readBack();
    ASSERT_EQ(2u, stJournal.entries.size());
    const ispjournal::Entry& stFirst = stJournal.entries[0];
    const ispjournal::Entry& stSecond = stJournal.entries[1];
    EXPECT_EQ(0, stFirst.inWord());
    EXPECT_EQ(7, stFirst.outWord());
    const uint64_t nSlept = 3000000;
    // The wall clock is the kernel's at its last tick: it lags the precise one by a tick or so
    // (here bounded by a second, which tells it from any other clock).
    const int64_t nLag = 1000000000LL;
    for (const ispjournal::Entry* pEntry : {&stFirst, &stSecond}) {
        EXPECT_GE(pEntry->durationNs, nSlept);
        EXPECT_GE(pEntry->wallNs, nWallBefore - nLag);
        EXPECT_LE(pEntry->wallNs, nWallAfter);
        EXPECT_EQ(isprec::threadId(), pEntry->thread);
    }
    EXPECT_GE(stSecond.monoNs, stFirst.monoNs + stFirst.durationNs);
}

}  // namespace
