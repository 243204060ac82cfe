# The tool layer: snapshots, targeting, application resolution, argument
# decoding and the fourteen tools. Tested against a fake platform only.
add_library(oxel_tools STATIC
  ${CMAKE_CURRENT_LIST_DIR}/appresolve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/targeting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tools_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tools_observe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tools_pointer.cpp
)
target_link_libraries(oxel_tools PUBLIC oxel_platform oxel_mcp)

if(OXEL_TESTS)
  add_executable(tools_test
    ${CMAKE_CURRENT_LIST_DIR}/appresolve_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/args_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/state_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/targeting_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tools_input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tools_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tools_observe_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tools_pointer_test.cpp
  )
  target_compile_definitions(tools_test PRIVATE
    OXEL_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/tests/golden")
  target_link_libraries(tools_test PRIVATE oxel_tools GTest::gtest_main)
  gtest_discover_tests(tools_test DISCOVERY_TIMEOUT 60)
endif()
