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

# A window suite against a private Xvfb: <target>.cpp, which runs the program
# <program> (its path in the macro <macro>) and waits at most <timeout> seconds. Each
# also runs under ThreadSanitizer (label threads): a report there makes the program's
# exit code 66, which the tests see.
function(orvane_add_window_test target program macro timeout)
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${target}.cpp)
  target_link_libraries(${target} PRIVATE orvane_test_support GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ${macro}="$<TARGET_FILE:${program}>")
  add_dependencies(${target} ${program})
  orvane_add_gtest(${target} LABELS x11 threads
    PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tsan.supp")
endfunction()

# The built program's window.
orvane_add_window_test(window_app_test orvane ORVANE 60)

# The screen operations through the probe.
orvane_add_window_test(window_screen_test screen_probe SCREEN_PROBE 60)

# tools/screenshot's helper: the program's window on a private Xvfb, as a PNG.
add_executable(window_grab ${CMAKE_CURRENT_SOURCE_DIR}/probes/window_grab.cpp)
target_link_libraries(window_grab PRIVATE orvane_test_support orvane_icon_art)

# The HiDPI scale and the window's properties, without a server.
add_executable(window_scale_test ${CMAKE_CURRENT_SOURCE_DIR}/window_scale_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/picture_scale_test.cpp)
target_link_libraries(window_scale_test PRIVATE orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(window_scale_test LABELS unit)
add_executable(window_properties_test ${CMAKE_CURRENT_SOURCE_DIR}/window_properties_test.cpp)
target_link_libraries(window_properties_test PRIVATE orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(window_properties_test LABELS unit)

# The program's window with a HiDPI scale, full screen with and without openbox, and
# under sway's XWayland.
orvane_add_window_test(window_desktop_test orvane ORVANE 90)
