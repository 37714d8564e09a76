# Cross build for the target: 32-bit ARM hard-float, glibc (Debian's arm-linux-gnueabihf).
#   cmake -S . -B build/arm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
# Compiler from crossbuild-essential-armhf; libraries are the multiarch :armhf -dev packages in
# /usr/lib/arm-linux-gnueabihf. scripts/test-arm installs both and runs the tests under qemu-arm.
#
# The ABI is the one Debian's armhf libraries are built with: 32-bit time_t and off_t, so no
# _TIME_BITS or _FILE_OFFSET_BITS here. spdlog, libcurl, OpenSSL, libuuid and GoogleTest pass
# time_t, timeval or struct stat across their interfaces, and a mixed ABI links without complaint
# and then reads the wrong bytes. (The time64 compile check covers the other ABI; see
# cmake/KelvaneTime64Check.cmake.)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(KELVANE_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${KELVANE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KELVANE_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KELVANE_CROSS_TRIPLET})
# GCC notes on every std::vector iterator passed by value that its ARM calling convention changed
# in GCC 7.1; nothing here links code built by an older compiler.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# Programs (code generators, pkg-config) come from the build machine; libraries, headers and
# CMake package files only from the target's multiarch directories, never the x86-64 ones.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVANE_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${KELVANE_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest runs test programs through the emulator, and tests/support starts our programs through it
# too, so nothing relies on binfmt registration. ChildProcess calls execv: the path is absolute.
# The programs load the multiarch dynamic loader and C library (libc6:armhf, which the :armhf
# libraries depend on), hence "-L /". The cross compiler's own copy in /usr/arm-linux-gnueabihf
# lags behind Debian's point releases, and its loader with the multiarch libc.so.6 (found through
# the ld.so cache) crashes in pthread_create: a loader and its C library must come from one build.
#
# The tests' temporary directories go to tmpfs (TMPDIR=/dev/shm). On ext4 a 32-bit program's
# readdir() fails there with EOVERFLOW: the emulator reads the directory as a 64-bit process and
# gets 64-bit directory offsets, which the device's kernel never hands a 32-bit program.
find_program(KELVANE_QEMU_ARM NAMES qemu-arm qemu-arm-static)
if(KELVANE_QEMU_ARM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVANE_QEMU_ARM} -L /)
    if(IS_DIRECTORY /dev/shm)
        list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E TMPDIR=/dev/shm)
    endif()
endif()
