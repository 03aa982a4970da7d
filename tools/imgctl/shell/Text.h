// The shell's small texts: the words of a line (the blanks of common/Text.h).
#pragma once

#include <string>
#include <vector>

namespace tool::shell {

// Without blanks at either end.
std::string trim(const std::string& p_str);
// The words, split at blanks (the same blanks trim takes away).
std::vector<std::string> splitWords(const std::string& p_str);

}  // namespace tool::shell
