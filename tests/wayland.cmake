# The Wayland back-end: which window system comes first, the choice of its buffers,
# and a quick run of the built program under sway (headless, no XWayland).
add_executable(backend_order_test ${CMAKE_CURRENT_SOURCE_DIR}/backend_order_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/wayland_buffers_test.cpp)
target_link_libraries(backend_order_test PRIVATE orvane_screen_internals orvane_test_support GTest::gtest_main)
orvane_add_gtest(backend_order_test LABELS unit)

add_executable(wayland_smoke_test ${CMAKE_CURRENT_SOURCE_DIR}/wayland_smoke_test.cpp)
target_link_libraries(wayland_smoke_test PRIVATE orvane_test_support GTest::gtest_main)
target_compile_definitions(wayland_smoke_test PRIVATE ORVANE="$<TARGET_FILE:orvane>")
add_dependencies(wayland_smoke_test orvane)
# The sanitizers' suppressions for what the libraries keep (tsan.supp, lsan.supp),
# for every test of the program on a compositor.
set(orvane_wayland_test_environment
  "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tsan.supp"
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp")
orvane_add_gtest(wayland_smoke_test LABELS wayland threads
  PROPERTIES TIMEOUT 60 ENVIRONMENT "${orvane_wayland_test_environment}")
