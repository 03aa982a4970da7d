// The journal's writer and reader together: what a call's entry holds comes back as it was
// written, a full ring keeps the newest entries, what is not a whole entry is skipped (never
// taken for one), writers on several threads each get whole entries, and an existing file is
// continued, made new or refused as it deserves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "JournalReader.h"
#include "JournalRing.h"
#include "KeyTable.h"
#include "Sandbox.h"
#include "ia_ioctrl.h"

namespace {

using ispjournal::Entry;
using ispjournal::Journal;
using isprec::CallStart;
using isprec::Draft;
using isprec::JournalRing;

using Bytes = std::vector<unsigned char>;

template <typename T>
Bytes bytesOf(const T& p_value) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&p_value);
    return Bytes(p, p + sizeof(T));
}

Bytes pattern(size_t p_nSize, unsigned char p_nSeed) {
    Bytes vec(p_nSize);
    for (size_t i = 0; i < p_nSize; ++i)
        vec[i] = static_cast<unsigned char>(p_nSeed + i * 7);
    return vec;
}

// One call as the recorder journals it.
struct Call {
    int32_t channel = 0;
    uint32_t cmd = 0;
    uint32_t opt = 0;
    uint32_t thread = 1;
    uint16_t flags = 0;
    bool nullValue = false;
    Bytes in;
    Bytes out;
    int32_t result = 0;
    uint64_t monoNs = 1000;
    int64_t wallNs = 1700000000LL * 1000000000LL;
    uint64_t durationNs = 250;
};

// The call's value as the recorder sees it: ia_value_size bytes (none for a null pointer).
Call call(uint32_t p_nCmd, uint32_t p_nOpt, unsigned char p_nSeed = 1) {
    Call stCall;
    stCall.cmd = p_nCmd;
    stCall.opt = p_nOpt;
    const size_t nSize = ia_value_size(p_nCmd, p_nOpt);
    stCall.in = pattern(nSize, p_nSeed);
    stCall.out = pattern(nSize, static_cast<unsigned char>(p_nSeed + 100));
    return stCall;
}

Call withNullValue(Call p_stCall) {
    p_stCall.nullValue = true;
    p_stCall.flags = ispjournal::kFlagNullValue;
    return p_stCall;
}

Call notForwarded(Call p_stCall) {
    p_stCall.flags = ispjournal::kFlagNotForwarded;
    p_stCall.result = -1;
    return p_stCall;
}

Call failedOnChannel(Call p_stCall, int32_t p_nChannel, int32_t p_nResult) {
    p_stCall.channel = p_nChannel;
    p_stCall.result = p_nResult;
    return p_stCall;
}

CallStart startOf(const Call& p_stCall) {
    CallStart stStart;
    stStart.channel = p_stCall.channel;
    stStart.cmd = p_stCall.cmd;
    stStart.opt = p_stCall.opt;
    stStart.thread = p_stCall.thread;
    stStart.monoNs = p_stCall.monoNs;
    stStart.wallNs = p_stCall.wallNs;
    stStart.flags = p_stCall.flags;
    stStart.value = p_stCall.nullValue ? nullptr : p_stCall.in.data();
    stStart.valueSize = static_cast<uint16_t>(p_stCall.in.size());
    return stStart;
}

// Journals the call: both steps, or the first alone (a call that has not returned). Returns the
// entry's stream position.
uint64_t journal(JournalRing& p_objRing, const Call& p_stCall, bool p_bReturned = true) {
    Draft stDraft;
    p_objRing.begin(startOf(p_stCall), stDraft);
    EXPECT_TRUE(stDraft.reserved);
    if (p_bReturned) {
        p_objRing.finish(stDraft, p_stCall.result, p_stCall.durationNs,
                         p_stCall.nullValue ? nullptr : p_stCall.out.data());
    }
    return stDraft.position;
}

