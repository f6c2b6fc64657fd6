# Tests of the AArch64 build on a real arm64 kernel: an initramfs with the
# sandbox, its C library, the fixtures, the test programs and
# tests/vm/init.cpp (which runs the shared end-to-end table, then the process
# tests and the unit tests that need a real kernel), booted under
# qemu-system-aarch64 by a host-side test labelled `vm`.
#
# The kernel and busybox are fetched once per machine into SANDBOX_VM_CACHE
# by tests/vm/fetch-kernel.sh (scripts/install-deps-arm64 runs it).

if(DEFINED ENV{SANDBOX_ARM64_CACHE})
  set(_vm_cache_default $ENV{SANDBOX_ARM64_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_vm_cache_default $ENV{XDG_CACHE_HOME}/sandbox-arm64)
else()
  set(_vm_cache_default $ENV{HOME}/.cache/sandbox-arm64)
endif()
set(SANDBOX_VM_CACHE ${_vm_cache_default} CACHE PATH
    "Where tests/vm/fetch-kernel.sh keeps the arm64 kernel and busybox")
set(SANDBOX_VM_TIME_LIMIT 2700 CACHE STRING "Seconds the test machine may run")

# The same table as the host's process tests, run by the machine's init.
file(GLOB E2E_SRCS CONFIGURE_DEPENDS tests/e2e/*.cpp)
add_executable(vm_init tests/vm/init.cpp ${E2E_SRCS})
target_compile_options(vm_init PRIVATE ${SANDBOX_WARNINGS} -D_GNU_SOURCE)
target_compile_definitions(vm_init PRIVATE
  SANDBOX_BIN="$<TARGET_FILE:sandbox>"
  FIXTURE_DIR="$<TARGET_FILE_DIR:sandbox>"
  VM_PROCESS_TESTS="$<TARGET_FILE:process_tests>"
  VM_UNIT_TESTS="$<TARGET_FILE:unit_tests>"
  VM_UNIT_FILTER="${SANDBOX_UNIT_NEEDS_KERNEL}")
target_link_libraries(vm_init PRIVATE test_support)
target_link_options(vm_init PRIVATE -static)

set(_vm_busybox ${SANDBOX_VM_CACHE}/busybox)
if(NOT EXISTS ${_vm_busybox})
  message(WARNING "No ${_vm_busybox}: the test machine gets no /bin/sh until "
                  "tests/vm/fetch-kernel.sh has run and CMake is re-run")
  set(_vm_busybox "")
endif()

set(_vm_initramfs ${CMAKE_BINARY_DIR}/vm/initramfs.cpio)
set(_vm_programs $<TARGET_FILE:process_tests> $<TARGET_FILE:unit_tests>
    $<TARGET_FILE:sandbox-policy>)
foreach(t ${FIXTURE_TARGETS})
  list(APPEND _vm_programs $<TARGET_FILE:${t}>)
endforeach()
add_custom_command(
  OUTPUT ${_vm_initramfs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/vm
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/vm/make-initramfs.sh ${_vm_initramfs}
          ${CMAKE_READELF} ${CMAKE_STRIP} ${SANDBOX_TARGET_SYSROOT} $<TARGET_FILE:vm_init>
          $<TARGET_FILE:sandbox> "${_vm_busybox}" ${_vm_programs}
  DEPENDS vm_init sandbox sandbox-policy process_tests unit_tests ${FIXTURE_TARGETS}
          ${CMAKE_SOURCE_DIR}/tests/vm/make-initramfs.sh
  COMMENT "Building the initramfs of the AArch64 test machine"
  VERBATIM)
add_custom_target(vm_initramfs ALL DEPENDS ${_vm_initramfs})

add_test(NAME vm_e2e
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/vm/run-vm.sh ${SANDBOX_VM_CACHE}/vmlinuz
                 ${_vm_initramfs} ${SANDBOX_VM_TIME_LIMIT})
math(EXPR _vm_ctest_timeout "${SANDBOX_VM_TIME_LIMIT} + 60")
set_tests_properties(vm_e2e PROPERTIES LABELS vm TIMEOUT ${_vm_ctest_timeout})
