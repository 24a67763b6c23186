# The decoder's round trips compare with real producers: zlib and libdeflate.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(unit_tests PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE)

# The decoder exactly as the stub configures it -- the careful gear alone, at
# -Os -- under the crafted decoder tests, so that both gears are tested: the
# host's unit_tests run the fast gear wherever it applies.
add_library(tolvex_codec_careful STATIC ${TOLVEX_codec_SOURCES})
target_link_libraries(tolvex_codec_careful PUBLIC tolvex_base)
target_compile_definitions(tolvex_codec_careful PUBLIC TOLVEX_CAREFUL_GEAR_ONLY=1)
target_compile_options(tolvex_codec_careful PRIVATE ${TOLVEX_WARNINGS} -Os)
add_executable(decoder_tests_careful ${CMAKE_SOURCE_DIR}/tests/unit/inflate_crafted_test.cpp)
target_link_libraries(decoder_tests_careful PRIVATE tolvex_codec_careful GTest::gtest
  GTest::gtest_main ZLIB::ZLIB)
target_compile_options(decoder_tests_careful PRIVATE ${TOLVEX_WARNINGS})
gtest_discover_tests(decoder_tests_careful TEST_PREFIX careful. DISCOVERY_TIMEOUT 60)
