# The desktop harness itself: a real window on the private Xvfb display
# receives a key pressed through XTest.
vantle_test(desktop_harness_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/harness_test.cpp
  LIBS Qt6::Widgets Qt6::Test)
