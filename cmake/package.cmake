# `make package`: a Debian package of the builder with both stubs and its man
# page, installed under /usr (tolvex-build finds ../share/tolvex from /usr/bin).
find_program(TOLVEX_GZIP gzip REQUIRED)
set(TOLVEX_MAN_PAGE ${CMAKE_BINARY_DIR}/tolvex-build.1.gz)
add_custom_command(OUTPUT ${TOLVEX_MAN_PAGE}
  COMMAND ${TOLVEX_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/builder/man/tolvex-build.1 > ${TOLVEX_MAN_PAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/builder/man/tolvex-build.1
  COMMENT "Compressing the man page")
add_custom_target(tolvex_man_page ALL DEPENDS ${TOLVEX_MAN_PAGE})
install(FILES ${TOLVEX_MAN_PAGE} DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvex-build)
set(CPACK_PACKAGE_VERSION ${TOLVEX_VERSION})
set(CPACK_PACKAGE_VENDOR "Tolvex")
set(CPACK_PACKAGE_CONTACT "Tolvex developers <tolvex@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Windows self-extracting ZIP archives from folders or any ZIP")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "tolvex-build turns folders, files or a ZIP archive into a Windows program that\n unpacks them: the Tolvex Self-Extractor stub (32-bit, or its 64-bit twin) with\n the archive appended. It also lists, inspects and tests built files.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --disk-images formats and fills FAT images with these.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dosfstools, mtools")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
