# Decoding the activity report: generated reports of realistic shape, decoded
# and derived as VANTLE Falve's client does it, against a plain JSON parse of
# the same bytes.

include(${CMAKE_CURRENT_LIST_DIR}/report_generator.cmake)

vantle_bench(activity_decode
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_decode_bench.cpp
  LIBS vantle_activity_report_generator vantle_falve_client)
