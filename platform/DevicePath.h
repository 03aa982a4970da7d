// The device-path root. The library names its files by their absolute device paths
// ("/tmp/Debug.sign", "/mnt/mtd/..."). Every open, create, list, rename or delete resolves the
// device path through this one function first:
//   IMGCTL_ROOT unset or empty -> the path as it is (the camera);
//   IMGCTL_ROOT=/some/dir      -> "/some/dir" + path.
// Messages keep printing the device path, never the resolved one.
#pragma once

#include <string>

std::string resolveDevicePath(const char* p_szDevicePath);
inline std::string resolveDevicePath(const std::string& p_strDevicePath) {
    return resolveDevicePath(p_strDevicePath.c_str());
}
