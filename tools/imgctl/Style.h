// `imgctl style`: the style text the web page receives.
#pragma once

#include <string>

namespace tool {

// Whether the board's style documents (the style and its diversity rules), as laid into the
// device root, parse as the library parses them: the library would otherwise report the failure
// and go on with what it could keep. False with the reason, which names the board's file.
bool styleDocumentsParse(const std::string& p_strBoard, const std::string& p_strRoot,
                         std::string& p_strWhy);

// The style the web page receives (merged with the diversity rules, pruned by the sensor's
// ranges), for a board laid into a temporary root. 0, or 1 when refused.
int runStyle(const std::string& p_strBoard, int p_nChannel);

}  // namespace tool
