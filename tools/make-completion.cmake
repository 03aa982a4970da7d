# Writes the bash completion script of imgctl: what `imgctl --bash-completion` prints.
cmake_minimum_required(VERSION 3.20)
#   cmake -DOUTPUT=FILE -DTOOL="[EMULATOR;...;]PROGRAM" -P make-completion.cmake
list(FILTER TOOL EXCLUDE REGEX "^$")  # no emulator
execute_process(COMMAND ${TOOL} --bash-completion
  OUTPUT_FILE ${OUTPUT}.tmp
  RESULT_VARIABLE _result
  ERROR_VARIABLE _error)
if(NOT _result EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "${TOOL} --bash-completion ended with ${_result}: ${_error}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
