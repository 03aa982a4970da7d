// The recorder: forwards each ISP call to the real ia_ioctrl_v2 and journals it (JournalRing).
// libimgctl_isprec.so holds one, started at the first call (IspRecorder.cpp); tests make their
// own.
#pragma once

#include <cstdint>
#include <string>

#include "JournalRing.h"
#include "RecorderSettings.h"

namespace isprec {

using IspFunction = int (*)(int, uint32_t, uint32_t, void*);

// What a call returns when there is no ISP library to forward it to.
constexpr int kNoIspResult = -1;

// The ISP function the calls go to: ia_ioctrl_v2 of the library p_strLibrary names (dlopen), or,
// for an empty name, the next ia_ioctrl_v2 after the object that calls this in the load order
// (dlsym RTLD_NEXT). Null, with the reason in p_strWhy, when there is none, or when it is
// p_pSelf (the recorder would call itself).
IspFunction findIsp(const std::string& p_strLibrary, IspFunction p_pSelf, std::string& p_strWhy);

// One line on standard error, "imgctl-isprec: <text>", written whole with one write.
void say(const std::string& p_strText);

// The calling thread's id (gettid), looked up once per thread and again after a fork.
uint32_t threadId();

class Recorder {
public:
    // Opens the journal the settings name and takes the ISP function (null: none, p_strIspWhy
    // says why). Says once on standard error what it could not do: a size setting not taken as
    // given, a journal it cannot write (the calls are then forwarded without it), no ISP.
    void start(const Settings& p_stSettings, IspFunction p_pIsp, const std::string& p_strIspWhy);

    // One call: forwarded to the ISP function (or kNoIspResult without one), journalled when the
    // journal is open; returns the ISP's result as it is.
    int call(int p_nChannel, uint32_t p_nCmd, uint32_t p_nOpt, void* p_pVal);

    // Forwards the calls to p_pIsp without a journal and without a word (the fallback when the
    // start itself fails).
    void forwardOnly(IspFunction p_pIsp) { m_pIsp = p_pIsp; }

    bool recording() const { return m_objRing.isOpen(); }

private:
    JournalRing m_objRing;
    IspFunction m_pIsp = nullptr;
};

}  // namespace isprec
