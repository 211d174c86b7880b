# Every *_test.cc beside a library's sources becomes its own GoogleTest
# executable, run as one CTest test. Every test process runs inside the test sandbox (private
# namespaces, tmpfs over the product's fixed directories, own loopback), so
# tests may use /opt/vorn, /etc/opt/vorn, /var/opt/vorn and /tmp freely and
# run in parallel.
# The launcher is built by tools/sandbox; tests depend on it.
set(VORN_SANDBOX ${CMAKE_BINARY_DIR}/tools/sandbox/vorn-sandbox)
# The system's interpreter for test scripts: a version manager's shim found
# first on PATH costs a second per start under load.
find_program(VORN_PYTHON3 NAMES python3 PATHS /usr/bin /bin NO_DEFAULT_PATH REQUIRED)

# vorn_without_sanitizers(TARGET): test tooling that is no product code (the
# sandbox launcher, the runner's preloaded library) builds without the
# sanitizers, which would only check the tooling again in every test.
function(vorn_without_sanitizers target)
  foreach(prop COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(opts ${target} ${prop})
    if(opts)
      list(FILTER opts EXCLUDE REGEX "^-f(no-)?sanitize|^-fno-omit-frame-pointer$")
      set_property(TARGET ${target} PROPERTY ${prop} ${opts})
    endif()
  endforeach()
endfunction()

# vorn_library(NAME [LIBS ...]): a static library of every *.cc in the
# calling folder (and the listed subfolders) except tests and fuzz targets
# (*_fuzz.cc, built by fuzz/), plus one test executable per *_test.cc
# linking it.
function(vorn_library name)
  cmake_parse_arguments(V "" "" "SUBDIRS;LIBS;TESTLIBS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  foreach(d ${V_SUBDIRS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cc)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  set(tests ${srcs})
  list(FILTER srcs EXCLUDE REGEX "_(test|fuzz)\\.cc$")
  list(FILTER tests INCLUDE REGEX "_test\\.cc$")
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${V_LIBS})
  foreach(t ${tests})
    get_filename_component(tn ${t} NAME_WE)
    vorn_test(${name}_${tn} ${t} LIBS ${name} ${V_TESTLIBS})
  endforeach()
endfunction()

# GoogleTest's header is about half of a test file's compile time. On a
# machine of up to 4 processors a precompiled header saves a third of the
# tests' compile time; with more compilers at once, GCC's loading of the
# large precompiled file contends in the kernel and costs more than it saves.
include(ProcessorCount)
ProcessorCount(vorn_processors)
set(vorn_pch_default OFF)
if(vorn_processors GREATER 0 AND vorn_processors LESS_EQUAL 4)
  set(vorn_pch_default ON)
endif()
option(VORN_TEST_PCH "Compile the tests with GoogleTest's header precompiled" ${vorn_pch_default})
if(VORN_TEST_PCH AND NOT VORN_FUZZ)
  add_library(vorn_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cc)
  target_link_libraries(vorn_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(vorn_test_pch PRIVATE <gtest/gtest.h>)
endif()

# vorn_test(NAME SOURCES... [LIBS ...]): one GoogleTest executable, run as
# one test (one process) inside the sandbox. Its fixtures reset the global
# state they touch, so the cases need no process of their own.
function(vorn_test name)
  if(VORN_FUZZ)
    return()  # the fuzz build has no tests
  endif()
  cmake_parse_arguments(V "" "" "LIBS" ${ARGN})
  add_executable(${name} ${V_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${V_LIBS} GTest::gtest GTest::gtest_main)
  if(TARGET vorn_test_pch)
    target_precompile_headers(${name} REUSE_FROM vorn_test_pch)
    # With the standard library's string code coming precompiled, GCC 12's
    # optimiser inlines it differently and then misreads the small-string
    # buffer of a temporary std::string (operator+, find, the move) as a
    # copy out of its bounds: false positives in the library's own code,
    # which no pragma around the header reaches. Those checks stay on for
    # the product code and for tests compiled without the precompiled header.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE
        "$<$<NOT:$<CONFIG:Debug>>:-Wno-array-bounds;-Wno-stringop-overread;-Wno-stringop-overflow>")
    endif()
  endif()
  # The sandbox installs the compiled catalogue for every test.
  add_dependencies(${name} vorn_catalog vorn-sandbox)
  add_test(NAME ${name}
    COMMAND /usr/bin/env VORN_BUILD_DIR=${CMAKE_BINARY_DIR} VORN_SOURCE_DIR=${CMAKE_SOURCE_DIR}
            VORN_SANDBOX_CATALOG=${CMAKE_BINARY_DIR}/catalog/vorn.cat
            ${VORN_SANDBOX} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
