# `cpack -G DEB`: Debian packages of the installed components.
#   libimgctl<SOVERSION>        the runtime library (libimgctl.so.0 and its SONAME link)
#   libimgctl-dev               the unversioned link, the headers, the CMake package, imgctl.pc
#   libimgctl-isp-sim<SOVERSION> the simulated ISP, only when libimgctl.so is linked against it
#                               (named after its SONAME libimgctl_isp_sim.so.<SOVERSION>)
#   libimgctl-isprec<SOVERSION> the ISP call recorder, loaded in front of any ISP library (named
#                               after its SONAME libimgctl_isprec.so.<SOVERSION>)
#   imgctl                      the tool imgctl, its manual page and the example board
# Each package holds its copyright and changelog; the library packages hold their shlibs, their
# symbols and the ldconfig trigger.
# A board build links the board's ISP library, which the board's firmware provides: no package
# depends on it.
set(IMGCTL_SOVERSION ${PROJECT_VERSION_MAJOR})
set(IMGCTL_DEB_RUNTIME libimgctl${IMGCTL_SOVERSION})
set(IMGCTL_DEB_ISP_SIM libimgctl-isp-sim${IMGCTL_SOVERSION})
set(IMGCTL_DEB_ISPREC libimgctl-isprec${IMGCTL_SOVERSION})

set(CPACK_PACKAGE_NAME imgctl)
set(CPACK_PACKAGE_VENDOR "libimgctl")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(IMGCTL_MAINTAINER "libimgctl maintainers <maintainers@libimgctl.org>" CACHE STRING
  "The Maintainer of the Debian packages (name <address>)")
# The date of the release's changelog entry (RFC 5322), fixed so that packages are reproducible.
set(IMGCTL_RELEASE_DATE "Sat, 26 Dec 2026 00:00:00 +0000")
set(CPACK_PACKAGE_CONTACT "${IMGCTL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${IMGCTL_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev isprec)
if(IMGCTL_ISP_IS_SIM)
  list(APPEND CPACK_COMPONENTS_ALL ispsim)
endif()
if(TARGET imgctl_tool)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The Debian architecture of the target, not of the machine that builds the package.
if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "aarch64-linux-gnu")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "x86_64-linux-gnu")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()

# The dependencies on the system's libraries are what dpkg-shlibdeps finds for each package's ELF
# files, with the versions their symbols need (the :armhf packages' for an armhf build). Our own
# packages are named by hand, at this version exactly (dpkg-shlibdeps knows no package for them;
# it cannot map a board's ISP library to one either, and no package depends on that).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Where dpkg-shlibdeps finds our own libraries (it names no package for them), and a board's ISP
# library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src
  ${PROJECT_BINARY_DIR}/platform)
if(NOT IMGCTL_ISP_IS_SIM)
  get_filename_component(_isp_dir "${IMGCTL_ISP_LIBRARY}" DIRECTORY)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_isp_dir})
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${IMGCTL_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "")
if(IMGCTL_ISP_IS_SIM)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${IMGCTL_DEB_ISP_SIM} (= ${PROJECT_VERSION})")
endif()
# Each description: the summary line, then the long text.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "image-sensor control library of a network camera
libimgctl.so, loaded by the camera's application, applies and stores the image
parameters of each camera channel. It binds to the ISP control library
(ia_ioctrl_v2) when it is loaded.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libimgctl-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${IMGCTL_DEB_RUNTIME} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "image-sensor control library of a network camera - development files
The public header ISensorController.h with the platform headers it includes,
the key names (SensorKeys.h), a header-only video stream module for hosts
without the camera's encoder (BenchVideoModule.h), the bench's clock pin
(BenchClock.h), the CMake package imgctl (imgctl::imgctl) and imgctl.pc.")

