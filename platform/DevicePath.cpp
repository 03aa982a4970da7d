// The device-path root: one place that maps the library's fixed device paths to real paths.
#include "DevicePath.h"

#include <cstdlib>
#include <mutex>
#include <set>

namespace {

// The device path below the root (none: the path as it is).
std::string pathBelow(const char* p_szRoot, const char* p_szDevicePath) {
    if (p_szDevicePath == nullptr)
        return std::string();
    if (p_szRoot == nullptr || *p_szRoot == '\0')
        return std::string(p_szDevicePath);
    std::string strPath(p_szRoot);
    // Device paths are absolute; a relative one is kept below the root as well.
    if (*p_szDevicePath != '/')
        strPath += '/';
    strPath += p_szDevicePath;
    return strPath;
}

// Guards the list of kept paths and their texts; readers of a kept path never take it.
std::mutex g_objKeptMutex;
KeptDevicePath* g_pKeptFirst = nullptr;

// Every resolved text, kept for the life of the process (never destroyed, so that a report made
// while the process exits still finds its text).
std::set<std::string>& keptTexts() {
    static std::set<std::string>* s_pTexts = new std::set<std::string>;
    return *s_pTexts;
}

// The kept text of a device path under a root; the device path itself without a root.
const char* keptText(const char* p_szRoot, const char* p_szDevicePath) {
    if (p_szRoot == nullptr || *p_szRoot == '\0')
        return p_szDevicePath;
    return keptTexts().insert(pathBelow(p_szRoot, p_szDevicePath)).first->c_str();
}

}  // namespace

std::string resolveDevicePath(const char* p_szDevicePath) {
    return pathBelow(std::getenv("IMGCTL_ROOT"), p_szDevicePath);
}

KeptDevicePath::KeptDevicePath(const char* p_szDevicePath) : m_szDevicePath(p_szDevicePath) {
    const std::lock_guard<std::mutex> objGuard(g_objKeptMutex);
    m_pNext = g_pKeptFirst;
    g_pKeptFirst = this;
    try {
        m_szResolved.store(keptText(std::getenv("IMGCTL_ROOT"), m_szDevicePath),
                           std::memory_order_release);
    } catch (...) {
        // Unresolved (null) until the next resolution: its users test nothing meanwhile.
    }
}

void resolveKeptDevicePaths() {
    const std::lock_guard<std::mutex> objGuard(g_objKeptMutex);
    const char* szRoot = std::getenv("IMGCTL_ROOT");
    for (KeptDevicePath* pPath = g_pKeptFirst; pPath != nullptr; pPath = pPath->m_pNext) {
        try {
            pPath->m_szResolved.store(keptText(szRoot, pPath->m_szDevicePath),
                                      std::memory_order_release);
        } catch (...) {
            // Out of memory: the path keeps its last resolution.
        }
    }
}

bool platformSetDeviceRoot(const char* p_szRoot) {
    const int nRet = p_szRoot == nullptr || *p_szRoot == '\0'
                         ? ::unsetenv("IMGCTL_ROOT")
                         : ::setenv("IMGCTL_ROOT", p_szRoot, 1);
    resolveKeptDevicePaths();
    return nRet == 0;
}
