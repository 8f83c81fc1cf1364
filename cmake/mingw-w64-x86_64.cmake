# Cross-building the Windows x64 program with Debian's MinGW-w64 (the POSIX
# threads variant, whose libstdc++ has std::thread and std::mutex).
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CP_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CP_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing but system DLLs beside the executable: the C++ run time, libgcc and
# winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the test programs through Wine. WINEPREFIX comes from the
# environment (scripts/test-windows.sh keeps one in the build folder).
find_program(CP_WINE NAMES wine wine64 wine-stable)
if(CP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CP_WINE})
endif()
