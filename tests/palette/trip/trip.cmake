# The trip of a text to a destination and back, and its floating strip.
vantle_test(palette_trip_test LABEL unit GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_trip_test.cpp
  LIBS vantle_palette_trip)

vantle_test(palette_strip_desktop_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_strip_desktop_test.cpp
  LIBS vantle_palette_trip Qt6::Test)

# The strip under openbox: floats as a strip, not a task.
vantle_test(palette_strip_window_desktop_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_strip_window_desktop_test.cpp
  LIBS vantle_palette_trip Qt6::Test)
set_property(TEST palette_strip_window_desktop_test APPEND PROPERTY ENVIRONMENT "VANTLE_DESKTOP_WM=openbox --sm-disable")
