# window_bench: the open window's start-up time, idle CPU use and memory, measured
# on the built program under an Xvfb of its own.
find_package(X11 REQUIRED)
add_executable(window_bench ${CMAKE_CURRENT_SOURCE_DIR}/window_bench.cpp)
target_link_libraries(window_bench PRIVATE orvane_test_support)
target_compile_definitions(window_bench PRIVATE ORVANE_BINARY="$<TARGET_FILE:orvane>")
add_dependencies(window_bench orvane)

# idle_bench: the program at intervals of 30 and 3600 s, on X11 and natively under a
# headless sway of its own, beside a shell loop of dd and sleep and a minimal Xlib
# window (minimal_window), in one run and one table:
# idle CPU, wake-ups, system calls, CPU per access, exec to first picture, key to
# exit, memory, the rate at interval -1, count to picture, copies; then the goals.
add_executable(minimal_window ${CMAKE_CURRENT_SOURCE_DIR}/minimal_window.cpp)
target_link_libraries(minimal_window PRIVATE X11::X11)
add_executable(idle_bench ${CMAKE_CURRENT_SOURCE_DIR}/idle_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/process_tree.cpp)
target_link_libraries(idle_bench PRIVATE orvane_test_support)
target_compile_definitions(idle_bench PRIVATE
  ORVANE_BINARY="$<TARGET_FILE:orvane>"
  MINIMAL_WINDOW="$<TARGET_FILE:minimal_window>")
add_dependencies(idle_bench orvane minimal_window fake_screensaver_service)
