# The screen record, the text layer and its glyph table, checked without a window.
add_executable(text_test
  ${CMAKE_CURRENT_SOURCE_DIR}/screen_record_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/glyph_table_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/text_layer_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/text_drawing_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window_exchange_test.cpp)
target_link_libraries(text_test PRIVATE orvane_test_support orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(text_test LABELS unit)

# Drawing from the application thread while another thread presents the way the
# window thread does; also run under ThreadSanitizer.
add_executable(text_threads_test ${CMAKE_CURRENT_SOURCE_DIR}/text_threads_test.cpp)
target_link_libraries(text_threads_test PRIVATE orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(text_threads_test LABELS unit threads)

# The one UTF-8 codec of the caption and the keyboard (also run under Wine).
add_executable(utf8_test ${CMAKE_CURRENT_SOURCE_DIR}/utf8_test.cpp)
target_link_libraries(utf8_test PRIVATE orvane_screen_internals GTest::gtest_main)
orvane_add_gtest(utf8_test LABELS unit)
