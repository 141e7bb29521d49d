# The destination list: inventory order and de-duplication over a fake
# workspace, the link, filter and agent-client rules, and the browser table.
vantle_test(palette_inventory_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_inventory_test.cpp
  LIBS vantle_palette_shell)

# The plain hand-off through the delegate, over a fake workspace: opening an
# application or a website in the chosen or default browser, the focus check,
# failures shown, copy, saved links, import and the one trip.
vantle_test(palette_handoff_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_handoff_test.cpp
  LIBS vantle_palette_shell Qt6::Test)
