// The heap one initialised controller keeps: its scheme storage and scratch arrays beside its
// style text. The key-command table is shared by all controllers, not copied into each. A
// destroyed controller keeps nothing, whether the host called uinit first or not.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define IMGCTL_HEAP_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMGCTL_HEAP_LSAN 1
#endif
#endif
#ifdef IMGCTL_HEAP_LSAN
#include <sanitizer/lsan_interface.h>
#endif

#include "BenchVideoModule.h"
#include "BoardFixture.h"

namespace {

// Whether mallinfo2 counts this process's allocations: the allocator of a sanitizer or of
// valgrind keeps accounts of its own, which it does not see.
bool heapMeasured() {
    constexpr size_t kProbe = 4096;
    const size_t nBefore = mallinfo2().uordblks;
    void* volatile pProbe = std::malloc(kProbe);
    const size_t nAfter = mallinfo2().uordblks;
    std::free(pProbe);
    return pProbe != nullptr && nAfter >= nBefore + kProbe;
}

// What one controller may keep beside its style text: 12 KiB on the camera's 32-bit board; the
// same records take more room with 64-bit pointers and malloc's larger chunk headers.
constexpr size_t kHeapBudget = sizeof(void*) == 4 ? 12 * 1024 : 16 * 1024;

// A style with one item per row of the key table: the largest scheme a controller holds.
std::string fullStyle() {
#define HEAP_KEY_ROW(key, cmd, handler, use, twin, traits, name) key,
#define HEAP_KEY_NONE(key, use, name) key,
    const u32 kKeys[] = {IMGCTL_KEY_TABLE(HEAP_KEY_ROW, HEAP_KEY_NONE)};
#undef HEAP_KEY_ROW
#undef HEAP_KEY_NONE
    std::string strStyle = "<style><tab key=\"all\">";
    for (u32 nKey : kKeys)
        strStyle += "<item id=\"" + std::to_string(nKey) + "\" value=\"1\"/>";
    return strStyle + "</tab></style>";
}

struct HeapCase {
    const char* szName;
    bool bFullStyle;  // else the test board's own style
};

void PrintTo(const HeapCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.szName;
}

class HeapTest : public BoardTest, public ::testing::WithParamInterface<HeapCase> {};

TEST_P(HeapTest, AnInitialisedControllerKeepsNoMoreThanItsBudget) {
    if (!heapMeasured())
        GTEST_SKIP() << "mallinfo2 does not see this allocator's blocks (a sanitizer or valgrind)";
    const char* szDetail = board::kDetail;
    if (GetParam().bFullStyle) {
        ASSERT_TRUE(sandbox::writeFile(board::kStyle, fullStyle()));
        szDetail = "(max_scheme=4)(lensId=1)(isInfrared=1)(sensor=none)";
    }
    // A first controller makes the process-wide allocations and fills the simulated ISP.
    boot(1, szDetail);
    BenchVideoModule objVideo;  // silent, keeps nothing of what it is told
    // Released on every path, a failed check's early return included.
    struct Release {
        void operator()(ISensorController* p_pCtrl) const {
            p_pCtrl->uinit();
            delete p_pCtrl;
        }
    };
    std::unique_ptr<ISensorController, Release> pSecond;
    testing::internal::CaptureStdout();
    ispsim::clearJournal();
    // Nothing else allocates meanwhile: the first controller's thread is stopped, and the second
    // one's thread has made its first turns (its thread-local allocations) before the count.
    Access::thread(*ctrl)->stop();
    const size_t nBefore = mallinfo2().uordblks;
    pSecond.reset(new ISensorController());
    pSecond->setChannelID(1);
    pSecond->setVideoStreamModule(&objVideo);
    EXPECT_TRUE(pSecond->init(ModuleConfigure(3, "p=1", szDetail)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ispsim::clearJournal();
    const size_t nAfter = mallinfo2().uordblks;
    testing::internal::GetCapturedStdout();

    char* szStyle = Access::sysConf(*pSecond).szUIStyle;
    ASSERT_NE(nullptr, szStyle);
    const size_t nStyle = malloc_usable_size(szStyle) + sizeof(size_t);
    ASSERT_GT(nAfter, nBefore + nStyle);
    const size_t nHeap = nAfter - nBefore - nStyle;
    std::printf(
        "%s: %u records; heap kept by one controller beside its %zu-byte style text: "
        "%zu bytes\n",
        GetParam().szName, Access::keyValSum(*pSecond), nStyle, nHeap);
    RecordProperty("heap_bytes", static_cast<int>(nHeap));
    EXPECT_LE(nHeap, kHeapBudget);
}

// The bytes in use, counted exactly enough to compare two points of a test: malloc's per-thread
// cache holds up to seven freed chunks of each small size, which mallinfo2 counts as in use, so
// that cache of this thread is filled first (chunks of every small size allocated and freed).
size_t heapInUse() {
    constexpr int kCachedPerSize = 7;
    constexpr size_t kCachedSizeMax = 1100;  // beyond malloc's largest cached size
    void* (*volatile pfnAlloc)(size_t) = &malloc;
    std::vector<void*> vecChunks;
    vecChunks.reserve(kCachedPerSize * (kCachedSizeMax / 8 + 1));
    for (size_t n = 1; n <= kCachedSizeMax; n += 8) {
        for (int i = 0; i < kCachedPerSize; ++i)
            vecChunks.push_back(pfnAlloc(n));
    }
    for (void* p : vecChunks)
        free(p);
    return mallinfo2().uordblks;
}

struct DestroyCase {
    const char* szName;
    bool bUinit;  // uinit before the controller is destroyed
};

void PrintTo(const DestroyCase& p_stCase, std::ostream* p_pOut) {
    *p_pOut << p_stCase.szName;
}

class DestroyHeapTest : public BoardTest, public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(DestroyHeapTest, ADestroyedControllerKeepsNothing) {
    // A first controller makes the process-wide allocations; its thread is stopped so that
    // nothing else allocates while the heap is counted.
    boot();
    BenchVideoModule objVideo;  // silent, keeps nothing of what it is told
    testing::internal::CaptureStdout();
    ispsim::clearJournal();
    Access::thread(*ctrl)->stop();
    const size_t nBefore = heapInUse();
    {
        std::unique_ptr<ISensorController> pSecond(new ISensorController());
        pSecond->setChannelID(1);
        pSecond->setVideoStreamModule(&objVideo);
        EXPECT_TRUE(pSecond->init(ModuleConfigure(3, "p=1", board::kDetail)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(nullptr, Access::sysConf(*pSecond).szUIStyle);
        ASSERT_LT(0u, Access::keyValSum(*pSecond));
        if (GetParam().bUinit)
            pSecond->uinit();
    }
    ispsim::clearJournal();
    const size_t nAfter = heapInUse();
    testing::internal::GetCapturedStdout();
#ifdef IMGCTL_HEAP_LSAN
    // The sanitizer's allocator is not counted by mallinfo2: LeakSanitizer looks instead.
    (void)nBefore;
    (void)nAfter;
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check());
#else
    if (!heapMeasured()) {
        GTEST_SKIP() << "mallinfo2 does not see this allocator's blocks (a sanitizer or valgrind)";
    }
    // What init allocates is kilobytes (the scheme block, the style text, the tables); a few
    // bytes of malloc's own bookkeeping may differ between the two counts (seen on 32-bit ARM,
    // where the stopped thread's cache is returned in other chunks), so a small slack is allowed.
    constexpr size_t kBookkeepingSlack = 256;
    EXPECT_LE(nAfter, nBefore + kBookkeepingSlack)
        << "bytes kept: " << static_cast<long>(nAfter - nBefore);
#endif
}

INSTANTIATE_TEST_SUITE_P(Shutdowns, DestroyHeapTest,
                         ::testing::Values(DestroyCase{"AfterUinit", true},
                                           DestroyCase{"WithoutUinit", false}),
                         [](const ::testing::TestParamInfo<DestroyCase>& p_info) {
                             return p_info.param.szName;
                         });

INSTANTIATE_TEST_SUITE_P(Styles, HeapTest,
                         ::testing::Values(HeapCase{"TestBoard", false},
                                           HeapCase{"OneItemPerKey", true}),
                         [](const ::testing::TestParamInfo<HeapCase>& p_info) {
                             return p_info.param.szName;
                         });

}  // namespace
