# Lists the defined dynamic symbols of LIB (demangled) and fails on any that is not host API.
execute_process(COMMAND ${NM} -D --defined-only -C ${LIB}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
set(api_functions
  updateDebugLevel initSysConf uinitSysConf getDetailFieldTou32 getFileLen loadFromFile
  saveToFile keyValFromFile keyValToFile getVersion setVersion keyval_str2st keyval_st2str
  keyval_correct setshowBeawayFalg getshowBeawayFalg mergeStyle updateStyleTab
  getDetailFieldToStr getDnaStyle doDnaStyle doCustomizeStyle getNodebyCmdId getDnaValbyCmdId
  DeleteNode ModifyNodebyCmdId style2KeyVal getFctData)
set(api_objects g_nDebugLevel g_bEnAssert g_bShoWBeawayFalg)
# Symbols every shared object defines for the linker and loader.
set(loader_symbols _init _fini __bss_start _edata _end __bss_start__ __bss_end__ _bss_end__
  __end__ __end_bss__)
string(REPLACE "\n" ";" lines "${out}")
set(bad "")
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  set(ok FALSE)
  if(name MATCHES "^ISensorController::" OR name MATCHES "^(typeinfo|typeinfo name|vtable) for ISensorController$")
    set(ok TRUE)
  elseif(name IN_LIST api_objects OR name IN_LIST loader_symbols)
    set(ok TRUE)
  else()
    string(REGEX REPLACE "\\(.*$" "" base "${name}")
    if(base IN_LIST api_functions)
      set(ok TRUE)
    endif()
  endif()
  if(ok)
    math(EXPR count "${count} + 1")
  else()
    list(APPEND bad "${name}")
  endif()
endforeach()
if(bad)
  string(REPLACE ";" "\n  " badtext "${bad}")
  message(FATAL_ERROR "libimgctl.so exports names outside the host API:\n  ${badtext}")
endif()
if(count EQUAL 0)
  message(FATAL_ERROR "libimgctl.so exports no host API at all")
endif()
message(STATUS "${count} host API symbols exported, nothing else")
