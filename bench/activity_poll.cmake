# What the Activity window's poll benchmarks share (activity and
# activity_scale include this file, whichever comes first defines it).
include(${CMAKE_CURRENT_LIST_DIR}/report_generator.cmake)
if(NOT TARGET vantle_activity_poll_bench)
  add_library(vantle_activity_poll_bench STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ActivityPoll.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ActivityPoll.h)
  target_include_directories(vantle_activity_poll_bench PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vantle_activity_poll_bench PUBLIC vantle_falve_activity Qt6::Widgets Qt6::Test PRIVATE vantle_warnings)
endif()
