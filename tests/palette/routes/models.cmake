# The model routes: the route and request rules, reply reading and video
# steps without any GUI; the transports on their own against a loopback HTTP
# server and fixture scripts.
vantle_test(palette_models_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/models_rules_test.cpp
  LIBS vantle_palette_routes vantle_palette_app)

vantle_test(palette_model_transports_test LABEL integration GUI TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_transports_test.cpp
  LIBS vantle_palette_routes vantle_palette_destinations Qt6::Test)
target_compile_definitions(palette_model_transports_test PRIVATE
  STAND_IN_BRIDGE="${CMAKE_SOURCE_DIR}/stand-ins/widget_bridge.py")
