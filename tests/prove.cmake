# Load, fault and stress tests: the built program under an X server of each test's
# own (soak, faults), and the screen's two threads under drawing and keys (stress).
# Each case is a ctest entry of its own, so that they run side by side and carry
# more than one label; those that end the program also run under ThreadSanitizer.
# prove_test(<executable> <case> <labels>...): one ctest entry for one case.
function(prove_test executable case)
  add_test(NAME prove.${case} COMMAND ${executable} --gtest_filter=*.${case})
  set_tests_properties(prove.${case} PROPERTIES LABELS "${ARGN}" TIMEOUT 240)
endfunction()

foreach(part IN ITEMS soak faults root_faults threads)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/prove_${part}.cpp)
    add_executable(prove_${part}_test ${CMAKE_CURRENT_SOURCE_DIR}/prove_${part}.cpp)
    target_link_libraries(prove_${part}_test PRIVATE orvane_test_support GTest::gtest_main)
  endif()
endforeach()

prove_test(prove_soak_test CountsEveryAccessWithFilesWholeAndMemoryFlat/SharedMemory x11 threads)
prove_test(prove_soak_test CountsEveryAccessWithFilesWholeAndMemoryFlat/PutImage x11 threads)
prove_test(prove_faults_test WorkingDirectoryRemovedKeepsCounting x11 threads)
prove_test(prove_faults_test WorkingDirectoryReadOnlyKeepsCountingAndLeavesFilesWhole x11 threads)
prove_test(prove_faults_test PlantedNamesNeitherBlockNorAreFollowed x11 threads)
prove_test(prove_faults_test HugeSettingsFileIsReadOnlyToItsFirstField x11 threads)
prove_test(prove_faults_test NoDisplayKeepsAccessingAndEndsOnACloseRequest unit threads)
prove_test(prove_faults_test CloseRequestDuringAnAccessWaitsForIt x11 threads root)
prove_test(prove_faults_test XServerStoppedDoesNotStopTheAccesses x11 threads)
prove_test(prove_faults_test StoppedSessionBusDelaysNeitherWindowNorAccessesNorEnd x11 threads)
prove_test(prove_faults_test SilentDisplayCountsAsNoWindowAndTheAccessesGoOn unit threads)
prove_test(prove_faults_test CloseSignalWhileTheDisplayIsSilentEndsAtOnce unit threads)
prove_test(prove_faults_test XServerKilledDuringAnAccessEndsWithOneAfterIt x11 threads)
prove_test(prove_faults_test ConnectionKilledDuringAnAccessEndsWithOneAndSaverBack x11 threads)
prove_test(prove_root_faults_test DriveFullKeepsCountingAndRecovers x11 threads root)
prove_test(prove_threads_test DrawingWhileTheWindowPresentsAndTakesKeys x11 threads)