set(CPACK_DEBIAN_ISPSIM_PACKAGE_NAME ${IMGCTL_DEB_ISP_SIM})
set(CPACK_DEBIAN_ISPSIM_DESCRIPTION "simulated ISP control library for libimgctl
Provides ia_ioctrl_v2 where there is no camera: values per channel and
command, a sensor model, fault injection and a call journal.")

# The recorder depends on no ISP library: it finds the one it is loaded in front of.
set(CPACK_DEBIAN_ISPREC_PACKAGE_NAME ${IMGCTL_DEB_ISPREC})
set(CPACK_DEBIAN_ISPREC_DESCRIPTION "ISP call recorder for cameras running libimgctl
A library to load in front of the ISP control library (LD_PRELOAD): it
forwards every call of ia_ioctrl_v2 to the real one and journals it, with its
times, values and result, into a bounded ring in RAM (tmpfs) that a crash of
the application leaves readable. It never writes to flash.")

if(TARGET imgctl_tool)
  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME imgctl)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${IMGCTL_DEB_RUNTIME} (= ${PROJECT_VERSION})")
  if(IMGCTL_ISP_IS_SIM)
    # The desk machine's ISP.
    string(APPEND CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS ", ${IMGCTL_DEB_ISP_SIM} (= ${PROJECT_VERSION})")
  endif()
  # A tool built without serve (IMGCTL_BUILD_SERVE off) does not say it serves.
  set(_serves "")
  if(IMGCTL_BUILD_SERVE)
    set(_serves "\nserves the board's settings page live over HTTP (imgctl serve),")
  endif()
  set(CPACK_DEBIAN_TOOL_DESCRIPTION "host simulator and field tool of libimgctl
imgctl boots a controller on a simulated board and drives it from a shell,
reads and sets its parameters one command at a time (get, set, list),${_serves}
plans a day of the scheduler's scheme switches (imgctl plan), decodes and
compares scheme files, prints the key table, the style text and the settings
page of a board, and checks a board's ISP control library against the
contract of ia_ioctrl_v2. The example board is installed with it.")
endif()

# --- Debian policy files: copyright and changelog of every package, shlibs, symbols and the
# ldconfig trigger of the library packages, and the sections dh_strip removes.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(_deb_dir ${PROJECT_BINARY_DIR}/debian)
foreach(_component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${_component} _upper)
  set(IMGCTL_DEB_PACKAGE ${CPACK_DEBIAN_${_upper}_PACKAGE_NAME})
  set(_doc ${_deb_dir}/${IMGCTL_DEB_PACKAGE})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${_doc}/copyright @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${_doc}/changelog @ONLY)
  # A native package's changelog: changelog.gz, compressed as dh_compress does (gzip -9n).
  execute_process(COMMAND gzip -9nc ${_doc}/changelog OUTPUT_FILE ${_doc}/changelog.gz
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${_doc}/changelog")
  endif()
  install(FILES ${_doc}/copyright ${_doc}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${IMGCTL_DEB_PACKAGE} COMPONENT ${_component})
endforeach()

# Texts the library prints misspelt, as its hosts know them.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/libimgctl.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${IMGCTL_DEB_RUNTIME}
  COMPONENT runtime)

# The symbols file of a library package, written from the library whenever it is linked again.
function(imgctl_deb_symbols target component dev)
  string(TOUPPER ${component} _upper)
  set(_package ${CPACK_DEBIAN_${_upper}_PACKAGE_NAME})
  set(_control ${_deb_dir}/${_package}/control)
  file(MAKE_DIRECTORY ${_control})
  add_custom_command(OUTPUT ${_control}/symbols
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${target}>
            -DSONAME=$<TARGET_SONAME_FILE_NAME:${target}> -DPACKAGE=${_package} -DDEV=${dev}
            -DVERSION=${PROJECT_VERSION} -DOUTPUT=${_control}/symbols
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/symbols.cmake
    DEPENDS ${target} $<TARGET_FILE:${target}> ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/symbols.cmake
    VERBATIM)
  add_custom_target(${target}_deb_symbols ALL DEPENDS ${_control}/symbols)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_CONTROL_EXTRA
    ${_control}/symbols ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/triggers PARENT_SCOPE)
endfunction()
imgctl_deb_symbols(imgctl runtime libimgctl-dev)
if(IMGCTL_ISP_IS_SIM)
  # No package holds the simulator's development files: its symbols come with libimgctl-dev.
  imgctl_deb_symbols(imgctl_isp_sim ispsim libimgctl-dev)
endif()
# Nothing links the recorder: no package holds development files for it.
imgctl_deb_symbols(imgctl_isprec isprec "")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The library and development packages of two architectures install side by side (a cross build's
# libimgctl-dev:armhf beside the native one): Multi-Arch: same, which the post-build step below
# writes into their control files (CPack has no setting for it).
set(CPACK_IMGCTL_MULTIARCH_SAME ${IMGCTL_DEB_RUNTIME} libimgctl-dev ${IMGCTL_DEB_ISP_SIM}
  ${IMGCTL_DEB_ISPREC})

configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/strip.cmake.in ${_deb_dir}/strip.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${_deb_dir}/strip.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/no-ldconfig-scripts.cmake)

include(CPack)
