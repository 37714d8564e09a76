# Helpers shared by every directory's CMakeLists.txt.
include(GoogleTest)

# kelvane_add_gtests(LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>] [COST <n>] [PER_CASE]
#                    [FORKED_CASES] [CASES_FROM_SOURCE] [SOURCES <sources...>]
#                    [APART <test sources...>])
# One test program for the calling directory, <dir>_tests (slashes as underscores), built from every
# *Test.cpp in it: one link a directory, where a program a file spent a fifth of every build
# linking the same libraries again. Each file is still a ctest test of its own, <dir>/<file>, that
# runs only the suites the file defines (a GoogleTest filter of their names, read from the source
# when the build is configured; a suite named in two files of one directory stops the configure).
# Tests start with the directory's test support library and GoogleTest.
# PER_CASE: every test case runs in a process of its own, as ctest test <dir>/<file>.<Suite>.<Case>
# (for code whose process-wide statics have no reset, and cases that run for long).
# FORKED_CASES: for short cases of such code. Under the emulator and under ThreadSanitizer, where
# starting a program costs more than a short case (the emulator translates the loader, the
# constructors and the tests' registration anew each time; ThreadSanitizer sets up its state),
# each file is one ctest test <dir>/<file> whose program starts once and forks a process for each
# case (tests/support/main), in about half the time. Under AddressSanitizer a fork costs more
# than a start (its allocator's memory is copied page by page as each case writes to it), so there
# it is PER_CASE.
# CASES_FROM_SOURCE: every TEST/TEST_F of the sources runs in a process of its own, as ctest test
# <dir>/<Suite>.<Case>, read from the source when the build is configured (not from the built
# program), so that the directory can give one case labels of its own.
# COST: the directory's tests run for long (programs started, real timeouts waited for); a
# parallel ctest starts them first, so that no core sits idle behind one long test at the end.
function(kelvane_add_gtests)
    cmake_parse_arguments(ARG "PER_CASE;FORKED_CASES;CASES_FROM_SOURCE" "TIMEOUT;COST" "LIBS;LABELS;SOURCES;APART"
                          ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" prefix "${rel}")
    set(target ${prefix}_tests)
    add_executable(${target} ${tests} ${ARG_SOURCES})
    if(ARG_FORKED_CASES AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND NOT KELVANE_SANITIZE_THREAD)
        set(ARG_PER_CASE ON)
        set(ARG_FORKED_CASES OFF)
    endif()
    if(ARG_FORKED_CASES)
        target_link_libraries(${target} PRIVATE ${ARG_LIBS} KelvaneTestSupport KelvaneCasePerProcessMain)
    else()
        target_link_libraries(${target} PRIVATE ${ARG_LIBS} KelvaneTestSupport GTest::gmock_main)
    endif()
    kelvane_use_test_pch(${target})
    # The test sources compile eight to a translation unit: each of them alone spent most of its
    # time on the same GoogleTest and standard templates, which a batch instantiates and generates
    # once (a batch of eight in a third of the time of its files apart). So two files of a
    # directory must not define the same name at namespace scope, in an unnamed namespace too;
    # APART lists the files that compile on their own (names they share with another file, or
    # headers of the product that cannot be included together).
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    if(ARG_APART)
        set_source_files_properties(${ARG_APART} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    set(suites_seen "")
    foreach(src IN LISTS tests)
        get_filename_component(name ${src} NAME_WE)
        _kelvane_file_filter(${src} "${suites_seen}" filter suites)
        list(APPEND suites_seen ${suites})
        # The carrier's and the cloud's times are read as local time: pin the zone so results do
        # not depend on the machine.
        if(ARG_PER_CASE)
            # Listed when ctest runs, so a cross build lists through its emulator.
            set(properties TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "TZ=UTC")
            if(ARG_COST)
                list(APPEND properties COST ${ARG_COST})
            endif()
            if(ARG_LABELS)
                list(APPEND properties LABELS "${ARG_LABELS}")
            endif()
            gtest_discover_tests(${target} TEST_PREFIX ${rel}/${name}. TEST_FILTER ${filter}
                                 TEST_LIST ${prefix}_${name}_TESTS DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                                 PROPERTIES ${properties})
            kelvane_stretch_timeouts(${ARG_TIMEOUT} TEST_LIST ${prefix}_${name}_TESTS)
        else()
            if(ARG_CASES_FROM_SOURCE)
                gtest_add_tests(TARGET ${target} SOURCES ${src} TEST_PREFIX ${rel}/ TEST_LIST added)
            else()
                add_test(NAME ${rel}/${name} COMMAND ${target} --gtest_filter=${filter})
                set(added ${rel}/${name})
            endif()
            set_tests_properties(${added} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}"
                                 ENVIRONMENT "TZ=UTC")
            kelvane_stretch_timeouts(${ARG_TIMEOUT} TESTS ${added})
            if(ARG_COST)
                set_tests_properties(${added} PROPERTIES COST ${ARG_COST})
            endif()
        endif()
    endforeach()
endfunction()

# _kelvane_file_filter(<source> <suites of the directory's other files> <filter var> <suites var>)
# The GoogleTest filter that selects the tests a source defines: each suite it names in TEST,
# TEST_F, TEST_P, TYPED_TEST or TYPED_TEST_P, plain or instantiated (<Prefix>/<Suite>.<Case>/<Param>,
# <Suite>/<N>.<Case>). A suite another file of the directory already names stops the configure:
# each file's test would run both files' cases.
# An edit of the source configures again, so that a suite added to it is run.
function(_kelvane_file_filter src others filter_var suites_var)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
    file(READ ${src} content)
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_])(TYPED_)?TEST(_F|_P)?\\([ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*" hits "${content}")
    set(suites "")
    foreach(hit IN LISTS hits)
        string(REGEX REPLACE ".*\\([ \t\r\n]*" "" suite "${hit}")
        list(APPEND suites ${suite})
    endforeach()
    list(REMOVE_DUPLICATES suites)
    if(NOT suites)
        message(FATAL_ERROR "${src}: no test found (TEST, TEST_F, TEST_P, TYPED_TEST, TYPED_TEST_P)")
    endif()
    set(patterns "")
    foreach(suite IN LISTS suites)
        if(suite IN_LIST others)
            message(FATAL_ERROR "${src}: test suite ${suite} is also defined by another file of its directory, "
                                "which builds into the same test program; give it a name of its own")
        endif()
        list(APPEND patterns "${suite}.*" "*/${suite}.*" "${suite}/*" "*/${suite}/*")
    endforeach()
    list(JOIN patterns ":" filter)
    set(${filter_var} "${filter}" PARENT_SCOPE)
    set(${suites_var} ${suites} PARENT_SCOPE)
endfunction()

# kelvane_stretch_timeouts(<seconds> TESTS <tests...> | TEST_LIST <variable>)
# On a cross build, the tests' time-out of <seconds> stretches when ctest runs by the factor
# scripts/test-arm measures (KELVANE_EMULATION_FACTOR, one decimal; 10 without it, as the tests'
# own bounds take it). TEST_LIST: the variable that lists the tests gtest_discover_tests adds when
# ctest runs, called after it, so that this comes after them.
function(kelvane_stretch_timeouts seconds)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TEST_LIST" "TESTS" ${ARGN})
    if(ARG_TEST_LIST)
        set(list_name ${ARG_TEST_LIST})
        set(file_name ${ARG_TEST_LIST})
    else()
        set(list_name _kelvane_stretched)
        list(GET ARG_TESTS 0 file_name)
        string(MAKE_C_IDENTIFIER "${file_name}" file_name)
    endif()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${file_name}_stretch.cmake
         "set(_kelvane_seconds ${seconds})\n"
         "set(_kelvane_stretched [==[${ARG_TESTS}]==])\n"
         "set(_kelvane_list ${list_name})\n"
         "include([==[${PROJECT_SOURCE_DIR}/cmake/KelvaneStretchTimeouts.cmake]==])\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${file_name}_stretch.cmake)
endfunction()

# The standard headers our code reads most: every precompiled header holds them.
set(KELVANE_PCH_STANDARD_HEADERS
    <algorithm> <array> <atomic> <cerrno> <chrono> <cmath> <condition_variable> <cstdint> <cstdio>
    <cstdlib> <cstring> <ctime> <deque> <fstream> <functional> <map> <memory> <mutex> <optional>
    <string> <thread> <utility> <vector>)

# kelvane_use_test_pch(<target>)
# A test program loads the tests' precompiled header (tests/CMakeLists.txt) and is compiled with
# the test programs' own options, which the header was built with.
function(kelvane_use_test_pch target)
    target_compile_options(${target} PRIVATE ${KELVANE_TEST_PROGRAM_OPTIONS})
    if(TARGET KelvaneTestPch)
        target_precompile_headers(${target} REUSE_FROM KelvaneTestPch)
    endif()
endfunction()

# kelvane_precompile_headers(<target> [STANDARD_ONLY])
# With clang, the target's sources load one precompiled header of the logging library, fmt, cJSON
# and the standard library headers most of our code reads (STANDARD_ONLY: of those standard
# headers alone, for code that links neither library). Our sources are mostly small and those
# headers are most of what each one parses. Each target builds its own, with its own flags, so no
# two targets have to agree on definitions or code model. Sources must still include what they
# use: builds with another compiler, and the 64-bit time check of targets without one, compile
# them without it.
function(kelvane_precompile_headers target)
    cmake_parse_arguments(ARG "STANDARD_ONLY" "" "" ${ARGN})
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        return()
    endif()
    set(headers ${KELVANE_PCH_STANDARD_HEADERS})
    if(NOT ARG_STANDARD_ONLY)
        list(PREPEND headers <spdlog/spdlog.h> <fmt/format.h> <cjson/cJSON.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
