// Sleeping through one replaceable function.
#include "TarvikTime.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {
std::atomic<PlatformSleepHook> g_pSleepHook{nullptr};
}  // namespace

void platformSetSleepHook(PlatformSleepHook p_pHook) {
    g_pSleepHook.store(p_pHook);
}

void platformSleepUs(uint64_t p_nMicroseconds) {
    // Loaded once into a local: the null test and the call see the same pointer even if the hook
    // is replaced in between.
    PlatformSleepHook pHook = g_pSleepHook.load();
    if (pHook != nullptr) {
        pHook(p_nMicroseconds);
        return;
    }
    struct timespec stReq;
    stReq.tv_sec = static_cast<time_t>(p_nMicroseconds / 1000000u);
    // Stays below the 1000000000 that nanosleep requires: 2500000 us gives 2 s and 500000000 ns.
    stReq.tv_nsec = static_cast<long>((p_nMicroseconds % 1000000u) * 1000u);
    struct timespec stRem;
    // A signal may cut the sleep short; sleep on for the rest.
    while (nanosleep(&stReq, &stRem) != 0 && errno == EINTR)
        stReq = stRem;
}

// A negative part counts as zero; otherwise the cast to unsigned in wait() would turn it into a
// huge span.
TarvikTime::TarvikTime(long p_nSeconds, long p_nMicroseconds)
    : m_nSeconds(p_nSeconds < 0 ? 0 : p_nSeconds),
      m_nMicroseconds(p_nMicroseconds < 0 ? 0 : p_nMicroseconds) {}

void TarvikTime::wait() const {
    platformSleepUs(static_cast<uint64_t>(m_nSeconds) * 1000000u +
                    static_cast<uint64_t>(m_nMicroseconds));
}
