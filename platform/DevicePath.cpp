// The device-path root: one place that maps the library's fixed device paths to real paths.
#include "DevicePath.h"

#include <cstdlib>

std::string resolveDevicePath(const char* p_szDevicePath) {
    if (p_szDevicePath == nullptr)
        return std::string();
    const char* szRoot = std::getenv("IMGCTL_ROOT");
    if (szRoot == nullptr || *szRoot == '\0')
        return std::string(p_szDevicePath);
    std::string strPath(szRoot);
    // Device paths are absolute; a relative one is kept below the root as well.
    if (*p_szDevicePath != '/')
        strPath += '/';
    strPath += p_szDevicePath;
    return strPath;
}
