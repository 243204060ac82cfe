# The Windows back end: the script runner over the OS process layer, the
# script texts, their parsers and the windowsPlatform operations.
add_library(oxel_backend STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dumplines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_ax.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subprocess-${OXEL_OS}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_ax.cpp
  ${CMAKE_CURRENT_LIST_DIR}/winparse.cpp
)
target_link_libraries(oxel_backend PUBLIC oxel_platform oxel_mcp)

if(OXEL_TESTS)
  # The fake interpreter the tests put first on PATH as "powershell".
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fakeps
                   ${PROJECT_BINARY_DIR}/tests/fakeps)

  add_executable(backend_test
    ${CMAKE_CURRENT_LIST_DIR}/dumplines_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scripts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/winparse_test.cpp
  )
  if(NOT WIN32)
    # These drive the POSIX process layer (sh, setenv, /proc); the Win32
    # layer has its own tests (win32.cmake).
    target_sources(backend_test PRIVATE
      ${CMAKE_CURRENT_LIST_DIR}/runner_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/subprocess_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/windows_test.cpp
    )
  endif()
  target_link_libraries(backend_test PRIVATE oxel_backend GTest::gtest_main)
  target_compile_definitions(backend_test PRIVATE
    OXEL_FAKEPS_DIR="$<TARGET_FILE_DIR:fakeps>")
  add_dependencies(backend_test fakeps)
  gtest_discover_tests(backend_test DISCOVERY_TIMEOUT 60)
endif()

if(OXEL_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/psgrammar
                   ${PROJECT_BINARY_DIR}/tests/psgrammar)
endif()

# A POSIX driver of the program; a Windows build is driven from Linux by
# scripts/checks/60-windows.sh instead.
if(OXEL_TESTS AND TARGET oxel_tools AND NOT WIN32)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/e2e ${PROJECT_BINARY_DIR}/tests/e2e)
endif()
