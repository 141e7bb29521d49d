# The server client against a real HTTP server on 127.0.0.1, a fake start
# script under a temporary home, and the stand-in server as a child process.
vantle_test(api_client_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_client_test.cpp
  LIBS vantle_falve_client)
vantle_test(api_preview_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_preview_test.cpp
  LIBS vantle_falve_client)
vantle_test(output_preview_formats_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/output_preview_formats_test.cpp
  LIBS vantle_falve_client)
vantle_test(api_autostart_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_autostart_test.cpp
  LIBS vantle_falve_client)
vantle_test(api_standin_test LABEL integration TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_standin_test.cpp
  LIBS vantle_falve_client)
vantle_test(api_hostile_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_hostile_test.cpp
  LIBS vantle_falve_client)
