# Desktop entries: parsing, field codes, precedence and visibility rules over
# fixture data folders, and the cache following changes on disk.
vantle_test(platform_desktop_entries_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_entries_test.cpp
  LIBS vantle_platform Qt6::Test)

# The X11 workspace on a private display with a real window manager: a
# fixture desktop entry launches a helper window, which becomes frontmost and
# is listed as running; activation goes through the window manager.
add_executable(workspace_helper_app ${CMAKE_CURRENT_LIST_DIR}/workspace_helper_app.cpp)
target_link_libraries(workspace_helper_app PRIVATE Qt6::Widgets vantle_warnings)

vantle_test(platform_workspace_desktop_test LABEL desktop TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/workspace_desktop_test.cpp
  LIBS vantle_platform Qt6::Test)
target_compile_definitions(platform_workspace_desktop_test PRIVATE
  WORKSPACE_HELPER_APP="$<TARGET_FILE:workspace_helper_app>")
add_dependencies(platform_workspace_desktop_test workspace_helper_app)
set_property(TEST platform_workspace_desktop_test APPEND PROPERTY ENVIRONMENT "VANTLE_DESKTOP_WM=openbox --sm-disable")

# The same workspace without a window manager: the running applications come
# from the X server's window tree.
vantle_test(platform_workspace_bare_desktop_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/workspace_bare_desktop_test.cpp
  LIBS vantle_platform Qt6::Test)
target_compile_definitions(platform_workspace_bare_desktop_test PRIVATE
  WORKSPACE_HELPER_APP="$<TARGET_FILE:workspace_helper_app>")
add_dependencies(platform_workspace_bare_desktop_test workspace_helper_app)
