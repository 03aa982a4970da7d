// The layout of ISensorController, checked at compile time for each target. The host allocates
// the controller (new, or as a member of its own objects) from the public header, so the size and
// the member offsets the host's compiler sees must be the ones this library was built with. A
// change here is a change of the binary interface: hosts must be rebuilt. scripts/layout.sh
// prints the rows below for the class as it stands. The host's side is checked by the installed
// PlatformLayout.h, whose numbers the build measures for every member named here
// (cmake/layout.cmake).
//
// The platform types among the members (QXMutex, MachineInfo with its std::string members,
// SensorZoomFocusParam) take their layout from the platform headers and from the C++ library:
// the host and the library must agree on the C++ library and on its std::string ABI
// (_GLIBCXX_USE_CXX11_ABI, 1 with the GCC of Debian and current camera toolchains).
#include <cstddef>

#include "ISensorController.h"

#if defined(__GLIBCXX__) && (!defined(_GLIBCXX_USE_CXX11_ABI) || _GLIBCXX_USE_CXX11_ABI != 1)
#error "libimgctl is built with the C++11 std::string ABI (_GLIBCXX_USE_CXX11_ABI=1)"
#endif

// offsetof on a class with private members is conditionally supported; GCC and Clang support it.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

struct ISensorControllerLayout {
#if defined(__x86_64__)
#define IMGCTL_LAYOUT(member, x86_64, armhf) \
    static_assert(offsetof(ISensorController, member) == (x86_64), #member);
    static_assert(sizeof(ISensorController) == 1112, "size of ISensorController");
#elif defined(__arm__) && defined(__ARM_EABI__) && !defined(__aarch64__)
#define IMGCTL_LAYOUT(member, x86_64, armhf) \
    static_assert(offsetof(ISensorController, member) == (armhf), #member);
    static_assert(sizeof(ISensorController) == 1004, "size of ISensorController");
#else
// Another target: its layout is not recorded yet; add a column when the library is built for it.
#define IMGCTL_LAYOUT(member, x86_64, armhf)
#endif
    //            member, x86-64, armhf
    IMGCTL_LAYOUT(m_stSysConf, 0, 0)
    IMGCTL_LAYOUT(m_nCameraID, 848, 836)
    IMGCTL_LAYOUT(m_objMutex, 856, 840)
    IMGCTL_LAYOUT(m_pSensorThread, 920, 876)
    IMGCTL_LAYOUT(m_nPrevScheme, 928, 880)
    IMGCTL_LAYOUT(m_nCurScheme, 932, 884)
    IMGCTL_LAYOUT(m_nParamMode, 936, 888)
    IMGCTL_LAYOUT(m_ppUserKeyVal, 944, 892)
    IMGCTL_LAYOUT(m_pstKeyValTmp, 952, 896)
    IMGCTL_LAYOUT(m_pFctKeyVal, 960, 900)
    IMGCTL_LAYOUT(m_nKeyValSum, 968, 904)
    IMGCTL_LAYOUT(m_pstLprKeyVal, 976, 908)
    IMGCTL_LAYOUT(m_pKeyCmdMap, 984, 912)
    IMGCTL_LAYOUT(m_nVersion, 992, 916)
    IMGCTL_LAYOUT(m_pVideoStreamModule, 1000, 920)
    IMGCTL_LAYOUT(m_objMachineInfo, 1008, 924)
    IMGCTL_LAYOUT(m_stFlags, 1080, 976)
    IMGCTL_LAYOUT(m_nKeyCmdSum, 1088, 984)
    IMGCTL_LAYOUT(m_nLastSchedule, 1092, 988)
    IMGCTL_LAYOUT(m_bLprMode, 1096, 992)
    IMGCTL_LAYOUT(m_bShowWDRFalg, 1097, 993)
    IMGCTL_LAYOUT(m_bScheduleMode, 1098, 994)
    IMGCTL_LAYOUT(m_bDayNightMode, 1099, 995)
    IMGCTL_LAYOUT(m_bisLimitedIrPower, 1100, 996)
    IMGCTL_LAYOUT(m_bHasLens, 1101, 997)
    IMGCTL_LAYOUT(m_bShutterOnce, 1102, 998)
    IMGCTL_LAYOUT(m_bIsThermal, 1103, 999)
    IMGCTL_LAYOUT(m_objZoomFocusParam, 1104, 1000)
    IMGCTL_LAYOUT(m_bLockZoomFocus, 1105, 1001)
    IMGCTL_LAYOUT(m_objZoomFocusGuard, 1106, 1002)
#undef IMGCTL_LAYOUT
};
