# Project context: the context packet script over fixture scripts, and the
# reference reader over real files (sparse files, links, a FIFO, a generated
# PDF and a rendered image read by text recognition).
vantle_test(palette_project_context_test LABEL integration GUI TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/project_context_test.cpp
  LIBS vantle_palette_reader Qt6::Gui)
target_compile_definitions(palette_project_context_test PRIVATE
  STAND_IN_DIR="${PROJECT_SOURCE_DIR}/stand-ins")
# Text recognition in one thread, as the palette's reader runs it: OpenMP's
# threads only wait for each other on a busy machine.
set_property(TEST palette_project_context_test APPEND PROPERTY ENVIRONMENT "OMP_THREAD_LIMIT=1")
