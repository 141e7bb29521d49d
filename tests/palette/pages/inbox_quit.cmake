# The palette's inbox refresh over scripts that misbehave: a daemon left by
# each run is ended, and quitting while a run never answers takes under a
# second, leaving no process and no directory behind. (Ends the test
# program's children for good: a program of its own.)
vantle_test(palette_inbox_quit_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_inbox_quit_test.cpp
  LIBS vantle_palette_app Qt6::Test)
