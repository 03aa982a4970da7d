// A host's source file with the layout checks: the host's platform headers (the installed ones,
// or a case's copy with one of them changed), the public header, then the checks.
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "QXMutex.h"
#include "SensorZoomFocusParam.h"
#include "VideoStreamModule.h"
// The public header, after the platform headers it includes.
#include "ISensorController.h"
// The checks, after every header whose types they check.
#include "PlatformLayout.h"
