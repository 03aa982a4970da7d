# PlatformLayout.h, the compile-time checks a host runs on the platform types it shares with the
# library: generated at build time from the layout the target's compiler gives those types, and
# installed with the public header.
#
# The probe (src/controller/PlatformLayoutProbe.cpp) is compiled with the library's flags into an
# object file that nothing links; cmake/layout-header.cmake reads the layout records that the
# compiler wrote into it and writes the header. Nothing runs on the target, so a board's cross
# build makes the header as the native and the armhf builds do. The header holds numbers and
# names only: no path of the build machine, the same bytes from any build folder.

# The probe measures every member of ISensorController: the rows of SensorLayout.cpp, read when
# configuring (the layout_rows test keeps them complete and in declaration order).
set(_layout_table ${PROJECT_SOURCE_DIR}/src/controller/SensorLayout.cpp)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_layout_table})
file(STRINGS ${_layout_table} _layout_rows REGEX "^ *IMGCTL_LAYOUT\\([A-Za-z_]+, [0-9]+, [0-9]+\\)")
set(_layout_members "// The members of ISensorController, from the rows of SensorLayout.cpp. Generated.\n")
foreach(_row IN LISTS _layout_rows)
  string(REGEX REPLACE "^ *IMGCTL_LAYOUT\\(([A-Za-z_]+),.*" "\\1" _member "${_row}")
  string(APPEND _layout_members "IMGCTL_LAYOUT_FIELD(ISensorController, ${_member})\n")
endforeach()
if(NOT _layout_rows)
  message(FATAL_ERROR "cmake/layout.cmake: no IMGCTL_LAYOUT rows in ${_layout_table}")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/layout/ControllerMembers.inc
  CONTENT "${_layout_members}" @ONLY)

add_library(imgctl_layout_probe OBJECT ${PROJECT_SOURCE_DIR}/src/controller/PlatformLayoutProbe.cpp)
target_include_directories(imgctl_layout_probe PRIVATE ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}/platform ${PROJECT_BINARY_DIR}/layout)
# The records are assembled from the compiler's output: an LTO object would carry them unassembled.
target_compile_options(imgctl_layout_probe PRIVATE -fno-lto)

set(IMGCTL_PLATFORM_LAYOUT_HEADER ${PROJECT_BINARY_DIR}/include/PlatformLayout.h)
add_custom_command(OUTPUT ${IMGCTL_PLATFORM_LAYOUT_HEADER}
  COMMAND ${CMAKE_COMMAND} "-DOBJECTS=$<TARGET_OBJECTS:imgctl_layout_probe>"
          -DOUTPUT=${IMGCTL_PLATFORM_LAYOUT_HEADER}
          -P ${PROJECT_SOURCE_DIR}/cmake/layout-header.cmake
  DEPENDS imgctl_layout_probe $<TARGET_OBJECTS:imgctl_layout_probe>
          ${PROJECT_SOURCE_DIR}/cmake/layout-header.cmake
  COMMENT "Generating PlatformLayout.h from the layout of the platform types"
  VERBATIM)
add_custom_target(imgctl_platform_layout ALL DEPENDS ${IMGCTL_PLATFORM_LAYOUT_HEADER})
# Whatever builds the library builds the header that is installed with it.
add_dependencies(imgctl imgctl_platform_layout)
