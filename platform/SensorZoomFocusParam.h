// The zoom/focus lock record: while the lock is enabled the library sends no lens command.
#pragma once

class SensorZoomFocusParam {
public:
    SensorZoomFocusParam() = default;
    bool getLockZoomFocusEnable() const { return m_bLockZoomFocusEnable; }
    void setLockZoomFocusEnable(bool p_bEnable) { m_bLockZoomFocusEnable = p_bEnable; }

private:
    bool m_bLockZoomFocusEnable = false;
};
