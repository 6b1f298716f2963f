# Key-to-exit latency of the built program under Xvfb.
add_executable(key_latency_bench ${CMAKE_CURRENT_SOURCE_DIR}/key_latency_bench.cpp)
target_link_libraries(key_latency_bench PRIVATE orvane_test_support)
target_compile_definitions(key_latency_bench PRIVATE ORVANE="$<TARGET_FILE:orvane>")
add_dependencies(key_latency_bench orvane)
