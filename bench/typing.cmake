# A returned answer typed into a Firefox ESR text area through the
# accessibility layer: an answer full of typographic and foreign characters
# against the same answer in plain ASCII.
vantle_bench(typing SOURCES ${CMAKE_CURRENT_LIST_DIR}/typing_bench.cpp
  LIBS vantle_desktop_bench vantle_palette_trip Qt6::Gui)
