# The search and tools pages built on their own, without the delegate: their
# controls, their hooks and their lay-out.
vantle_test(palette_pages_test LABEL unit GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_test.cpp
  LIBS vantle_palette_pages Qt6::Test)
