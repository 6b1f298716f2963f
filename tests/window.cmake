# The screen window: the shared Xvfb fixture, the screen probe and the window's
# end-to-end tests against a private Xvfb.
# The probe: opens screens through screen.h as told on its standard input.
add_executable(screen_probe ${CMAKE_CURRENT_SOURCE_DIR}/probes/screen_probe.cpp)
target_link_libraries(screen_probe PRIVATE orvane_screen)

add_executable(windows_1252_test ${CMAKE_CURRENT_SOURCE_DIR}/windows_1252_test.cpp)
target_link_libraries(windows_1252_test PRIVATE orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(windows_1252_test LABELS unit)

# What both back-ends share, checked without a window: the pixel conversion's
# conformance table (also run under Wine, windows.cmake) and the window's placement.
add_executable(pixel_conversion_test
  ${CMAKE_CURRENT_SOURCE_DIR}/pixel_conversion_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window_placement_test.cpp)
target_link_libraries(pixel_conversion_test PRIVATE orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(pixel_conversion_test LABELS unit)

add_executable(x11_visual_test ${CMAKE_CURRENT_SOURCE_DIR}/x11_visual_test.cpp)
target_link_libraries(x11_visual_test PRIVATE orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(x11_visual_test LABELS unit)

# The built program's window against a private Xvfb.
add_executable(window_app_test ${CMAKE_CURRENT_SOURCE_DIR}/window_app_test.cpp)
target_link_libraries(window_app_test PRIVATE orvane_test_support GTest::gtest_main)
target_compile_definitions(window_app_test PRIVATE ORVANE="$<TARGET_FILE:orvane>")
add_dependencies(window_app_test orvane)
# Also run under ThreadSanitizer (label threads): a report there makes the program's
# exit code 66, which the tests see.
orvane_add_gtest(window_app_test LABELS x11 threads
  PROPERTIES TIMEOUT 60 ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tsan.supp")

# The screen operations through the probe.
add_executable(window_screen_test ${CMAKE_CURRENT_SOURCE_DIR}/window_screen_test.cpp)
target_link_libraries(window_screen_test PRIVATE orvane_test_support GTest::gtest_main)
target_compile_definitions(window_screen_test PRIVATE SCREEN_PROBE="$<TARGET_FILE:screen_probe>")
add_dependencies(window_screen_test screen_probe)
orvane_add_gtest(window_screen_test LABELS x11 threads
  PROPERTIES TIMEOUT 60 ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tsan.supp")


# tools/screenshot's helper: the program's window on a private Xvfb, as a PNG.
add_executable(window_grab ${CMAKE_CURRENT_SOURCE_DIR}/probes/window_grab.cpp)
target_link_libraries(window_grab PRIVATE orvane_test_support orvane_icon_art)

# The HiDPI scale and the window's properties, without a server.
add_executable(window_scale_test ${CMAKE_CURRENT_SOURCE_DIR}/window_scale_test.cpp)
target_link_libraries(window_scale_test PRIVATE orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(window_scale_test LABELS unit)
add_executable(window_properties_test ${CMAKE_CURRENT_SOURCE_DIR}/window_properties_test.cpp)
target_link_libraries(window_properties_test PRIVATE orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(window_properties_test LABELS unit)

# The program's window with a HiDPI scale, full screen with and without openbox, and
# under sway's XWayland.
add_executable(window_desktop_test ${CMAKE_CURRENT_SOURCE_DIR}/window_desktop_test.cpp)
target_link_libraries(window_desktop_test PRIVATE orvane_test_support GTest::gtest_main)
target_compile_definitions(window_desktop_test PRIVATE ORVANE="$<TARGET_FILE:orvane>")
add_dependencies(window_desktop_test orvane)
# Also under ThreadSanitizer, as the window suites above.
orvane_add_gtest(window_desktop_test LABELS x11 threads
  PROPERTIES TIMEOUT 90 ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tsan.supp")
