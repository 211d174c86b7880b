# libFuzzer targets of the fuzz preset (clang): the libraries are built with
# -fsanitize=fuzzer-no-link,address,undefined, each target links
# -fsanitize=fuzzer. tools/fuzz runs a target inside the test sandbox.

# vorn_fuzz(NAME SOURCE [LIBS ...]): the target NAME (build/fuzz/fuzz/NAME)
# from SOURCE in fuzz/, linked with the libraries; its seed corpus is
# fuzz/corpus/NAME.
function(vorn_fuzz name source)
  cmake_parse_arguments(V "" "" "LIBS" ${ARGN})
  add_executable(fuzz_${name} ${source})
  target_link_libraries(fuzz_${name} PRIVATE ${V_LIBS})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)  # fuzzutil.h
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES OUTPUT_NAME ${name})
  # Every target runs in the sandbox, which installs the catalogue.
  add_dependencies(fuzz_${name} vorn_catalog vorn-sandbox)
endfunction()
