# The development bundle that ./run.sh lays out with stand-ins/brindel-demo-bundle:
# the palette from that bundle assembles a context packet with the bundle's
# stand-in script and reads references with the reader that lies beside it.
vantle_test(palette_demo_bundle_test LABEL integration GUI TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette_demo_bundle_test.cpp
  LIBS vantle_palette_app Qt6::Test)
add_dependencies(palette_demo_bundle_test vantle-brindel vantle-brindel-reader)
