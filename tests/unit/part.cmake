# The decoder's test programs (tests/unit/decoder_tests.cmake) and their peers, zlib
# and libdeflate, which unit_tests compares with as well.
include(${CMAKE_CURRENT_LIST_DIR}/decoder_tests.cmake)
target_link_libraries(unit_tests PRIVATE tolvex_test_support ZLIB::ZLIB PkgConfig::LIBDEFLATE)

# The decoder in two more configurations (tests/unit/decoder_tests.cmake), each
# under the crafted decoder tests and the memory-mode round trips, so that every
# gear is tested as it ships. The host's unit_tests run the host's decoder (a
# 64-bit word).
foreach(variant stub careful)
  tolvex_add_codec_variant(${variant})
  tolvex_add_decoder_tests(decoder_tests_${variant} tolvex_codec_${variant} ${variant}.
    DISCOVERY_TIMEOUT 60)
endforeach()

# The same decoder tests as i386 programs, in all three configurations
# (cmake/decoder_tests_only.cmake), built as a tree of their own with the i386
# toolchain and run under qemu-i386; ctest runs their cases with the host's,
# named i386.<configuration>.<suite>.<case>.
find_program(TOLVEX_QEMU_I386 qemu-i386)
if(NOT TOLVEX_QEMU_I386)
  message(STATUS "qemu-i386 not found (scripts/setup.sh installs it): "
    "the decoder's i386 tests are left out")
else()
  set(TOLVEX_I386_DIR ${CMAKE_BINARY_DIR}/i386)
  ExternalProject_Add(decoder_tests_i386
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${TOLVEX_I386_DIR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-i686-linux-gnu.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DTOLVEX_DECODER_TESTS_ONLY=ON
      -DTOLVEX_WERROR=${TOLVEX_WERROR}
      -DTOLVEX_SANITIZE=${TOLVEX_SANITIZE}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  # ctest takes the i386 tree's tests from its own test file once it is built;
  # until then one failing test says what to build.
  file(WRITE ${CMAKE_BINARY_DIR}/decoder_tests_i386.cmake
    "if(EXISTS \"${TOLVEX_I386_DIR}/CTestTestfile.cmake\")\n"
    "  include(\"${TOLVEX_I386_DIR}/CTestTestfile.cmake\")\n"
    "else()\n"
    "  add_test(i386.not_built /bin/sh -c \"echo the i386 decoder tests are not built: "
    "cmake --build ${CMAKE_BINARY_DIR} --target decoder_tests_i386; exit 1\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
    ${CMAKE_BINARY_DIR}/decoder_tests_i386.cmake)
endif()
