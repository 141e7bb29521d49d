# The agent inbox client over fixture scripts and the stand-in inbox script.
vantle_test(palette_inbox_client_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_inbox_client_test.cpp
  LIBS vantle_palette_routes)
