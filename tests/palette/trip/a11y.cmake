# Capture of other applications' text fields and verified placement of text:
# the field anchor and context gathering on the in-memory element tree, then
# the AT-SPI layer against a real Qt application on a private desktop.
vantle_test(palette_a11y_anchor_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/a11y_anchor_test.cpp
  LIBS vantle_palette_trip)
vantle_test(palette_a11y_context_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/a11y_context_test.cpp
  LIBS vantle_palette_trip)

add_executable(a11y_helper_app ${CMAKE_CURRENT_LIST_DIR}/a11y_helper_app.cpp)
target_link_libraries(a11y_helper_app PRIVATE Qt6::Widgets PkgConfig::XCB vantle_warnings)

vantle_test(palette_a11y_desktop_test LABEL desktop TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/a11y_desktop_test.cpp
  LIBS vantle_palette_trip Qt6::Widgets Qt6::Test PkgConfig::ATSPI)
target_compile_definitions(palette_a11y_desktop_test PRIVATE
  A11Y_HELPER_APP="$<TARGET_FILE:a11y_helper_app>")
add_dependencies(palette_a11y_desktop_test a11y_helper_app)

# The same cases against the applications people use, one program each, each
# starting its application once: Firefox ESR and Chromium on a page of fields
# served on loopback (a11y_page.html), a GTK 3 helper, the Qt helper.
foreach(app firefox chromium)
  vantle_test(palette_a11y_${app}_desktop_test LABEL desktop TIMEOUT 240
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/a11y_${app}_desktop_test.cpp
    LIBS vantle_palette_trip Qt6::Widgets Qt6::Test)
  # A browser answers its accessibility calls late on a busy machine; each
  # runs alone so its bounded waits measure the browser, not the other tests.
  set_tests_properties(palette_a11y_${app}_desktop_test PROPERTIES RUN_SERIAL TRUE)
endforeach()

vantle_test(palette_a11y_gtk_desktop_test LABEL desktop TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/a11y_gtk_desktop_test.cpp
  LIBS vantle_palette_trip Qt6::Widgets Qt6::Test)
target_compile_definitions(palette_a11y_gtk_desktop_test PRIVATE
  A11Y_GTK_HELPER="${CMAKE_CURRENT_LIST_DIR}/a11y_gtk_helper.py")
