# Server records and the display rules derived from them.
vantle_test(falve_records_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/falve_records_test.cpp
  LIBS vantle_falve_client)
vantle_test(approval_records_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/approval_records_test.cpp
  LIBS vantle_falve_client)
vantle_test(activity_records_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_records_test.cpp
  LIBS vantle_falve_client)
vantle_test(activity_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_rules_test.cpp
  LIBS vantle_falve_client)
include(${CMAKE_SOURCE_DIR}/bench/report_generator.cmake)
vantle_test(activity_body_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_body_test.cpp
  LIBS vantle_falve_client vantle_activity_report_generator)
