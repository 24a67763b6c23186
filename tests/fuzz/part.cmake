# The fuzz targets: the decoder (both gears), a whole built file, the
# builder's ZIP reader, entry names. In the clang build that tests/fuzz/run.sh configures
# (TOLVEX_FUZZ=ON) they are the targets themselves; in the ordinary build each
# is a ctest test that makes that build and runs the fuzzer for 30 seconds.
option(TOLVEX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(TOLVEX_FUZZ)
  find_package(ZLIB REQUIRED)
  foreach(target ${TOLVEX_LAYER_TARGETS})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  # One libFuzzer program over SOURCE, linked with the libraries after it.
  function(tolvex_add_fuzz_target name source)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${source})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARGN})
  endfunction()
  tolvex_add_fuzz_target(inflate_fuzz inflate_fuzz.cpp tolvex_logic ZLIB::ZLIB)
  # The same target over the decoder as the 32-bit stub configures it (both
  # gears, a 32-bit bit word, the stub's code-generation flags) and over the
  # careful gear alone, so that every gear is fuzzed as it ships.
  include(${CMAKE_SOURCE_DIR}/cmake/stub_codegen.cmake)
  foreach(variant stub careful)
    add_library(tolvex_codec_${variant}_fuzz STATIC ${TOLVEX_codec_SOURCES})
    target_link_libraries(tolvex_codec_${variant}_fuzz PUBLIC tolvex_base)
    target_compile_options(tolvex_codec_${variant}_fuzz PRIVATE -fsanitize=fuzzer-no-link)
    tolvex_add_fuzz_target(inflate_fuzz_${variant} inflate_fuzz.cpp
      tolvex_codec_${variant}_fuzz ZLIB::ZLIB)
  endforeach()
  target_compile_definitions(tolvex_codec_stub_fuzz PUBLIC TOLVEX_STUB_GEARS=1)
  # clang has no counterpart of gcc's two inlining and loop-pattern switches;
  # the rest of the stub's flags apply as they are.
  set(stub_fuzz_flags ${TOLVEX_STUB_CODEGEN_FLAGS})
  list(REMOVE_ITEM stub_fuzz_flags -fno-inline-functions-called-once -fno-tree-loop-distribute-patterns)
  target_compile_options(tolvex_codec_stub_fuzz PRIVATE ${stub_fuzz_flags})
  target_compile_definitions(tolvex_codec_careful_fuzz PUBLIC TOLVEX_CAREFUL_GEAR_ONLY=1)
  target_compile_options(tolvex_codec_careful_fuzz PRIVATE -Os)
  # A whole built file through the start-up and an unattended run.
  tolvex_add_fuzz_target(sfx_file_fuzz sfx_file_fuzz.cpp tolvex_logic tolvex_test_support)
  # Entry names through the path rules and the paths built from them.
  tolvex_add_fuzz_target(names_fuzz names_fuzz.cpp tolvex_logic tolvex_test_support)
  # The builder's ZIP reader and the archive it writes.
  foreach(library ${TOLVEX_BUILDER_LIBRARIES})
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  tolvex_add_fuzz_target(builder_zip_fuzz builder_zip_fuzz.cpp tolvex_builder)
  # The builder's readers of icon files and version resources.
  tolvex_add_fuzz_target(resources_fuzz resources_fuzz.cpp tolvex_builder)
else()
  find_program(TOLVEX_CLANGXX clang++)
  if(TOLVEX_CLANGXX)
    # One ctest entry per target over the same fuzz build, 30 seconds of
    # fuzzing each target; the limit leaves room for building the fuzz tree
    # on a machine whose cores other work shares.
    function(tolvex_fuzz_test name)
      add_test(NAME ${name}
        COMMAND bash ${CMAKE_SOURCE_DIR}/tests/fuzz/run.sh ${CMAKE_SOURCE_DIR}
                ${CMAKE_BINARY_DIR}/fuzz 30 ${ARGN})
      set_tests_properties(${name} PROPERTIES TIMEOUT 2400 RUN_SERIAL ON)
    endfunction()
    tolvex_fuzz_test(inflate_fuzz inflate_fuzz inflate_fuzz_stub inflate_fuzz_careful)
    tolvex_fuzz_test(sfx_file_fuzz sfx_file_fuzz)
    tolvex_fuzz_test(builder_zip_fuzz builder_zip_fuzz)
    tolvex_fuzz_test(names_fuzz names_fuzz)
    tolvex_fuzz_test(resources_fuzz resources_fuzz)
  endif()
endif()
