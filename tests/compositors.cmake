# Wayland compositors started by the tests themselves (sway and weston, headless,
# the pixman renderer, as an unprivileged user): the native back-end's window,
# picture, keys, full screen, idle inhibitor and faults, and the X11 back-end's keys
# through sway's XWayland.
#
# The native back-end's tests are built into every build; while the tree has no
# screen/wayland/ they skip and say so, and once it has they run: that is decided
# here, at configure time, so that no run can skip them by chance.
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/screen/wayland)
  set(wayland_backend 1)
else()
  set(wayland_backend 0)
endif()

# A Wayland suite: <target>.cpp against the built program or a probe (its path in
# the macro <macro>). They also run under ThreadSanitizer (label threads): a report
# there makes the program's exit code 66, which the tests see. The sanitizers'
# suppressions are those of every test of the program on a compositor
# (wayland.cmake).
function(orvane_add_wayland_test target program macro)
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${target}.cpp)
  target_link_libraries(${target} PRIVATE orvane_test_support GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ${macro}="$<TARGET_FILE:${program}>"
                                               ORVANE_WAYLAND_BACKEND=${wayland_backend})
  add_dependencies(${target} ${program})
endfunction()

# The key rows: one entry for each suite, so that one sway serves all its rows.
orvane_add_wayland_test(wayland_keys_test key_probe KEY_PROBE)
foreach(suite KeysThroughXWayland KeysOnWayland)
  add_test(NAME wayland_keys_${suite} COMMAND wayland_keys_test --gtest_filter=Rows/${suite}.*)
  # Skipped as a whole only when no row ran (no compositor here, no back-end).
  set_tests_properties(wayland_keys_${suite} PROPERTIES LABELS "wayland;threads" TIMEOUT 120
    SKIP_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests" ENVIRONMENT "${orvane_wayland_test_environment}")
endforeach()

# The window, its picture, its ends, full screen and scale, under sway and weston;
# and the screen kept awake under sway.
orvane_add_wayland_test(wayland_window_test orvane ORVANE)
# It draws the expected picture with the program's own status display.
target_link_libraries(wayland_window_test PRIVATE orvane_app orvane_screen_internals)
orvane_add_gtest(wayland_window_test LABELS wayland threads PROPERTIES TIMEOUT 60 ENVIRONMENT "${orvane_wayland_test_environment}")
orvane_add_wayland_test(wayland_idle_test orvane ORVANE)
orvane_add_gtest(wayland_idle_test LABELS wayland threads PROPERTIES TIMEOUT 60 ENVIRONMENT "${orvane_wayland_test_environment}")
