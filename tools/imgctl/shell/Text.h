// The shell's small texts: keys by name, and the words of a line (the blanks of common/Text.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool::shell {

// "KEY_BRIGHTNESS (34)", "(99999)".
std::string keyText(uint32_t p_nKey);
// Without blanks at either end.
std::string trim(const std::string& p_str);
// The words, split at blanks (the same blanks trim takes away).
std::vector<std::string> splitWords(const std::string& p_str);

}  // namespace tool::shell
