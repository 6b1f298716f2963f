# The application: settings file, access cycle, status display and program end, on
# real files in temporary directories (and, as root, planted files on the tests'
# own FUSE drive); the built program run headless; and, as root, accesses that must
# reach a loop device.
add_executable(app_test
  ${CMAKE_CURRENT_SOURCE_DIR}/settings_file_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/settings_file_bound_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/access_cycle_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/status_display_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/program_flow_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/command_line_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform_runtime_test.cpp)
target_compile_definitions(app_test PRIVATE ORVANE_VERSION="${PROJECT_VERSION}")
target_link_libraries(app_test PRIVATE orvane_app orvane_test_support GTest::gtest_main)
orvane_add_gtest(app_test LABELS unit)

# The program's line on standard error, with a pipe there.
add_executable(posix_error_line_test ${CMAKE_CURRENT_SOURCE_DIR}/posix_error_line_test.cpp)
target_link_libraries(posix_error_line_test PRIVATE orvane_common GTest::gtest_main)
orvane_add_gtest(posix_error_line_test LABELS unit)

add_executable(app_process_test ${CMAKE_CURRENT_SOURCE_DIR}/app_process_test.cpp)
target_compile_definitions(app_process_test PRIVATE ORVANE_BINARY="$<TARGET_FILE:orvane>"
                                                     ORVANE_VERSION="${PROJECT_VERSION}")
target_link_libraries(app_process_test PRIVATE orvane_app orvane_test_support GTest::gtest_main)
add_dependencies(app_process_test orvane)
orvane_add_gtest(app_process_test LABELS unit)

add_executable(app_drive_test ${CMAKE_CURRENT_SOURCE_DIR}/app_drive_test.cpp)
target_compile_definitions(app_drive_test PRIVATE ORVANE_BINARY="$<TARGET_FILE:orvane>")
target_link_libraries(app_drive_test PRIVATE orvane_app orvane_test_support GTest::gtest_main)
add_dependencies(app_drive_test orvane)
orvane_add_gtest(app_drive_test LABELS root)
