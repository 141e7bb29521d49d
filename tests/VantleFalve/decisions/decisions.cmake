# Approvals and decisions: the rules, the model and the inline list's
# presenter without any GUI; the card, the inline list and the panel on the
# offscreen platform; the notifier against a notification server on a real
# session bus; the panel against a loopback server. The decision render's test
# is in ../render.
vantle_test(decision_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decision_rules_test.cpp
  LIBS vantle_falve_decisions)
vantle_test(inline_decisions_model_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/inline_decisions_model_test.cpp
  LIBS vantle_falve_decisions Qt6::Test)
vantle_test(decision_view_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decision_view_test.cpp
  LIBS vantle_falve_decisions Qt6::Test)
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
vantle_test(approval_notifier_desktop_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/approval_notifier_desktop_test.cpp
  LIBS vantle_falve_decisions Qt6::Test Qt6::DBus)
vantle_test(decision_panel_server_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decision_panel_server_test.cpp
  LIBS vantle_falve_decisions Qt6::Test Qt6::Network)
# The inline list against a loopback server that takes a send-back and closes
# the connection unanswered.
vantle_test(inline_decisions_outcome_server_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/inline_decisions_outcome_server_test.cpp
  LIBS vantle_falve_decisions Qt6::Test Qt6::Network)
