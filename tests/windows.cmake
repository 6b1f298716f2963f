# The Windows build's tests. In the cross build (WIN32) this is the only test file
# included: it builds the tests that need no X server as .exe files, which ctest
# runs under Wine (the toolchain's emulator), one ctest entry per executable so that
# Wine starts once for each. In the Linux build it adds the check of the icon
# resource and the end-to-end tests that drive the Windows programs and their
# installer under Wine on a private Xvfb (label "wine"; scripts/test-windows runs
# them with the Windows build).
if(WIN32)
  # Every case of the sources runs: a case that can not work on Windows says so
  # itself, beside its code (GTEST_SKIP, or #if !defined(_WIN32) where it can not
  # even compile), so that no list here has to follow the tests' names.
  function(orvane_wine_test name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} orvane_test_support GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "unit;wine")
  endfunction()

  set(t ${CMAKE_CURRENT_SOURCE_DIR})

  # The Windows parts themselves.
  orvane_wine_test(win32_files_test SOURCES ${t}/win32_files_test.cpp LIBRARIES orvane_app)
  orvane_wine_test(win32_runtime_test SOURCES ${t}/win32_runtime_test.cpp LIBRARIES orvane_app)
  orvane_wine_test(win32_windows_1252_utf16_test SOURCES ${t}/windows_1252_utf16_test.cpp LIBRARIES orvane_screen)

  # The portable tests of the other concerns, built from their own sources.
  orvane_wine_test(win32_text_test
    SOURCES ${t}/screen_record_test.cpp ${t}/glyph_table_test.cpp ${t}/text_layer_test.cpp
            ${t}/text_drawing_test.cpp ${t}/text_threads_test.cpp ${t}/window_exchange_test.cpp
    LIBRARIES orvane_screen)
  orvane_wine_test(win32_key_translate_test SOURCES ${t}/key_translate_test.cpp ${t}/key_positions_test.cpp
    LIBRARIES orvane_screen)
  orvane_wine_test(win32_utf8_test SOURCES ${t}/utf8_test.cpp LIBRARIES orvane_screen)
  # The pixel conversion's conformance table through the GDI back-end's bitmap, the
  # window's placement and the picture at a scale.
  orvane_wine_test(win32_pixel_conversion_test
    SOURCES ${t}/pixel_conversion_test.cpp ${t}/window_placement_test.cpp ${t}/picture_scale_test.cpp
    LIBRARIES orvane_screen)
  # The application on real files, through app/win32/files.cpp. The few POSIX
  # calls of these files come from a small shim; the cases that need FIFOs,
  # permission bits, other users, symbolic links or another locale skip themselves.
  orvane_wine_test(win32_app_test
    SOURCES ${t}/settings_file_test.cpp ${t}/access_cycle_test.cpp ${t}/status_display_test.cpp
            ${t}/program_flow_test.cpp ${t}/command_line_test.cpp ${t}/platform_runtime_test.cpp
    LIBRARIES orvane_app)
  target_compile_definitions(win32_app_test PRIVATE ORVANE_VERSION="${PROJECT_VERSION}")
  target_include_directories(win32_app_test BEFORE PRIVATE ${t}/support/win32_posix)
  target_compile_options(win32_app_test PRIVATE -include ${t}/support/win32_posix/posix_shim.h)

  orvane_wine_test(win32_key_queue_test SOURCES ${t}/key_queue_test.cpp LIBRARIES orvane_screen)

  # What the launcher of Explorer's context menu checks before it starts Orvane.
  orvane_wine_test(win32_launch_folder_test SOURCES ${t}/win32_launch_folder_test.cpp LIBRARIES orvane_launch_folder)

  # Explorer's part in starting the launcher, for the installer's test.
  add_executable(win32_shell_verb ${t}/probes/shell_verb.cpp)
  target_link_options(win32_shell_verb PRIVATE -municode)

  # The keyboard's and the screen's probe programs, built for Windows from the same
  # sources; console programs, so that their lines reach the test through Wine.
  add_executable(win32_key_probe ${CMAKE_CURRENT_SOURCE_DIR}/probes/key_probe.cpp)
  target_link_libraries(win32_key_probe PRIVATE orvane_screen)
  add_executable(win32_screen_probe ${CMAKE_CURRENT_SOURCE_DIR}/probes/screen_probe.cpp)
  target_link_libraries(win32_screen_probe PRIVATE orvane_screen)
else()
  # The icon resource of the Windows program, drawn from the window's own icon.
  add_library(win32_ico STATIC ${PROJECT_SOURCE_DIR}/packaging/windows/ico_file.cpp)
  target_include_directories(win32_ico PUBLIC ${PROJECT_SOURCE_DIR})
  add_executable(win32_make_ico ${PROJECT_SOURCE_DIR}/packaging/windows/make_ico.cpp)
  target_link_libraries(win32_make_ico PRIVATE win32_ico orvane_icon)
  add_executable(ico_file_test ${CMAKE_CURRENT_SOURCE_DIR}/ico_file_test.cpp)
  target_compile_definitions(ico_file_test PRIVATE ORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(ico_file_test PRIVATE win32_ico orvane_icon GTest::gtest_main)
  orvane_add_gtest(ico_file_test LABELS unit)

  add_executable(wine_end_to_end_test ${CMAKE_CURRENT_SOURCE_DIR}/wine_end_to_end_test.cpp)
  target_link_libraries(wine_end_to_end_test PRIVATE orvane_test_support orvane_icon GTest::gtest_main)
  target_compile_definitions(wine_end_to_end_test PRIVATE ORVANE_VERSION="${PROJECT_VERSION}")
  orvane_add_gtest(wine_end_to_end_test LABELS wine)

  # The installer of the Windows build, installed, used and uninstalled under Wine.
  add_executable(wine_installer_test ${CMAKE_CURRENT_SOURCE_DIR}/wine_installer_test.cpp)
  target_compile_definitions(wine_installer_test PRIVATE ORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                         ORVANE_VERSION="${PROJECT_VERSION}")
  target_link_libraries(wine_installer_test PRIVATE orvane_test_support GTest::gtest_main)
  orvane_add_gtest(wine_installer_test LABELS wine)
endif()
