# What the host tests, the fuzz targets and the benchmarks share
# (tests/support): files as bytes, running a command, ZIP records, a
# self-extractor's block and stub CRC, and archives made by zipmaker.py.
file(GLOB TOLVEX_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(tolvex_test_support STATIC ${TOLVEX_TEST_SUPPORT_SOURCES})
target_link_libraries(tolvex_test_support PUBLIC tolvex_format ZLIB::ZLIB)
target_include_directories(tolvex_test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(tolvex_test_support PRIVATE ${TOLVEX_WARNINGS})
target_compile_definitions(tolvex_test_support PRIVATE TOLVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The archive maker (zipmaker.py) that the unit tests and the Wine tests share.
tolvex_add_pytest(NAME support.zipmaker FILE ${CMAKE_CURRENT_LIST_DIR}/zipmaker_test.py
  TIMEOUT 300 LABELS support)
