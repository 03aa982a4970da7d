// The device-path root: one place that maps the library's fixed device paths to real paths.
#include "DevicePath.h"

#include <cstdlib>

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

}  // namespace

std::string resolveDevicePath(const char* p_szDevicePath) {
    return pathBelow(std::getenv("IMGCTL_ROOT"), p_szDevicePath);
}

const char* CachedDevicePath::resolveUnder(const char* p_szRoot) {
    m_bResolved = false;
    m_strRoot = p_szRoot != nullptr ? p_szRoot : "";
    m_strPath = pathBelow(p_szRoot, m_szDevicePath);
    m_bResolved = true;
    return m_strPath.c_str();
}
