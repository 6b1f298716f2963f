# Key-to-exit latency of the built program beside the minimal window, under Xvfb.
add_executable(key_latency_bench ${CMAKE_CURRENT_SOURCE_DIR}/key_latency_bench.cpp)
target_link_libraries(key_latency_bench PRIVATE orvane_test_support)
target_compile_definitions(key_latency_bench PRIVATE
  ORVANE="$<TARGET_FILE:orvane>"
  MINIMAL_WINDOW="$<TARGET_FILE:minimal_window>")
add_dependencies(key_latency_bench orvane minimal_window fake_screensaver_service)
