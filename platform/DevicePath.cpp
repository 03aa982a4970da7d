// The device-path root: one place that maps the library's fixed device paths to real paths.
#include "DevicePath.h"

#include <cstdlib>

namespace {

const char* rootText() {
    const char* szRoot = std::getenv("IMGCTL_ROOT");
    return szRoot != nullptr ? szRoot : "";
}

}  // namespace

std::string resolveDevicePath(const char* p_szDevicePath) {
    if (p_szDevicePath == nullptr)
        return std::string();
    const char* szRoot = rootText();
    if (*szRoot == '\0')
        return std::string(p_szDevicePath);
    std::string strPath(szRoot);
    // Device paths are absolute; a relative one is kept below the root as well.
    if (*p_szDevicePath != '/')
        strPath += '/';
    strPath += p_szDevicePath;
    return strPath;
}

const char* CachedDevicePath::resolved() {
    const char* szRoot = rootText();
    if (!m_bResolved || m_strRoot != szRoot) {
        m_strRoot = szRoot;
        m_strPath = resolveDevicePath(m_szDevicePath);
        m_bResolved = true;
    }
    return m_strPath.c_str();
}