void expectEntry(const Call& p_stCall, const Entry& p_stEntry, bool p_bReturned = true) {
    EXPECT_EQ(p_stCall.channel, p_stEntry.channel);
    EXPECT_EQ(p_stCall.cmd, p_stEntry.cmd);
    EXPECT_EQ(p_stCall.opt, p_stEntry.opt);
    EXPECT_EQ(p_stCall.thread, p_stEntry.thread);
    EXPECT_EQ(p_stCall.flags, p_stEntry.flags);
    EXPECT_EQ(p_stCall.monoNs, p_stEntry.monoNs);
    EXPECT_EQ(p_stCall.wallNs, p_stEntry.wallNs);
    EXPECT_EQ(p_bReturned, p_stEntry.finished);
    EXPECT_EQ(p_stCall.nullValue ? Bytes() : p_stCall.in, p_stEntry.in);
    if (p_bReturned) {
        EXPECT_EQ(p_stCall.result, p_stEntry.result);
        EXPECT_EQ(p_stCall.durationNs, p_stEntry.durationNs);
        EXPECT_EQ(p_stCall.nullValue ? Bytes() : p_stCall.out, p_stEntry.out);
    } else {
        EXPECT_TRUE(p_stEntry.out.empty());
    }
}

std::string journalPath() {
    return sandbox::path("/tmp/imgctl-isp.journal");
}

Journal readBack(const std::string& p_strPath = journalPath()) {
    Journal stJournal;
    std::string strWhy;
    EXPECT_TRUE(ispjournal::readFile(p_strPath, stJournal, &strWhy)) << strWhy;
    return stJournal;
}

// Writes bytes into the journal file at the ring offset of a stream position (as a cut or a
// stray write would leave them).
void poke(const std::string& p_strPath, uint64_t p_nCapacity, uint64_t p_nPosition, size_t p_nField,
          const Bytes& p_vecBytes) {
    std::fstream objFile(p_strPath, std::ios::in | std::ios::out | std::ios::binary);
    objFile.seekp(static_cast<std::streamoff>(ispjournal::kHeaderSize +
                                              ((p_nPosition + p_nField) & (p_nCapacity - 1))));
    objFile.write(reinterpret_cast<const char*>(p_vecBytes.data()),
                  static_cast<std::streamsize>(p_vecBytes.size()));
    ASSERT_TRUE(objFile.good());
}

class JournalRingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sandbox::makeDirs("/tmp")); }

    void open(JournalRing& p_objRing, uint64_t p_nCapacity = ispjournal::kMinCapacity) {
        std::string strWhy;
        ASSERT_TRUE(p_objRing.open(journalPath().c_str(), p_nCapacity, strWhy)) << strWhy;
    }
};

// Every kind of value a call passes, and the call's other fields, come back as written.
TEST_F(JournalRingTest, EntriesComeBackAsWritten) {
    struct Row {
        const char* name;
        Call call;
    };
    std::vector<Row> vecRows = {
        {"int32 set", call(KEY_BRIGHTNESS, IA_CMD_OPT_SET)},
        {"int32 get", call(KEY_BRIGHTNESS, IA_CMD_OPT_GET)},
        {"day/night threshold record", call(IA_CMD_DTN_THR, IA_CMD_OPT_SET)},
        {"day/night time record", call(IA_CMD_NTD_M, IA_CMD_OPT_GET)},
        {"range record", call(KEY_MAX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE)},
        {"command list", call(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET)},
        {"sensor-check record", call(IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET)},
        {"version text", call(IA_CMD_VERSION_TEXT, IA_CMD_OPT_GET)},
        {"correction", call(KEY_MAX_SHUTTER, IA_CMD_OPT_CORRECT_PARAM)},
        {"execution status", call(KEY_FIX_SHUTTER, IA_CMD_OPT_GET_EXEC_STATUS)},
        {"unknown option", call(KEY_BRIGHTNESS, 99)},
        {"null value", withNullValue(call(KEY_CONTRAST, IA_CMD_OPT_SET))},
        {"no ISP to forward to", notForwarded(call(KEY_SATURATION, IA_CMD_OPT_GET))},
        {"failed call on channel -1", failedOnChannel(call(KEY_SHARPNESS, IA_CMD_OPT_SET), -1, -5)},
    };
    JournalRing objRing;
    open(objRing);
    uint64_t nMono = 5000;
    uint32_t nThread = 40;
    for (Row& stRow : vecRows) {
        stRow.call.monoNs = nMono += 1000;
        stRow.call.wallNs += static_cast<int64_t>(nMono);
        stRow.call.thread = ++nThread;
        stRow.call.durationNs = nMono / 3;
        journal(objRing, stRow.call);
    }

    const Journal stJournal = readBack();
    EXPECT_EQ(0u, stJournal.skippedBytes);
    EXPECT_EQ(1u, stJournal.session);
    ASSERT_EQ(vecRows.size(), stJournal.entries.size());
    for (size_t i = 0; i < vecRows.size(); ++i) {
        SCOPED_TRACE(vecRows[i].name);
        expectEntry(vecRows[i].call, stJournal.entries[i]);
        EXPECT_EQ(1u, stJournal.entries[i].session);
    }
}

