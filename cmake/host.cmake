# The host build: the same logic compiled natively, on our own platform layer,
# for unit tests, sanitizers, fuzzers and benchmarks; plus the builder and the
# cross-built stub (as an external project with the mingw-w64 toolchain).
enable_testing()
find_package(GTest REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(ZLIB REQUIRED) # a second DEFLATE implementation for tests
include(${CMAKE_CURRENT_LIST_DIR}/python_tests.cmake)

# Generated sources (catalogue data and the like) go here for both builds.
set(TOLVEX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${TOLVEX_GENERATED_DIR})
if(EXISTS ${CMAKE_SOURCE_DIR}/catalogue/generate.cmake)
  include(${CMAKE_SOURCE_DIR}/catalogue/generate.cmake) # defines tolvex_generated
endif()

include(${CMAKE_CURRENT_LIST_DIR}/host_layers.cmake)
if(TARGET tolvex_generated)
  add_dependencies(tolvex_catalogue tolvex_generated)
endif()
# Everything at once, for the tests, the fuzzer and the benchmarks.
add_library(tolvex_logic INTERFACE)
target_link_libraries(tolvex_logic INTERFACE tolvex_startup)

# --- unit tests: one GoogleTest program over tests/unit ---
file(GLOB TOLVEX_UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(unit_tests ${TOLVEX_UNIT_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE tolvex_logic GTest::gtest GTest::gtest_main ZLIB::ZLIB)
target_compile_options(unit_tests PRIVATE ${TOLVEX_WARNINGS})
target_compile_definitions(unit_tests PRIVATE
  TOLVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TOLVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
include(GoogleTest)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "TOLVEX_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")

# --- the stub and its 64-bit twin, cross-built ---
# Each is an external project with its own mingw-w64 toolchain; winspy,
# spy_target, archiver_stand_in, installer_probe and marker.dll, the Wine
# tests' helpers, are built beside each.
include(ExternalProject)
function(tolvex_add_stub target toolchain exe_name)
  set(binary_dir ${CMAKE_BINARY_DIR}/${target})
  # The stub's test-only variant without its DLL-search protections, for the
  # Wine tests; built beside the stub and, like winspy, never installed.
  string(REPLACE ".exe" "-unrestricted.exe" unrestricted_name ${exe_name})
  ExternalProject_Add(${target}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/${toolchain}
      -DCMAKE_BUILD_TYPE=MinSizeRel
      -DTOLVEX_WERROR=${TOLVEX_WERROR}
      -DTOLVEX_GENERATED_DIR=${TOLVEX_GENERATED_DIR}
    BUILD_ALWAYS ON
    STEP_TARGETS configure
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${binary_dir}/${exe_name} ${binary_dir}/${unrestricted_name}
      ${binary_dir}/winspy.exe
      ${binary_dir}/spy_target.exe ${binary_dir}/archiver_stand_in.exe
      ${binary_dir}/installer_probe.exe ${binary_dir}/marker.dll)
  if(TARGET tolvex_generated)
    # The stub's build takes the generated sources it finds when it configures.
    add_dependencies(${target} tolvex_generated)
    add_dependencies(${target}-configure tolvex_generated)
  endif()
  install(PROGRAMS ${binary_dir}/${exe_name} DESTINATION share/tolvex)
  # What the demo runs, and no more: the stub and winspy, without the
  # test-only variant and the other helpers. A later build of ${target} goes on from it.
  string(REPLACE ".exe" "" stub_target ${exe_name})
  add_custom_target(${target}-demo
    COMMAND ${CMAKE_COMMAND} --build ${binary_dir} --target ${stub_target} winspy
    COMMENT "Building ${exe_name} and winspy"
    VERBATIM)
  add_dependencies(${target}-demo ${target}-configure)
endfunction()
set(TOLVEX_STUB_DIR ${CMAKE_BINARY_DIR}/stub)
set(TOLVEX_STUB ${TOLVEX_STUB_DIR}/tolvex-sfx.exe)
set(TOLVEX_STUB64_DIR ${CMAKE_BINARY_DIR}/stub64)
set(TOLVEX_STUB64 ${TOLVEX_STUB64_DIR}/tolvex-sfx64.exe)
tolvex_add_stub(stub toolchain-i686-w64-mingw32.cmake tolvex-sfx.exe)
tolvex_add_stub(stub64 toolchain-x86_64-w64-mingw32.cmake tolvex-sfx64.exe)

# --- the builder, the unit, PE, fuzz and Wine tests, benchmarks: each folder adds its own part ---
foreach(part builder tests/support tests/unit tests/pe tests/fuzz tests/wine bench)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${part}/part.cmake)
    include(${CMAKE_SOURCE_DIR}/${part}/part.cmake)
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
