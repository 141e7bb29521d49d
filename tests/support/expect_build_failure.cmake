# cmake -DBUILD_DIR=<dir> -DTARGET=<target> -DMACROS=<a;b;...> -P expect_build_failure.cmake
# Builds TARGET and succeeds only when the build fails, every compiler error
# is a refused QtTest check, and each of MACROS is named by one.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} built, but its QtTest checks must fail the build:\n${out}")
endif()
string(REGEX MATCHALL "[^\n]*error:[^\n]*" errors "${out}")
if(NOT errors)
  message(FATAL_ERROR "${TARGET} failed without a compiler error:\n${out}")
endif()
foreach(line IN LISTS errors)
  if(NOT line MATCHES "QtTest check")
    message(FATAL_ERROR "${TARGET} failed for another reason: ${line}\n${out}")
  endif()
endforeach()
foreach(macro IN LISTS MACROS)
  if(NOT out MATCHES "${macro} is a QtTest check")
    message(FATAL_ERROR "No refusal names ${macro}:\n${out}")
  endif()
endforeach()
message(STATUS "${TARGET} is refused: ${MACROS}")
