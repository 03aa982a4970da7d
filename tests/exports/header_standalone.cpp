// The public header compiles on its own, with nothing included before it.
#include "ISensorController.h"

static_assert(sizeof(KeyVal) == 8, "KeyVal is the 8-byte file record");
