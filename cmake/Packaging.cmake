# The Debian package, built by CPack from an installed tree with prefix /usr
# ("make deb"). Library dependencies come from dpkg-shlibdeps; the list below
# holds only what the programs need at run time without linking it.

set(QUENLARK_MAINTAINER "Quenlark authors <quenlark@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(QUENLARK_HOMEPAGE "${QUENLARK_SOURCE_URL}" CACHE STRING
    "Homepage field of the Debian package")
set(QUENLARK_SECTION "sound" CACHE STRING "Section of the Debian package")
set(QUENLARK_SUMMARY "control the music on another computer of your home network" CACHE STRING
    "First line of the package description")
set(QUENLARK_DESCRIPTION
    "One computer, the receiver, announces itself on the local network and\nplays. Any other computer running Quenlark pairs with it once by key and\nthen shows and drives what plays there through MPRIS and the sound server.")

include(GNUInstallDirs)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/quenlark)

# Debian policy: copyright beside a compressed changelog (a native package's
# name for it, the version having no Debian revision).
install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/copyright DESTINATION ${doc_dir})
set(changelog ${CMAKE_BINARY_DIR}/changelog)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${changelog}
    "quenlark (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}.\n\n"
    " -- ${QUENLARK_MAINTAINER}  ${changelog_date}\n")
find_program(GZIP gzip REQUIRED)
set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${GZIP} -9 -n -c ${changelog} > ${changelog_gz}
    DEPENDS ${changelog} VERBATIM)
add_custom_target(quenlark_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUENLARK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${QUENLARK_SUMMARY})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUENLARK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION ${QUENLARK_SECTION})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUENLARK_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${QUENLARK_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# What the programs start, load or talk to without linking it:
# - pulseaudio-utils: the receiver runs pactl for the volume;
# - avahi-daemon: libavahi-client only talks to the daemon that advertises;
# - dbus: the adapter's MPRIS bridge and the secret store are reached over
#   the session bus;
# - libcurl4: the bridge loads it with dlopen for covers given as web URLs;
# - libqt6svg6, qt6-image-formats-plugins: Qt's image plugins read the SVG
#   images and symbols and the covers, which come in any format.
# The adapter launcher is core Perl without modules, which perl-base (an
# essential package) provides; qtkeychain is a linked library, seen by
# dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "pulseaudio-utils, avahi-daemon, dbus, libcurl4, libqt6svg6, qt6-image-formats-plugins")
# Keeps the pairing keys in the Secret Service; without one the programs use
# their key file.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")

include(CPack)
