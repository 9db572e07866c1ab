# The same commit builds to the same bytes, wherever, whenever and by whom it is built
# (scripts/reproducible.sh checks it). Included from the top-level CMakeLists.txt.
#
# TIKMARA_SOURCE_DATE_EPOCH is the one time that built files carry: SOURCE_DATE_EPOCH
# when the environment gives it, else the time of the commit being built, else (a tree
# without git, such as a source archive) the date of the changelog's newest entry.

set(TIKMARA_CHANGELOG ${PROJECT_SOURCE_DIR}/resources/changelog)
file(STRINGS ${TIKMARA_CHANGELOG} _trailer REGEX "^ -- .*>  " LIMIT_COUNT 1 ENCODING UTF-8)
string(REGEX REPLACE "^ -- .*>  " "" TIKMARA_RELEASE_DATE "${_trailer}")
if(TIKMARA_RELEASE_DATE STREQUAL "")
    message(FATAL_ERROR "resources/changelog: the newest entry has no trailer line with a date")
endif()
execute_process(COMMAND date -u -d "${TIKMARA_RELEASE_DATE}" +%s
                OUTPUT_VARIABLE TIKMARA_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(TIKMARA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    find_package(Git QUIET)
    set(_commit_time "")
    if(GIT_EXECUTABLE)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE _commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE _git_rc ERROR_QUIET)
        if(NOT _git_rc EQUAL 0)
            set(_commit_time "")
        endif()
    endif()
    if(_commit_time STREQUAL "")
        set(TIKMARA_SOURCE_DATE_EPOCH ${TIKMARA_RELEASE_EPOCH})
    else()
        set(TIKMARA_SOURCE_DATE_EPOCH ${_commit_time})
    endif()
endif()
if(NOT TIKMARA_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a count of seconds: ${TIKMARA_SOURCE_DATE_EPOCH}")
endif()
message(STATUS "Built files carry the time ${TIKMARA_SOURCE_DATE_EPOCH} (SOURCE_DATE_EPOCH)")

# rcc writes each resource file's modification time into the program (the checkout's
# time); its format 1 has no such field. The program never asks a resource for its time.
list(APPEND CMAKE_AUTORCC_OPTIONS --format-version 1)
set(TIKMARA_RCC_OPTIONS --format-version 1)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # No path of the machine in the objects (debug information, __FILE__): the sources
    # as ".", the build tree as "build". The build tree's map comes last, as the compiler
    # tries the last one first: a build tree inside the sources is still "build".
    add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                        -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()
if(MINGW)
    # No link time in the PE header (nor in its export table): the header's checksum
    # then follows from the bytes alone.
    add_link_options(-Wl,--no-insert-timestamp)
endif()

# Installed folders get the same modes whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