// A ring that has gone round several times holds exactly the newest entries that fit whole,
// oldest first, entries cut by the ring's end included.
TEST_F(JournalRingTest, FullRingKeepsTheNewestEntries) {
    JournalRing objRing;
    open(objRing);
    const uint64_t nCapacity = ispjournal::kMinCapacity;
    struct Written {
        uint64_t position;
        Call call;
    };
    std::vector<Written> vecWritten;
    uint64_t nHead = 0;
    for (uint32_t i = 0; nHead < 3 * nCapacity + 1000; ++i) {
        // Plain calls and range queries, so that entries of several sizes meet the ring's end.
        Call stCall =
            i % 5 == 4
                ? call(KEY_MAX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE, static_cast<unsigned char>(i))
                : call(KEY_BRIGHTNESS, IA_CMD_OPT_SET, static_cast<unsigned char>(i));
        std::memcpy(stCall.in.data(), &i, sizeof(i));
        stCall.monoNs = i;
        const uint64_t nPosition = journal(objRing, stCall);
        vecWritten.push_back({nPosition, stCall});
        nHead = nPosition + ispjournal::alignedSize(ispjournal::kEntryFixedSize + stCall.in.size() +
                                                    stCall.out.size());
    }

    std::vector<const Written*> vecExpected;
    bool bCutByTheEnd = false;
    for (const Written& stWritten : vecWritten) {
        if (stWritten.position < nHead - nCapacity)
            continue;  // overwritten, whole or in part
        vecExpected.push_back(&stWritten);
        const uint64_t nOffset = stWritten.position % nCapacity;
        bCutByTheEnd |=
            nOffset + ispjournal::kEntryFixedSize + stWritten.call.in.size() * 2 > nCapacity;
    }
    ASSERT_TRUE(bCutByTheEnd) << "no kept entry meets the ring's end: the case is not exercised";

    const Journal stJournal = readBack();
    EXPECT_EQ(nHead, stJournal.head);
    EXPECT_EQ(nHead - nCapacity, stJournal.start);
    ASSERT_EQ(vecExpected.size(), stJournal.entries.size());
    for (size_t i = 0; i < vecExpected.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(vecExpected[i]->position, stJournal.entries[i].position);
        expectEntry(vecExpected[i]->call, stJournal.entries[i]);
    }
    // What lies before the oldest whole entry is the rest of one the ring overwrote.
    EXPECT_EQ(vecExpected.front()->position - stJournal.start, stJournal.skippedBytes);
}

