# Shared build settings and helpers.

add_library(vantle_warnings INTERFACE)
target_compile_options(vantle_warnings INTERFACE -Wall -Wextra -Wpedantic)

if(VANTLE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Our code runs several times slower under the sanitizers, unoptimised: the
  # limits the accessibility layer puts on other applications' answers and
  # on their edits showing (platform/CMakeLists.txt) are stretched by this
  # factor there, so that they measure the other application, not this build.
  set(VANTLE_SANITIZE_TIME_SCALE 5 CACHE STRING
      "Factor on the accessibility layer's time limits in the sanitizer build")
endif()

if(VANTLE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VANTLE_FUZZ needs clang (scripts/fuzz sets it up)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # libstdc++ 12 offers std::expected only when __cpp_concepts reports the
  # C++20 level; clang before 19 implements what it needs but reports 201907.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    add_compile_options(-Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L)
  endif()
endif()

# A globbed target gains files between builds, and the moc step does not
# notice a header that arrives later (it only re-runs for files it has already
# seen). When the source list changes, its stamp is removed so it runs again.
function(vantle_automoc_follows_sources target sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.sources)
  string(REPLACE ";" "\n" content "${sources}")
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${list_file} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# vantle_library(<name> [EXCLUDE <file>...] LIBS <libs...>)
# A library from every .cpp/.h in the current folder (new files are picked up
# at the next build), minus the excluded ones (an executable's main.cpp).
function(vantle_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${name} STATIC ${sources})
  vantle_automoc_follows_sources(${name} "${sources}")
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE vantle_warnings)
endfunction()

# QtTest's checking macros report nowhere in a GoogleTest program; every
# source of one is compiled with tests/support/NoQtTestChecks.h first, which
# turns each of them into a compile error.
function(vantle_forbid_qtest_checks target)
  target_compile_options(${target} PRIVATE
    -include ${CMAKE_SOURCE_DIR}/tests/support/NoQtTestChecks.h)
  target_link_libraries(${target} PRIVATE Qt6::Test)
endfunction()

# vantle_test(<name> LABEL unit|integration|desktop SOURCES ... LIBS ... [GUI] [TIMEOUT s])
# A GoogleTest executable run by CTest, linked with the platform's test doubles
# (platform/testing). GUI tests get a QApplication (offscreen
# unless a display is provided); desktop tests run inside their own Xvfb,
# session bus and accessibility bus (tests/desktop/with-desktop.sh).
function(vantle_test name)
  cmake_parse_arguments(ARG "GUI" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI OR ARG_LABEL STREQUAL "desktop")
    target_link_libraries(${name} PRIVATE vantle_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE vantle_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vantle_platform_testing vantle_test_support vantle_warnings)
  vantle_forbid_qtest_checks(${name})
  if(ARG_LABEL STREQUAL "desktop")
    add_test(NAME ${name}
             COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/with-desktop.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "VANTLE_SOURCE_DIR=${CMAKE_SOURCE_DIR};VANTLE_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(ARG_LABEL STREQUAL "desktop")
    # One limit: with-desktop.sh ends the test inside CTest's own.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "VANTLE_DESKTOP_TIMEOUT=${ARG_TIMEOUT}")
  endif()
endfunction()

# In the sanitizer build, every test of the calling folder reads the leak
# suppressions in cmake/lsan.supp: leaks inside system libraries that our code
# cannot free, each named by its library frame (the palette's tests add
# cmake/lsan-palette.supp). The desktop tests (the ones
# that reach the accessibility bus) record full allocation stacks: the system
# libraries have no frame pointers, so the quick unwinder stops in GLib's
# g_malloc, short of the frame a suppression names.
function(vantle_sanitizer_test_environment)
  if(NOT VANTLE_SANITIZE)
    return()
  endif()
  # The palette's tests read lsan.supp and lsan-palette.supp, joined here.
  set(palette_supp ${CMAKE_BINARY_DIR}/lsan-palette.supp)
  file(READ ${CMAKE_SOURCE_DIR}/cmake/lsan.supp common)
  file(READ ${CMAKE_SOURCE_DIR}/cmake/lsan-palette.supp palette)
  file(WRITE ${palette_supp} "${common}\n${palette}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/cmake/lsan.supp ${CMAKE_SOURCE_DIR}/cmake/lsan-palette.supp)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    set(supp ${CMAKE_SOURCE_DIR}/cmake/lsan.supp)
    if(test MATCHES "^palette_")
      set(supp ${palette_supp})
    endif()
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${supp}:print_suppressions=0")
    get_test_property(${test} LABELS labels)
    if("desktop" IN_LIST labels)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=fast_unwind_on_malloc=0")
    endif()
  endforeach()
endfunction()
