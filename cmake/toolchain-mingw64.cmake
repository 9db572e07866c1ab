# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads: Qt needs
# std::thread). Used both to build the static Qt (scripts/windows/build-qt.sh) and, chained
# through Qt's own toolchain file, to build the program (scripts/windows/build.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TIKMARA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TIKMARA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TIKMARA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TIKMARA_MINGW_TRIPLET}-windres)

# Headers, libraries and packages come from the target's tree (Qt's toolchain file adds
# its own prefix); programs such as moc and windres from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TIKMARA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
