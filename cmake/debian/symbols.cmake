# Writes the Debian symbols file of a shared library: every dynamic symbol it defines, each with
# the library's current version, so that dpkg-shlibdeps gives a host a dependency on at least the
# version it was built against (safe, if stricter than needed for symbols of older releases).
#   cmake -DNM=nm -DLIBRARY=libx.so.0.1 -DSONAME=libx.so.0 -DPACKAGE=libx0 -DDEV=libx-dev
#         -DVERSION=0.1 -DOUTPUT=symbols -P symbols.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE _nm RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D ${LIBRARY} failed (${_rc})")
endif()
string(REPLACE "\n" ";" _lines "${_nm}")
set(_symbols "")
foreach(_line IN LISTS _lines)
  # "<address> <type> <name>"; absolute symbols (A) are the linker's, not the library's.
  if(_line MATCHES "^[0-9a-fA-F]+ [^A ] ([^ ]+)$")
    list(APPEND _symbols " ${CMAKE_MATCH_1}@Base ${VERSION}")
  endif()
endforeach()
if(NOT _symbols)
  message(FATAL_ERROR "${LIBRARY} defines no dynamic symbol")
endif()
list(SORT _symbols)
list(JOIN _symbols "\n" _body)
set(_text "${SONAME} ${PACKAGE} #MINVER#\n")
if(DEV)
  string(APPEND _text "* Build-Depends-Package: ${DEV}\n")
endif()
file(WRITE ${OUTPUT}.tmp "${_text}${_body}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
