# inflate_bench: our decoder (memory mode) against zlib and libdeflate on the
# same raw DEFLATE streams. Run by bench/run.sh (make bench).
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
add_executable(inflate_bench ${CMAKE_SOURCE_DIR}/bench/inflate_bench.cpp)
target_include_directories(inflate_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(inflate_bench PRIVATE ${TOLVEX_WARNINGS})
target_link_libraries(inflate_bench PRIVATE tolvex_logic ZLIB::ZLIB PkgConfig::LIBDEFLATE)