// What a cut, a stray write or a call still running leaves in the middle of the journal: the
// entries around it are read, and it is skipped or read as an unfinished call, never taken for
// a whole entry.
TEST_F(JournalRingTest, WhatIsNotAWholeEntryIsNeverTakenForOne) {
    enum class Seen { Skipped, Unfinished };
    struct Row {
        const char* name;
        bool returned;  // the middle call's second step was made
        size_t field;   // where the damage goes, from the entry's start
        std::function<Bytes(uint64_t position)> bytes;
        Seen seen;
    };
    const uint64_t nCapacity = ispjournal::kMinCapacity;
    const Row aRows[] = {
        {"never stamped (cut before its first stamp)", true, ispjournal::kEntryStamp,
         [](uint64_t) { return Bytes(8, 0); }, Seen::Skipped},
        {"the stamp another lap's entry left at that place", true, ispjournal::kEntryStamp,
         [](uint64_t p) { return bytesOf(uint64_t((p - nCapacity) ^ ispjournal::kStampDone)); },
         Seen::Skipped},
        {"a byte of the value after the call changed", true, ispjournal::kEntryFixedSize + 4 + 1,
         [](uint64_t) { return Bytes{0x5a}; }, Seen::Skipped},
        {"its size changed", true, ispjournal::kEntrySize,
         [](uint64_t) { return bytesOf(uint32_t(ispjournal::kEntryFixedSize + 16)); },
         Seen::Skipped},
        {"the call still running", false, ispjournal::kEntryResult,
         [](uint64_t) { return Bytes(); }, Seen::Unfinished},
        {"cut while the call's end was written", false, ispjournal::kEntryResult,
         [](uint64_t) {
             return Bytes(ispjournal::kEntryFixedSize - ispjournal::kEntryResult, 0xee);
         },
         Seen::Unfinished},
        {"a byte of the value before the call changed, the call running", false,
         ispjournal::kEntryFixedSize + 2, [](uint64_t) { return Bytes{0x5a}; }, Seen::Skipped},
        {"a byte of the call's start changed after it returned", true, ispjournal::kEntryCmd,
         [](uint64_t) { return Bytes{0x01}; }, Seen::Skipped},
    };
    for (const Row& stRow : aRows) {
        SCOPED_TRACE(stRow.name);
        ::unlink(journalPath().c_str());
        const Call stBefore = call(KEY_BRIGHTNESS, IA_CMD_OPT_SET, 10);
        Call stMiddle = call(KEY_CONTRAST, IA_CMD_OPT_GET, 20);
        stMiddle.thread = 2;
        const Call stAfter = call(IA_CMD_DTN_THR, IA_CMD_OPT_SET, 30);
        uint64_t nMiddle = 0;
        {
            JournalRing objRing;
            open(objRing, nCapacity);
            journal(objRing, stBefore);
            nMiddle = journal(objRing, stMiddle, stRow.returned);
            journal(objRing, stAfter);
        }
        poke(journalPath(), nCapacity, nMiddle, stRow.field, stRow.bytes(nMiddle));

        const Journal stJournal = readBack();
        const size_t nWant = stRow.seen == Seen::Unfinished ? 3 : 2;
        ASSERT_EQ(nWant, stJournal.entries.size());
        expectEntry(stBefore, stJournal.entries.front());
        expectEntry(stAfter, stJournal.entries.back());
        if (stRow.seen == Seen::Unfinished) {
            expectEntry(stMiddle, stJournal.entries[1], false);
            EXPECT_EQ(0u, stJournal.skippedBytes);
        } else {
            EXPECT_EQ(ispjournal::alignedSize(ispjournal::kEntryFixedSize + 8),
                      stJournal.skippedBytes);
        }
    }
}

// Threads writing at once each get whole entries of their own, none lost while the ring has room.
TEST_F(JournalRingTest, WritersOnSeveralThreadsEachGetWholeEntries) {
    JournalRing objRing;
    open(objRing, uint64_t(2) << 20);
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kCalls = 1500;
    // Each thread's calls: plain sets, and every third thread range queries (larger entries).
    auto callOf = [](uint32_t p_nThread, uint32_t p_nCall) {
        Call stCall = p_nThread % 3 == 2 ? call(KEY_MAX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE)
                                         : call(KEY_BRIGHTNESS, IA_CMD_OPT_SET);
        stCall.thread = 100 + p_nThread;
        stCall.channel = static_cast<int32_t>(p_nThread);
        std::memcpy(stCall.in.data(), &p_nCall, sizeof(p_nCall));
        std::memcpy(stCall.out.data(), &p_nThread, sizeof(p_nThread));
        stCall.result = static_cast<int32_t>(p_nCall % 7);
        stCall.monoNs = p_nCall;
        return stCall;
    };
    std::vector<std::thread> vecThreads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([&objRing, &callOf, t] {
            for (uint32_t i = 0; i < kCalls; ++i)
                journal(objRing, callOf(t, i));
        });
    }
    for (std::thread& objThread : vecThreads)
        objThread.join();

    const Journal stJournal = readBack();
    EXPECT_EQ(0u, stJournal.skippedBytes);
    std::vector<uint32_t> vecNext(kThreads, 0);
    for (const Entry& stEntry : stJournal.entries) {
        const uint32_t t = stEntry.thread - 100;
        ASSERT_LT(t, kThreads);
        SCOPED_TRACE("thread " + std::to_string(t) + ", call " + std::to_string(vecNext[t]));
        expectEntry(callOf(t, vecNext[t]), stEntry);
        ++vecNext[t];
    }
    EXPECT_EQ(std::vector<uint32_t>(kThreads, kCalls), vecNext);
}

