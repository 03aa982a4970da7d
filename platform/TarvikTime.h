// Sleeping. Every sleep of the library goes through platformSleepUs, which tests may replace by
// a hook (to shorten or count sleeps) without changing the periods the library asks for.
#pragma once

#include <cstdint>

// Sleeps the calling thread for the given span (or calls the installed hook instead).
void platformSleepUs(uint64_t p_nMicroseconds);

// Installs a hook that replaces the real sleep; nullptr restores it. Process-wide.
typedef void (*PlatformSleepHook)(uint64_t p_nMicroseconds);
void platformSetSleepHook(PlatformSleepHook p_pHook);

class TarvikTime {
public:
    TarvikTime(long p_nSeconds, long p_nMicroseconds);
    // Sleeps the caller for the span given at construction.
    void wait() const;

private:
    long m_nSeconds;
    long m_nMicroseconds;
};
