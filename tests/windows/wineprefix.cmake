# cmake -DACTION=setup|cleanup -DPREFIX=<dir> -DWINE=<wine64> -P wineprefix.cmake
# A fresh wine prefix for one test run (about 700 MB: made per run, never kept).
get_filename_component(wine_dir "${WINE}" DIRECTORY)
find_program(WINESERVER wineserver PATHS "${wine_dir}" /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINESERVER wineserver)
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
set(ENV{WINEDEBUG} "-all")

if(WINESERVER)
    # Whatever a former run left running in this prefix.
    execute_process(COMMAND "${WINESERVER}" -k ERROR_QUIET OUTPUT_QUIET)
endif()
file(REMOVE_RECURSE "${PREFIX}")
if(ACTION STREQUAL "setup")
    # No display needed for the prefix itself.
    unset(ENV{DISPLAY})
    execute_process(COMMAND "${WINE}" wineboot --init RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "wineboot --init failed: ${rc}")
    endif()
    if(WINESERVER)
        execute_process(COMMAND "${WINESERVER}" -w)
    endif()
endif()
