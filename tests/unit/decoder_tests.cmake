# The decoder's own tests -- the crafted streams, the memory-mode round
# trips and the CRC-32 -- as a program over one build of the decoder. The host
# tree makes one per extra configuration of the decoder (tests/unit/part.cmake);
# the i386 tree one per configuration, each run under qemu-i386 (cmake/decoder_tests_only.cmake).
# The round trips compare with real producers, zlib and libdeflate; the
# CRC-32 with zlib's.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
include(GoogleTest)
include(${CMAKE_SOURCE_DIR}/cmake/stub_codegen.cmake)

# tolvex_codec_<variant>: the decoder in one of its extra configurations
# (codec/decoder_config.h has them all and what each macro changes),
#   stub     the decoder exactly as the 32-bit stub configures it -- both
#            gears, a 32-bit bit word, the stub's code-generation flags
#            (cmake/stub_codegen.cmake) -- the configuration tolvex-sfx.exe runs;
#   careful  the careful gear alone, so that it decodes every input, not only
#            the ends of the buffers the fast gear leaves to it.
function(tolvex_add_codec_variant variant)
  add_library(tolvex_codec_${variant} STATIC ${TOLVEX_codec_SOURCES})
  target_link_libraries(tolvex_codec_${variant} PUBLIC tolvex_base)
  if(variant STREQUAL "stub")
    target_compile_definitions(tolvex_codec_stub PUBLIC TOLVEX_STUB_GEARS=1)
    target_compile_options(tolvex_codec_stub PRIVATE ${TOLVEX_WARNINGS} ${TOLVEX_STUB_CODEGEN_FLAGS})
  elseif(variant STREQUAL "careful")
    target_compile_definitions(tolvex_codec_careful PUBLIC TOLVEX_CAREFUL_GEAR_ONLY=1)
    target_compile_options(tolvex_codec_careful PRIVATE ${TOLVEX_WARNINGS} -Os)
  else()
    message(FATAL_ERROR "no decoder configuration named ${variant}")
  endif()
endfunction()

# The test program <name> over the decoder library <codec>, its cases
# registered as <prefix><suite>.<case>; further arguments go to
# gtest_discover_tests.
function(tolvex_add_decoder_tests name codec prefix)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/unit/inflate_crafted_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/inflate_roundtrip_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/crc32_test.cpp)
  target_link_libraries(${name} PRIVATE ${codec} GTest::gtest GTest::gtest_main ZLIB::ZLIB
    PkgConfig::LIBDEFLATE)
  target_compile_options(${name} PRIVATE ${TOLVEX_WARNINGS})
  target_compile_definitions(${name} PRIVATE TOLVEX_DECODER_ONLY=1
    TOLVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} TEST_PREFIX ${prefix} ${ARGN})
endfunction()
