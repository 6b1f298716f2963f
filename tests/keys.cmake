# The keyboard: the key queue and pause (also under ThreadSanitizer), the key-down
# translation, and the translation of real X key events under Xvfb.
add_executable(key_queue_test ${CMAKE_CURRENT_SOURCE_DIR}/key_queue_test.cpp)
target_link_libraries(key_queue_test PRIVATE orvane_screen GTest::gtest_main)
gtest_discover_tests(key_queue_test PROPERTIES LABELS "unit;threads")

add_executable(key_translate_test ${CMAKE_CURRENT_SOURCE_DIR}/key_translate_test.cpp)
target_link_libraries(key_translate_test PRIVATE orvane_screen GTest::gtest_main)
gtest_discover_tests(key_translate_test PROPERTIES LABELS unit)
