// Reading a file the tool was given, with a bound and without trusting what stands at its path.
#pragma once

#include <cstddef>
#include <string>

namespace tool {

// How far the tool trusts a file it reads or copies.
struct FileLimits {
    size_t maxSize;        // bytes
    const char* kind;      // what the file should be, for the reasons ("a board file")
    bool ownedByUsOrRoot;  // a file of another user is refused (one the caller could not vouch for)
    bool ownerOnly = false;  // a secret: a file that group or others may read or write is refused
};

// Reads a whole file the tool was given: opened without following a link and without blocking (a
// FIFO or device is refused, not waited on), it must be a regular file within the limits. False
// with the reason, which does not repeat the file's name.
bool readBoundedFile(const std::string& p_strPath, const FileLimits& p_stLimits,
                     std::string& p_strData, std::string& p_strWhy);

}  // namespace tool
