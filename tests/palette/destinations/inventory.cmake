# The destination list: inventory order and de-duplication over a fake
# workspace, the link, filter and agent-client rules, and the browser table.
vantle_test(palette_inventory_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_inventory_test.cpp
  LIBS vantle_palette_destinations)
