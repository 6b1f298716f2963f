# The application: settings file, access cycle, status display and program end, on
# real files in temporary directories; the built program run headless; and, as
# root, accesses that must reach a loop device.
add_executable(app_test
  ${CMAKE_CURRENT_SOURCE_DIR}/app_settings_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app_access_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app_display_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app_flow_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app_planted_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app_runtime_test.cpp)
target_link_libraries(app_test PRIVATE orvane_app orvane_test_support GTest::gtest_main)
gtest_discover_tests(app_test PROPERTIES LABELS unit)

add_executable(app_process_test ${CMAKE_CURRENT_SOURCE_DIR}/app_process_test.cpp)
target_compile_definitions(app_process_test PRIVATE ORVANE_BINARY="$<TARGET_FILE:orvane>")
target_link_libraries(app_process_test PRIVATE orvane_app orvane_test_support GTest::gtest_main)
add_dependencies(app_process_test orvane)
gtest_discover_tests(app_process_test PROPERTIES LABELS unit)

add_executable(app_drive_test ${CMAKE_CURRENT_SOURCE_DIR}/app_drive_test.cpp)
target_compile_definitions(app_drive_test PRIVATE ORVANE_BINARY="$<TARGET_FILE:orvane>")
target_link_libraries(app_drive_test PRIVATE orvane_app orvane_test_support GTest::gtest_main)
add_dependencies(app_drive_test orvane)
gtest_discover_tests(app_drive_test PROPERTIES LABELS root)
