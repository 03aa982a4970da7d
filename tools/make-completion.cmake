# Writes the bash completion script of imgctl: what `imgctl --bash-completion` prints.
#   cmake -DOUTPUT=FILE -P make-completion.cmake -- [EMULATOR...] PROGRAM
# (the words after -- are the command that runs the program).
cmake_minimum_required(VERSION 3.20)
set(_command "")
set(_after_dashes FALSE)
foreach(_i RANGE 1 ${CMAKE_ARGC})
  if(_i EQUAL CMAKE_ARGC)
    break()
  endif()
  if(_after_dashes)
    list(APPEND _command "${CMAKE_ARGV${_i}}")
  elseif(CMAKE_ARGV${_i} STREQUAL "--")
    set(_after_dashes TRUE)
  endif()
endforeach()
if(NOT _command OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DOUTPUT=FILE -P make-completion.cmake -- [EMULATOR...] "
                      "PROGRAM")
endif()
execute_process(COMMAND ${_command} --bash-completion
  OUTPUT_FILE ${OUTPUT}.tmp
  RESULT_VARIABLE _result
  ERROR_VARIABLE _error)
if(NOT _result EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "${_command} --bash-completion ended with ${_result}: ${_error}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
