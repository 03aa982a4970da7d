// A host of libimgctl: one controller for camera channel 1 with the bench video module of the
// development files (BenchVideoModule.h), initialised on the camera's files, sets the brightness
// (imgctl::KEY_BRIGHTNESS, key 34, from the installed key names) as pair text, reads it back as
// pair text, and shuts down. Exits with 0 when the text
// read back is the text set. Run it with IMGCTL_ROOT naming a folder that holds the board's files
// at their device paths (the example board of examples/board, as scripts/ship-check.sh lays it).
//
// PlatformLayout.h, included once in the host after the platform headers and the public header,
// checks at compile time that this build lays out the platform types it shares with the library
// (ModuleConfigure, the video module's records, the controller itself) as the library was built
// with them: a host whose platform headers differ does not compile.
#include <cstdio>
#include <string>

#include "BenchVideoModule.h"
#include "ISensorController.h"
#include "PlatformLayout.h"
#include "SensorKeys.h"

namespace {

// What the video module is told to carry out.
void printVideoParam(int p_nChannel, int p_nKey, int p_nValue) {
    std::printf("video module: channel %d (%d,%d)\n", p_nChannel, p_nKey, p_nValue);
}

}  // namespace

int main() {
    // The host's video module: one 1080p H.264 stream, no WDR limit, never busy; prints what the
    // library asks it to carry out.
    BenchVideoModule objVideo(printVideoParam);
    ISensorController objCtrl;
    objCtrl.setChannelID(1);
    objCtrl.setVideoStreamModule(&objVideo);
    // The module configuration the camera's application reads for this channel's module.
    const ModuleConfigure objModule(3, "bus=i2c0",
                                    "(max_scheme=4)(lensId=1)(isInfrared=1)(sensor=imx385)");
    objCtrl.init(objModule);

    const std::string strKey = std::to_string(imgctl::KEY_BRIGHTNESS);
    const std::string strSet = "(" + strKey + ",50)";
    const int nResult = objCtrl.setParameters(strSet, true);
    if (nResult != QXS_SUCCESS) {
        std::printf("setting %s failed: %d\n", strSet.c_str(), nResult);
        objCtrl.uinit();
        return 1;
    }
    std::string strRead;
    if (!objCtrl.getParameters("(" + strKey + ")", strRead)) {
        std::printf("reading (%s) failed\n", strKey.c_str());
        objCtrl.uinit();
        return 1;
    }
    std::printf("set %s, read %s\n", strSet.c_str(), strRead.c_str());
    objCtrl.uinit();
    return strRead == strSet ? 0 : 1;
}
