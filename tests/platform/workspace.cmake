# Desktop entries: parsing, field codes, precedence and visibility rules over
# fixture data folders, and the cache following changes on disk.
vantle_test(platform_desktop_entries_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_entries_test.cpp
  LIBS vantle_platform Qt6::Test)
