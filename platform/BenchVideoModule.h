// A video stream module for a host without the camera's encoder (a bench, a simulator, an
// example): one 1080p H.264 stream, no limited-frames WDR mode, never busy. It counts the
// parameters the library tells it to carry out and hands each to a printer, when it has one.
// The library tells it from the host's thread and from the scheduler thread, holding the
// controller's lock: a printer only prints.
#pragma once

#include <atomic>
#include <vector>

#include "VideoStreamModule.h"

class BenchVideoModule : public VideoStreamModule {
public:
    // Receives each parameter told: the 1-based channel, the key and the value.
    using Printer = void (*)(int p_nChannel, int p_nKey, int p_nValue);

    // Without a printer the module is told silently.
    explicit BenchVideoModule(Printer p_fnPrint = nullptr) : m_fnPrint(p_fnPrint) {}

    int getAVStreamParamList(std::vector<AVStreamParam>& p_vecList) const override {
        p_vecList.assign(1, AVStreamParam(kH264, 1080));
        return 0;
    }
    int getLimitedFramesWDRModeParam(int, LimitedFramesWDRModeParam& p_objParam) const override {
        p_objParam = LimitedFramesWDRModeParam();
        return 0;
    }
    int notifyVideoParam(int p_nChannel, int p_nKey, int p_nValue) const override {
        ++m_nTold;
        if (m_fnPrint != nullptr)
            m_fnPrint(p_nChannel, p_nKey, p_nValue);
        return 0;
    }
    int isBusy() const override { return 0; }

    // The parameters told so far.
    unsigned told() const { return m_nTold.load(); }

private:
    static constexpr int kH264 = 1;  // the encoder type of an H.264 stream

    Printer m_fnPrint;
    mutable std::atomic<unsigned> m_nTold{0};
};
