// The shell's small texts: the device clock, the switching mode, keys by name, numbers, words
// and pair texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ISensorController.h"

namespace tool::shell {

// Takes IMGCTL_TIME ("HH:MM") from the environment into the library's clock pin and removes
// the variable, so that "time off" means the system's clock. Called once, before any thread.
void takeClockFromEnvironment();
// Pins the device clock to "HH:MM"; empty (or a text that is no time of day): the system's clock.
void setClockText(const std::string& p_strText);
// "07:30 (pinned)" or "07:30 (the system's clock)".
std::string clockText();
// The switching mode KEY_SCHEME_MODE holds, as words.
std::string schemeModeText(int p_nMode);
// "KEY_BRIGHTNESS (34)", "(99999)".
std::string keyText(uint32_t p_nKey);
// A signed 32-bit decimal number, the whole text; false otherwise.
bool parseInt(const std::string& p_strText, int32_t& p_nValue);
// Without blanks at either end.
std::string trim(const std::string& p_str);
// The words, split at blanks (the same blanks trim takes away).
std::vector<std::string> splitWords(const std::string& p_str);
// The text, cut to p_nMax characters with its length told when longer.
std::string shortText(const std::string& p_str, size_t p_nMax);
// A pair text read strictly: nothing but pairs "(k,v)" of two signed 32-bit numbers (blanks
// between them allowed), at least one. False with the reason otherwise, where the library would
// read invented keys or values (missing numbers keep the previous pair's) or drop pairs.
bool parsePairText(const std::string& p_strText, std::vector<KeyVal>& p_vecPairs,
                   std::string& p_strWhy);
// The pairs of a pair text, as the library reads them.
std::vector<KeyVal> pairsOf(const std::string& p_strText);

}  // namespace tool::shell
