# Running the Windows tests. Cross-built on Linux they run under wine, in a prefix of
# their own that the fixture below makes for each ctest run and removes afterwards; on
# Windows itself they run as they are.

if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        # Debian's wine64 is not on PATH.
        find_program(TIKMARA_WINE64 wine64 PATHS /usr/lib/wine /usr/lib64/wine)
        if(NOT TIKMARA_WINE64)
            message(FATAL_ERROR "The Windows tests need wine64 (Debian: wine64 wine)")
        endif()
        set(CMAKE_CROSSCOMPILING_EMULATOR ${TIKMARA_WINE64})
    endif()
    set(TIKMARA_WINEPREFIX ${CMAKE_CURRENT_BINARY_DIR}/wineprefix)
    # wine drops variables that start with QT_; WINEQT_X reaches the program as QT_X.
    # QtTest writes to the debugger channel when there is no console: stderr instead.
    set(TIKMARA_WINE_ENV
        WINEPREFIX=${TIKMARA_WINEPREFIX}
        WINEDLLOVERRIDES=mscoree,mshtml=
        WINEDEBUG=-all
        WINEQT_FORCE_STDERR_LOGGING=1
        LC_ALL=C.UTF-8)
    # Qt 6.8's offscreen platform takes only .ttf, .otf, .pfa and .pfb files from its font
    # folder (Qt 6.4 also .ttc), and Debian's CJK fonts are collections: they are linked
    # in under a .ttf name, which FreeType opens all the same.
    set(TIKMARA_OFFSCREEN_FONTS ${CMAKE_CURRENT_BINARY_DIR}/offscreen-fonts)
    file(MAKE_DIRECTORY ${TIKMARA_OFFSCREEN_FONTS})
    file(GLOB _cjk /usr/share/fonts/opentype/noto/*.ttc)
    foreach(_font IN LISTS _cjk)
        get_filename_component(_stem ${_font} NAME_WE)
        file(CREATE_LINK ${_font} ${TIKMARA_OFFSCREEN_FONTS}/${_stem}.ttf SYMBOLIC)
    endforeach()
    add_test(NAME wine.prefix_setup
             COMMAND ${CMAKE_COMMAND} -DACTION=setup -DPREFIX=${TIKMARA_WINEPREFIX}
                     -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
                     -P ${CMAKE_CURRENT_LIST_DIR}/wineprefix.cmake)
    add_test(NAME wine.prefix_cleanup
             COMMAND ${CMAKE_COMMAND} -DACTION=cleanup -DPREFIX=${TIKMARA_WINEPREFIX}
                     -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
                     -P ${CMAKE_CURRENT_LIST_DIR}/wineprefix.cmake)
    set_tests_properties(wine.prefix_setup PROPERTIES FIXTURES_SETUP wineprefix TIMEOUT 120)
    set_tests_properties(wine.prefix_cleanup PROPERTIES FIXTURES_CLEANUP wineprefix TIMEOUT 60)
endif()

# Makes a test of `target` run on Windows; OFFSCREEN: on Qt's offscreen platform, whose
# plugin a static Qt must link in.
function(tikmara_windows_test test target)
    cmake_parse_arguments(arg "OFFSCREEN" "" "" ${ARGN})
    set(env)
    if(arg_OFFSCREEN)
        get_target_property(qt_core_type Qt6::Core TYPE)
        if(qt_core_type STREQUAL "STATIC_LIBRARY")
            qt_import_plugins(${target} INCLUDE Qt6::QOffscreenIntegrationPlugin)
        endif()
        list(APPEND env QT_QPA_PLATFORM=offscreen WINEQT_QPA_PLATFORM=offscreen)
        if(TIKMARA_WINE_ENV)
            # The offscreen platform reads its fonts from one folder: the CJK font's.
            list(APPEND env WINEQT_QPA_FONTDIR=Z:${TIKMARA_OFFSCREEN_FONTS})
        endif()
    endif()
    if(TIKMARA_WINE_ENV)
        list(APPEND env ${TIKMARA_WINE_ENV})
        set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wineprefix LABELS windows)
    endif()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}")
endfunction()
