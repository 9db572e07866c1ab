# Included on Linux (and other Unix desktops) only: the manual pages, the changelog and
# the Debian package that scripts/package.sh builds with cpack.

# The changelog in Debian's format, hand kept in resources/changelog; its newest entry
# names the release and gives the date that the built documents carry
# (TIKMARA_RELEASE_EPOCH, read in Reproducible.cmake).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TIKMARA_CHANGELOG})
file(STRINGS ${TIKMARA_CHANGELOG} _head LIMIT_COUNT 1 ENCODING UTF-8)
if(NOT _head MATCHES "^tikmara \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "resources/changelog: the newest entry is not ${PROJECT_VERSION}: ${_head}")
endif()

set(_doc ${PROJECT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${_doc})
# gzip -n: no name or time stamp, so the same sources give the same package.
add_custom_command(OUTPUT ${_doc}/changelog.gz
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${TIKMARA_CHANGELOG} ${_doc}/changelog.gz
    DEPENDS ${TIKMARA_CHANGELOG} VERBATIM)
set(_docs ${_doc}/changelog.gz)
install(FILES ${_doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual page tikmara(1) in English and Simplified Chinese, from scdoc sources.
find_program(TIKMARA_SCDOC scdoc)
if(TIKMARA_SCDOC)
    # No hyphens inside the names of packages, commands and addresses; and groff breaks
    # Chinese lines only with its Chinese rules loaded. Chinese lines have no blanks to
    # stretch, so they are set ragged right: groff 1.23's .TH sets the adjustment from
    # the string AD, where scdoc's own ".ad l" comes too early.
    foreach(lang en zh_CN)
        if(lang STREQUAL en)
            set(_src tikmara.1.scd)
            set(_preamble ".nr HY 0")
            set(_dest ${CMAKE_INSTALL_MANDIR}/man1)
        else()
            set(_src tikmara.${lang}.1.scd)
            set(_preamble ".nr HY 0" ".ds AD l" ".mso zh.tmac")
            set(_dest ${CMAKE_INSTALL_MANDIR}/${lang}/man1)
        endif()
        set(_out ${_doc}/man/${lang})
        file(MAKE_DIRECTORY ${_out})
        configure_file(${PROJECT_SOURCE_DIR}/docs/man/${_src} ${_out}/tikmara.1.scd @ONLY)
        add_custom_command(OUTPUT ${_out}/tikmara.1 ${_out}/tikmara.1.gz
            COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TIKMARA_RELEASE_EPOCH}
                sh -c "out=$1 src=$2 scdoc=$3; shift 3; { printf '%s\\n' \"$@\"; \"$scdoc\" < \"$src\"; } > \"$out\" && gzip -9n -c \"$out\" > \"$out.gz\""
                sh ${_out}/tikmara.1 ${_out}/tikmara.1.scd ${TIKMARA_SCDOC} ${_preamble}
            DEPENDS ${_out}/tikmara.1.scd VERBATIM)
        list(APPEND _docs ${_out}/tikmara.1.gz)
        install(FILES ${_out}/tikmara.1.gz DESTINATION ${_dest})
    endforeach()
else()
    message(WARNING "scdoc not found: the manual pages are not built (scripts/deps.sh installs it)")
endif()
add_custom_target(tikmara_docs ALL DEPENDS ${_docs})

# The Debian package. dpkg-shlibdeps finds the libraries the binary links; the rest are
# needs it has at run time without linking them: Qt's X11 platform plugin, the SVG plugin
# that draws the icon at sizes between the rendered ones, Qt's own translations for the
# standard buttons, a Simplified Chinese font, and xdg-open for the update command.
# Qt's Wayland plugin is recommended: without it the program runs through XWayland. So are
# libcanberra with its sound-server driver (loaded only when needed, so dpkg-shlibdeps
# does not see it) and the freedesktop sound theme, which the beep plays where a Wayland
# compositor has no bell of its own (without them it is silent there).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tikmara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvelle工作室")
set(CPACK_PACKAGE_CONTACT "Corvelle工作室 <tikmara@corvelle.github.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clock, stopwatch, countdown and scheduled shutdown")
# The long description as Debian shows it: lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "A small desktop timer with a Simplified Chinese interface. One window shows"
    "the date, the time and the system's uptime, and holds a stopwatch, a"
    "countdown that beeps when the time is up, and a shutdown at a time of day."
    "It can hide in the notification area.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvelle.github.io/tikmara/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SVG plugin is named by the package that holds it on the building system: libqt6svg6
# on Debian 12, qt6-svg-plugins from Qt 6.5 on (Debian 13).
execute_process(COMMAND dpkg-query -S "*/qt6/plugins/imageformats/libqsvg.so"
                OUTPUT_VARIABLE _svg_owner RESULT_VARIABLE _svg_rc ERROR_QUIET)
if(_svg_rc EQUAL 0 AND _svg_owner MATCHES "^([a-z0-9.+-]+)[:,]")
    set(TIKMARA_SVG_PLUGIN_PACKAGE ${CMAKE_MATCH_1})
else()
    set(TIKMARA_SVG_PLUGIN_PACKAGE libqt6svg6)
    message(WARNING "Qt's SVG image plugin is not installed: the package is made to depend on "
                    "${TIKMARA_SVG_PLUGIN_PACKAGE} (scripts/deps.sh installs the plugin)")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, ${TIKMARA_SVG_PLUGIN_PACKAGE}, qt6-translations-l10n, fonts-noto-cjk | fonts-wqy-microhei, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, libcanberra-pulse, sound-theme-freedesktop")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# cpack gives every member of the package the time SOURCE_DATE_EPOCH; unset when cpack
# runs, it is the time this tree was configured with (CPackProjectConfig.cmake).
set(CPACK_TIKMARA_SOURCE_DATE_EPOCH ${TIKMARA_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake)
include(CPack)
