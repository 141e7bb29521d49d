# The palette's safety rules and its self-test command.
vantle_test(palette_policy_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_policy_test.cpp
  LIBS vantle_palette_policy)

# A self-test runner over deliberately broken rules, built only for the tests:
# it proves that the self-test fails when a rule is wrong.
add_executable(palette_broken_self_test ${CMAKE_CURRENT_LIST_DIR}/palette_broken_self_test_main.cpp)
target_link_libraries(palette_broken_self_test PRIVATE vantle_palette_policy vantle_warnings)

vantle_test(palette_self_test_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_self_test_test.cpp
  LIBS vantle_palette_policy)
add_dependencies(palette_self_test_test vantle-brindel palette_broken_self_test)
target_compile_definitions(palette_self_test_test PRIVATE
  BRINDEL_EXECUTABLE="$<TARGET_FILE:vantle-brindel>"
  BROKEN_SELF_TEST_EXECUTABLE="$<TARGET_FILE:palette_broken_self_test>")
