// The subcommands that read the library's files and tables: decode, diff and keys.
#pragma once

#include <cstddef>
#include <string>

namespace tool {

// Each prints its result on standard output (as text, or as JSON for scripts) and returns the
// exit status. decode: 0 done, 1 a refused input (one line on standard error says why) or, with
// p_bStrict, a file decoded with warnings; it says on standard error what it decoded and warns of
// records naming no key, keys given twice and a version file longer than 4 bytes. A version file
// is one by its name or with p_bVersionFile. diff, as diff(1): 0 the same, 1 different, 2 trouble.
int runDecode(const std::string& p_strFile, bool p_bJson, bool p_bStrict, bool p_bVersionFile);
int runDiff(const std::string& p_strFileA, const std::string& p_strFileB, bool p_bJson);
int runKeys(bool p_bJson);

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
