# The Debian packages, built by CPack from an installed tree with prefix /usr
# ("make deb"), one per install component, split as Debian splits such
# programs so that a media box takes the receiver without a desktop:
# - quenlark: the desktop application (component "desktop");
# - quenlark-receiver: the headless receiver, its user unit and the media
#   adapter, which the desktop application's receiver mode runs too
#   (component "receiver");
# - quenlarkctl: the command-line controller (component "ctl").
# The programs link the project's libraries statically and the images are the
# desktop application's alone, so nothing else is shared to put in a package
# of its own. Library dependencies come from dpkg-shlibdeps; the lists below
# hold only what the programs need at run time without linking it.

# Debian wants a real person or list as maintainer: no default, and cpack
# stops when it is not given (make deb MAINTAINER="Name <address>").
set(QUENLARK_MAINTAINER "" CACHE STRING "Maintainer field of the Debian packages: \"Name <address>\"")
set(QUENLARK_HOMEPAGE "${QUENLARK_SOURCE_URL}" CACHE STRING
    "Homepage field of the Debian packages")
set(QUENLARK_DESCRIPTION_BODY
    "One computer, the receiver, announces itself on the local network and\nplays. Any other computer running Quenlark pairs with it once by key and\nthen shows and drives what plays there through MPRIS and the sound server.")

include(GNUInstallDirs)

# The one package of earlier versions held all three programs: the files
# that move to the new packages replace it, as Debian policy says for files
# that move between packages.
set(QUENLARK_SPLIT_VERSION 0.2.0)

# Debian policy: each package's copyright beside a compressed changelog (a
# native package's name for it, the version having no Debian revision).
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
set(changelog ${CMAKE_BINARY_DIR}/changelog)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${changelog}
    "quenlark (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}: the desktop application, the headless receiver\n"
    "    and the command line in packages of their own.\n\n"
    " -- ${QUENLARK_MAINTAINER}  ${changelog_date}\n")
find_program(GZIP gzip REQUIRED)
set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${GZIP} -9 -n -c ${changelog} > ${changelog_gz}
    DEPENDS ${changelog} VERBATIM)
add_custom_target(quenlark_changelog ALL DEPENDS ${changelog_gz})

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL desktop receiver ctl)
set(CPACK_PACKAGE_NAME quenlark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUENLARK_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE quenlark)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUENLARK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUENLARK_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS OFF)
if(NOT QUENLARK_MAINTAINER)
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/NoMaintainer.cmake)
endif()

# quenlark_package(component name summary) with the description's body.
function(quenlark_package component name summary)
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name} PARENT_SCOPE)
    set(CPACK_DEBIAN_${upper}_DESCRIPTION "${summary}\n${QUENLARK_DESCRIPTION_BODY}\n\n${ARGN}" PARENT_SCOPE)
    set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${name})
    install(FILES ${CMAKE_BINARY_DIR}/copyright ${changelog_gz} DESTINATION ${doc_dir} COMPONENT ${component})
endfunction()

# What the programs start, load or talk to without linking it:
# - pulseaudio-utils: the receiver runs pactl for the volume;
# - avahi-daemon: libavahi-client only talks to the daemon that advertises
#   and browses;
# - dbus: the adapter's MPRIS bridge and the secret store are reached over
#   the session bus;
# - libcurl4: the bridge loads it with dlopen for covers given as web URLs;
# - libqt6svg6, qt6-image-formats-plugins: Qt's image plugins read the SVG
#   images, symbols and application icons and the covers, which come in any
#   format;
# - qt6-wayland: the desktop application's platform plugin on Wayland
#   sessions (the X11 one comes with Qt Gui).
# The adapter launcher is core Perl without modules, which perl-base (an
# essential package) provides; qtkeychain is a linked library, seen by
# dpkg-shlibdeps. The desktop application keeps its pairing keys in the
# Secret Service (gnome-keyring); the headless programs fall back to their key
# file and only suggest it.
quenlark_package(desktop quenlark
    "control the music on another computer of your home network"
    "This package holds the desktop application: a tray icon whose popover\nshows and drives what plays on the receiver, with its settings window and\nglobal shortcuts.")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
    "quenlark-receiver (= ${PROJECT_VERSION}), dbus, libqt6svg6, qt6-image-formats-plugins, qt6-wayland")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "gnome-keyring, quenlarkctl")

quenlark_package(receiver quenlark-receiver
    "headless receiver for controlling its music from the network"
    "This package holds quenlark-receiver, for a media PC or a home server\nwithout a desktop, its systemd user unit and the MPRIS media adapter.")
set(CPACK_DEBIAN_RECEIVER_PACKAGE_DEPENDS
    "pulseaudio-utils, avahi-daemon, dbus, libcurl4, libqt6svg6, qt6-image-formats-plugins")
set(CPACK_DEBIAN_RECEIVER_PACKAGE_SUGGESTS "gnome-keyring")
set(CPACK_DEBIAN_RECEIVER_PACKAGE_REPLACES "quenlark (<< ${QUENLARK_SPLIT_VERSION})")
set(CPACK_DEBIAN_RECEIVER_PACKAGE_BREAKS "quenlark (<< ${QUENLARK_SPLIT_VERSION})")

quenlark_package(ctl quenlarkctl
    "command-line controller for music on another computer"
    "This package holds quenlarkctl, which pairs with a receiver and drives\nit from the command line and scripts, in the manner of playerctl.")
set(CPACK_DEBIAN_CTL_PACKAGE_DEPENDS "avahi-daemon")
set(CPACK_DEBIAN_CTL_PACKAGE_SUGGESTS "gnome-keyring")
set(CPACK_DEBIAN_CTL_PACKAGE_REPLACES "quenlark (<< ${QUENLARK_SPLIT_VERSION})")
set(CPACK_DEBIAN_CTL_PACKAGE_BREAKS "quenlark (<< ${QUENLARK_SPLIT_VERSION})")

include(CPack)
