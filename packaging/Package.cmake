# The Debian package: `cpack` in a build folder (scripts/package.sh builds one with optimisation and
# debug information) makes zanthora_<version>_<arch>.deb with everything `cmake --install` installs under
# the prefix /usr: the pristine installation folder /usr/lib/zanthora, the starter /usr/games/zanthora,
# the desktop entry, the icons, the manual pages, the copyright file and the changelog. Its programs and
# libraries are stripped; their debug information goes to zanthora-dbgsym_<version>_<arch>.deb beside it
# (split-debug.cmake). The site in the fresh cfgdata.s3db is the build's ZQ_SITE_URL and ZQ_PLATFORM.

set(ZQ_PACKAGE_MAINTAINER "Zanthora developers <zanthora@example.org>"
    CACHE STRING "Maintainer field of the Debian package (name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zanthora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${ZQ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop micro-client of the Zanthora web game")
set(CPACK_PACKAGE_DESCRIPTION
    "A launcher that shows the game site in a window of its own with an embedded\n\
web engine, a tray icon and hot keys, keeps itself up to date from the site and\n\
serves the game's files from a local cache through a helper program. Each\n\
player gets an installation folder of their own under ~/.local/share/zanthora\n\
on first start.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A game: the starter is in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link come from dpkg-shlibdeps. On Debian 12 that also covers the web
# engine's helper process (Qt's symbols file of libQt6WebEngineCore names libqt6webenginecore6-bin) and
# the X11 platform plugin (libqxcb.so lives in libqt6gui6, which the launcher links). Added by hand: the
# fonts of the launcher's Chinese texts, and Qt's Chinese translations (the buttons of its dialogs).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n")
# setcap, with which the postinst lets quorrel bind port 843. xdg-open, with which the launcher's site
# buttons open their pages in the desktop's browser, is only suggested: every desktop has it already, and
# on a system without one its own recommends would bring in a terminal emulator and a dozen Perl modules.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")

set(ZQ_PACKAGE_APP_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${ZQ_APP_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/postinst.in ${CMAKE_BINARY_DIR}/debian/postinst @ONLY)
# Our own postrm, which does nothing, stands in for the one cpack would make to run ldconfig for the
# libraries under /usr/lib: they are private (the programs find them by their run path).
configure_file(${CMAKE_CURRENT_LIST_DIR}/postrm ${CMAKE_BINARY_DIR}/debian/postrm COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Stripping and the debug package.
set(CPACK_ZQ_APP_DIR ${ZQ_APP_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/split-debug.cmake)

include(CPack)
