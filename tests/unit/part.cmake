# The decoder's round trips compare with real producers: zlib and libdeflate.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(unit_tests PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE)

# The decoder in two more configurations, each under the crafted decoder tests
# and the memory-mode round trips, so that every gear is tested as it ships:
#   stub     the decoder exactly as the 32-bit stub configures it -- both
#            gears, a 32-bit bit word, the stub's code-generation flags
#            (cmake/stub_codegen.cmake) -- the configuration tolvex-sfx.exe runs;
#   careful  the careful gear alone, so that it decodes every input, not only
#            the ends of the buffers the fast gear leaves to it.
# The host's unit_tests run the host's decoder (a 64-bit word).
include(${CMAKE_SOURCE_DIR}/cmake/stub_codegen.cmake)
foreach(variant stub careful)
  add_library(tolvex_codec_${variant} STATIC ${TOLVEX_codec_SOURCES})
  target_link_libraries(tolvex_codec_${variant} PUBLIC tolvex_base)
  add_executable(decoder_tests_${variant} ${CMAKE_SOURCE_DIR}/tests/unit/inflate_crafted_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/inflate_roundtrip_test.cpp)
  target_link_libraries(decoder_tests_${variant} PRIVATE tolvex_codec_${variant} GTest::gtest
    GTest::gtest_main ZLIB::ZLIB PkgConfig::LIBDEFLATE)
  target_compile_options(decoder_tests_${variant} PRIVATE ${TOLVEX_WARNINGS})
  target_compile_definitions(decoder_tests_${variant} PRIVATE TOLVEX_DECODER_ONLY=1
    TOLVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(decoder_tests_${variant} TEST_PREFIX ${variant}. DISCOVERY_TIMEOUT 60)
endforeach()
target_compile_definitions(tolvex_codec_stub PUBLIC TOLVEX_STUB_GEARS=1)
target_compile_options(tolvex_codec_stub PRIVATE ${TOLVEX_WARNINGS} ${TOLVEX_STUB_CODEGEN_FLAGS})
target_compile_definitions(tolvex_codec_careful PUBLIC TOLVEX_CAREFUL_GEAR_ONLY=1)
target_compile_options(tolvex_codec_careful PRIVATE ${TOLVEX_WARNINGS} -Os)
