# inflate_bench: our decoder (memory mode) against zlib and libdeflate on the
# same raw DEFLATE streams, over the corpus and over small files. Run by
# bench/run.sh (make bench) twice: as the host builds the decoder
# (inflate_bench), and as the 32-bit stub compiles it (stub_decode_bench:
# tolvex_codec_stub of tests/unit/part.cmake, the stub's defines and
# code-generation flags).
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
add_executable(inflate_bench ${CMAKE_SOURCE_DIR}/bench/inflate_bench.cpp)
target_link_libraries(inflate_bench PRIVATE tolvex_logic)
# What the stub ships, as far as this machine can run it: base/ and codec/
# compiled as the stub compiles them (its defines, its code-generation flags,
# whole-program optimisation across them, cmake/stub.cmake), for x86-64 in
# place of i386, with the 32-bit stub's bit word.
include(${CMAKE_SOURCE_DIR}/cmake/stub_codegen.cmake)
add_library(tolvex_codec_shipped STATIC ${TOLVEX_base_SOURCES} ${TOLVEX_codec_SOURCES})
target_link_libraries(tolvex_codec_shipped PUBLIC tolvex_platform)
target_include_directories(tolvex_codec_shipped PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(tolvex_codec_shipped PUBLIC TOLVEX_HOST=1 TOLVEX_STUB_GEARS=1)
target_compile_options(tolvex_codec_shipped PRIVATE ${TOLVEX_WARNINGS} ${TOLVEX_STUB_CODEGEN_FLAGS}
  -flto -mtune=generic)
add_executable(stub_decode_bench ${CMAKE_SOURCE_DIR}/bench/inflate_bench.cpp)
target_link_libraries(stub_decode_bench PRIVATE tolvex_codec_shipped)
target_link_options(stub_decode_bench PRIVATE -flto -Os)
# crc_bench: the CRC-32 as the stub compiles it against zlib's.
add_executable(crc_bench ${CMAKE_SOURCE_DIR}/bench/crc_bench.cpp)
target_link_libraries(crc_bench PRIVATE tolvex_codec_shipped)
target_link_options(crc_bench PRIVATE -flto -Os)
foreach(bench inflate_bench stub_decode_bench crc_bench)
  target_include_directories(${bench} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${bench} PRIVATE ${TOLVEX_WARNINGS})
  target_link_libraries(${bench} PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE)
endforeach()
# calls_bench: the Win32 calls per file of a built self-extractor of small
# files, run on the host layer (bench/run.sh makes the file).
add_executable(calls_bench ${CMAKE_SOURCE_DIR}/bench/calls_bench.cpp)
target_include_directories(calls_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(calls_bench PRIVATE ${TOLVEX_WARNINGS})
target_link_libraries(calls_bench PRIVATE tolvex_logic tolvex_test_support)
# huffman_room: the most table entries the decoder's code sets can take, for
# the room constants of codec/inflate_gears.h (tools/huffman_room.cpp).
add_executable(huffman_room ${CMAKE_SOURCE_DIR}/tools/huffman_room.cpp)
target_include_directories(huffman_room PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(huffman_room PRIVATE ${TOLVEX_WARNINGS})
target_link_libraries(huffman_room PRIVATE tolvex_codec)
