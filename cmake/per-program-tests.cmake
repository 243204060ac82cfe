# With OXEL_TEST_PER_PROGRAM: each test program runs as one test (one per
# suffixed variant), all its cases in one process, in place of a process per
# case. Most cases take a few milliseconds and a sanitized program's start
# about a tenth of a second, so per case the starts were most of the run.
# Programs whose tests carry labels (those of the live desktop) keep a
# process per case: what one case leaves on the desktop or the bus stays
# out of the next.
function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_SUFFIX;TEST_FILTER;DISCOVERY_TIMEOUT"
                        "PROPERTIES")
  if("LABELS" IN_LIST arg_PROPERTIES)
    _gtest_discover_tests(${target} ${ARGN})
    return()
  endif()
  set(name ${target}${arg_TEST_SUFFIX})
  set(filter)
  if(arg_TEST_FILTER)
    set(filter --gtest_filter=${arg_TEST_FILTER})
  endif()
  add_test(NAME ${name} COMMAND ${target} ${filter})
  if(arg_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
