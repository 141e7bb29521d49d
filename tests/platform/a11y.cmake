# The accessibility layer's own rules: offsets between UTF-16 and code
# points, and operation budgets that stop messages to a stalled application.
vantle_test(platform_a11y_layer_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/a11y_layer_test.cpp
  LIBS vantle_platform)
