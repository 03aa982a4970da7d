// The host's video stream module, as the library sees it. The host implements it; the library
// only calls these operations.
#pragma once

#include <vector>

class AVStreamParam {
public:
    AVStreamParam() = default;
    AVStreamParam(int p_nEncoderType, int p_nHeight)
        : m_nVideoEncoderType(p_nEncoderType), m_nVideoHeight(p_nHeight) {}
    int getVideoEncoderType() const { return m_nVideoEncoderType; }
    int getVideoHeight() const { return m_nVideoHeight; }
    void setVideoEncoderType(int p_n) { m_nVideoEncoderType = p_n; }
    void setVideoHeight(int p_n) { m_nVideoHeight = p_n; }

private:
    int m_nVideoEncoderType = 0;
    int m_nVideoHeight = 0;
};

class LimitedFramesWDRModeParam {
public:
    LimitedFramesWDRModeParam() = default;
    LimitedFramesWDRModeParam(int p_nModeId, int p_nLimitWdr)
        : m_nLimitFramesModeId(p_nModeId), m_nLimitWdr(p_nLimitWdr) {}
    int getLimitFramesModeId() const { return m_nLimitFramesModeId; }
    int getLimitWdr() const { return m_nLimitWdr; }
    void setLimitFramesModeId(int p_n) { m_nLimitFramesModeId = p_n; }
    void setLimitWdr(int p_n) { m_nLimitWdr = p_n; }

private:
    int m_nLimitFramesModeId = -1;
    int m_nLimitWdr = 0;
};

class VideoStreamModule {
public:
    virtual ~VideoStreamModule() = default;
    // Fills the list of the module's streams. 0 on success. Asked by the controller's init:
    // without the controller lock, but under it when init runs inside resetParameters.
    virtual int getAVStreamParamList(std::vector<AVStreamParam>& p_vecList) const = 0;
    // Fills the limited-frames WDR mode of a channel (1-based). 0 on success. Asked by init, as
    // the stream list is.
    virtual int getLimitedFramesWDRModeParam(int p_nChannel,
                                             LimitedFramesWDRModeParam& p_objParam) const = 0;
    // A parameter change the video module must carry out (channel, key, value). 0 on success.
    virtual int notifyVideoParam(int p_nChannel, int p_nKey, int p_nValue) const = 0;
    // Non-zero while the module is busy.
    virtual int isBusy() const = 0;
};
