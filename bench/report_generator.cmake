# Generated activity reports, shared by the decode benchmark and the tests
# (which include this file themselves, so they build without the benchmarks).
if(NOT TARGET vantle_activity_report_generator)
  add_library(vantle_activity_report_generator STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ActivityReportGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ActivityReportGenerator.h)
  target_include_directories(vantle_activity_report_generator PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vantle_activity_report_generator PUBLIC Qt6::Core PRIVATE vantle_warnings)
endif()
