# Cross-compiling for 64-bit Windows with Debian's MinGW-w64: the -posix
# compilers, whose C++ library has std::thread, std::mutex and
# std::condition_variable. STL2NFF_WINDOWS_PREFIX names the folder the
# FreeGLUT and GLEW static libraries were installed into.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(stl2nff_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${stl2nff_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${stl2nff_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${stl2nff_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${stl2nff_mingw})
if(STL2NFF_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${STL2NFF_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests and helpers built for Windows run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
