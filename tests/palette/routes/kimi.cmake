# The Kimi Desktop driver over the in-memory accessibility tree.
vantle_test(palette_kimi_desktop_test LABEL unit GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kimi_desktop_test.cpp
  LIBS vantle_palette_routes Qt6::Test)
