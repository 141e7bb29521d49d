# The Ask-a-model page through the delegate, offscreen, over the transports
# against a loopback HTTP server and fixture scripts.
vantle_test(palette_models_page_test LABEL integration GUI TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/models_page_test.cpp
  LIBS vantle_palette_app Qt6::Test)
