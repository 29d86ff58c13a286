# Installation of the manual page, the documentation and the examples, and
# the Debian package made by cpack.
#
#   cmake --install BUILD [--prefix DIR]   installs bin/arklet,
#                                          share/man/man1/arklet.1.gz and
#                                          share/doc/arklet/
#   cpack --config BUILD/CPackConfig.cmake makes arklet_VERSION_ARCH.deb
#
# Included by the top-level CMakeLists.txt after the install rule of the
# arklet binary.

include(GNUInstallDirs)

# A stripped install strips as Debian's own packages are stripped: the
# compilers' notes in the .comment section go too.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/arklet\")
    endif()")
endif()

# Debian wants the manual page and the changelog compressed at the highest
# level, without the name and time stamp that make gzip's output differ from
# one build to the next.
find_program(ARKLET_GZIP gzip REQUIRED)
set(ARKLET_DOC_BUILD_DIR "${PROJECT_BINARY_DIR}/doc")
set(ARKLET_COMPRESSED_DOCS)
foreach(source doc/arklet.1 doc/changelog)
  get_filename_component(name "${source}" NAME)
  set(copy "${ARKLET_DOC_BUILD_DIR}/${name}")
  add_custom_command(
    OUTPUT "${copy}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/${source}"
            "${copy}"
    COMMAND "${ARKLET_GZIP}" -9nf "${copy}"
    DEPENDS "${PROJECT_SOURCE_DIR}/${source}"
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND ARKLET_COMPRESSED_DOCS "${copy}.gz")
endforeach()
add_custom_target(arklet_docs ALL DEPENDS ${ARKLET_COMPRESSED_DOCS})

# The copyright file in Debian's machine-readable format, with the licence
# text of LICENSE, so that the two cannot disagree.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" ARKLET_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${ARKLET_LICENSE}")
set(ARKLET_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${ARKLET_LICENSE}" "Permission is hereby granted" start)
string(SUBSTRING "${ARKLET_LICENSE}" ${start} -1 ARKLET_LICENSE_TEXT)
string(STRIP "${ARKLET_LICENSE_TEXT}" ARKLET_LICENSE_TEXT)
# Each line of the text indented by a blank, an empty line as " .".
string(REPLACE "\n\n" "\n.\n" ARKLET_LICENSE_TEXT "${ARKLET_LICENSE_TEXT}")
string(REPLACE "\n" "\n " ARKLET_LICENSE_TEXT " ${ARKLET_LICENSE_TEXT}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/copyright.in"
               "${ARKLET_DOC_BUILD_DIR}/copyright" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/LICENSE")

install(FILES "${ARKLET_DOC_BUILD_DIR}/arklet.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${ARKLET_DOC_BUILD_DIR}/copyright"
              "${ARKLET_DOC_BUILD_DIR}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# Examples are copied and adapted, not run in place: none is executable.
install(FILES examples/crontab examples/arklet.env examples/arklet@.service
              examples/arklet@.timer examples/tosser-hook examples/logrotate
        DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME arklet)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${maintainerName}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keep every FidoNet netmail message once in a text archive")
# Debian's control file wants lines under 80 columns: one per line here.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Arklet reads the stored messages (*.MSG) of a FidoNet netmail directory"
  "and appends each message it has not archived before, as readable text,"
  "to NETMAIL.MSG in the current directory. A ledger in the netmail"
  "directory remembers what was archived, so a message is saved once"
  "however often it runs. Run it before netmail is imported into a message"
  "base and after it has been exported from it.")
# The package holds what the install rules install: the binary, stripped,
# its manual page and its documentation; the tests and the message
# generator stay out.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainerName} <${maintainerEmail}>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# dpkg-shlibdeps names the libraries the binary links with, at the versions
# it needs; without it (a build host that is not Debian-based) the package
# names the C and C++ runtime libraries of the compiler instead.
find_program(ARKLET_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ARKLET_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
