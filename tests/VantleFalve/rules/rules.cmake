# Display rules: project names, labels and compact ages.
vantle_test(picker_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picker_rules_test.cpp
  LIBS vantle_falve_rules)
