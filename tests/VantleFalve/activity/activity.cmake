# Activity surfaces: the rules and view model without widgets, the controller
# with a scripted backend and a manual clock (offscreen widgets). The
# preview render's test is in ../render.
vantle_test(activity_view_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_view_rules_test.cpp
  LIBS vantle_falve_activity)
vantle_test(activity_controller_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_controller_test.cpp
  LIBS vantle_falve_activity Qt6::Test)
vantle_test(activity_view_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_view_test.cpp
  LIBS vantle_falve_activity Qt6::Test)
# The Activity window under openbox: the poll pace after it is closed.
vantle_test(activity_window_desktop_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_window_desktop_test.cpp
  LIBS vantle_falve_activity Qt6::Test)
set_property(TEST activity_window_desktop_test APPEND PROPERTY ENVIRONMENT "VANTLE_DESKTOP_WM=openbox --sm-disable")
# Every control of Falve's windows named for a screen reader (the
# accessibility tree walked under the offscreen platform).
vantle_test(falve_accessibility_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/falve_accessibility_test.cpp
  LIBS vantle_falve_activity Qt6::Test)
# The controller with the server client's calls against a loopback server:
# a report that nothing shows is held packed.
vantle_test(activity_controller_server_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_controller_server_test.cpp
  LIBS vantle_falve_activity Qt6::Test Qt6::Network)
# The window on a screen too low for it: 1280 x 800 pixels at a scale factor
# of 1.5.
add_test(NAME activity_window_small_screen_test
         COMMAND activity_controller_test --gtest_filter=ActivityControllerTest.TheWindowFitsItsScreen*)
set_tests_properties(activity_window_small_screen_test PROPERTIES LABELS integration TIMEOUT 120
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/screen-1280x800.json;QT_SCALE_FACTOR=1.5")
