// A host of libimgctl: one controller for camera channel 1 with a video stream module of its own,
// sets a parameter, reads it back and prints it as pair text "(key,value)". Exits with 0 when the
// value read back is the value set.
#include <cstdio>
#include <string>
#include <vector>

#include "ISensorController.h"

namespace {

// The brightness parameter (key 34).
constexpr int kKeyBrightness = 34;

// The host's video module: one 1080p H.264 stream, no WDR limit, never busy; prints what the
// library asks it to carry out.
class HostVideoModule : public VideoStreamModule {
public:
    int getAVStreamParamList(std::vector<AVStreamParam>& p_vecList) const override {
        p_vecList.assign(1, AVStreamParam(1, 1080));
        return 0;
    }
    int getLimitedFramesWDRModeParam(int, LimitedFramesWDRModeParam& p_objParam) const override {
        p_objParam = LimitedFramesWDRModeParam();
        return 0;
    }
    int notifyVideoParam(int p_nChannel, int p_nKey, int p_nValue) const override {
        std::printf("video module: channel %d (%d,%d)\n", p_nChannel, p_nKey, p_nValue);
        return 0;
    }
    int isBusy() const override { return 0; }
};

std::string pairText(int p_nKey, int p_nValue) {
    return "(" + std::to_string(p_nKey) + "," + std::to_string(p_nValue) + ")";
}

}  // namespace

int main() {
    HostVideoModule objVideo;
    ISensorController objCtrl;
    objCtrl.setChannelID(1);
    objCtrl.setVideoStreamModule(&objVideo);

    const int nSet = 50;
    const int nResult = objCtrl.setParameter(kKeyBrightness, nSet, true);
    if (nResult != QXS_SUCCESS) {
        std::printf("setting %s failed: %d\n", pairText(kKeyBrightness, nSet).c_str(), nResult);
        return 1;
    }
    int nRead = -1;
    if (!objCtrl.getParameter(kKeyBrightness, nRead)) {
        std::printf("reading key %d failed\n", kKeyBrightness);
        return 1;
    }
    const std::string strRead = pairText(kKeyBrightness, nRead);
    std::printf("set %s, read %s\n", pairText(kKeyBrightness, nSet).c_str(), strRead.c_str());
    return strRead == pairText(kKeyBrightness, nSet) ? 0 : 1;
}
