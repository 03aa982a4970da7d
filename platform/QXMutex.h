// The plain exclusive lock and its scoped guard. Lock and Unlock take the caller's source file
// and line (kept for diagnosis of who holds the lock). Both are annotated for clang's
// thread-safety analysis (ThreadSafety.h).
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "ThreadSafety.h"

class IMGCTL_CAPABILITY("mutex") QXMutex {
public:
    QXMutex() = default;
    QXMutex(const QXMutex&) = delete;
    QXMutex& operator=(const QXMutex&) = delete;

    void Lock(const char* p_szFile, int p_nLine) IMGCTL_ACQUIRE();
    // Takes the lock only when it is free; true when taken. False also when the calling thread
    // holds it already (a plain mutex may not be tried by its holder).
    bool TryLock(const char* p_szFile, int p_nLine) IMGCTL_TRY_ACQUIRE(true);
    void Unlock(const char* p_szFile, int p_nLine) IMGCTL_RELEASE();

    // Where the current holder took the lock (file may be null when free). Diagnostic only.
    const char* holderFile() const { return m_pHolderFile.load(); }
    int holderLine() const { return m_nHolderLine.load(); }

private:
    std::mutex m_objMutex;
    std::atomic<std::thread::id> m_objHolder{};  // the holder's thread; none when free
    std::atomic<const char*> m_pHolderFile{nullptr};
    std::atomic<int> m_nHolderLine{0};
};

// Locks when built, unlocks when destroyed, on every return and exception path.
class IMGCTL_SCOPED_CAPABILITY QXMutexManager {
public:
    QXMutexManager(QXMutex& p_objMutex, const char* p_szFile, int p_nLine)
        IMGCTL_ACQUIRE(p_objMutex);
    ~QXMutexManager() IMGCTL_RELEASE();
    QXMutexManager(const QXMutexManager&) = delete;
    QXMutexManager& operator=(const QXMutexManager&) = delete;

private:
    QXMutex& m_objMutex;
    const char* m_szFile;
    int m_nLine;
};
