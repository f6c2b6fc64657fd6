# Cross-compiling for AArch64 with Debian's aarch64-linux-gnu toolchain.
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# Test programs run under qemu-user (CMAKE_CROSSCOMPILING_EMULATOR), so
# gtest_discover_tests and ctest work in the cross tree; the sandbox itself is
# tested in a full-system virtual machine (cmake/vm.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(SANDBOX_TARGET_TRIPLE aarch64-linux-gnu)
set(SANDBOX_TARGET_SYSROOT /usr/${SANDBOX_TARGET_TRIPLE})
set(CMAKE_C_COMPILER ${SANDBOX_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SANDBOX_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH ${SANDBOX_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L makes qemu-user load the target's dynamic loader and libraries from the
# cross sysroot.
find_program(SANDBOX_QEMU_USER NAMES qemu-aarch64-static qemu-aarch64)
if(SANDBOX_QEMU_USER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SANDBOX_QEMU_USER} -L ${SANDBOX_TARGET_SYSROOT})
endif()
