# Each page built on its own, without the delegate: its controls, its hooks,
# its model and its lay-out.
vantle_test(palette_pages_test LABEL unit GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_test.cpp
  LIBS vantle_palette_pages Qt6::Test)
