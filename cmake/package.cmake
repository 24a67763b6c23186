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
# The extended description as plain lines: CPack puts the summary first and
# indents each line by one space (a line that starts with a space would be
# shown as it is, not filled). The pieces are joined below: none may hold a
# ';', which would part them as a list does.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "tolvex-build turns folders, files or a ZIP archive into one Windows program\n"
  "that unpacks them into a folder the user picks: the Tolvex Self-Extractor\n"
  "stub (32-bit, or its 64-bit twin) with the archive appended. Names and texts\n"
  "are written in the Windows code page chosen, and the archive can be\n"
  "encrypted or spread over several disks.\n"
  "\n"
  "It also lists, inspects and tests built files.")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --disk-images formats and fills FAT images with these.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dosfstools, mtools")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The package's copyright file, where Debian keeps it.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/deb/copyright DESTINATION share/doc/tolvex-build)
include(CPack)
