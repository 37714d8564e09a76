# Configures the project twice in a scratch directory, as a packager or a newcomer would:
# 1. the suite asked for without the hooks must stop at configure time, with the message, and
#    leave nothing to build;
# 2. a plain configure without the hooks must not include the suite.
# Run with cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -P this file.

file(REMOVE_RECURSE ${WORK_DIR})

execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/asked -G ${GENERATOR}
            -DKELVANE_BUILD_TESTS=ON -DKELVANE_TEST_HOOKS=OFF
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "The suite was configured without the test hooks:\n${output}")
endif()
string(REPLACE "\n" " " flat "${output}")
string(REGEX REPLACE " +" " " flat "${flat}")
if(NOT flat MATCHES "KELVANE_BUILD_TESTS=ON needs KELVANE_TEST_HOOKS=ON: without the hooks the tests would set this machine's clock, reboot it")
    message(FATAL_ERROR "Configure failed, but not with the message about the hooks:\n${output}")
endif()
foreach(made build.ninja Makefile)
    if(EXISTS ${WORK_DIR}/asked/${made})
        message(FATAL_ERROR "A build system was written although configure was refused: ${made}")
    endif()
endforeach()

execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/plain -G ${GENERATOR} -DKELVANE_BUILD_BENCH=OFF
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "A plain production configure failed:\n${output}")
endif()
file(STRINGS ${WORK_DIR}/plain/CMakeCache.txt tests_option REGEX "^KELVANE_BUILD_TESTS:")
if(NOT tests_option STREQUAL "KELVANE_BUILD_TESTS:BOOL=OFF")
    message(FATAL_ERROR "A plain configure without the hooks left the suite on: ${tests_option}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
