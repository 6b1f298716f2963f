# The keyboard: the key queue and pause (also under ThreadSanitizer), the key-down
# translation, and the translation of real X key events under Xvfb.
add_executable(key_queue_test ${CMAKE_CURRENT_SOURCE_DIR}/key_queue_test.cpp)
target_link_libraries(key_queue_test PRIVATE orvane_screen_internals GTest::gtest_main)
# Listed from the source rather than discovered: the labels of discovered tests lose
# their list separator, and these need both.
gtest_add_tests(TARGET key_queue_test TEST_LIST key_queue_tests)
set_tests_properties(${key_queue_tests} PROPERTIES LABELS "unit;threads")

add_executable(key_translate_test ${CMAKE_CURRENT_SOURCE_DIR}/key_translate_test.cpp)
target_link_libraries(key_translate_test PRIVATE orvane_screen_internals GTest::gtest_main)
gtest_discover_tests(key_translate_test PROPERTIES LABELS unit)

# Real key events on a private Xvfb, read back through the key probe.
add_executable(key_probe ${CMAKE_CURRENT_SOURCE_DIR}/probes/key_probe.cpp)
target_link_libraries(key_probe PRIVATE orvane_screen)

add_executable(key_x11_test ${CMAKE_CURRENT_SOURCE_DIR}/key_x11_test.cpp)
target_link_libraries(key_x11_test PRIVATE orvane_test_support GTest::gtest_main)
target_compile_definitions(key_x11_test PRIVATE KEY_PROBE="$<TARGET_FILE:key_probe>")
add_dependencies(key_x11_test key_probe)
gtest_discover_tests(key_x11_test PROPERTIES LABELS x11 TIMEOUT 60)
# One run of the whole table in one process, for the ThreadSanitizer build: the
# probe's window thread and application thread meet in the key queue.
add_test(NAME key_x11_all_rows COMMAND key_x11_test --gtest_filter=Rows/KeyX11.*)
set_tests_properties(key_x11_all_rows PROPERTIES LABELS threads TIMEOUT 120)

# The built program ended by keys, the close request, a window manager and signals.
add_executable(key_end_to_end_test ${CMAKE_CURRENT_SOURCE_DIR}/key_end_to_end_test.cpp)
target_link_libraries(key_end_to_end_test PRIVATE orvane_test_support GTest::gtest_main)
target_compile_definitions(key_end_to_end_test PRIVATE ORVANE="$<TARGET_FILE:orvane>")
add_dependencies(key_end_to_end_test orvane)
gtest_discover_tests(key_end_to_end_test PROPERTIES LABELS x11 TIMEOUT 60)
