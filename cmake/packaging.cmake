# What a desktop needs beside the program: the desktop entry (named by the
# application id, so launchers, the autostart entry and the windows agree),
# the icon in the hicolor theme and the AppStream metainfo for software
# centres. `cpack -G DEB` in the build folder packs the same install rules.
include(GNUInstallDirs)

set(VEMORA_APPLICATION_ID com.moravi.desktop)
# The entry names the program by its installed path, known only when
# installing (cpack installs under a prefix of its own).
set(VEMORA_DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/packaging/${VEMORA_APPLICATION_ID}.desktop)
install(CODE "
  set(VEMORA_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vemora\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/${VEMORA_APPLICATION_ID}.desktop.in\" \"${VEMORA_DESKTOP_ENTRY}\" @ONLY)
")
install(FILES ${VEMORA_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${VEMORA_APPLICATION_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/packaging/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# The scalable icon is the drawing the sized ones are rendered from.
install(FILES ${CMAKE_SOURCE_DIR}/web/art/tray-icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${VEMORA_APPLICATION_ID}.svg)
# What the program carries from others, each piece with its licence, in
# Debian's machine-readable form.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vemora)

# The last install rule: an install to a prefix leaves the list of what it
# installed, itself included, in the program's own folder under that prefix
# (<prefix>/<libdir>/vemora/install_manifest.txt), for its removal. The build
# folder's install_manifest.txt is no such list: the next install or cpack
# writes it over with its own paths. A staged install (DESTDIR, as cpack's)
# writes none, since a package's files are its package manager's to remove.
install(CODE "set(vemora_install_list \"${CMAKE_INSTALL_LIBDIR}/vemora/install_manifest.txt\")")
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    # A relative prefix is taken from the working folder, as the files were.
    get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    set(list_file "${prefix}/${vemora_install_list}")
    set(installed ${CMAKE_INSTALL_MANIFEST_FILES} "${list_file}")
    list(REMOVE_DUPLICATES installed)
    foreach(path IN LISTS installed)
      cmake_path(IS_PREFIX prefix "${path}" NORMALIZE inside)
      if(NOT inside)
        message(FATAL_ERROR "${path} lies outside the install prefix ${prefix}")
      endif()
    endforeach()
    list(JOIN installed "\n" text)
    message(STATUS "Writing the install list: ${list_file}")
    file(WRITE "${list_file}" "${text}\n")
  endif()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vemora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR moravi)
set(CPACK_PACKAGE_CONTACT moravi)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop self-care companion")
set(CPACK_PACKAGE_DESCRIPTION
  "A small otter lives in the tray, watches how the computer is used and keeps a
gentle rhythm for drinking water, resting the eyes and moving. Confirmed care
is rewarded with growth, short trips to real places and printed receipts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package carries no debug information; the build folder keeps it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program and its web views' module link are found by
# dpkg-shlibdeps (libX11 among them: the desktop shell links it to find an X
# tray); these are what it opens or uses without linking them: libXss, which
# the probe opens at run time for the X idle time, libcurl, which the HTTP
# client opens with its first request, GStreamer's plug-ins for the
# ambience and the rest scenes' videos, the fonts its texts and emoji need,
# and xdg-open for folders, links and installers.
#
# CPack's own look-up (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) would also give the
# package maintainer scripts that run ldconfig, since it finds a shared
# object under /usr/lib: the web views' module, private in /usr/lib/vemora,
# where the linker never looks. So the same dpkg-shlibdeps runs on the
# staged files from cmake/deb_shlibdeps.cmake instead, and the package has
# no maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_shlibdeps.cmake)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libxss1, libcurl4, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, fonts-noto-color-emoji, fonts-noto-cjk, fonts-lxgw-wenkai, xdg-utils")
# GNOME shows tray icons only with this extension; without any tray the
# program opens its main window at start instead. Only suggested: the
# extension depends on GNOME Shell, which a recommendation would pull onto
# every other desktop, whose panels show the icon already.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
include(CPack)
