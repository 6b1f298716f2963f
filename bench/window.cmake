# window_bench: the open window's start-up time, idle CPU use and memory, measured
# on the built program under an Xvfb of its own.
find_package(X11 REQUIRED)
add_executable(window_bench ${CMAKE_CURRENT_SOURCE_DIR}/window_bench.cpp)
target_link_libraries(window_bench PRIVATE orvane_test_support)
target_compile_definitions(window_bench PRIVATE ORVANE_BINARY="$<TARGET_FILE:orvane>")
add_dependencies(window_bench orvane)
