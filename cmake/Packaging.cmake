# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package made by `cpack` from an installed build; Linux only
# (Windows has its installer: scripts/windows-package.sh).
if(UNIX AND NOT APPLE)
  include(GNUInstallDirs)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME corvinel)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "${CORVINEL_CONTACT}")

  # Where every Debian package keeps them: the machine-readable copyright
  # file and the changelog, whose entry is this version's.
  set(CORVINEL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/corvinel)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${CORVINEL_DOC_DIR})
  execute_process(COMMAND date -R -u -d "${CORVINEL_RELEASE_DATE}"
    OUTPUT_VARIABLE CORVINEL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  set(changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog > ${changelog}
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
  add_custom_target(corvinel_changelog ALL DEPENDS ${changelog})
  install(FILES ${changelog} DESTINATION ${CORVINEL_DOC_DIR})

  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Make OpenVPN profiles for RiseupVPN")
  # Lines of at most 80 characters, as Debian's tools show them.
  set(CPACK_PACKAGE_DESCRIPTION [[Corvinel fetches the public configuration of the RiseupVPN service and
turns it into a ready-to-use OpenVPN client profile; it also renews the
client certificate inside an existing profile.]])
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CORVINEL_PROJECT_PAGE_URL}")
  # The libraries the programs and the network module link (Qt 6 Widgets,
  # libcurl, OpenSSL, ...) come from dpkg-shlibdeps; what it cannot see: Qt's
  # X11/Wayland platform plugins, and the CA store that curl checks the service
  # against.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, ca-certificates")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "openvpn")
  include(CPack)
endif()
