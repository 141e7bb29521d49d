# The provider marks of destinations and model routes.
vantle_test(palette_marks_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_marks_test.cpp
  LIBS vantle_palette_destinations)
