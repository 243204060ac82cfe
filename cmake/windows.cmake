# Settings every Windows build shares, and for the cross build the two
# dependencies taken from the build host: Boost's headers and GoogleTest's
# sources.

# Windows 10 and later; no min/max macros; winsock2 only (Asio's), never the
# old winsock that windows.h would pull in; the wide API by default.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX
                        WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

# MinGW g++ before 13.3 in C++23 mode emits std::type_info::operator==
# inline in every object that compares types, while the static libstdc++
# defines it too (GCC bug 110572): two copies of one function. GNU ld has
# no per-symbol allowance, so the switch is confined to those compilers;
# the native builds still report every real duplicate.
if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND
   CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13.3)
  add_link_options(-Wl,--allow-multiple-definition)
endif()

if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

# Only the host's boost/ directory is visible to the target compiler: a
# directory of our own holds a link to it, so no Linux header can shadow a
# MinGW one.
set(_oxel_boost_dir ${CMAKE_BINARY_DIR}/host-boost)
if(NOT EXISTS ${OXEL_HOST_BOOST_INCLUDE_DIR}/boost/version.hpp)
  message(FATAL_ERROR "Boost headers not found in ${OXEL_HOST_BOOST_INCLUDE_DIR}")
endif()
file(MAKE_DIRECTORY ${_oxel_boost_dir})
file(CREATE_LINK ${OXEL_HOST_BOOST_INCLUDE_DIR}/boost ${_oxel_boost_dir}/boost
     SYMBOLIC)
file(STRINGS ${OXEL_HOST_BOOST_INCLUDE_DIR}/boost/version.hpp _oxel_boost_ver
     REGEX "^#define BOOST_VERSION [0-9]+")
string(REGEX REPLACE ".* ([0-9]+)" "\\1" _oxel_boost_ver "${_oxel_boost_ver}")
if(_oxel_boost_ver LESS 108100)
  message(FATAL_ERROR "Boost 1.81 or later needed, found ${_oxel_boost_ver}")
endif()
add_library(Boost::headers INTERFACE IMPORTED)
# Imported include directories are system directories: Boost's warnings stay
# out of ours.
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${_oxel_boost_dir})

if(OXEL_WINE_DIR)
  file(MAKE_DIRECTORY ${OXEL_WINE_DIR}/tmp ${OXEL_WINE_DIR}/home)
endif()

if(OXEL_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${OXEL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL)
  # Under Wine every program start costs about a second, and there are
  # hundreds of test cases: each test program runs once, as one test.
  include(GoogleTest)
  function(gtest_discover_tests target)
    add_test(NAME ${target}
      COMMAND ${PROJECT_SOURCE_DIR}/cmake/buffered-run.sh
              ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>)
  endfunction()
endif()
