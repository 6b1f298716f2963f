# Tests of the installed program: the install tree, the launcher, the icons,
# the desktop entry and the file managers' menus under Xvfb, the user unit on a
# loop drive, and the Debian package in a fresh Debian root.
# They install the whole build, so they run after everything is built.
if(WIN32)
  return()  # the Windows build has its own installer
endif()
find_package(ZLIB REQUIRED)

add_executable(install_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/install_tree_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_launcher_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_icon_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_package_test.cpp)
target_link_libraries(install_unit_tests PRIVATE orvane_test_support orvane_icon_art ZLIB::ZLIB GTest::gtest_main)
# The shipped package comes from a hardened build; a sanitizer build's is not checked as one.
if(ORVANE_HARDENING)
  set(hardened 1)
else()
  set(hardened 0)
endif()
target_compile_definitions(install_unit_tests PRIVATE ORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                      ORVANE_HARDENED_BUILD=${hardened})

add_executable(install_x11_tests ${CMAKE_CURRENT_LIST_DIR}/install_desktop_test.cpp)
target_link_libraries(install_x11_tests PRIVATE orvane_test_support orvane_icon_art GTest::gtest_main)

add_executable(install_start_tests ${CMAKE_CURRENT_LIST_DIR}/install_start_test.cpp)
target_link_libraries(install_start_tests PRIVATE orvane_test_support GTest::gtest_main)

add_executable(install_file_manager_tests ${CMAKE_CURRENT_LIST_DIR}/install_file_manager_test.cpp)
target_link_libraries(install_file_manager_tests PRIVATE orvane_test_support GTest::gtest_main)
target_compile_definitions(install_file_manager_tests PRIVATE ORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

add_executable(install_root_tests ${CMAKE_CURRENT_LIST_DIR}/install_fresh_root_test.cpp)
target_link_libraries(install_root_tests PRIVATE orvane_test_support GTest::gtest_main)

# Every `cmake --install` of one build writes its install_manifest.txt.
orvane_add_gtest(install_unit_tests LABELS unit PROPERTIES RESOURCE_LOCK orvane_install)
orvane_add_gtest(install_x11_tests LABELS x11 PROPERTIES RESOURCE_LOCK orvane_install)
orvane_add_gtest(install_file_manager_tests LABELS x11 PROPERTIES RESOURCE_LOCK orvane_install TIMEOUT 120)
# The loop drive needs root.
orvane_add_gtest(install_start_tests LABELS root PROPERTIES RESOURCE_LOCK orvane_install)
# The first run makes the Debian root with debootstrap (about a minute). A high cost
# starts it first, so that the other tests run beside it instead of after it.
orvane_add_gtest(install_root_tests LABELS root PROPERTIES RESOURCE_LOCK orvane_install TIMEOUT 900 COST 1000)
