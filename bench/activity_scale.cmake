# The Activity window with 20,000 and 50,000 jobs (main-thread CPU per poll)
# and VANTLE Falve's memory against a 5,000-job server.
include(${CMAKE_CURRENT_LIST_DIR}/activity_poll.cmake)
vantle_bench(activity_scale SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_scale_bench.cpp
  LIBS vantle_desktop_bench Qt6::Network Qt6::Widgets Qt6::Test vantle_falve_activity vantle_activity_report_generator vantle_activity_poll_bench)
add_dependencies(activity_scale_bench vantle-falve bare_window_app)
