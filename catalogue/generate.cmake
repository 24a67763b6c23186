# The compiled-in catalogue: make_catalogue (a host tool) turns messages.txt and
# dialogs.h into generated/catalogue_data.cpp, the offset table and the two raw
# DEFLATE streams. The host build compiles it into tolvex_logic; the stub globs
# the generated folder and is built after tolvex_generated.
find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)

set(TOLVEX_CATALOGUE_DIR ${CMAKE_SOURCE_DIR}/catalogue)
set(TOLVEX_CATALOGUE_DATA ${TOLVEX_GENERATED_DIR}/catalogue_data.cpp)

add_executable(make_catalogue ${TOLVEX_CATALOGUE_DIR}/generator/make_catalogue.cpp)
target_include_directories(make_catalogue PRIVATE ${LIBDEFLATE_INCLUDE_DIR})
target_link_libraries(make_catalogue PRIVATE ${LIBDEFLATE_LIBRARY})
target_compile_options(make_catalogue PRIVATE ${TOLVEX_WARNINGS})

add_custom_command(
  OUTPUT ${TOLVEX_CATALOGUE_DATA}
  COMMAND make_catalogue ${TOLVEX_CATALOGUE_DIR}/messages.txt ${TOLVEX_CATALOGUE_DATA}
  DEPENDS make_catalogue ${TOLVEX_CATALOGUE_DIR}/messages.txt ${TOLVEX_CATALOGUE_DIR}/dialogs.h
    ${TOLVEX_CATALOGUE_DIR}/catalogue.h
  COMMENT "Generating the compressed message catalogue"
  VERBATIM)
add_custom_target(tolvex_generated DEPENDS ${TOLVEX_CATALOGUE_DATA})

list(APPEND TOLVEX_HOST_EXTRA_SOURCES ${TOLVEX_CATALOGUE_DATA})
