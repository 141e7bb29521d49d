# The top-level scripts: run.sh's checks before it starts anything.
add_test(NAME run_script_test COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_script_test.sh)
set_tests_properties(run_script_test PROPERTIES LABELS unit TIMEOUT 120
  ENVIRONMENT "VANTLE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
