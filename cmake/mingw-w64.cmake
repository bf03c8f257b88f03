# Cross build for Windows with Debian's MinGW-w64 compilers, for the processor
# that the including toolchain file has set in CMAKE_SYSTEM_PROCESSOR (i686 or
# x86_64).
set(CMAKE_SYSTEM_NAME Windows)
set(FIXER_MINGW_TARGET ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
# The POSIX-threads flavour: the other one's C++ library has no std::mutex,
# which GoogleTest needs.
set(CMAKE_C_COMPILER ${FIXER_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FIXER_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${FIXER_MINGW_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${FIXER_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Static, so that the program needs no DLL beyond the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
