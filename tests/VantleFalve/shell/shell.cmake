# Menu-bar app shell: hot-key manager, readiness file,
# launch arguments, decision URLs, delegate and single instance.
vantle_test(shell_hotkey_manager_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_hotkey_manager_test.cpp
  LIBS vantle_falve_shell Qt6::Test)
vantle_test(shell_readiness_file_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_readiness_file_test.cpp
  LIBS vantle_falve_shell Qt6::Test)
vantle_test(shell_launch_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_launch_rules_test.cpp
  LIBS vantle_falve_shell)
vantle_test(shell_app_delegate_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_app_delegate_test.cpp
  LIBS vantle_falve_shell Qt6::Test)
# The whole program on the private desktop: installed bundle layout, readiness
# file, hot key, tray item seen by a test StatusNotifierWatcher, second launch.
vantle_test(shell_app_desktop_test LABEL desktop TIMEOUT 150
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_app_desktop_test.cpp
  LIBS Qt6::Widgets Qt6::DBus Qt6::Test)
target_compile_definitions(shell_app_desktop_test PRIVATE VANTLE_CMAKE_COMMAND="${CMAKE_COMMAND}")
add_dependencies(shell_app_desktop_test vantle-falve vantle-brindel vantle-icons)
vantle_test(shell_command_line_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_command_line_test.cpp
  LIBS Qt6::Core Qt6::Gui)
add_dependencies(shell_command_line_test vantle-falve)
vantle_test(shell_install_layout_test LABEL integration GUI TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_install_layout_test.cpp
  LIBS vantle_falve_shell)
target_compile_definitions(shell_install_layout_test PRIVATE VANTLE_CMAKE_COMMAND="${CMAKE_COMMAND}")
add_dependencies(shell_install_layout_test vantle-falve vantle-brindel vantle-icons)
