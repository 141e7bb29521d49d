# The context page through the delegate: the packet under review, the trip
# it rides on and the reference reader's answers shown.
vantle_test(palette_context_page_test LABEL integration GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_context_page_test.cpp
  LIBS vantle_palette_app Qt6::Test)
