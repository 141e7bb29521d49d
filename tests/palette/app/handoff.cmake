# The plain hand-off through the delegate, over a fake workspace: opening an
# application or a website in the chosen or default browser, the focus check,
# failures shown, copy, saved links, import and the one trip.
vantle_test(palette_handoff_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_handoff_test.cpp
  LIBS vantle_palette_app Qt6::Test)
