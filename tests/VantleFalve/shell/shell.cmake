# Menu-bar app shell: hot-key manager, readiness file, bundle location,
# launch arguments, decision URLs, delegate and single instance.
vantle_test(shell_hotkey_manager_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_hotkey_manager_test.cpp
  LIBS vantle_falve_shell Qt6::Test)
vantle_test(shell_readiness_file_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_readiness_file_test.cpp
  LIBS vantle_falve_shell Qt6::Test)
vantle_test(shell_bundle_location_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_bundle_location_test.cpp
  LIBS vantle_falve_shell)
vantle_test(shell_launch_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_launch_rules_test.cpp
  LIBS vantle_falve_shell)
vantle_test(shell_app_delegate_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_app_delegate_test.cpp
  LIBS vantle_falve_shell Qt6::Test)
