// The settings page as a list, for `imgctl list`: every item of the style a booted controller
// gives (getUIStyleFile, pruned by the sensor's ranges) with its key, its control, its range or
// its options, its default and the current scheme's value; as text or as JSON.
#pragma once

#include <string>

#include "common/Boot.h"

class ISensorController;

namespace tool {

// The list of the controller's page, in the style's order (p_bJson: one JSON document). False
// with the reason when its style text does not parse.
bool pageItemList(ISensorController& p_objCtrl, const BootedBoard& p_stBooted, bool p_bJson,
                  std::string& p_strText, std::string& p_strWhy);

}  // namespace tool
