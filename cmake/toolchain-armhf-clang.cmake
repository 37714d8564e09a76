# The same cross build as toolchain-armhf.cmake, compiled by clang and linked by lld: the same
# target, libraries, start files and libstdc++ (from the GCC cross toolchain), in about half the
# compile time; scripts/test-arm uses it. The machine options spell out what Debian's armhf GCC
# takes by default (ARMv7-A, VFPv3-D16, Thumb-2), so both compilers build for the same core.
#   cmake -S . -B build/arm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf-clang.cmake
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-armhf.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${KELVANE_CROSS_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${KELVANE_CROSS_TRIPLET})
set(_kelvane_arm_flags "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
set(CMAKE_C_FLAGS_INIT "${_kelvane_arm_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_kelvane_arm_flags}")
# Line tables are all a UBSan report or a backtrace needs (cached, so CMake's own -g does not follow).
set(CMAKE_C_FLAGS_DEBUG "-gline-tables-only" CACHE STRING "")
set(CMAKE_CXX_FLAGS_DEBUG "-gline-tables-only" CACHE STRING "")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld")
endforeach()
