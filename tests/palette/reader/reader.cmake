# The reference reader program in its child process: time limits, readings
# that are no longer wanted, and the palette's end.
vantle_test(palette_context_reader_test LABEL integration GUI TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/context_reader_test.cpp
  LIBS vantle_palette_app Qt6::Test)
add_dependencies(palette_context_reader_test vantle-brindel-reader)
target_compile_definitions(palette_context_reader_test PRIVATE
  READER_PROGRAM="$<TARGET_FILE:vantle-brindel-reader>")
