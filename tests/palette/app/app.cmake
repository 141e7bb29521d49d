# The palette's delegate: launch (settings import, sibling migration), the
# agent-inbox client and its refresh, the window with its pages and keys, and
# the whole program on the private desktop.
vantle_test(palette_app_rules_test LABEL unit GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_app_rules_test.cpp
  LIBS vantle_palette_app)

vantle_test(palette_app_import_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_app_import_test.cpp
  LIBS vantle_palette_app)

vantle_test(palette_app_migration_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_app_migration_test.cpp
  LIBS vantle_palette_app)

vantle_test(palette_app_inbox_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_app_inbox_test.cpp
  LIBS vantle_palette_app Qt6::Test)

vantle_test(palette_app_window_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_app_window_test.cpp
  LIBS vantle_palette_app Qt6::Test)

vantle_test(palette_app_desktop_test LABEL desktop TIMEOUT 150
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_app_desktop_test.cpp
  LIBS Qt6::Core Qt6::DBus Qt6::Test)
add_dependencies(palette_app_desktop_test vantle-brindel)
# Under a window manager, with an XEmbed tray that the test starts (trayer).
set_property(TEST palette_app_desktop_test APPEND PROPERTY ENVIRONMENT "VANTLE_DESKTOP_WM=openbox --sm-disable")
target_compile_definitions(palette_app_desktop_test PRIVATE
  BRINDEL_EXECUTABLE="$<TARGET_FILE:vantle-brindel>"
  # A program that runs scripts in private folders, as the palette does.
  CHILD_QUIT_HELPER="$<TARGET_FILE:child_quit_helper>")
add_dependencies(palette_app_desktop_test child_quit_helper)

# The palette as a screen reader meets it: every control of the home view and
# of each page named in words, and the focus after a show on a named control.
vantle_test(palette_accessibility_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_accessibility_test.cpp
  LIBS vantle_palette_app Qt6::Test)

# The palette's window under openbox, used with xdotool: a click on its
# background moves nothing and the next click works; a drag moves it; and the
# focus announced from the first show on is a named control on screen.
vantle_test(palette_window_desktop_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_window_desktop_test.cpp
  LIBS vantle_palette_app Qt6::Test)
set_property(TEST palette_window_desktop_test APPEND PROPERTY ENVIRONMENT "VANTLE_DESKTOP_WM=openbox --sm-disable")
