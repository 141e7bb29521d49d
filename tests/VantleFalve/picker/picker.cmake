# Project picker: view model, views and panel.
vantle_test(picker_model_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picker_model_test.cpp ${CMAKE_CURRENT_LIST_DIR}/picker_fake_backend.h
  LIBS vantle_falve_picker)
vantle_test(picker_views_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picker_views_test.cpp ${CMAKE_CURRENT_LIST_DIR}/picker_fake_backend.h
  LIBS vantle_falve_picker)
vantle_test(picker_server_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picker_server_test.cpp
  LIBS vantle_falve_picker)
vantle_test(picker_panel_desktop_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picker_panel_desktop_test.cpp ${CMAKE_CURRENT_LIST_DIR}/picker_fake_backend.h
  LIBS vantle_falve_picker)
# The picker's window under openbox: brought forward by the hot key over
# another application, kept out of taskbars and pagers.
vantle_test(picker_window_desktop_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picker_window_desktop_test.cpp ${CMAKE_CURRENT_LIST_DIR}/picker_fake_backend.h
  LIBS vantle_falve_picker)
set_property(TEST picker_window_desktop_test APPEND PROPERTY ENVIRONMENT "VANTLE_DESKTOP_WM=openbox --sm-disable")
