// The ISP's list of dynamic commands (IA_CMD_DYNAMIC_PARAMS_CMDS_GET), read the one way each of
// its readers takes it: value correction, the range query and the style's pruning.
#pragma once

#include "ia_ioctrl.h"

namespace dynamiclist {

// Reads the list of ISP channel p_nIspChannel (0-based: the camera channel less one) into
// p_stList. The number of entries to use, the count the ISP gives held within 0 and
// IA_DNA_CMD_MAX; -1 when the call failed, the record then zeroed rather than left as the ISP
// may have half written it. The caller reports a failure in its own words.
int read(int p_nIspChannel, dnaCmdList& p_stList);

}  // namespace dynamiclist
