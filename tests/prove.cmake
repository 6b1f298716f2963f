# Load, fault and stress tests: the built program under an X server of each test's
# own (soak, faults, a stalled drive, a slow or lossy link to the display), and the
# screen's two threads under drawing and keys (stress).
# Every case is a ctest entry of its own, so that they run side by side; all of them
# also run under ThreadSanitizer (label threads), against the program built so.
foreach(part IN ITEMS soak faults root_faults stalled_drive threads display_link)
  add_executable(prove_${part}_test ${CMAKE_CURRENT_SOURCE_DIR}/prove_${part}.cpp)
  target_link_libraries(prove_${part}_test PRIVATE orvane_test_support GTest::gtest_main)
endforeach()

orvane_add_gtest(prove_soak_test LABELS x11 threads PROPERTIES TIMEOUT 240)
orvane_add_gtest(prove_faults_test LABELS x11 threads PROPERTIES TIMEOUT 240)
# Needs root for a small tmpfs to fill; skips without it.
orvane_add_gtest(prove_root_faults_test LABELS x11 threads root PROPERTIES TIMEOUT 240)
# Needs root and /dev/fuse for the tests' own FUSE drive; skips without them.
orvane_add_gtest(prove_stalled_drive_test LABELS x11 threads root PROPERTIES TIMEOUT 240)
orvane_add_gtest(prove_threads_test LABELS x11 threads PROPERTIES TIMEOUT 240)
orvane_add_gtest(prove_display_link_test LABELS x11 threads PROPERTIES TIMEOUT 240)
