# Read by ctest on a cross build (see kelvane_stretch_timeouts): the tests listed in the variable
# named by _kelvane_list get a time-out of _kelvane_seconds stretched by KELVANE_EMULATION_FACTOR,
# the factor scripts/test-arm measures (one decimal), or by 10 without it.
if("$ENV{KELVANE_EMULATION_FACTOR}" MATCHES "^([0-9]+)(\\.([0-9]))?$")
    math(EXPR _kelvane_tenths "${CMAKE_MATCH_1} * 10 + 0${CMAKE_MATCH_3}")
else()
    set(_kelvane_tenths 100)
endif()
math(EXPR _kelvane_timeout "(${_kelvane_seconds} * ${_kelvane_tenths} + 9) / 10")
foreach(_kelvane_test IN LISTS ${_kelvane_list})
    set_tests_properties("${_kelvane_test}" PROPERTIES TIMEOUT ${_kelvane_timeout})
endforeach()
