# `cmake --install`: libimgctl.so with its SONAME link (component runtime); the unversioned link,
# the public header with the platform headers it includes, the key names (SensorKeys.h), the
# layout checks of the platform types (PlatformLayout.h), the bench video module (a header-only
# VideoStreamModule for hosts without the camera's encoder), the CMake package
# (find_package(imgctl) gives imgctl::imgctl) and imgctl.pc (component dev). When the library is
# linked against the simulated ISP, the simulator is installed beside it (component ispsim): it is
# the ISP library that libimgctl.so then needs at load time. The ISP call recorder
# libimgctl_isprec.so has a component of its own (isprec).
include(CMakePackageConfigHelpers)

set(IMGCTL_PUBLIC_HEADERS
  ${PROJECT_SOURCE_DIR}/include/BenchClock.h
  ${PROJECT_SOURCE_DIR}/include/ISensorController.h
  ${PROJECT_SOURCE_DIR}/platform/BenchVideoModule.h
  ${PROJECT_SOURCE_DIR}/platform/MachineInfo.h
  ${PROJECT_SOURCE_DIR}/platform/ModuleConfigure.h
  ${PROJECT_SOURCE_DIR}/platform/QXMutex.h
  ${PROJECT_SOURCE_DIR}/platform/SensorZoomFocusParam.h
  ${PROJECT_SOURCE_DIR}/platform/ThreadSafety.h
  ${PROJECT_SOURCE_DIR}/platform/VideoStreamModule.h)
# The key names, generated from the key table (cmake/keys.cmake).
list(APPEND IMGCTL_PUBLIC_HEADERS ${IMGCTL_SENSOR_KEYS_HEADER})
# Every header an installed header includes by quotes must be installed with it.
foreach(_installed IN LISTS IMGCTL_PUBLIC_HEADERS)
  get_filename_component(_name "${_installed}" NAME)
  file(STRINGS ${_installed} _includes REGEX "^#include \"")
  foreach(_line IN LISTS _includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" _header "${_line}")
    if(NOT "${PROJECT_SOURCE_DIR}/platform/${_header}" IN_LIST IMGCTL_PUBLIC_HEADERS AND
       NOT "${PROJECT_SOURCE_DIR}/include/${_header}" IN_LIST IMGCTL_PUBLIC_HEADERS AND
       NOT "${PROJECT_BINARY_DIR}/include/${_header}" IN_LIST IMGCTL_PUBLIC_HEADERS)
      message(FATAL_ERROR "${_name} includes ${_header}, which is not installed "
                          "(IMGCTL_PUBLIC_HEADERS in cmake/install.cmake)")
    endif()
  endforeach()
endforeach()
# The layout checks (cmake/layout.cmake), written at build time and so not read above: the one
# header they include is ISensorController.h. They differ by target: installed in the target's
# include folder (IMGCTL_INSTALL_ARCH_INCLUDEDIR).
list(APPEND IMGCTL_PUBLIC_HEADERS ${IMGCTL_PLATFORM_LAYOUT_HEADER})

set(IMGCTL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/imgctl)

install(TARGETS imgctl EXPORT imgctlTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
if(IMGCTL_ISP_IS_SIM)
  set_target_properties(imgctl_isp_sim PROPERTIES EXPORT_NAME isp_sim)
  install(TARGETS imgctl_isp_sim EXPORT imgctlTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ispsim NAMELINK_SKIP)
endif()
set(_imgctl_common_headers ${IMGCTL_PUBLIC_HEADERS})
list(REMOVE_ITEM _imgctl_common_headers ${IMGCTL_PLATFORM_LAYOUT_HEADER})
install(FILES ${_imgctl_common_headers} DESTINATION ${IMGCTL_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES ${IMGCTL_PLATFORM_LAYOUT_HEADER} DESTINATION ${IMGCTL_INSTALL_ARCH_INCLUDEDIR}
  COMPONENT dev)
# The ISP call recorder (component isprec): loaded by its file name in front of the ISP library
# (LD_PRELOAD), never linked by name, so neither the unversioned link nor a CMake target.
install(TARGETS imgctl_isprec
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT isprec NAMELINK_SKIP)

install(EXPORT imgctlTargets NAMESPACE imgctl:: DESTINATION ${IMGCTL_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/imgctlConfig.cmake.in
  ${PROJECT_BINARY_DIR}/imgctlConfig.cmake INSTALL_DESTINATION ${IMGCTL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/imgctlConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/imgctlConfig.cmake ${PROJECT_BINARY_DIR}/imgctlConfigVersion.cmake
  DESTINATION ${IMGCTL_CMAKE_DIR} COMPONENT dev)

# imgctl.pc names the prefix it is installed in, absolute and normalised (written when the final
# prefix is known, at install time; cpack installs into /usr), so that pkg-config gives plain
# paths. In a prefix whose library folder the linker and the loader search anyway
# (/usr/lib/<multiarch>), a host links with -L and -l alone; in any other prefix the file also
# gives the host the run path of the prefix's library folder (-Wl,-rpath), so that it runs
# without LD_LIBRARY_PATH.
set(IMGCTL_PC_SYSTEM_LIBDIRS "${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES}")
file(READ ${CMAKE_CURRENT_LIST_DIR}/imgctl.pc.in IMGCTL_PC_TEMPLATE)
string(CONFIGURE [=[
  get_filename_component(IMGCTL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  get_filename_component(_imgctl_libdir "${IMGCTL_PC_PREFIX}/@CMAKE_INSTALL_LIBDIR@" ABSOLUTE)
  set(IMGCTL_PC_RUNPATH " -Wl,-rpath,\${libdir}")
  foreach(_imgctl_dir IN LISTS _imgctl_system_libdirs)
    if(_imgctl_libdir STREQUAL _imgctl_dir)
      set(IMGCTL_PC_RUNPATH "")
    endif()
  endforeach()
  set(CMAKE_INSTALL_LIBDIR "@CMAKE_INSTALL_LIBDIR@")
  set(IMGCTL_INSTALL_INCLUDEDIR "@IMGCTL_INSTALL_INCLUDEDIR@")
  set(IMGCTL_INSTALL_ARCH_INCLUDEDIR "@IMGCTL_INSTALL_ARCH_INCLUDEDIR@")
  set(PROJECT_VERSION "@PROJECT_VERSION@")
  string(CONFIGURE "${_imgctl_pc_template}" _imgctl_pc_text @ONLY)
  file(WRITE "@PROJECT_BINARY_DIR@/pkgconfig/imgctl.pc" "${_imgctl_pc_text}")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_LIBDIR@/pkgconfig" TYPE FILE
    FILES "@PROJECT_BINARY_DIR@/pkgconfig/imgctl.pc")
]=] _imgctl_pc_install @ONLY)
install(CODE "set(_imgctl_system_libdirs \"${IMGCTL_PC_SYSTEM_LIBDIRS}\")
set(_imgctl_pc_template [==[${IMGCTL_PC_TEMPLATE}]==])
${_imgctl_pc_install}" COMPONENT dev)
