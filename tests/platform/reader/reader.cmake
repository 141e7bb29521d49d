# PDF text and text in images, and which programs map their libraries: the
# reader program does, the palette never.
vantle_test(platform_reference_reader_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reference_reader_test.cpp
  LIBS vantle_platform_reader Qt6::Gui)
add_dependencies(platform_reference_reader_test vantle-brindel vantle-brindel-reader)
target_compile_definitions(platform_reference_reader_test PRIVATE
  PALETTE_PROGRAM="$<TARGET_FILE:vantle-brindel>" READER_PROGRAM="$<TARGET_FILE:vantle-brindel-reader>")
