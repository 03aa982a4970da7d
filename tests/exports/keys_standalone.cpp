// The installed key names compile on their own, in a host's C++11 and without the library's
// headers, and give the numbers and commands of the key table.
#include "SensorKeys.h"

static_assert(imgctl::KEY_BRIGHTNESS == 34, "KEY_BRIGHTNESS is 34");
static_assert(imgctl::commandOf(imgctl::KEY_WHITE_SWITCH) != imgctl::KEY_WHITE_SWITCH,
              "a key whose ISP command differs from its number");
