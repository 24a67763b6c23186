# The decoder's test tree: the decoder's tests alone, over the layers up to
# codec/, in each of the decoder's configurations. The host tree builds it with
# cmake/toolchain-i686-linux-gnu.cmake (tests/unit/part.cmake), so that the
# 32-bit arithmetic -- a 32-bit bit word, its shifts and overflows, 32-bit
# pointers and sizes -- is tested on every machine, the way the 32-bit stub
# does it, and not only inside the stub under Wine.
enable_testing()
find_package(GTest REQUIRED)
set(TOLVEX_LAYERS base codec)
include(${CMAKE_CURRENT_LIST_DIR}/host_layers.cmake)
include(${CMAKE_SOURCE_DIR}/tests/unit/decoder_tests.cmake)

# Named for the architecture: ctest -R i386 picks out the lot. The host's
# gears on i386 take a 32-bit word as well, by other paths than the stub's.
set(arch ${CMAKE_SYSTEM_PROCESSOR})
if(arch MATCHES "^i[3-6]86$")
  set(arch i386)
endif()
set(discovery DISCOVERY_TIMEOUT 300 PROPERTIES TIMEOUT 900)
tolvex_add_decoder_tests(decoder_tests_${arch}_host tolvex_codec ${arch}.host. ${discovery})
foreach(variant stub careful)
  tolvex_add_codec_variant(${variant})
  tolvex_add_decoder_tests(decoder_tests_${arch}_${variant} tolvex_codec_${variant}
    ${arch}.${variant}. ${discovery})
endforeach()

# The decoder and the CRC-32 as the 32-bit stub ships them, measured on real i386 where the
# machine runs i386 programs (bench/run.sh): base/ and codec/ with the stub's
# defines, code-generation and i386 flags, and whole-program optimisation.
if(arch STREQUAL "i386" AND NOT TOLVEX_SANITIZE)
  include(${CMAKE_SOURCE_DIR}/cmake/stub_codegen.cmake)
  add_library(tolvex_codec_shipped_i386 STATIC ${TOLVEX_base_SOURCES} ${TOLVEX_codec_SOURCES})
  target_link_libraries(tolvex_codec_shipped_i386 PUBLIC tolvex_platform)
  target_compile_definitions(tolvex_codec_shipped_i386 PUBLIC TOLVEX_HOST=1 TOLVEX_STUB_GEARS=1)
  target_compile_options(tolvex_codec_shipped_i386 PRIVATE ${TOLVEX_WARNINGS}
    ${TOLVEX_STUB_CODEGEN_FLAGS} ${TOLVEX_STUB_I386_FLAGS} -flto -fno-pie)
  add_executable(stub_decode_bench_i386 ${CMAKE_SOURCE_DIR}/bench/inflate_bench.cpp)
  target_compile_options(stub_decode_bench_i386 PRIVATE ${TOLVEX_WARNINGS})
  target_link_libraries(stub_decode_bench_i386 PRIVATE tolvex_codec_shipped_i386 ZLIB::ZLIB
    PkgConfig::LIBDEFLATE)
  target_link_options(stub_decode_bench_i386 PRIVATE -flto -Os -no-pie)
  add_executable(crc_bench_i386 ${CMAKE_SOURCE_DIR}/bench/crc_bench.cpp)
  target_compile_options(crc_bench_i386 PRIVATE ${TOLVEX_WARNINGS})
  target_link_libraries(crc_bench_i386 PRIVATE tolvex_codec_shipped_i386 ZLIB::ZLIB)
  target_link_options(crc_bench_i386 PRIVATE -flto -Os -no-pie)
endif()

if(TOLVEX_SANITIZE AND CMAKE_CROSSCOMPILING)
  # ASan and UBSan work under qemu-i386, with two of ASan's options changed.
  # The leak check at exit stops the process's threads with ptrace, which
  # QEMU's user mode does not offer, and waits for ever: it is off (the 64-bit
  # host tests look for leaks). And the 32-bit address space runs out sooner
  # under QEMU, which then maps a region at address 0, where ASan stops with a
  # failed CHECK (EveryProperPrefixFails frees 64 KiB buffers by the thousand):
  # a quarantine of 8 MiB keeps within it. The programs carry these options
  # themselves, so that a run by hand behaves the same.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/asan_options.cpp CONTENT
    "extern \"C\" const char* __asan_default_options() {\n\
    return \"detect_leaks=0:quarantine_size_mb=8\";\n}\n")
  foreach(variant host stub careful)
    target_sources(decoder_tests_${arch}_${variant} PRIVATE ${CMAKE_BINARY_DIR}/asan_options.cpp)
  endforeach()
endif()
