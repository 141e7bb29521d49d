# Activity surfaces: the rules and view model without widgets, the controller
# with a scripted backend and a manual clock (offscreen widgets), and the
# preview render run as a process for each fixture.
vantle_test(activity_view_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_view_rules_test.cpp
  LIBS vantle_falve_activity)
vantle_test(activity_controller_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_controller_test.cpp
  LIBS vantle_falve_activity Qt6::Test)
vantle_test(activity_preview_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_preview_test.cpp
  LIBS vantle_falve_activity Qt6::Test)
add_dependencies(activity_preview_test vantle-falve)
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
