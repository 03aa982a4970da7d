# Turns a file into a C++ source that holds its bytes, run at build time:
#
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DHEADER=<header> -DNAMESPACE=<ns> -DFUNCTION=<name>
#         -P EmbedFile.cmake
#
# The source includes HEADER (which declares the function) and defines
# `std::string_view NAMESPACE::FUNCTION()`, the file's bytes as they are, in order. What it writes
# depends on the bytes and on those names alone (the file is named without its folder), never on
# where the sources or the build are: the build stays reproducible.
foreach(_var INPUT OUTPUT HEADER NAMESPACE FUNCTION)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "EmbedFile.cmake needs -D${_var}=...")
  endif()
endforeach()

file(READ "${INPUT}" _hex HEX)
# Twelve bytes a line (24 hex digits); a NUL after the last, so that an empty file gives an array
# too.
string(LENGTH "${_hex}" _digits)
set(_bytes "")
set(_at 0)
while(_at LESS _digits)
  string(SUBSTRING "${_hex}" ${_at} 24 _line)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " _line "${_line}")
  string(APPEND _bytes "    ${_line}\n")
  math(EXPR _at "${_at} + 24")
endwhile()
string(REPLACE ", \n" ",\n" _bytes "${_bytes}")
get_filename_component(_name "${INPUT}" NAME)

file(WRITE "${OUTPUT}" "// ${_name}, byte for byte: made at build time by EmbedFile.cmake; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

namespace {

const unsigned char kBytes[] = {
${_bytes}    0x00};

}  // namespace

std::string_view ${FUNCTION}() {
    return std::string_view(reinterpret_cast<const char*>(kBytes), sizeof(kBytes) - 1);
}

}  // namespace ${NAMESPACE}
")
