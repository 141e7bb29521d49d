# Global hot keys on a real X display (Xvfb), pressed through XTest.
vantle_test(platform_global_hotkeys_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/global_hotkeys_test.cpp
  LIBS vantle_platform Qt6::Test)
# Single instance on the private session bus.
vantle_test(platform_app_instance_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_instance_test.cpp
  LIBS vantle_platform Qt6::Test Qt6::DBus)
vantle_test(platform_status_item_test LABEL unit GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/status_item_test.cpp
  LIBS vantle_platform)
