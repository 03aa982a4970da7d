// The subcommands that read the library's files and tables: decode, diff and keys.
#pragma once

#include <string>

namespace tool {

// Each prints its result on standard output (as text, or as JSON for scripts) and returns the
// exit status: 0 done, 1 a refused input (one line on standard error says why).
int runDecode(const std::string& p_strFile, bool p_bJson);
int runDiff(const std::string& p_strFileA, const std::string& p_strFileB, bool p_bJson);
int runKeys(bool p_bJson);

}  // namespace tool
