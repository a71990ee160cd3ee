# Installation and the Debian package: the program, its manual page, the scheduler examples for
# a nightly run, the licence and the changelog. `cmake --install` and `cpack -G DEB` both work
# from these rules; the package is meant to pass lintian without an error or a warning.
include(GNUInstallDirs)

# The manual page and the changelog are installed compressed, as gzip -9n makes them: the same
# bytes from the same source, whenever they are built.
find_program(VANTREL_GZIP gzip REQUIRED)
function(vantrel_gzip source output)
  get_filename_component(name ${output} NAME_WLE)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${VANTREL_GZIP} -9nf ${copy}
    COMMAND ${CMAKE_COMMAND} -E rename ${copy}.gz ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(VANTREL_MAN_PAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/vantrel.1.gz)
set(VANTREL_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
vantrel_gzip(${PROJECT_SOURCE_DIR}/man/vantrel.1 ${VANTREL_MAN_PAGE_GZ})
vantrel_gzip(${PROJECT_SOURCE_DIR}/cmake/deb/changelog ${VANTREL_CHANGELOG_GZ})
add_custom_target(vantrel_compressed_docs ALL DEPENDS ${VANTREL_MAN_PAGE_GZ} ${VANTREL_CHANGELOG_GZ})

# The machine-readable copyright file carries the licence of LICENSE, its body as continuation
# lines.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE VANTREL_LICENSE)
string(FIND "${VANTREL_LICENSE}" "Permission is hereby granted" VANTREL_LICENSE_BODY)
string(SUBSTRING "${VANTREL_LICENSE}" ${VANTREL_LICENSE_BODY} -1 LICENSE_TEXT)
string(STRIP "${LICENSE_TEXT}" LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" LICENSE_TEXT "${LICENSE_TEXT}")
string(REPLACE "\n" "\n " LICENSE_TEXT " ${LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/deb/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright
               @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VANTREL_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${VANTREL_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
# No backslashes here: CPack reads this text once more as CMake code. Lines of at most 79
# characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
    "Vantrel is run in the directory that stands for the board's DOS drive C:, the\n\
one holding qx/. It deletes the six stale files the board leaves in qx and\n\
qx/work, merges the temporary caller list qx/callers.tmp into the caller log\n\
qx/work/callers.log, and reports each stage on a coloured screen row, or as\n\
plain lines on standard output when there is no terminal. Without an argument\n\
it runs at once; --dry-run tells what a run would do and changes nothing.\n\
Examples for a nightly systemd timer or cron job are in\n\
/usr/share/doc/vantrel/examples.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Vantrel team <vantrel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the program links decide its dependencies; without dpkg-shlibdeps (from
# dpkg-dev) the package names the runtimes it always needs.
find_program(VANTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VANTREL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  if(VANTREL_STATIC_CXX_RUNTIME)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()

include(CPack)
