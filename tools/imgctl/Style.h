// `imgctl style`: the style text the web page receives.
#pragma once

#include <string>

namespace tool {

// The style the web page receives (merged with the diversity rules, pruned by the sensor's
// ranges), for a board laid into a temporary root. 0, or 1 when refused.
int runStyle(const std::string& p_strBoard, int p_nChannel);

}  // namespace tool
