// The layout of the types a host shares with libimgctl, as the compiler of this build lays them
// out: compiled with the library's own flags into an object file that nothing links. The build
// reads its records (cmake/layout-header.cmake) and writes the installed PlatformLayout.h, whose
// static_asserts compare a host's view of the same types with these numbers.
//
// Each record is a text "imgctl-layout <sequence> <kind> <words...>" that the compiler itself
// completes: the numbers are asm operands, printed into a section of their own as plain digits
// (the operand modifier c, the same on every target of GCC and clang). So the layout is measured
// by compiling for the target, and nothing has to run there: a board's cross toolchain needs no
// emulator. The sequence (__COUNTER__) keeps the records in the order they are written here.
//
// Fields are named by offsetof and sizeof in explicit instantiations, which access checking does
// not apply to: private members are measured (and checked by the host) without a friend in the
// platform headers, which are the board's to match.
#include <cstddef>

#include "ISensorController.h"

// offsetof on a class with private members is conditionally supported; GCC and clang support it.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

#define IMGCTL_LAYOUT_RECORD(text, first, second)         \
    asm volatile(                                         \
        ".pushsection .imgctl_layout,\"\",%%progbits\n\t" \
        ".asciz \"imgctl-layout %c0 " text                \
        " %c1 %c2\"\n\t"                                  \
        ".popsection" ::"i"(__COUNTER__),                 \
        "i"(first), "i"(second))

// The target, as the host's checks recognise it again; and its pointer size.
#if defined(__x86_64__) && !defined(__ILP32__)
#define IMGCTL_LAYOUT_TARGET "x86-64"
#elif defined(__arm__) && defined(__ARM_EABI__) && defined(__ARM_PCS_VFP) && !defined(__aarch64__)
#define IMGCTL_LAYOUT_TARGET "armhf"
#else
#define IMGCTL_LAYOUT_TARGET "other"
#endif

// A whole type: its size and alignment.
#define IMGCTL_LAYOUT_TYPE(type)                                              \
    namespace imgctl_layout_probe {                                           \
    void type##_type() {                                                      \
        IMGCTL_LAYOUT_RECORD("type " #type, sizeof(::type), alignof(::type)); \
    }                                                                         \
    }

// A field of a type: its offset and size.
#define IMGCTL_LAYOUT_FIELD(type, field)                                            \
    namespace imgctl_layout_probe {                                                 \
    template <std::size_t Offset, std::size_t Size>                                 \
    void type##_##field() {                                                         \
        IMGCTL_LAYOUT_RECORD("field " #type " " #field, Offset, Size);              \
    }                                                                               \
    template void type##_##field<offsetof(::type, field), sizeof(::type::field)>(); \
    }

namespace imgctl_layout_probe {
void target() {
    IMGCTL_LAYOUT_RECORD("target " IMGCTL_LAYOUT_TARGET, sizeof(void*), alignof(long long));
}
}  // namespace imgctl_layout_probe

// Built by the host and read by the library (init, initSysConf).
IMGCTL_LAYOUT_TYPE(ModuleConfigure)
IMGCTL_LAYOUT_FIELD(ModuleConfigure, m_nModuleId)
IMGCTL_LAYOUT_FIELD(ModuleConfigure, m_strParameters)
IMGCTL_LAYOUT_FIELD(ModuleConfigure, m_strDetail)

// Set by the host, copied in and out by the library (setSensorZoomFocusParam and its getter).
IMGCTL_LAYOUT_TYPE(SensorZoomFocusParam)
IMGCTL_LAYOUT_FIELD(SensorZoomFocusParam, m_bLockZoomFocusEnable)

// The host's video module, which the library calls, and the records of those calls: the stream
// list (a vector the library allocates and the host fills) and the WDR limit (which the library
// constructs and the host sets).
IMGCTL_LAYOUT_TYPE(VideoStreamModule)
IMGCTL_LAYOUT_TYPE(AVStreamParam)
IMGCTL_LAYOUT_FIELD(AVStreamParam, m_nVideoEncoderType)
IMGCTL_LAYOUT_FIELD(AVStreamParam, m_nVideoHeight)
IMGCTL_LAYOUT_TYPE(LimitedFramesWDRModeParam)
IMGCTL_LAYOUT_FIELD(LimitedFramesWDRModeParam, m_nLimitFramesModeId)
IMGCTL_LAYOUT_FIELD(LimitedFramesWDRModeParam, m_nLimitWdr)

// Members of ISensorController that only the library's code touches, in objects the library's
// constructor builds: the host needs their size and alignment only.
IMGCTL_LAYOUT_TYPE(MachineInfo)
IMGCTL_LAYOUT_TYPE(QXMutex)

// The class the host allocates: its size, alignment and every member (the rows of
// SensorLayout.cpp, which the layout_rows test keeps complete and in declaration order). Last, so
// that a host's build names a platform type whose size differs before the members it moves.
IMGCTL_LAYOUT_TYPE(ISensorController)
#include "ControllerMembers.inc"
