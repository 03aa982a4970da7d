// A libFuzzer target of one entry of FuzzTargets.h, named by IMGCTL_FUZZ_ENTRY at compile time.
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize) {
    return IMGCTL_FUZZ_ENTRY(p_pData, p_nSize);
}
