# Platform helpers every module builds on: child processes, user defaults, time.
vantle_test(platform_childprocess_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/childprocess_test.cpp
  LIBS vantle_platform)
vantle_test(platform_defaults_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/defaults_test.cpp
  LIBS vantle_platform)
vantle_test(platform_clock_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/clock_test.cpp
  LIBS vantle_platform)
