# The screen saver held off while the window is open: the X server's saver on a
# private Xvfb, the desktop's on a private session bus with a fake service, and the
# same through the whole program.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SAVER_DBUS REQUIRED IMPORTED_TARGET dbus-1)

add_executable(fake_screensaver_service ${CMAKE_CURRENT_SOURCE_DIR}/probes/fake_screensaver_service.cpp)
target_link_libraries(fake_screensaver_service PRIVATE PkgConfig::SAVER_DBUS)

# The bus's addresses and messages as bytes, without a bus.
add_executable(dbus_wire_test ${CMAKE_CURRENT_SOURCE_DIR}/dbus_wire_test.cpp)
target_link_libraries(dbus_wire_test PRIVATE orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(dbus_wire_test LABELS unit)

add_executable(saver_test
  ${CMAKE_CURRENT_SOURCE_DIR}/x11_screensaver_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dbus_inhibit_test.cpp)
target_link_libraries(saver_test PRIVATE orvane_test_support orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(saver_test LABELS x11 PROPERTIES TIMEOUT 60)

# The program's window thread holds and releases; these runs exercise it.
add_executable(saver_program_test ${CMAKE_CURRENT_SOURCE_DIR}/saver_program_test.cpp)
target_link_libraries(saver_program_test PRIVATE orvane_test_support GTest::gtest_main)
target_compile_definitions(saver_program_test PRIVATE ORVANE_BINARY="$<TARGET_FILE:orvane>")
add_dependencies(saver_program_test orvane)
orvane_add_gtest(saver_program_test LABELS x11 threads PROPERTIES TIMEOUT 90)
