// The device-path root. The library names its files by their absolute device paths
// ("/tmp/Debug.sign", "/mnt/mtd/..."). Every open, create, list, rename or delete resolves the
// device path through this one function first:
//   IMGCTL_ROOT unset or empty -> the path as it is (the camera);
//   IMGCTL_ROOT=/some/dir      -> "/some/dir" + path.
// Messages keep printing the device path, never the resolved one.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

std::string resolveDevicePath(const char* p_szDevicePath);
inline std::string resolveDevicePath(const std::string& p_strDevicePath) {
    return resolveDevicePath(p_strDevicePath.c_str());
}

// One device path resolved by resolveDevicePath, kept for a path tested very often (the debug
// control file, before every gated report): it is resolved again only when IMGCTL_ROOT differs
// from the root it was resolved under, so that an unchanged root costs a look-up of the variable
// and a comparison, without building or allocating. Not for sharing between threads.
class CachedDevicePath {
public:
    // p_szDevicePath must outlive the object (a literal).
    explicit CachedDevicePath(const char* p_szDevicePath) : m_szDevicePath(p_szDevicePath) {}
    CachedDevicePath(const CachedDevicePath&) = delete;
    CachedDevicePath& operator=(const CachedDevicePath&) = delete;

    // The resolved path under the present root; valid until the next call.
    const char* resolved() {
        const char* szRoot = std::getenv("IMGCTL_ROOT");
        if (m_bResolved && std::strcmp(m_strRoot.c_str(), szRoot != nullptr ? szRoot : "") == 0)
            return m_strPath.c_str();
        return resolveUnder(szRoot);
    }

private:
    const char* resolveUnder(const char* p_szRoot);

    const char* m_szDevicePath;
    bool m_bResolved = false;
    std::string m_strRoot;  // IMGCTL_ROOT when last resolved ("" when unset)
    std::string m_strPath;
};
