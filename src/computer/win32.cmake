# How Windows children are addressed (quoting, PATH look-up): portable and
# tested on every build. On Windows also the Unicode entry, the process
# layer's linkage and its tests against tests/winprobe under the name
# powershell.exe.
add_library(oxel_winargs STATIC ${CMAKE_CURRENT_LIST_DIR}/winargs.cpp)
target_link_libraries(oxel_winargs PUBLIC oxel_mcp)

if(OXEL_TESTS)
  add_executable(winargs_test ${CMAKE_CURRENT_LIST_DIR}/winargs_test.cpp)
  target_link_libraries(winargs_test PRIVATE oxel_winargs GTest::gtest_main)
  gtest_discover_tests(winargs_test DISCOVERY_TIMEOUT 60)
endif()

if(NOT WIN32)
  return()
endif()

if(MINGW)
  target_link_options(oxel-computer PRIVATE -municode)
endif()
# subprocess-win32.cpp is built as part of the back end.
target_link_libraries(oxel_backend PUBLIC oxel_winargs)

if(OXEL_TESTS)
  add_executable(winprobe ${PROJECT_SOURCE_DIR}/tests/winprobe/winprobe.cpp)
  set_target_properties(winprobe PROPERTIES
    OUTPUT_NAME powershell
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/winprobe)
  target_link_libraries(winprobe PRIVATE shell32)
  if(MINGW)
    target_link_options(winprobe PRIVATE -municode)
  endif()

  add_executable(win32_test
    ${CMAKE_CURRENT_LIST_DIR}/subprocess-win32_test.cpp
    ${PROJECT_SOURCE_DIR}/src/mcpserver/win32util_test.cpp
  )
  target_link_libraries(win32_test PRIVATE oxel_backend GTest::gtest_main)
  add_dependencies(win32_test winprobe)
  gtest_discover_tests(win32_test DISCOVERY_TIMEOUT 60)
endif()
