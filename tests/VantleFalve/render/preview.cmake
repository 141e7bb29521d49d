# Offscreen previews: sample data, the picker's preview model and live fetch
# (loopback server), and the picker render run as a process.
vantle_test(preview_data_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview_data_test.cpp
  LIBS vantle_falve_render vantle_falve_client vantle_platform)

vantle_test(preview_render_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview_render_test.cpp
  LIBS Qt6::Gui
  TIMEOUT 240)
add_dependencies(preview_render_test vantle-falve)

# Drawing a view into a picture, and its rounded frame.
vantle_test(offscreen_render_test LABEL unit GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/offscreen_render_test.cpp
  LIBS vantle_falve_render)

# The Activity panel, Connections window and decision card renders, run as
# processes for each fixture.
vantle_test(activity_preview_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_preview_test.cpp
  LIBS vantle_falve_render vantle_falve_activity Qt6::Test)
add_dependencies(activity_preview_test vantle-falve)
vantle_test(connections_preview_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connections_preview_test.cpp
  LIBS vantle_falve_render vantle_falve_activity Qt6::Test)
add_dependencies(connections_preview_test vantle-falve)
vantle_test(decision_render_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decision_render_test.cpp
  LIBS Qt6::Gui
  TIMEOUT 180)
add_dependencies(decision_render_test vantle-falve)
