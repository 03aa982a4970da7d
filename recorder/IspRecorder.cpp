// libimgctl_isprec.so: an ISP control library to load in front of the real one (LD_PRELOAD, or
// linked first). Its ia_ioctrl_v2 forwards every call to the real one and journals it into a
// ring in RAM (Recorder.h, JournalRing.h).
//
// The recorder starts at the first call, not when it is loaded, so that a program that loads it
// and never calls the ISP (a shell the application starts, with LD_PRELOAD inherited) neither
// opens the journal nor looks for an ISP library. It is never torn down: threads may still call
// while the process exits, and the kernel releases the mapping with the process.
#include <dlfcn.h>
#include <pthread.h>

#include <new>

#include "Recorder.h"
#include "ia_ioctrl.h"

namespace {

pthread_once_t g_objOnce = PTHREAD_ONCE_INIT;
// Static storage without a constructor or destructor of its own: nothing runs before the first
// call or at exit.
alignas(isprec::Recorder) unsigned char g_aRecorder[sizeof(isprec::Recorder)];
isprec::Recorder* g_pRecorder = nullptr;

void startRecorder() {
    isprec::Recorder* pRecorder = new (g_aRecorder) isprec::Recorder();
    isprec::IspFunction pIsp = nullptr;
    try {
        const isprec::Settings stSettings = isprec::settingsFromEnvironment();
        std::string strWhy;
        pIsp = isprec::findIsp(stSettings.target, &ia_ioctrl_v2, strWhy);
        pRecorder->start(stSettings, pIsp, strWhy);
    } catch (...) {
        // Out of memory while starting: the calls go on unrecorded, to the ISP if one is found.
        if (pIsp == nullptr)
            pIsp = reinterpret_cast<isprec::IspFunction>(::dlsym(RTLD_NEXT, "ia_ioctrl_v2"));
        pRecorder->forwardOnly(pIsp != &ia_ioctrl_v2 ? pIsp : nullptr);
    }
    g_pRecorder = pRecorder;
}

}  // namespace

extern "C" int ia_ioctrl_v2(int p_nChannel, uint32_t p_nCmd, uint32_t p_nOpt, void* p_pVal) {
    ::pthread_once(&g_objOnce, &startRecorder);
    return g_pRecorder->call(p_nChannel, p_nCmd, p_nOpt, p_pVal);
}
