# The keyboard: the key queue and pause (also under ThreadSanitizer), the key-down
# translation, and the translation of real X key events under Xvfb.
add_executable(key_queue_test ${CMAKE_CURRENT_SOURCE_DIR}/key_queue_test.cpp)
target_link_libraries(key_queue_test PRIVATE orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(key_queue_test LABELS unit threads)

add_executable(key_translate_test ${CMAKE_CURRENT_SOURCE_DIR}/key_translate_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/key_positions_test.cpp)
target_link_libraries(key_translate_test PRIVATE orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(key_translate_test LABELS unit)

# Real key events on a private Xvfb, read back through the key probe.
add_executable(key_probe ${CMAKE_CURRENT_SOURCE_DIR}/probes/key_probe.cpp)
target_link_libraries(key_probe PRIVATE orvane_screen)

add_executable(x11_keyboard_test ${CMAKE_CURRENT_SOURCE_DIR}/x11_keyboard_test.cpp)
target_link_libraries(x11_keyboard_test PRIVATE orvane_test_support GTest::gtest_main)
target_compile_definitions(x11_keyboard_test PRIVATE KEY_PROBE="$<TARGET_FILE:key_probe>")
add_dependencies(x11_keyboard_test key_probe)
orvane_add_gtest(x11_keyboard_test LABELS x11 PROPERTIES TIMEOUT 60)
# One run of the whole table in one process, for the ThreadSanitizer build: the
# probe's window thread and application thread meet in the key queue.
add_test(NAME x11_keyboard_all_rows COMMAND x11_keyboard_test --gtest_filter=Rows/KeyX11.*)
set_tests_properties(x11_keyboard_all_rows PROPERTIES LABELS threads TIMEOUT 120)

# The built program ended by keys, the close request, a window manager and signals.
add_executable(key_end_to_end_test ${CMAKE_CURRENT_SOURCE_DIR}/key_end_to_end_test.cpp)
target_link_libraries(key_end_to_end_test PRIVATE orvane_test_support GTest::gtest_main)
target_compile_definitions(key_end_to_end_test PRIVATE ORVANE="$<TARGET_FILE:orvane>")
add_dependencies(key_end_to_end_test orvane)
orvane_add_gtest(key_end_to_end_test LABELS x11 PROPERTIES TIMEOUT 60)
