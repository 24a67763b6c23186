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

# The About text names the edition (the project's version) and the build
# number: the count of commits behind the checked-out one, taken at configure
# time (each commit makes the next build configure again), or 0 outside a Git
# checkout. -DTOLVEX_BUILD_NUMBER=N sets it by hand.
set(TOLVEX_EDITION ${PROJECT_VERSION})
if(NOT DEFINED TOLVEX_BUILD_NUMBER)
  find_package(Git QUIET)
  set(TOLVEX_BUILD_NUMBER_NOW 0)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE tolvex_count
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE tolvex_git_status)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path logs/HEAD
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE tolvex_head_log
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(tolvex_git_status EQUAL 0 AND tolvex_count MATCHES "^[0-9]+$")
      set(TOLVEX_BUILD_NUMBER_NOW ${tolvex_count})
    endif()
    if(tolvex_head_log)
      get_filename_component(tolvex_head_log ${tolvex_head_log} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
      if(EXISTS ${tolvex_head_log})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tolvex_head_log})
      endif()
    endif()
  endif()
else()
  set(TOLVEX_BUILD_NUMBER_NOW ${TOLVEX_BUILD_NUMBER})
endif()
# Written only when it changes, so the catalogue is made again exactly then;
# the Wine tests compare the About text with it.
set(TOLVEX_BUILD_IDENTITY ${TOLVEX_GENERATED_DIR}/build_identity.txt)
file(CONFIGURE OUTPUT ${TOLVEX_BUILD_IDENTITY}
  CONTENT "${TOLVEX_EDITION}\n${TOLVEX_BUILD_NUMBER_NOW}\n")

add_custom_command(
  OUTPUT ${TOLVEX_CATALOGUE_DATA}
  COMMAND make_catalogue ${TOLVEX_CATALOGUE_DIR}/messages.txt ${TOLVEX_CATALOGUE_DATA}
    ${TOLVEX_EDITION} ${TOLVEX_BUILD_NUMBER_NOW}
  DEPENDS make_catalogue ${TOLVEX_CATALOGUE_DIR}/messages.txt ${TOLVEX_CATALOGUE_DIR}/dialogs.h
    ${TOLVEX_CATALOGUE_DIR}/catalogue.h ${TOLVEX_BUILD_IDENTITY}
  COMMENT "Generating the compressed message catalogue"
  VERBATIM)
add_custom_target(tolvex_generated DEPENDS ${TOLVEX_CATALOGUE_DATA})

list(APPEND TOLVEX_HOST_EXTRA_SOURCES ${TOLVEX_CATALOGUE_DATA})
