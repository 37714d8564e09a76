# Initial cache for the test builds (cmake -C cmake/clang.cmake): clang and lld compile and link
# the sanitized suite in about half the time GCC and ld.bfd take, with the same checks. Line
# tables are all the debug information a sanitizer report or a backtrace needs; full DWARF would
# only make every test program several times larger and slower to link.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_C_FLAGS_DEBUG "-gline-tables-only" CACHE STRING "")
set(CMAKE_CXX_FLAGS_DEBUG "-gline-tables-only" CACHE STRING "")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS "-fuse-ld=lld" CACHE STRING "")
endforeach()
