# Installation and the Debian package: the program, its manual page, and the scheduler examples
# for a nightly run. `cmake --install` and `cpack -G DEB` both work from these rules.
include(GNUInstallDirs)

install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/vantrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(
  FILES ${PROJECT_SOURCE_DIR}/contrib/README.md
        ${PROJECT_SOURCE_DIR}/contrib/vantrel.service
        ${PROJECT_SOURCE_DIR}/contrib/vantrel.timer
        ${PROJECT_SOURCE_DIR}/contrib/vantrel.cron
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "The Vantrel team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "nightly maintenance of a DOS bulletin board: stale files and the caller log")
# No backslashes here: CPack reads this text once more as CMake code.
set(CPACK_PACKAGE_DESCRIPTION
    "Vantrel is run in the directory that stands for the board's DOS drive C:, the one\n\
holding qx/. It deletes the six stale files the board leaves in qx and qx/work, merges\n\
the temporary caller list qx/callers.tmp into the caller log qx/work/callers.log, and\n\
reports each stage on a coloured screen row, or as plain lines on standard output when\n\
there is no terminal. It takes no arguments and reads no settings; examples for a\n\
nightly systemd timer or cron job are in /usr/share/doc/vantrel/examples.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Vantrel team <vantrel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the program links decide its dependencies; without dpkg-shlibdeps (from
# dpkg-dev) the package names the C and C++ runtimes it always needs.
find_program(VANTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VANTREL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
