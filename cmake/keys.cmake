# SensorKeys.h, the key names a host writes instead of bare numbers: generated at configure time
# from the one key table (src/tables/KeyTable.h: its KEY_ROW and KEY_ROW_NONE rows, then the keys
# without row) into the build folder, and installed with the public header. The library's build
# checks it against the table (src/tables/SensorKeysCheck.cpp). Configuring again follows a change
# of the table.
set(_table ${PROJECT_SOURCE_DIR}/src/tables/KeyTable.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_table})
file(READ ${_table} _text)
# The rows end in the macro's line continuations; no backslash may reach a CMake list.
string(REPLACE "\\" "" _text "${_text}")
string(REGEX MATCHALL "KEY(_ROW(_NONE)?)?\\([0-9]+, [^)\n]*\\)" _rows "${_text}")
set(_enum "")
set(_names "")
set(_count 0)
# An intelligent illumination twin goes out under its normal key's command (the row whose twin
# column names it).
foreach(_row IN LISTS _rows)
  if(_row MATCHES "^KEY_ROW\\([0-9]+, ([0-9]+), [A-Za-z_0-9]+, [A-Za-z]+, (KEY_[A-Z_0-9]+), ")
    set(_twin_cmd_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
  endif()
endforeach()
foreach(_row IN LISTS _rows)
  # A row's ISP command; a twin takes its normal key's; any other key without handler or row goes
  # to the ISP as itself, if at all.
  if(_row MATCHES "^KEY_ROW\\(([0-9]+), ([0-9]+), [A-Za-z_0-9]+, [A-Za-z]+, [A-Za-z_0-9]+, [^,]+, ([A-Z_0-9]+)\\)")
    set(_key ${CMAKE_MATCH_1})
    set(_cmd ${CMAKE_MATCH_2})
    set(_name ${CMAKE_MATCH_3})
  elseif(_row MATCHES "^KEY(_ROW_NONE)?\\(([0-9]+), [A-Za-z]+, ([A-Z_0-9]+)\\)")
    set(_key ${CMAKE_MATCH_2})
    set(_cmd ${CMAKE_MATCH_2})
    set(_name ${CMAKE_MATCH_3})
    if(DEFINED _twin_cmd_${_name})
      set(_cmd ${_twin_cmd_${_name}})
    endif()
  else()
    message(FATAL_ERROR "cmake/keys.cmake: a row of ${_table} it cannot read: ${_row}")
  endif()
  string(APPEND _enum "    ${_name} = ${_key},\n")
  string(APPEND _names "    {${_key}u, ${_cmd}u, \"${_name}\"},\n")
  math(EXPR _count "${_count} + 1")
endforeach()
set(IMGCTL_SENSOR_KEYS_HEADER ${PROJECT_BINARY_DIR}/include/SensorKeys.h)
set(_text "// The parameter keys of libimgctl by name: the numbers a host passes to setParameter,
// getParameter and the accessors, and writes in pair texts \"(34,60)\" and id lists \"(34,2337)\".
// Generated from the library's key table when the library was built; not to be edited.
#pragma once

#include <stdint.h>

namespace imgctl {

// Each key under its name (imgctl::KEY_BRIGHTNESS is 34).
enum Key : uint32_t {
${_enum}};

// Every key with the ISP command it goes out as (the key's own number but for a few rows, and an
// intelligent illumination twin goes out under its normal key's command; what an ISP library
// receives in ia_ioctrl_v2) and its name, in the key table's order: its 156 rows,
// then the keys without row.
struct KeyName {
    uint32_t key;
    uint32_t command;
    const char* name;
};
constexpr KeyName kKeyNames[] = {
${_names}};
constexpr unsigned kKeyNameCount = ${_count};

// The ISP command of a key; the key itself for a number the table does not hold. (One return
// each, as C++11 hosts need.)
constexpr uint32_t commandOf(uint32_t p_nKey, unsigned p_nFrom = 0) {
    return p_nFrom >= kKeyNameCount         ? p_nKey
           : kKeyNames[p_nFrom].key == p_nKey ? kKeyNames[p_nFrom].command
                                              : commandOf(p_nKey, p_nFrom + 1);
}

// The name of a key; null for a number the table does not hold.
constexpr const char* nameOf(uint32_t p_nKey, unsigned p_nFrom = 0) {
    return p_nFrom >= kKeyNameCount         ? nullptr
           : kKeyNames[p_nFrom].key == p_nKey ? kKeyNames[p_nFrom].name
                                              : nameOf(p_nKey, p_nFrom + 1);
}

}  // namespace imgctl
")
file(CONFIGURE OUTPUT ${IMGCTL_SENSOR_KEYS_HEADER} CONTENT "${_text}" @ONLY)
