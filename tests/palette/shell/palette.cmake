# The palette's safety rules, its self-test command, and its visual elements.
vantle_test(palette_policy_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_policy_test.cpp
  LIBS vantle_palette_shell)

# A self-test runner over deliberately broken rules, built only for the tests:
# it proves that the self-test fails when a rule is wrong.
add_executable(palette_broken_self_test ${CMAKE_CURRENT_LIST_DIR}/palette_broken_self_test_main.cpp)
target_link_libraries(palette_broken_self_test PRIVATE vantle_palette_shell vantle_warnings)

vantle_test(palette_self_test_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_self_test_test.cpp
  LIBS vantle_palette_shell)
add_dependencies(palette_self_test_test vantle-brindel palette_broken_self_test)
target_compile_definitions(palette_self_test_test PRIVATE
  BRINDEL_EXECUTABLE="$<TARGET_FILE:vantle-brindel>"
  BROKEN_SELF_TEST_EXECUTABLE="$<TARGET_FILE:palette_broken_self_test>")

vantle_test(palette_marks_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_marks_test.cpp
  LIBS vantle_palette_shell)

vantle_test(palette_visuals_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_visuals_test.cpp
  LIBS vantle_palette_shell Qt6::Test)

vantle_test(palette_strip_desktop_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_strip_desktop_test.cpp
  LIBS vantle_palette_shell Qt6::Test)

# The strip under openbox: floats as a strip, not a task.
vantle_test(palette_strip_window_desktop_test LABEL desktop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_strip_window_desktop_test.cpp
  LIBS vantle_palette_shell Qt6::Test)
set_property(TEST palette_strip_window_desktop_test APPEND PROPERTY ENVIRONMENT "VANTLE_DESKTOP_WM=openbox --sm-disable")
