# Installing and packaging: both programs and their manual pages.
include(GNUInstallDirs)
set(SANDBOX_VERSION 0.1.0)

install(TARGETS sandbox sandbox-policy RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/man/sandbox.1 ${CMAKE_CURRENT_SOURCE_DIR}/man/sandbox-policy.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# cpack -G DEB in the build directory gives sandbox_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME sandbox)
set(CPACK_PACKAGE_VERSION ${SANDBOX_VERSION})
set(CPACK_PACKAGE_CONTACT "sandbox maintainers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run one command under a file-system, network and process policy")
set(CPACK_PACKAGE_DESCRIPTION "sandbox runs one command on Linux under a policy of hidden, readable
and writable paths, loopback ports and signals, judged by a supervisor
through seccomp user notification. sandbox-policy writes, reads and
checks the policy texts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps reads the host's libraries: name the dependencies instead.
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 5.2)")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
