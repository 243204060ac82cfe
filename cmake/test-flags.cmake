# OXEL_TEST_CXX_FLAGS: compile flags for the test code, after the tree's own,
# so that an optimised tree can build its tests with -Og: they run as fast as
# they need to, and at -O3 their large test bodies cost twice the compile
# time. Test code is every C++ target under tests/ (the test programs and
# their helpers: the fake interpreter, the stand-in user32, the test
# application), the programs elsewhere that link GoogleTest (the unit tests
# beside the code), and GoogleTest itself when built here; also every target
# under bench/, whose own code only sets up and times calls into the
# program's libraries. The program and its libraries keep the tree's flags.
set(oxel_test_flags $<$<COMPILE_LANGUAGE:CXX>:${OXEL_TEST_CXX_FLAGS}>)
function(oxel_test_flags dir everything)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$" AND
       (everything OR (type STREQUAL "EXECUTABLE" AND "${libs}" MATCHES "gtest")))
      target_compile_options(${t} PRIVATE ${oxel_test_flags})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    set(all ${everything})
    if(d STREQUAL "${PROJECT_SOURCE_DIR}/tests" OR d STREQUAL "${PROJECT_SOURCE_DIR}/bench")
      set(all TRUE)
    endif()
    oxel_test_flags(${d} ${all})
  endforeach()
endfunction()

oxel_test_flags(${PROJECT_SOURCE_DIR} FALSE)
foreach(t gtest gtest_main)
  if(TARGET ${t})
    get_target_property(imported ${t} IMPORTED)
    if(NOT imported)
      target_compile_options(${t} PRIVATE ${oxel_test_flags})
    endif()
  endif()
endforeach()
