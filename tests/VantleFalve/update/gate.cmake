# Update gate: lifecycle script runs against fixture scripts, the gate's
# sequences with the fake updater.
vantle_test(gate_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gate_test.cpp
  LIBS vantle_falve_update vantle_platform
  TIMEOUT 180)

vantle_test(gate_alert_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gate_alert_test.cpp
  LIBS vantle_falve_update Qt6::Test)

# Where the VANTLE bundle is and which build of it is installed.
vantle_test(update_bundle_location_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_bundle_location_test.cpp
  LIBS vantle_falve_update)
