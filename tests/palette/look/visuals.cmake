# The palette's visual elements: brand colours and fonts, the trip strip, the
# window and its home view, and the tile.
vantle_test(palette_visuals_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_visuals_test.cpp
  LIBS vantle_palette_app Qt6::Test)
# The controls every page is made of, as a hand or a screen reader meets them:
# busy and destructive buttons, the window drag, the status line, the table.
vantle_test(palette_controls_test LABEL unit GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_controls_test.cpp
  LIBS vantle_palette_look Qt6::Test)
