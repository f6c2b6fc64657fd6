# GoogleTest from Debian's source package, so the same build works when
# cross-compiling.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
# Building and running the program needs no GoogleTest (scripts/install-deps
# does not install it); without it there are no tests to build.
if(NOT EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(STATUS "No GoogleTest in ${GTEST_SOURCE_DIR}: the tests are not built "
                  "(scripts/install-test-deps installs it)")
  return()
endif()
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

# What the unit, process and tool tests share: one base64 encoder for
# policy texts, one way to start a program and hear why it could not start,
# one scratch directory, and names for errno values and signals. The
# end-to-end runner in the test machine links it too.
file(GLOB SUPPORT_SRCS CONFIGURE_DEPENDS tests/support/*.cpp)
add_library(test_support STATIC ${SUPPORT_SRCS})
target_compile_options(test_support PRIVATE -Wall -Wextra -Werror -D_GNU_SOURCE)
target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
if(SANDBOX_SANITIZE)
  target_compile_options(test_support PUBLIC ${SANDBOX_SANITIZERS})
  target_link_options(test_support PUBLIC ${SANDBOX_SANITIZERS})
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
target_link_libraries(unit_tests PRIVATE sandbox_core test_support gtest_main)
target_compile_options(unit_tests PRIVATE -Wall -Wextra -Werror -D_GNU_SOURCE)
# Cross builds run the tests under qemu-user (CMAKE_CROSSCOMPILING_EMULATOR).
# It emulates the caller's side of system calls only: seccomp and
# process_vm_readv fail with ENOSYS, /proc/<pid>/stat shows a made-up state
# and process group, and RLIMIT_AS is not enforced on the emulated program.
# Unit tests that need those are listed here (gtest filter patterns,
# ':'-separated); they show up in CTest as disabled, never silently missing,
# and run in the arm64 virtual machine instead (cmake/vm.cmake).
#   exhausted_memory.*  limits the address space with RLIMIT_AS
#   fast_resolve_tree.* looks paths up with openat2, which qemu-user lacks
set(SANDBOX_UNIT_NEEDS_KERNEL "exhausted_memory.*:fast_resolve_tree.*")
if(CMAKE_CROSSCOMPILING AND SANDBOX_UNIT_NEEDS_KERNEL)
  # Discovery runs after linking: relink when the list changes.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/unit_needs_kernel.txt
       CONTENT "${SANDBOX_UNIT_NEEDS_KERNEL}\n")
  set_property(TARGET unit_tests APPEND PROPERTY LINK_DEPENDS
               ${CMAKE_BINARY_DIR}/unit_needs_kernel.txt)
  gtest_discover_tests(unit_tests TEST_FILTER "-${SANDBOX_UNIT_NEEDS_KERNEL}"
                       PROPERTIES LABELS unit TIMEOUT 60 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(unit_tests TEST_FILTER "${SANDBOX_UNIT_NEEDS_KERNEL}"
                       PROPERTIES LABELS needs-kernel DISABLED TRUE DISCOVERY_TIMEOUT 60)
else()
  gtest_discover_tests(unit_tests PROPERTIES LABELS unit TIMEOUT 60 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" DISCOVERY_TIMEOUT 60)
endif()

file(GLOB PROCESS_SRCS CONFIGURE_DEPENDS tests/process/*.cpp tests/e2e/*.cpp)
add_executable(process_tests ${PROCESS_SRCS})
target_link_libraries(process_tests PRIVATE sandbox_core test_support gtest_main)
target_compile_options(process_tests PRIVATE -Wall -Wextra -Werror -D_GNU_SOURCE)
target_compile_definitions(process_tests PRIVATE
  SANDBOX_BIN="$<TARGET_FILE:sandbox>"
  FIXTURE_DIR="$<TARGET_FILE_DIR:sandbox>")
add_dependencies(process_tests sandbox ${FIXTURE_TARGETS})
if(CMAKE_CROSSCOMPILING)
  # Every process test runs the sandbox, which user-mode emulation cannot
  # confine: listed as disabled; the virtual machine runs the end-to-end table.
  gtest_discover_tests(process_tests PROPERTIES LABELS process DISABLED TRUE DISCOVERY_TIMEOUT 60)
else()
  gtest_discover_tests(process_tests PROPERTIES LABELS process TIMEOUT 120 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" DISCOVERY_TIMEOUT 60)
endif()

# The program links nothing but the C library.
add_test(NAME sandbox_needs_only_libc
         COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DBINARY=$<TARGET_FILE:sandbox>
                 -P ${CMAKE_SOURCE_DIR}/cmake/check_needed.cmake)
set_tests_properties(sandbox_needs_only_libc PROPERTIES LABELS artifact)

# The folders of src/ depend one way (the layers are listed in the script),
# and no file reaches itself through its includes.
add_test(NAME source_layers
         COMMAND ${CMAKE_SOURCE_DIR}/tests/layers/check_layers.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(source_layers PROPERTIES LABELS artifact)

if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  include(cmake/vm.cmake)
endif()

# sandbox-policy, run as the built program; its own tests read its output
# with the sandbox's decoder.
file(GLOB TOOL_TEST_SRCS CONFIGURE_DEPENDS tests/tool/*.cpp)
add_executable(tool_tests ${TOOL_TEST_SRCS})
target_link_libraries(tool_tests PRIVATE sandbox_core test_support gtest_main)
target_compile_options(tool_tests PRIVATE -Wall -Wextra -Werror -D_GNU_SOURCE)
target_compile_definitions(tool_tests PRIVATE SANDBOX_POLICY_BIN="$<TARGET_FILE:sandbox-policy>")
add_dependencies(tool_tests sandbox-policy)
if(CMAKE_CROSSCOMPILING)
  gtest_discover_tests(tool_tests PROPERTIES LABELS tool DISABLED TRUE DISCOVERY_TIMEOUT 60)
else()
  gtest_discover_tests(tool_tests PROPERTIES LABELS tool TIMEOUT 60 DISCOVERY_TIMEOUT 60)
endif()

# The README's worked example, as printed, on a real project with real tools;
# the manual pages through the linter; installing and packaging.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME readme_worked_example
           COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/worked_example.sh
                   ${CMAKE_SOURCE_DIR}/README.md $<TARGET_FILE_DIR:sandbox>)
  set_tests_properties(readme_worked_example PROPERTIES LABELS e2e TIMEOUT 600)
  # pytest, git clone, worktree and submodule, pip: tools that look for
  # files above and around the project, under the same example.
  add_test(NAME readme_example_tools
           COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/tools_under_example.sh
                   ${CMAKE_SOURCE_DIR}/README.md $<TARGET_FILE_DIR:sandbox>)
  set_tests_properties(readme_example_tools PROPERTIES LABELS e2e TIMEOUT 600)
  # A draft of ordinary runs widens nowhere dangerous, and lets them pass.
  add_test(NAME draft_of_ordinary_runs
           COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/draft_of_ordinary_runs.sh
                   $<TARGET_FILE_DIR:sandbox>)
  set_tests_properties(draft_of_ordinary_runs PROPERTIES LABELS e2e TIMEOUT 600)
endif()
# A cross-built sandbox-policy cannot list its options here.
set(LINT_TOOL $<$<NOT:$<BOOL:${CMAKE_CROSSCOMPILING}>>:$<TARGET_FILE:sandbox-policy>>)
add_test(NAME man_pages_lint
         COMMAND ${CMAKE_SOURCE_DIR}/tests/install/lint_man_pages.sh ${CMAKE_SOURCE_DIR}/man
                 ${LINT_TOOL})
set_tests_properties(man_pages_lint PROPERTIES LABELS artifact)
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME install_prefix
           COMMAND ${CMAKE_SOURCE_DIR}/tests/install/install_prefix.sh ${CMAKE_BINARY_DIR})
  add_test(NAME debian_package
           COMMAND ${CMAKE_SOURCE_DIR}/tests/install/debian_package.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install_prefix debian_package PROPERTIES LABELS artifact TIMEOUT 300
                       RESOURCE_LOCK cpack)
endif()
