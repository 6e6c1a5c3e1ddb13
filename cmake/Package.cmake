# The Debian package: `cpack -G DEB` in a build folder, or scripts/package, which makes a
# release build for /usr and packs it. Named corvane_VERSION_ARCH.deb, the version
# from project().

set(CORVANE_PACKAGE_MAINTAINER "Corvane developers <corvane@corvane.org>" CACHE STRING
    "Name and address in the Debian package's Maintainer field")

# What Debian keeps in every package's doc folder: the copyright and the changelog, the
# latter compressed without a time stamp.
execute_process(COMMAND date -u -R -d "${CORVANE_RELEASE_DATE}" OUTPUT_VARIABLE CORVANE_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE date_result)
if(NOT date_result EQUAL 0)
  message(FATAL_ERROR "CORVANE_RELEASE_DATE ${CORVANE_RELEASE_DATE} is no date")
endif()
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
find_program(CORVANE_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${CORVANE_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(corvane_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvane)
# lintian's word on what is meant so: only the package holds it, a plain install does not.
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME corvane COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "The Corvane developers")
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# One package of everything a plain install puts in place and the package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
                                 "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ps and kill run for the process actions; joined to what dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "procps")
# "Force Quit as root" goes through pkexec; the item needs a tray or a StatusNotifier panel;
# the manual and "Show in File Manager" open through the desktop's handlers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "pkexec, xfce4-panel | lxqt-panel | lxpanel | tint2 | trayer | plasma-workspace | gnome-shell-extension-appindicator | waybar, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Corvane shows what the machine is doing from the desktop's tray or panel:
the busiest processes with their details, total and per-core CPU load,
memory, per-process energy figures, network throughput and the programs
behind it, disks, battery, temperatures and fans, each with its last
minute's average, maximum and minimum. Any reading can be kept in view in
a small floating graph window; scripts read the same figures on the
session bus, and bars such as waybar get one line per sample.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
