# The decoder's round trips compare with real producers: zlib and libdeflate.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(unit_tests PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE)