// An existing file at the path: a journal of the same size is continued, anything of ours that
// is not one is made a new journal; a new file is the user's alone.
TEST_F(JournalRingTest, ExistingJournalIsContinuedOrMadeNew) {
    struct Row {
        const char* name;
        std::function<void()> before;  // what lies at the path
        uint64_t capacity;             // of the second opening
        bool continued;
    };
    const uint64_t nSmall = ispjournal::kMinCapacity;
    const Call stOld = call(KEY_BRIGHTNESS, IA_CMD_OPT_SET, 1);
    auto writeOld = [this, &stOld] {
        JournalRing objRing;
        open(objRing, nSmall);
        journal(objRing, stOld);
    };
    const std::string strPath = journalPath();
    const Row aRows[] = {
        {"a journal of the same size", writeOld, nSmall, true},
        {"a journal of another size", writeOld, nSmall * 2, false},
        {"an empty file", [&] { std::ofstream(strPath).flush(); }, nSmall, false},
        {"a journal whose creation was cut (zeros)",
         [&] {
             ASSERT_EQ(0, ::truncate(strPath.c_str(), off_t(ispjournal::kHeaderSize + nSmall)));
         },
         nSmall, false},
        {"a journal with a damaged header",
         [&] {
             writeOld();
             std::fstream objFile(strPath, std::ios::in | std::ios::out | std::ios::binary);
             objFile.seekp(ispjournal::kHeaderCapacity);
             objFile.put('\x7f');
         },
         nSmall, false},
    };
    for (const Row& stRow : aRows) {
        SCOPED_TRACE(stRow.name);
        ::unlink(strPath.c_str());
        std::ofstream(strPath).flush();
        stRow.before();
        const Call stNew = call(KEY_CONTRAST, IA_CMD_OPT_SET, 2);
        {
            JournalRing objRing;
            open(objRing, stRow.capacity);
            EXPECT_EQ(stRow.continued ? 2u : 1u, objRing.session());
            journal(objRing, stNew);
        }
        const Journal stJournal = readBack();
        EXPECT_EQ(stRow.capacity, stJournal.capacity);
        EXPECT_EQ(0u, stJournal.skippedBytes);
        ASSERT_EQ(stRow.continued ? 2u : 1u, stJournal.entries.size());
        if (stRow.continued) {
            expectEntry(stOld, stJournal.entries[0]);
            EXPECT_EQ(1u, stJournal.entries[0].session);
        }
        expectEntry(stNew, stJournal.entries.back());
        EXPECT_EQ(stJournal.session, stJournal.entries.back().session);
        struct stat stInfo;
        ASSERT_EQ(0, ::stat(strPath.c_str(), &stInfo));
        EXPECT_EQ(off_t(ispjournal::kHeaderSize + stRow.capacity), stInfo.st_size);
    }
}

TEST_F(JournalRingTest, NewJournalIsReadableByItsUserAlone) {
    const mode_t nMask = ::umask(0);
    JournalRing objRing;
    open(objRing);
    ::umask(nMask);
    struct stat stInfo;
    ASSERT_EQ(0, ::stat(journalPath().c_str(), &stInfo));
    EXPECT_EQ(0600u, stInfo.st_mode & 0777);
    EXPECT_EQ(::geteuid(), stInfo.st_uid);
}

}  // namespace
