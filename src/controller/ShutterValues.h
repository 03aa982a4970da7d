// The maximum-shutter values the shutter steps move along: the range text of KEY_MAX_SHUTTER as
// getSensorParamRange gives it, "a b c".
#pragma once

#include <string>

enum { kShutterValuesMax = 30 };

// The numbers of p_strRange in text order into p_nValues, at most kShutterValuesMax; each part
// before a space is one number (StringHandler::str2type: no number gives 0), and the rest after
// the last space one more unless it is empty. Their count.
int shutterValuesOf(const std::string& p_strRange, int (&p_nValues)[kShutterValuesMax]);
