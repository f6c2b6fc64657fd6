# GoogleTest from Debian's source package, so the same build works when
# cross-compiling.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The same sources as the program, as a library the tests call directly.
add_library(sandbox_core STATIC ${CORE_SRCS})
target_compile_options(sandbox_core PRIVATE ${SANDBOX_WARNINGS} ${SANDBOX_CXX_FLAGS})
target_include_directories(sandbox_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
if(SANDBOX_SANITIZE)
  target_compile_options(sandbox_core PUBLIC ${SANDBOX_SANITIZERS})
  target_link_options(sandbox_core PUBLIC ${SANDBOX_SANITIZERS})
endif()

# Small programs the process tests run inside the sandbox. Static and
# without sanitizers, whose runtimes would make calls of their own.
file(GLOB FIXTURE_SRCS CONFIGURE_DEPENDS tests/fixtures/*.cpp)
foreach(src ${FIXTURE_SRCS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_compile_options(${name} PRIVATE ${SANDBOX_WARNINGS} -D_GNU_SOURCE)
  target_link_options(${name} PRIVATE -static)
  list(APPEND FIXTURE_TARGETS ${name})
endforeach()

file(GLOB UNIT_SRCS CONFIGURE_DEPENDS tests/unit/*.cpp)
add_executable(unit_tests ${UNIT_SRCS})
target_link_libraries(unit_tests PRIVATE sandbox_core gtest_main)
target_compile_options(unit_tests PRIVATE -Wall -Wextra -D_GNU_SOURCE)
gtest_discover_tests(unit_tests PROPERTIES LABELS unit TIMEOUT 60 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" DISCOVERY_TIMEOUT 60)

file(GLOB PROCESS_SRCS CONFIGURE_DEPENDS tests/process/*.cpp tests/e2e/*.cpp)
add_executable(process_tests ${PROCESS_SRCS})
target_link_libraries(process_tests PRIVATE sandbox_core gtest_main)
target_compile_options(process_tests PRIVATE -Wall -Wextra -D_GNU_SOURCE)
target_compile_definitions(process_tests PRIVATE
  SANDBOX_BIN="$<TARGET_FILE:sandbox>"
  FIXTURE_DIR="$<TARGET_FILE_DIR:sandbox>")
add_dependencies(process_tests sandbox ${FIXTURE_TARGETS})
gtest_discover_tests(process_tests PROPERTIES LABELS process TIMEOUT 120 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" DISCOVERY_TIMEOUT 60)
