# Connections window: the row rules, the controller over a fake backend and
# a manual clock, the controller against a loopback server, the password
# manager lookup. The preview render's test is in ../render.
vantle_test(connections_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connections_rules_test.cpp
  LIBS vantle_falve_activity)
vantle_test(connections_controller_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connections_controller_test.cpp
  LIBS vantle_falve_activity Qt6::Test)
vantle_test(connections_server_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connections_server_test.cpp
  LIBS vantle_falve_activity Qt6::Test)
vantle_test(password_manager_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/password_manager_test.cpp
  LIBS vantle_falve_activity Qt6::Test)
# The window on a screen too low for it: 1280 x 800 pixels at a scale factor
# of 1.5.
add_test(NAME connections_window_small_screen_test
         COMMAND connections_controller_test --gtest_filter=ConnectionsController.TheWindowFitsItsScreen)
set_tests_properties(connections_window_small_screen_test PROPERTIES LABELS integration TIMEOUT 120
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/screen-1280x800.json;QT_SCALE_FACTOR=1.5")
