// The timeline of a journal's calls as an SVG picture, as `imgctl plan` draws a day: one row per
// channel and command that was set, the value set over the monotonic clock, failures marked.
#pragma once

#include <string>
#include <vector>

#include "JournalReader.h"

namespace tool::replay {

// The calls (in the journal's order) drawn; p_strTitle names the journal.
std::string timelineSvg(const std::vector<const ispjournal::Entry*>& p_vecCalls,
                        const std::string& p_strTitle);

}  // namespace tool::replay
