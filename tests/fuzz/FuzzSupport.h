// Helpers of the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

// Up to p_nParts pieces of the input, cut at NUL bytes (the last piece keeps any further NULs);
// missing pieces are empty.
std::vector<std::string> split(const uint8_t* p_pData, size_t p_nSize, size_t p_nParts);

// Writes a file at a device path below the sandbox root, creating its folders; false on failure.
bool writeFile(const char* p_szDevicePath, const std::string& p_strContent);
// The content of a file at a device path; false when it cannot be read.
bool readFile(const char* p_szDevicePath, std::string& p_strContent);
// Removes a file at a device path, if there is one.
void removeFile(const char* p_szDevicePath);
// Creates a folder at a device path with its parents.
bool makeFolders(const char* p_szDevicePath);
// The number of hidden entries of a folder at a device path.
int hiddenEntries(const char* p_szDeviceFolder);
// The number of open descriptors of the process: filefaults::openDescriptors (FileFaults.h).

}  // namespace fuzzsupport
