// The device-path root. The library names its files by their absolute device paths
// ("/tmp/Debug.sign", "/mnt/mtd/..."). Every open, create, list, rename or delete resolves the
// device path through this one function first:
//   IMGCTL_ROOT unset or empty -> the path as it is (the camera);
//   IMGCTL_ROOT=/some/dir      -> "/some/dir" + path.
// Messages keep printing the device path, never the resolved one.
#pragma once

#include <atomic>
#include <string>

std::string resolveDevicePath(const char* p_szDevicePath);
inline std::string resolveDevicePath(const std::string& p_strDevicePath) {
    return resolveDevicePath(p_strDevicePath.c_str());
}

// Sets the device root for every path: IMGCTL_ROOT (unset when p_szRoot is null or empty), then
// the kept paths below are resolved again under it. Tests and the tool set their roots through
// this call. False when the variable could not be set.
bool platformSetDeviceRoot(const char* p_szRoot);

// A device path kept resolved, for the one path tested very often: the debug control file,
// before every gated report. It is resolved when the program (or the library) is loaded, and
// again by resolveKeptDevicePaths, which each init of a controller and platformSetDeviceRoot
// call. Reading it is one atomic load, from any thread: no getenv, no building, no allocation. A
// root set through IMGCTL_ROOT alone reaches it at the next resolution; every other path takes
// the root at each use.
class KeptDevicePath {
public:
    // Only for objects of static storage duration; p_szDevicePath must outlive the object (a
    // literal).
    explicit KeptDevicePath(const char* p_szDevicePath);
    KeptDevicePath(const KeptDevicePath&) = delete;
    KeptDevicePath& operator=(const KeptDevicePath&) = delete;

    // The path resolved at the last resolution; valid for the life of the process. Null only
    // before the object's construction (a report from another static initialiser).
    const char* resolved() const { return m_szResolved.load(std::memory_order_acquire); }

private:
    friend void resolveKeptDevicePaths();

    const char* const m_szDevicePath;
    std::atomic<const char*> m_szResolved{nullptr};
    KeptDevicePath* m_pNext = nullptr;  // the list of every kept path
};

// Resolves every kept path again under the present IMGCTL_ROOT. A resolved text is never freed:
// a report on another thread may still be testing it. There is one text per root the process has
// used (the camera has one, the device path itself, which takes no allocation).
void resolveKeptDevicePaths();
