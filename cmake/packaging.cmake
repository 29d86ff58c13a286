# Installation of the manual page and the Debian package made by cpack.
#
#   cmake --install BUILD [--prefix DIR]   installs bin/arklet and
#                                          share/man/man1/arklet.1
#   cpack --config BUILD/CPackConfig.cmake makes arklet_VERSION_ARCH.deb
#
# Included by the top-level CMakeLists.txt after the install rule of the
# arklet binary.

include(GNUInstallDirs)

install(FILES "${PROJECT_SOURCE_DIR}/doc/arklet.1"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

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
# and its manual page; the tests and the message generator stay out.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainerName}")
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
