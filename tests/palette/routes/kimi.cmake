# The Kimi Desktop driver over the in-memory accessibility tree.
vantle_test(palette_kimi_desktop_test LABEL unit GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kimi_desktop_test.cpp
  LIBS vantle_palette_routes Qt6::Test)

# ... and against a real Qt window with a composer and a Send button, through
# AT-SPI and XTest on a private desktop with a window manager.
add_executable(kimi_helper_app ${CMAKE_CURRENT_LIST_DIR}/kimi_helper_app.cpp)
target_link_libraries(kimi_helper_app PRIVATE Qt6::Widgets vantle_warnings)
vantle_test(palette_kimi_desktop_desktop_test LABEL desktop TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kimi_desktop_desktop_test.cpp
  LIBS vantle_palette_routes Qt6::Widgets Qt6::Test)
target_compile_definitions(palette_kimi_desktop_desktop_test PRIVATE
  KIMI_HELPER_APP="$<TARGET_FILE:kimi_helper_app>")
add_dependencies(palette_kimi_desktop_desktop_test kimi_helper_app)
set_property(TEST palette_kimi_desktop_desktop_test APPEND PROPERTY ENVIRONMENT "VANTLE_DESKTOP_WM=openbox --sm-disable")
