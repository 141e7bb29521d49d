# The reference reader module: mapped only once a PDF or an image is read.
vantle_test(platform_reference_reader_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reference_reader_test.cpp
  LIBS vantle_platform Qt6::Gui)
