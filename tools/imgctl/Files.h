// The subcommands that read the library's files and tables: decode, diff and keys.
#pragma once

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

}  // namespace tool
