# Shared build settings and helpers for every module.

if(TOVIX_SANITIZE)
  add_compile_options(-fsanitize=${TOVIX_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TOVIX_SANITIZE})
endif()

# Warnings for our own targets only; third-party headers come in as SYSTEM.
function(tovix_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
endfunction()

# tovix_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(tovix_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  tovix_warnings(${name})
endfunction()

# tovix_test(name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest (or Qt Test, with QT) executable registered with CTest.
function(tovix_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tovix_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# tovix_fuzz(name SOURCES ... LIBS ...): one libFuzzer program (clang; TOVIX_BUILD_FUZZ builds).
# Its seed corpus is fuzz/corpus/<name>/ beside the module's sources; the target "fuzz"
# builds every fuzz program and fuzz_targets.txt in the build folder lists them with their
# corpora (scripts/fuzz.sh runs them).
function(tovix_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  tovix_warnings(${name})
  if(NOT TARGET fuzz)
    add_custom_target(fuzz)
  endif()
  add_dependencies(fuzz ${name})
  set_property(GLOBAL APPEND PROPERTY TOVIX_FUZZ_TARGETS
    "${name} $<TARGET_FILE:${name}> ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name}")
endfunction()

# Writes fuzz_targets.txt once every module has added its targets.
function(tovix_fuzz_list)
  get_property(targets GLOBAL PROPERTY TOVIX_FUZZ_TARGETS)
  list(JOIN targets "\n" text)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz_targets.txt CONTENT "${text}\n")
endfunction()
