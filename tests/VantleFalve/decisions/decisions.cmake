# Approvals and decisions: the rules and the model without any GUI, the card
# and its chips on the offscreen platform, and the decision render as a
# process.
vantle_test(decision_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decision_rules_test.cpp
  LIBS vantle_falve_decisions)
vantle_test(inline_decisions_model_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/inline_decisions_model_test.cpp
  LIBS vantle_falve_decisions Qt6::Test)
vantle_test(decision_view_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decision_view_test.cpp
  LIBS vantle_falve_decisions Qt6::Test)
vantle_test(decision_render_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decision_render_test.cpp
  LIBS Qt6::Gui
  TIMEOUT 180)
add_dependencies(decision_render_test vantle-falve)
vantle_test(inline_decisions_server_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/inline_decisions_server_test.cpp
  LIBS vantle_falve_decisions Qt6::Test Qt6::Network)
vantle_test(inline_decisions_presenter_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/inline_decisions_presenter_test.cpp
  LIBS vantle_falve_decisions)
vantle_test(inline_decisions_view_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/inline_decisions_view_test.cpp
  LIBS vantle_falve_decisions Qt6::Test)
vantle_test(decision_panel_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decision_panel_test.cpp
  LIBS vantle_falve_decisions Qt6::Test)
