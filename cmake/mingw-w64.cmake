# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64). The posix
# thread model gives the full C++ thread library.
#
# Packages are looked up under CMAKE_PREFIX_PATH as well as under the MinGW root, so a Qt
# built for this target is found where it was unpacked:
#   -DCMAKE_PREFIX_PATH=<qt prefix> -DQT_HOST_PATH=/usr
#
# MINGW_STATIC_RUNTIME (default ON) links the C++ and thread runtimes statically, so the
# executables need no MinGW DLLs beside them. A program linked with Qt's DLLs turns it off:
# those DLLs load the shared runtime anyway, and one runtime per process is the safe choice.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

if(NOT DEFINED MINGW_STATIC_RUNTIME OR MINGW_STATIC_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
