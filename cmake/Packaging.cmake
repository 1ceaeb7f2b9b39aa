# The Debian package "blumo", made by `cpack -G DEB` in a build folder (scripts/package makes it
# from the release build). Its Depends are the libraries dpkg-shlibdeps finds the program and its
# modules (in /usr/lib/blumo) linked against, plus what it loads or reads at run time where the
# linker cannot see it.
set(BLUMO_PACKAGE_MAINTAINER "blumo developers <packages@blumo.app>"
    CACHE STRING "the Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME blumo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "catch ideas by voice")
set(CPACK_PACKAGE_DESCRIPTION
    "A small creature floats at the edge of the screen. Tap the right Control key\n"
    "from any application and say an idea, or hold it to type one. Ideas are\n"
    "transcribed on this computer and kept in a jar, optionally mirrored to your\n"
    "own PostgreSQL server.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BLUMO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Unseen by shlibdeps: the speech model PocketSphinx reads, and Qt Multimedia's FFmpeg backend,
# a plugin loaded by name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pocketsphinx-en-us, libqt6multimedia6")
# Recording and the sounds need a PulseAudio server; PipeWire's stands in for it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")

# The licence of the package and of what it carries, where Debian looks for it; the package is
# the only place it is installed from.
include(GNUInstallDirs)
install(FILES "${PROJECT_SOURCE_DIR}/resources/debian/copyright" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/blumo")

include(CPack)
