# The top-level scripts: run.sh's checks before it starts anything, and
# without HOME.
add_test(NAME run_script_test COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_script_test.sh)
set_tests_properties(run_script_test PROPERTIES LABELS unit TIMEOUT 120
  ENVIRONMENT "VANTLE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# The benchmark table: a quick run of one benchmark prints well-formed rows.
if(VANTLE_BENCH)
  add_test(NAME bench_table_test COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/bench_table_test.sh)
  set_tests_properties(bench_table_test PROPERTIES LABELS integration TIMEOUT 120
    ENVIRONMENT "TABLE_HEADER=$<TARGET_FILE:table-header>;RENDER_BENCH=$<TARGET_FILE:render_bench>")
endif()

# run.sh on a desktop, with stand-in programs: what it says about them, and
# how it stops.
add_test(NAME run_script_programs_test COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_script_programs_test.sh)
set_tests_properties(run_script_programs_test PROPERTIES LABELS integration TIMEOUT 180
  ENVIRONMENT "VANTLE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# Every way the scripts configure the tree still configures.
add_test(NAME scripts_configure_test COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/configure_test.sh)
set_tests_properties(scripts_configure_test PROPERTIES LABELS integration TIMEOUT 240
  ENVIRONMENT "VANTLE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# Two builds of one folder take turns.
add_test(NAME build_lock_test COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/build_lock_test.sh)
set_tests_properties(build_lock_test PROPERTIES LABELS unit TIMEOUT 60
  ENVIRONMENT "VANTLE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# test.sh: its parallel jobs, and the log each run keeps.
add_test(NAME test_script_test COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test_script_test.sh)
set_tests_properties(test_script_test PROPERTIES LABELS unit TIMEOUT 60
  ENVIRONMENT "VANTLE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# A desktop test's one time limit.
add_test(NAME desktop_limit_test COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/desktop_limit_test.sh)
set_tests_properties(desktop_limit_test PROPERTIES LABELS integration TIMEOUT 120
  ENVIRONMENT "VANTLE_SOURCE_DIR=${CMAKE_SOURCE_DIR};VANTLE_BINARY_DIR=${CMAKE_BINARY_DIR}")
