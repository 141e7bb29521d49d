# Reading a reference image: text recognition in the reader program with
# OpenMP's default threads, against one thread as the palette runs it.
vantle_bench(reference
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reference_bench.cpp
  LIBS vantle_desktop_bench vantle_palette_routes Qt6::Gui)
add_dependencies(reference_bench vantle-brindel-reader)
target_compile_definitions(reference_bench PRIVATE READER_PROGRAM="$<TARGET_FILE:vantle-brindel-reader>")
