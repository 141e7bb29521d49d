# The agent inbox page over the stand-in inbox script and a fixture agent runner.
vantle_test(palette_inbox_page_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_inbox_page_test.cpp
  LIBS vantle_palette_app Qt6::Test)
