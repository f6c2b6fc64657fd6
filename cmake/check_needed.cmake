# cmake -DREADELF=<readelf> -DBINARY=<program> -P check_needed.cmake
#
# Fails unless the program's dynamic section names the C library and nothing
# else as NEEDED: a C++ runtime or the dynamic loader slipping in means the
# program uses more than libc.
execute_process(COMMAND ${READELF} -d ${BINARY} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${BINARY} failed")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" lines "${dyn}")
set(needed)
foreach(line ${lines})
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" lib "${line}")
  list(APPEND needed ${lib})
endforeach()
message(STATUS "NEEDED: ${needed}")
if(NOT needed STREQUAL "libc.so.6")
  message(FATAL_ERROR "${BINARY} needs ${needed}; only libc.so.6 is allowed")
endif()
