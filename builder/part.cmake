# tolvex-build: the builder library, its command line, and its unit tests' link.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# libarchive decodes the methods --recompress takes (bzip2, LZMA, xz, PPMd...).
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
# zopfli (Debian's libzopfli-dev) ships neither a pkg-config file nor a CMake package.
find_path(ZOPFLI_INCLUDE_DIR zopfli/zopfli.h REQUIRED)
find_library(ZOPFLI_LIBRARY zopfli REQUIRED)

set(TOLVEX_VERSION 1.0.0)

file(GLOB TOLVEX_BUILDER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/builder/*.cpp
  ${CMAKE_SOURCE_DIR}/builder/output/*.cpp)
list(FILTER TOLVEX_BUILDER_SOURCES EXCLUDE REGEX "/tolvex_build_main\\.cpp$")
add_library(tolvex_builder STATIC ${TOLVEX_BUILDER_SOURCES})
target_include_directories(tolvex_builder PUBLIC ${CMAKE_SOURCE_DIR} ${ZOPFLI_INCLUDE_DIR})
target_compile_options(tolvex_builder PRIVATE ${TOLVEX_WARNINGS})
# The extractor's record layouts and name rule (format/) and its cipher and
# DEFLATE decoder (codec/), so that the builder refuses and tests exactly what
# the stub would. Nothing of the extraction, the dialog or the start-up.
target_link_libraries(tolvex_builder PUBLIC ZLIB::ZLIB PkgConfig::LIBDEFLATE
  PkgConfig::LIBARCHIVE ${ZOPFLI_LIBRARY} tolvex_format tolvex_codec Threads::Threads)

add_executable(tolvex-build ${CMAKE_SOURCE_DIR}/builder/tolvex_build_main.cpp)
target_link_libraries(tolvex-build PRIVATE tolvex_builder)
target_compile_options(tolvex-build PRIVATE ${TOLVEX_WARNINGS})
target_compile_definitions(tolvex-build PRIVATE TOLVEX_VERSION="${TOLVEX_VERSION}")
install(TARGETS tolvex-build RUNTIME DESTINATION bin)

# The builder tests read the real stub and run the real command line.
target_link_libraries(unit_tests PRIVATE tolvex_builder)
add_dependencies(unit_tests stub stub64 tolvex-build)
target_compile_definitions(unit_tests PRIVATE TOLVEX_BUILD_EXE="$<TARGET_FILE:tolvex-build>")
