# What the host tests and the fuzz targets share (tests/support): files as
# bytes, running a command, ZIP records and a self-extractor's block and CRC.
file(GLOB TOLVEX_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(tolvex_test_support STATIC ${TOLVEX_TEST_SUPPORT_SOURCES})
target_link_libraries(tolvex_test_support PUBLIC tolvex_format ZLIB::ZLIB)
target_include_directories(tolvex_test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(tolvex_test_support PRIVATE ${TOLVEX_WARNINGS})
