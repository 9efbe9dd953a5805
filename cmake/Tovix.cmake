# Shared build settings and helpers for every module.

if(TOVIX_SANITIZE)
  add_compile_options(-fsanitize=${TOVIX_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TOVIX_SANITIZE})
  # Undefined behaviour ends the program as a memory error does: otherwise it is only
  # printed, and the test that met it passes.
  if(TOVIX_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
    add_link_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# lld links the many programs (most of them tests with full debug information) several
# times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TOVIX_HAVE_LLD)
if(TOVIX_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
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

# The Qt Widgets headers that every window library's files parse (cmake/pch/widgets.h),
# precompiled once and shared (REUSE_FROM) by those libraries. The carrier is an empty library compiled like them:
# the same position-independent code, optimisation and Qt definitions.
function(tovix_widgets_pch target)
  if(NOT TARGET tovix_widgets_pch)
    set(source ${PROJECT_BINARY_DIR}/tovix_widgets_pch.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The window libraries' shared header.\n")
    add_library(tovix_widgets_pch STATIC EXCLUDE_FROM_ALL ${source})
    tovix_warnings(tovix_widgets_pch)
    target_compile_options(tovix_widgets_pch PRIVATE -Winvalid-pch)
    target_link_libraries(tovix_widgets_pch PRIVATE Qt6::Widgets)
    target_precompile_headers(tovix_widgets_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/widgets.h)
  endif()
  target_compile_options(${target} PRIVATE -Winvalid-pch)
  target_precompile_headers(${target} REUSE_FROM tovix_widgets_pch)
endfunction()

# Test programs are compiled without optimisation (the code they test keeps the build's
# flags): most of a test file's compile time went to optimising code that runs once.
# -Winvalid-pch says so when a test cannot use the shared precompiled header below.
set(TOVIX_TEST_COMPILE_OPTIONS -O0 -Winvalid-pch)
# Test files are compiled a few at a time as one unit: they instantiate the same templates
# (the fixtures' machines, JSON, the test framework's matchers), and one unit does that once.
# Names at file scope must therefore differ between a program's test files.
set(TOVIX_TEST_UNITY_BATCH 6)

# The headers nearly every test file parses, precompiled once per kind of test and shared by
# all tests of that kind (REUSE_FROM). A carrier is a tiny program compiled with the options
# and definitions of its users, so that the compiler accepts its header for them: the same
# -fPIE and optimisation, and the same definitions of every macro those headers look at.
# The benches' carriers (BENCH) keep the build's optimisation, as the benches do.
function(tovix_test_pch_carrier name)
  cmake_parse_arguments(ARG "BENCH" "" "LIBS;HEADERS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
  add_executable(${name} EXCLUDE_FROM_ALL ${source})
  tovix_warnings(${name})
  if(ARG_BENCH)
    target_compile_options(${name} PRIVATE -Winvalid-pch)
  else()
    target_compile_options(${name} PRIVATE ${TOVIX_TEST_COMPILE_OPTIONS})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# tovix_test(name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest (or Qt Test, with QT) executable registered with CTest. A Qt test of
# QtGui alone (GUI_ONLY) does without the shared header, which brings in the widgets.
function(tovix_test name)
  cmake_parse_arguments(ARG "QT;GUI_ONLY" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tovix_warnings(${name})
  target_compile_options(${name} PRIVATE ${TOVIX_TEST_COMPILE_OPTIONS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
    UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TOVIX_TEST_UNITY_BATCH})
  if(ARG_QT)
    if(ARG_GUI_ONLY)
      target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
    else()
      target_link_libraries(${name} PRIVATE ${ARG_LIBS} tovix_qt_test)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    set(carrier tovix_qtest_pch)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${ARG_LABELS}")
    set(carrier tovix_gtest_pch)
  endif()
  if(TARGET ${carrier} AND NOT ARG_GUI_ONLY)
    target_precompile_headers(${name} REUSE_FROM ${carrier})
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
