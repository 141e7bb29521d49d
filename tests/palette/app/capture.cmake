# The palette's hot keys, and capture and return through the delegate: a text's
# trip from another application to a destination and back.
vantle_test(palette_hotkeys_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_hotkeys_test.cpp
  LIBS vantle_palette_app)
vantle_test(palette_hotkeys_desktop_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_hotkeys_desktop_test.cpp
  LIBS vantle_palette_app Qt6::Test)
vantle_test(palette_capture_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_capture_test.cpp
  LIBS vantle_palette_app)
vantle_test(palette_capture_desktop_test LABEL desktop TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_capture_desktop_test.cpp
  LIBS vantle_palette_app Qt6::Test)
target_compile_definitions(palette_capture_desktop_test PRIVATE
  A11Y_HELPER_APP="$<TARGET_FILE:a11y_helper_app>"
  A11Y_GTK_HELPER="${CMAKE_SOURCE_DIR}/tests/palette/trip/a11y_gtk_helper.py"
  BRINDEL_EXECUTABLE="$<TARGET_FILE:vantle-brindel>")
add_dependencies(palette_capture_desktop_test a11y_helper_app vantle-brindel)

# The keys pressed as a person presses them, while the key's own grab has
# taken the keyboard from a window: the open key again with the palette in
# front confirms the hand-off, and the return key finds a destination that
# takes the keyboard back late. Under openbox, which names the active window
# as a desktop does.
vantle_test(palette_keys_again_desktop_test LABEL desktop TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_keys_again_desktop_test.cpp
  LIBS vantle_palette_app Qt6::Test)
target_compile_definitions(palette_keys_again_desktop_test PRIVATE
  A11Y_HELPER_APP="$<TARGET_FILE:a11y_helper_app>"
  A11Y_GTK_HELPER="${CMAKE_SOURCE_DIR}/tests/palette/trip/a11y_gtk_helper.py")
add_dependencies(palette_keys_again_desktop_test a11y_helper_app)
set_property(TEST palette_keys_again_desktop_test APPEND PROPERTY ENVIRONMENT
  "VANTLE_DESKTOP_WM=openbox --sm-disable")

# The same road from a GTK 3 application to a web page in Firefox ESR (served
# over HTTPS on loopback, opened by the trip) and back. Like the other browser
# tests it runs alone, so its bounded waits measure the browser.
vantle_test(palette_trip_web_desktop_test LABEL desktop TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_trip_web_desktop_test.cpp
  LIBS vantle_palette_app Qt6::Test)
target_compile_definitions(palette_trip_web_desktop_test PRIVATE
  A11Y_GTK_HELPER="${CMAKE_SOURCE_DIR}/tests/palette/trip/a11y_gtk_helper.py")
set_tests_properties(palette_trip_web_desktop_test PROPERTIES RUN_SERIAL TRUE)

# A web page as the source: a field of a page in Firefox ESR or Chromium, a Qt
# editor as the destination, and the answer back into the page field, under
# openbox. Each program starts its browser once and runs alone.
foreach(browser firefox chromium)
  vantle_test(palette_trip_${browser}_source_desktop_test LABEL desktop TIMEOUT 240
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_trip_browser_source_desktop_test.cpp
    LIBS vantle_palette_app Qt6::Test)
  target_compile_definitions(palette_trip_${browser}_source_desktop_test PRIVATE
    TRIP_BROWSER="${browser}" A11Y_HELPER_APP="$<TARGET_FILE:a11y_helper_app>")
  add_dependencies(palette_trip_${browser}_source_desktop_test a11y_helper_app)
  set_tests_properties(palette_trip_${browser}_source_desktop_test PROPERTIES RUN_SERIAL TRUE)
  set_property(TEST palette_trip_${browser}_source_desktop_test APPEND PROPERTY ENVIRONMENT
    "VANTLE_DESKTOP_WM=openbox --sm-disable")
endforeach()
