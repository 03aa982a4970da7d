// The small texts more than one command reads or writes: numbers, pair texts and the switching
// mode in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ISensorController.h"

namespace tool {

// The blanks between the words of a line and around the pairs of a pair text: one set, so that a
// line that is not empty after trimming has a first word.
constexpr char kBlanks[] = " \t\r\n\v\f";
bool isBlank(char p_c);

// A signed 32-bit decimal number, the whole text; false otherwise.
bool parseInt(const std::string& p_strText, int32_t& p_nValue);
// The text, cut to p_nMax characters with its length told when longer.
std::string shortText(const std::string& p_str, size_t p_nMax);
// A pair text read strictly: nothing but pairs "(k,v)" of two signed 32-bit numbers (blanks
// between them allowed), at least one. False with the reason otherwise, where the library would
// read invented keys or values (missing numbers keep the previous pair's) or drop pairs.
bool parsePairText(const std::string& p_strText, std::vector<KeyVal>& p_vecPairs,
                   std::string& p_strWhy);
// The pairs of a pair text, as the library reads them.
std::vector<KeyVal> pairsOf(const std::string& p_strText);
// The switching mode KEY_SCHEME_MODE holds, as words.
std::string schemeModeText(int p_nMode);

}  // namespace tool
