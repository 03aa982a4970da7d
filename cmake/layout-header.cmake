cmake_minimum_required(VERSION 3.20)
# Writes PlatformLayout.h (OUTPUT) from the layout records in the object file of the layout probe
# (OBJECTS, src/controller/PlatformLayoutProbe.cpp): "imgctl-layout <sequence> target <name>
# <pointer size> <alignment of long long>", "... type <type> <size> <alignment>" and
# "... field <type> <field> <offset> <size>". The header holds the numbers and the names only.
if(NOT OBJECTS OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DOBJECTS=<probe object> -DOUTPUT=<header> -P layout-header.cmake")
endif()

set(records "")
foreach(object IN LISTS OBJECTS)
  file(STRINGS "${object}" found REGEX "^imgctl-layout [0-9]+ ")
  list(APPEND records ${found})
endforeach()
list(SORT records COMPARE NATURAL)

set(target "")
set(types "")
foreach(record IN LISTS records)
  if(record MATCHES "^imgctl-layout [0-9]+ target ([a-z0-9-]+) ([0-9]+) ([0-9]+)$")
    set(target ${CMAKE_MATCH_1})
    set(pointer_size ${CMAKE_MATCH_2})
  elseif(record MATCHES "^imgctl-layout [0-9]+ type ([A-Za-z_]+) ([0-9]+) ([0-9]+)$")
    list(APPEND types ${CMAKE_MATCH_1})
    set(size_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    set(align_${CMAKE_MATCH_1} ${CMAKE_MATCH_3})
    set(fields_${CMAKE_MATCH_1} "")
  elseif(record MATCHES "^imgctl-layout [0-9]+ field ([A-Za-z_]+) ([A-Za-z_]+) ([0-9]+) ([0-9]+)$")
    set(type ${CMAKE_MATCH_1})
    if(NOT type IN_LIST types)
      message(FATAL_ERROR "${OBJECTS}: the field ${type}::${CMAKE_MATCH_2} comes before its type")
    endif()
    list(APPEND fields_${type} ${CMAKE_MATCH_2})
    set(offset_${type}_${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
    set(size_${type}_${CMAKE_MATCH_2} ${CMAKE_MATCH_4})
  else()
    message(FATAL_ERROR "${OBJECTS}: a layout record this script cannot read: \"${record}\"")
  endif()
endforeach()
if(target STREQUAL "" OR NOT types)
  message(FATAL_ERROR "${OBJECTS} holds no layout records (target '${target}', types '${types}')")
endif()

# The fields listed of a type must be all of it: in order, without a gap a field could fill (a
# gap of padding is smaller than the type's alignment), up to its size. A field added to a
# platform type without a line in the probe stops the build here.
foreach(type IN LISTS types)
  if(NOT fields_${type})
    continue()
  endif()
  set(end 0)
  foreach(field IN LISTS fields_${type})
    math(EXPR gap "${offset_${type}_${field}} - ${end}")
    if(gap LESS 0 OR NOT gap LESS align_${type})
      message(FATAL_ERROR "the layout probe does not list every field of ${type}: bytes ${end} to "
                          "${offset_${type}_${field}} lie before ${field} and are none of them; list "
                          "every field in src/controller/PlatformLayoutProbe.cpp")
    endif()
    math(EXPR end "${offset_${type}_${field}} + ${size_${type}_${field}}")
  endforeach()
  math(EXPR padded "(${end} + ${align_${type}} - 1) / ${align_${type}} * ${align_${type}}")
  if(NOT padded EQUAL size_${type})
    message(FATAL_ERROR "the layout probe does not list every field of ${type}: its fields end at "
                        "byte ${end} of ${size_${type}}; list every field in "
                        "src/controller/PlatformLayoutProbe.cpp")
  endif()
endforeach()

# How the host's compiler tells the target the layout was measured on.
if(target STREQUAL "x86-64")
  set(target_test "defined(__x86_64__) && !defined(__ILP32__)")
elseif(target STREQUAL "armhf")
  set(target_test
    "defined(__arm__) && defined(__ARM_EABI__) && defined(__ARM_PCS_VFP) && !defined(__aarch64__)")
else()
  set(target "this target")
  set(target_test "__SIZEOF_POINTER__ == ${pointer_size}")
endif()

set(checks "")
set(names "")
foreach(type IN LISTS types)
  if(NOT checks STREQUAL "")
    string(APPEND checks "\n")
  endif()
  string(APPEND checks "IMGCTL_LAYOUT_TYPE(${type}, ${size_${type}}, ${align_${type}})\n")
  foreach(field IN LISTS fields_${type})
    if(type STREQUAL "ISensorController")
      # The host has no header of its own for the class: its members have the library's names.
      set(kind MEMBER)
    else()
      set(kind FIELD)
      string(APPEND names "#ifndef IMGCTL_LAYOUT_NAME_${type}_${field}\n"
                          "#define IMGCTL_LAYOUT_NAME_${type}_${field} ${field}\n"
                          "#endif\n")
    endif()
    string(APPEND checks "IMGCTL_LAYOUT_${kind}(${type}, ${field}, "
                         "${offset_${type}_${field}}, ${size_${type}_${field}})\n")
  endforeach()
endforeach()

set(text [=[
// The layout of the platform types that a host shares with libimgctl, checked when the host
// compiles. Generated when libimgctl was built for @target@, from the layout that its compiler gave
// these types; not to be edited.
//
// Include it in one source file of the host, after the host's own platform headers and
// ISensorController.h:
//
//     #include "ISensorController.h"
//     #include "PlatformLayout.h"
//
// A type or field that the host's headers lay out otherwise than the library was built with stops
// the host's build, with a message naming it, e.g.
// "ModuleConfigure::m_nModuleId is at offset 0 in libimgctl for @target@; the host's
// ModuleConfigure has it elsewhere". Checked:
// - the size and alignment of every type below;
// - the offset and size of each field of the types whose objects pass between the host's code and
//   the library's: ModuleConfigure (the host builds it for init and initSysConf),
//   SensorZoomFocusParam (copied in and out by the controller), AVStreamParam and
//   LimitedFramesWDRModeParam (the records of the video module's calls);
// - the offset and size of every member of ISensorController, which the host allocates: a member
//   that moves names the platform type before it whose size differs;
// - MachineInfo and QXMutex by size and alignment only: their fields are touched by the library's
//   code alone, in the objects that its constructor builds inside the controller;
// - VideoStreamModule: polymorphic, with a virtual destructor, and the type of each operation.
//   The order of its virtual operations, which the host's header must have too, is beyond what a
//   compiler can check: compare it with the library's VideoStreamModule.h.
//
// Fields are found by their names, private or not (an explicit instantiation is exempt from
// access checks), as the library's platform headers name them. A host header that names a field
// otherwise says so before this header is included, e.g.
//
//     #define IMGCTL_LAYOUT_NAME_ModuleConfigure_m_strDetail m_detail
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "ISensorController.h"

#if !(@target_test@)
#error "PlatformLayout.h holds the layout of libimgctl for @target@: build the host for that target, or against the libimgctl of the host's target"
#endif

// The field names of the host's platform headers.
@names@#define IMGCTL_LAYOUT_IN " in libimgctl for @target@"
#define IMGCTL_LAYOUT_TYPE(type, size, align)                                                   \
    static_assert(sizeof(::type) == size,                                                       \
                  "sizeof(" #type ") is " #size IMGCTL_LAYOUT_IN "; the host's " #type " differs"); \
    static_assert(alignof(::type) == align,                                                     \
                  "alignof(" #type ") is " #align IMGCTL_LAYOUT_IN "; the host's " #type " differs");
// A field, measured through an explicit instantiation: the offset and size of a private field
// too.
#define IMGCTL_LAYOUT_CHECK(type, field, name, offset, size)                                   \
    template <std::size_t Offset, std::size_t Size>                                             \
    struct type##_##field {                                                                     \
        static_assert(Offset == offset, #type "::" #field " is at offset " #offset IMGCTL_LAYOUT_IN \
                                        "; the host's " #type " has it elsewhere");             \
        static_assert(Size == size, #type "::" #field " has size " #size IMGCTL_LAYOUT_IN       \
                                    "; the host's " #type "::" #field " differs");              \
    };                                                                                          \
    template struct type##_##field<offsetof(::type, name), sizeof(::type::name)>;
#define IMGCTL_LAYOUT_MEMBER(type, field, offset, size) \
    IMGCTL_LAYOUT_CHECK(type, field, field, offset, size)
#define IMGCTL_LAYOUT_FIELD(type, field, offset, size) \
    IMGCTL_LAYOUT_CHECK(type, field, IMGCTL_LAYOUT_NAME_##type##_##field, offset, size)

#pragma GCC diagnostic push
// offsetof on a class with private members is conditionally supported; GCC and clang support it.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace {
namespace imgctl_layout {

@checks@
// The operations the library calls on the host's video module, with their types.
static_assert(std::is_polymorphic<::VideoStreamModule>::value &&
                  std::has_virtual_destructor<::VideoStreamModule>::value,
              "VideoStreamModule has virtual operations and a virtual destructor in libimgctl");
static_assert(std::is_same<decltype(&::VideoStreamModule::getAVStreamParamList),
                           int (::VideoStreamModule::*)(std::vector<::AVStreamParam>&) const>::value,
              "VideoStreamModule::getAVStreamParamList is int (std::vector<AVStreamParam>&) const"
              IMGCTL_LAYOUT_IN);
static_assert(std::is_same<decltype(&::VideoStreamModule::getLimitedFramesWDRModeParam),
                           int (::VideoStreamModule::*)(int, ::LimitedFramesWDRModeParam&)
                               const>::value,
              "VideoStreamModule::getLimitedFramesWDRModeParam is int (int, "
              "LimitedFramesWDRModeParam&) const" IMGCTL_LAYOUT_IN);
static_assert(std::is_same<decltype(&::VideoStreamModule::notifyVideoParam),
                           int (::VideoStreamModule::*)(int, int, int) const>::value,
              "VideoStreamModule::notifyVideoParam is int (int, int, int) const" IMGCTL_LAYOUT_IN);
static_assert(std::is_same<decltype(&::VideoStreamModule::isBusy),
                           int (::VideoStreamModule::*)() const>::value,
              "VideoStreamModule::isBusy is int () const" IMGCTL_LAYOUT_IN);

}  // namespace imgctl_layout
}  // namespace
#pragma GCC diagnostic pop

#undef IMGCTL_LAYOUT_FIELD
#undef IMGCTL_LAYOUT_MEMBER
#undef IMGCTL_LAYOUT_CHECK
#undef IMGCTL_LAYOUT_TYPE
#undef IMGCTL_LAYOUT_IN
]=])
string(CONFIGURE "${text}" text @ONLY)
file(WRITE "${OUTPUT}" "${text}")
