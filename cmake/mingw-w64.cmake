# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Tests run through Wine. The result is one static .exe.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OXEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OXEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OXEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OXEL_MINGW_TRIPLET}-windres)

# Look for headers and libraries of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${OXEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs next to the program: libstdc++, libgcc and winpthread are
# linked in. The Unicode entry (-municode, wmain) is set on the program
# itself: test programs keep GoogleTest's main. No link time in an .exe's
# header: the same sources and flags give the same bytes (scripts/package.sh).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
# ws2_32 and mswsock come with the HTTP library (oxel_http), bcrypt with the
# base (oxel_base), for every Windows toolchain alike.

# The header-only Boost libraries of the build host serve this build too;
# cmake/windows.cmake exposes that tree's boost/ directory alone, so no
# other header of the host can be picked up by mistake.
set(OXEL_HOST_BOOST_INCLUDE_DIR /usr/include CACHE PATH
    "Directory holding the host's boost/ headers")
# GoogleTest is compiled from the sources of Debian's googletest package.
set(OXEL_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources to build for the target")

# ctest runs the Windows programs through Wine, with everything Wine keeps
# inside the build folder: its prefix, its server's socket (under TMPDIR)
# and HOME. Wine's desktop integration, debug chatter and the offers to
# install Mono and Gecko (nothing here needs them) are off.
set(OXEL_WINE_DIR "${CMAKE_BINARY_DIR}/wine" CACHE PATH
    "Folder of the Wine prefix, TMPDIR and HOME the tests run with")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env "WINEPREFIX=${OXEL_WINE_DIR}/prefix" "TMPDIR=${OXEL_WINE_DIR}/tmp"
    "HOME=${OXEL_WINE_DIR}/home" WINEDEBUG=-all
    WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=
    wine)
