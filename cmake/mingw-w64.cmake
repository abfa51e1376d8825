# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads).
# The libraries come from scripts/build-windows: pass their folder as
#   -DBV_WINDOWS_DEPS_DIR=<cache>/<key>
# and nothing of the build machine's own libraries is looked at.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BV_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${BV_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${BV_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The toolchain file is read again for every check CMake compiles.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BV_WINDOWS_DEPS_DIR)

# Debian's own mingw libraries (/usr/x86_64-w64-mingw32) stay out of the search:
# every library comes from the pinned sources built by scripts/build-windows.
set(CMAKE_FIND_ROOT_PATH ${BV_WINDOWS_DEPS_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

if(BV_WINDOWS_DEPS_DIR)
  set(ENV{PKG_CONFIG_LIBDIR} "${BV_WINDOWS_DEPS_DIR}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
