# Decoding the activity report: generated reports of realistic shape, decoded
# and derived as VANTLE Falve's client does it, against a plain JSON parse of
# the same bytes.

add_library(vantle_activity_report_generator STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ActivityReportGenerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ActivityReportGenerator.h)
target_include_directories(vantle_activity_report_generator PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vantle_activity_report_generator PUBLIC Qt6::Core PRIVATE vantle_warnings)

vantle_bench(activity_decode
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_decode_bench.cpp
  LIBS vantle_activity_report_generator vantle_falve_client)
