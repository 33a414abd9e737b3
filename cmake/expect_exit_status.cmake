# cmake -DSTATUS=<n> -P expect_exit_status.cmake -- <command>...
# Runs the command, its output passed on, and fails unless it ends with exit
# status <n>: for a test that a checker fails what it must.
set(command)
set(after FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(after TRUE)
  endif()
endforeach()
execute_process(COMMAND ${command} RESULT_VARIABLE status)
if(NOT status STREQUAL STATUS)
  string(JOIN " " text ${command})
  message(FATAL_ERROR "${text} ended with ${status}, not ${STATUS}.")
endif()
