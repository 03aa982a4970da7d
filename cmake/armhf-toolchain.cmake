# Cross build for 32-bit ARM Linux (armhf) with Debian's cross compiler; the tests run under
# qemu-arm. Libraries come from Debian's :armhf packages (multiarch, /usr/lib/arm-linux-gnueabihf).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The :armhf packages bring their own loader and C library (libc6:armhf) in the multiarch
# folders of /, which the tests' libraries were built against; the cross toolchain's copy under
# /usr/arm-linux-gnueabihf is a different build of glibc, and mixing the two crashes at the first
# thread. So the emulator resolves the loader and libraries from /.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)
