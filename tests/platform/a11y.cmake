# The accessibility layer's own rules: offsets between UTF-16 and code
# points, and operation budgets that stop messages to a stalled application.
vantle_test(platform_a11y_layer_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/a11y_layer_test.cpp
  LIBS vantle_platform)

# Held "shown" announcements of a window's controls, with Qt's accessibility
# bridge on, on a private desktop with its accessibility bus.
vantle_test(platform_announcement_hold_desktop_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/announcement_hold_desktop_test.cpp
  LIBS vantle_platform Qt6::Widgets Qt6::DBus Qt6::Test)
set_property(TEST platform_announcement_hold_desktop_test APPEND PROPERTY ENVIRONMENT QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
