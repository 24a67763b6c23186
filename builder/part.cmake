# tolvex-build: the builder's libraries, its command line, and its unit tests' link.
#
# Its folders, each a library that links only the ones before it:
#   common/   what every job shares: the builder's errors, byte images, the archive entry, spill files
#   input/    what goes in: folders and files, exclusions, the ZIP reader, recompression, entry names
#   pack/     compression and encryption of the entries' data
#   output/   the self-extractor: PE image, text header, run command, parameter block, safe replacement
#   span/     multi-disk sets: disk sizes, the set's layout, its parts and disk images
#   inspect/  looking into a built file: --list, --inspect, --test
#   cli/      the command line: one option table, passwords, progress, the modes (tolvex-build)
# A layer's check program links the whole of its library with those before it
# alone, so a call that runs the wrong way (input/ calling into output/, say)
# fails the build.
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

# The extractor's record layouts and name rule (format/) and its cipher and
# DEFLATE decoder (codec/), so that the builder refuses and tests exactly what
# the stub would. Nothing of the extraction, the dialog or the start-up.
set(below ZLIB::ZLIB PkgConfig::LIBDEFLATE PkgConfig::LIBARCHIVE ${ZOPFLI_LIBRARY} tolvex_format
  tolvex_codec Threads::Threads)
foreach(folder common input pack output span inspect)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/builder/${folder}/*.cpp)
  add_library(tolvex_builder_${folder} STATIC ${sources})
  target_include_directories(tolvex_builder_${folder} PUBLIC ${CMAKE_SOURCE_DIR}
    ${ZOPFLI_INCLUDE_DIR})
  target_compile_options(tolvex_builder_${folder} PRIVATE ${TOLVEX_WARNINGS})
  target_link_libraries(tolvex_builder_${folder} PUBLIC ${below})
  add_executable(layer_check_builder_${folder} ${CMAKE_BINARY_DIR}/layer_check.cpp)
  target_link_libraries(layer_check_builder_${folder} PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,tolvex_builder_${folder}>" ${below})
  set(below tolvex_builder_${folder})
  list(APPEND TOLVEX_BUILDER_LIBRARIES tolvex_builder_${folder})
endforeach()
# The whole builder below its command line, for the tests and the fuzzer.
add_library(tolvex_builder INTERFACE)
target_link_libraries(tolvex_builder INTERFACE ${below})

file(GLOB TOLVEX_BUILDER_CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/builder/cli/*.cpp)
add_executable(tolvex-build ${TOLVEX_BUILDER_CLI_SOURCES})
target_link_libraries(tolvex-build PRIVATE tolvex_builder)
target_compile_options(tolvex-build PRIVATE ${TOLVEX_WARNINGS})
target_compile_definitions(tolvex-build PRIVATE TOLVEX_VERSION="${TOLVEX_VERSION}")
install(TARGETS tolvex-build RUNTIME DESTINATION bin)

# The builder tests read the real stub and run the real command line.
target_link_libraries(unit_tests PRIVATE tolvex_builder)
add_dependencies(unit_tests stub stub64 tolvex-build)
target_compile_definitions(unit_tests PRIVATE TOLVEX_BUILD_EXE="$<TARGET_FILE:tolvex-build>")
