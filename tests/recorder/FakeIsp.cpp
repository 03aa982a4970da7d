// A fake ISP control library for the recorder's tests (FakeIsp.h): reads answer a word of its
// own, and a set of kKillValue kills the process inside the call.
#include "FakeIsp.h"

#include <signal.h>

#include <cstring>

extern "C" int ia_ioctrl_v2(int p_nChannel, uint32_t p_nCmd, uint32_t p_nOpt, void* p_pVal) {
    if (p_pVal == nullptr)
        return -1;
    int32_t nWord = 0;
    std::memcpy(&nWord, p_pVal, sizeof(nWord));
    if (p_nOpt == IA_CMD_OPT_SET && nWord == fakeisp::kKillValue)
        ::raise(SIGKILL);
    if (p_nOpt == IA_CMD_OPT_GET) {
        nWord = fakeisp::answer(p_nChannel, p_nCmd);
        std::memcpy(p_pVal, &nWord, sizeof(nWord));
    }
    return fakeisp::result(p_nOpt);
}
