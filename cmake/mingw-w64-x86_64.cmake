# Cross-building for 64-bit Windows on Debian with MinGW-w64.
# The -posix compilers: their thread model has std::thread and std::mutex.
# The libraries built for Windows (scripts/build-windows) live under the
# prefix LEAPWICK_WINDOWS_DEPS; nothing is looked for among the build
# machine's own libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LEAPWICK_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${LEAPWICK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LEAPWICK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LEAPWICK_MINGW_TRIPLE}-windres)

if(NOT LEAPWICK_WINDOWS_DEPS AND DEFINED ENV{LEAPWICK_WINDOWS_DEPS})
  set(LEAPWICK_WINDOWS_DEPS "$ENV{LEAPWICK_WINDOWS_DEPS}")
endif()
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LEAPWICK_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${LEAPWICK_MINGW_TRIPLE})
if(LEAPWICK_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${LEAPWICK_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the threads go into each program and library, so
# the package needs no MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
