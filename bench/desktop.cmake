# The benchmarks that run the programs on a private desktop, and the bare Qt
# programs they are measured against.
add_library(vantle_desktop_bench STATIC ${CMAKE_CURRENT_LIST_DIR}/DesktopBench.cpp ${CMAKE_CURRENT_LIST_DIR}/DesktopBench.h)
target_link_libraries(vantle_desktop_bench PUBLIC vantle_bench_support Qt6::Core Qt6::Network
  PRIVATE PkgConfig::XCB vantle_warnings)
target_compile_definitions(vantle_desktop_bench PRIVATE
  VANTLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VANTLE_BINARY_DIR="${CMAKE_BINARY_DIR}")

add_executable(bare_window_app ${CMAKE_CURRENT_LIST_DIR}/bare_window_app.cpp)
target_link_libraries(bare_window_app PRIVATE Qt6::Widgets vantle_warnings)
add_executable(bare_render_app ${CMAKE_CURRENT_LIST_DIR}/bare_render_app.cpp)
target_link_libraries(bare_render_app PRIVATE Qt6::Widgets vantle_warnings)
set_target_properties(bare_window_app bare_render_app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The peer of the hot-key rows: a global key grabbed through xcb shows a
# small window (and with --read-selection, the focused field's selection
# read through AT-SPI).
add_executable(bare_hotkey_app ${CMAKE_CURRENT_LIST_DIR}/bare_hotkey_app.cpp)
target_link_libraries(bare_hotkey_app PRIVATE Qt6::Widgets PkgConfig::XCB PkgConfig::ATSPI vantle_warnings)
set_target_properties(bare_hotkey_app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The peer of the start -> tray icon rows.
add_executable(bare_tray_app ${CMAKE_CURRENT_LIST_DIR}/bare_tray_app.cpp)
target_link_libraries(bare_tray_app PRIVATE Qt6::Widgets vantle_warnings)
set_target_properties(bare_tray_app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

vantle_bench(launch SOURCES ${CMAKE_CURRENT_LIST_DIR}/launch_bench.cpp LIBS vantle_desktop_bench)
add_dependencies(launch_bench vantle-falve vantle-brindel bare_tray_app)

vantle_bench(picker SOURCES ${CMAKE_CURRENT_LIST_DIR}/picker_bench.cpp LIBS vantle_desktop_bench)
add_dependencies(picker_bench vantle-falve bare_hotkey_app)

vantle_bench(footprint SOURCES ${CMAKE_CURRENT_LIST_DIR}/footprint_bench.cpp LIBS vantle_desktop_bench)
add_dependencies(footprint_bench vantle-falve vantle-brindel bare_window_app)

vantle_bench(render SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp LIBS vantle_desktop_bench)
add_dependencies(render_bench vantle-falve bare_render_app)

include(${CMAKE_CURRENT_LIST_DIR}/activity_poll.cmake)
vantle_bench(activity SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_bench.cpp
  LIBS vantle_desktop_bench Qt6::Network Qt6::Widgets Qt6::Test vantle_falve_activity vantle_activity_report_generator vantle_activity_poll_bench)
add_dependencies(activity_bench vantle-falve)

vantle_bench(capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp LIBS vantle_desktop_bench)
# The capture benchmark types into the tests' Qt helper window; a build
# without the tests still makes it, in the same place.
if(NOT TARGET a11y_helper_app)
  add_executable(a11y_helper_app ${CMAKE_SOURCE_DIR}/tests/palette/trip/a11y_helper_app.cpp)
  target_link_libraries(a11y_helper_app PRIVATE Qt6::Widgets PkgConfig::XCB vantle_warnings)
  set_target_properties(a11y_helper_app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
add_dependencies(capture_bench vantle-brindel a11y_helper_app bare_hotkey_app)
