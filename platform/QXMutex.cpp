// The plain exclusive lock and its guard.
#include "QXMutex.h"

void QXMutex::Lock(const char* p_szFile, int p_nLine) {
    m_objMutex.lock();
    m_objHolder.store(std::this_thread::get_id());
    m_pHolderFile.store(p_szFile);
    m_nHolderLine.store(p_nLine);
}

bool QXMutex::TryLock(const char* p_szFile, int p_nLine) {
    // Only the holder itself can see its own id here; any other thread sees another or none.
    if (m_objHolder.load() == std::this_thread::get_id() || !m_objMutex.try_lock())
        return false;
    m_objHolder.store(std::this_thread::get_id());
    m_pHolderFile.store(p_szFile);
    m_nHolderLine.store(p_nLine);
    return true;
}

void QXMutex::Unlock(const char* /*p_szFile*/, int /*p_nLine*/) {
    m_objHolder.store(std::thread::id());
    m_pHolderFile.store(nullptr);
    m_nHolderLine.store(0);
    m_objMutex.unlock();
}

QXMutexManager::QXMutexManager(QXMutex& p_objMutex, const char* p_szFile, int p_nLine)
    : m_objMutex(p_objMutex), m_szFile(p_szFile), m_nLine(p_nLine) {
    m_objMutex.Lock(m_szFile, m_nLine);
}

QXMutexManager::~QXMutexManager() {
    m_objMutex.Unlock(m_szFile, m_nLine);
}
