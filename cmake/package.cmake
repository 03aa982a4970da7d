# `cpack -G DEB`: Debian packages of the installed components.
#   libimgctl<SOVERSION>        the runtime library (libimgctl.so.0 and its SONAME link)
#   libimgctl-dev               the unversioned link, the headers, the CMake package, imgctl.pc
#   libimgctl-ispsim<SOVERSION> the simulated ISP, only when libimgctl.so is linked against it
# A board build links the board's ISP library, which the board's firmware provides: no package
# depends on it.
set(IMGCTL_SOVERSION ${PROJECT_VERSION_MAJOR})
set(IMGCTL_DEB_RUNTIME libimgctl${IMGCTL_SOVERSION})
set(IMGCTL_DEB_ISP_SIM libimgctl-ispsim${IMGCTL_SOVERSION})

set(CPACK_PACKAGE_NAME imgctl)
set(CPACK_PACKAGE_VENDOR "libimgctl")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "libimgctl developers <imgctl@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(IMGCTL_ISP_IS_SIM)
  list(APPEND CPACK_COMPONENTS_ALL ispsim)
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

# Dependencies are named by hand: dpkg-shlibdeps cannot map the ISP library to a package.
set(_base_depends "libc6, libgcc-s1, libstdc++6")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${IMGCTL_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${_base_depends}, libtinyxml2.6.2v5")
if(IMGCTL_ISP_IS_SIM)
  string(APPEND CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    ", ${IMGCTL_DEB_ISP_SIM} (= ${PROJECT_VERSION})")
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
a header-only video stream module for hosts without the camera's encoder
(BenchVideoModule.h), the CMake package imgctl (imgctl::imgctl) and imgctl.pc.")

set(CPACK_DEBIAN_ISPSIM_PACKAGE_NAME ${IMGCTL_DEB_ISP_SIM})
set(CPACK_DEBIAN_ISPSIM_PACKAGE_DEPENDS "${_base_depends}")
set(CPACK_DEBIAN_ISPSIM_DESCRIPTION "simulated ISP control library for libimgctl
Provides ia_ioctrl_v2 where there is no camera: values per channel and
command, a sensor model, fault injection and a call journal.")

include(CPack)
