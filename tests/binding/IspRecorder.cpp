// The recording ISP control library (IspRecorder.h).
#include "IspRecorder.h"

#include <dlfcn.h>

#include <mutex>

namespace isprecorder {
namespace {

// Keeps one process-wide list of ISP calls and the answers to give, all under one mutex. The
// exported ia_ioctrl_v2 appends a Call for each request and replies from readValue and result,
// which a test sets beforehand; calls() returns a copy, so the test can inspect it while other
// threads go on calling.
struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    int32_t readValue = 0;
    int result = 0;
};

State& state() {
    static State objState;
    return objState;
}

}  // namespace

void reset() {
    State& objState = state();
    std::lock_guard<std::mutex> objLock(objState.mutex);
    objState.calls.clear();
    objState.readValue = 0;
    objState.result = 0;
}

void setReadValue(int32_t p_nValue) {
    State& objState = state();
    std::lock_guard<std::mutex> objLock(objState.mutex);
    objState.readValue = p_nValue;
}

void setResult(int p_nResult) {
    State& objState = state();
    std::lock_guard<std::mutex> objLock(objState.mutex);
    objState.result = p_nResult;
}

std::vector<Call> calls() {
    State& objState = state();
    std::lock_guard<std::mutex> objLock(objState.mutex);
    return objState.calls;
}

}  // namespace isprecorder

extern "C" int ia_ioctrl_v2(int p_nChannel, uint32_t p_nCmd, uint32_t p_nOpt, void* p_pVal) {
    using namespace isprecorder;
    Call stCall;
    stCall.channel = p_nChannel;
    stCall.cmd = p_nCmd;
    stCall.opt = p_nOpt;
    Dl_info stInfo;
    // The return address lies in the calling code, so dladdr names the loaded object that made the
    // call.
    if (dladdr(__builtin_return_address(0), &stInfo) != 0 && stInfo.dli_fname != nullptr) {
        stCall.caller = stInfo.dli_fname;
    }
    State& objState = state();
    std::lock_guard<std::mutex> objLock(objState.mutex);
    if (p_pVal != nullptr) {
        // Taken before the answer overwrites it: with 9 sent and readValue 5, a successful read
        // records 9 and hands back 5.
        stCall.value = *static_cast<const int32_t*>(p_pVal);
        if (objState.result == 0 && p_nOpt == IA_CMD_OPT_GET) {
            *static_cast<int32_t*>(p_pVal) = objState.readValue;
        }
    }
    objState.calls.push_back(stCall);
    return objState.result;
}
