# Platform helpers every module builds on: child processes, user defaults, time.
vantle_test(platform_childprocess_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/childprocess_test.cpp
  LIBS vantle_platform)
vantle_test(platform_defaults_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/defaults_test.cpp
  LIBS vantle_platform)
vantle_test(platform_display_check_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_check_test.cpp
  LIBS vantle_platform)
vantle_test(platform_clock_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/clock_test.cpp
  LIBS vantle_platform)
# Window manners under openbox on the private display, read back from the X server.
vantle_test(platform_window_system_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_system_test.cpp
  LIBS vantle_platform Qt6::Test)
vantle_test(platform_window_system_offscreen_test LABEL unit GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_system_offscreen_test.cpp
  LIBS vantle_platform)
set_property(TEST platform_window_system_offscreen_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
set_property(TEST platform_window_system_test APPEND PROPERTY ENVIRONMENT "VANTLE_DESKTOP_WM=openbox --sm-disable")
# Synthetic keys through XTest into a window on a managed private desktop.
add_executable(key_synth_typer ${CMAKE_CURRENT_LIST_DIR}/key_synth_typer.cpp)
target_link_libraries(key_synth_typer PRIVATE vantle_platform Qt6::Widgets Qt6::Test vantle_warnings)
vantle_test(platform_key_synth_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/key_synth_test.cpp
  LIBS vantle_platform Qt6::Widgets Qt6::Test)
target_compile_definitions(platform_key_synth_test PRIVATE KEY_SYNTH_TYPER="$<TARGET_FILE:key_synth_typer>")
add_dependencies(platform_key_synth_test key_synth_typer)
set_property(TEST platform_key_synth_test APPEND PROPERTY ENVIRONMENT "VANTLE_DESKTOP_WM=openbox --sm-disable")

# Quitting ends every child group and removes every private directory; a
# killed program takes its children along; a finished script's daemon ends.
add_executable(child_quit_helper ${CMAKE_CURRENT_LIST_DIR}/child_quit_helper.cpp)
target_link_libraries(child_quit_helper PRIVATE vantle_platform vantle_warnings)
vantle_test(platform_child_quit_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/child_quit_test.cpp
  LIBS vantle_platform Qt6::Test)
target_compile_definitions(platform_child_quit_test PRIVATE CHILD_QUIT_HELPER="$<TARGET_FILE:child_quit_helper>")
add_dependencies(platform_child_quit_test child_quit_helper)
