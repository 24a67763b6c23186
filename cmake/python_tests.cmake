# Python test scripts (pytest) registered as ctest tests.
#
# tolvex_add_pytest(NAME <name> FILE <test file> [ENVIRONMENT var=value...]
#                   [LABELS ...] [TIMEOUT seconds] [FIXTURES_REQUIRED ...])
# runs one pytest file with the stub, the build and the source paths in its
# environment (TOLVEX_STUB, TOLVEX_WINSPY, TOLVEX_BUILD_DIR, TOLVEX_SOURCE_DIR,
# and TOLVEX_BUILDER once the builder is a target).

# The interpreter must have pytest: take the one CMake found when it has it,
# else the system's.
set(TOLVEX_PYTEST_PYTHON ${Python3_EXECUTABLE})
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import pytest"
  RESULT_VARIABLE tolvex_pytest_missing OUTPUT_QUIET ERROR_QUIET)
if(tolvex_pytest_missing AND EXISTS /usr/bin/python3)
  set(TOLVEX_PYTEST_PYTHON /usr/bin/python3)
endif()

function(tolvex_add_pytest)
  cmake_parse_arguments(arg "" "NAME;FILE;TIMEOUT"
    "ENVIRONMENT;LABELS;FIXTURES_REQUIRED;FIXTURES_SETUP;FIXTURES_CLEANUP;ARGS" ${ARGN})
  if(TARGET tolvex-build)
    list(APPEND arg_ENVIRONMENT "TOLVEX_BUILDER=$<TARGET_FILE:tolvex-build>")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 900) # a hang, not a slow machine
  endif()
  add_test(NAME ${arg_NAME}
    COMMAND ${TOLVEX_PYTEST_PYTHON} -m pytest -q -s -p no:cacheprovider -rfE
      ${arg_FILE} ${arg_ARGS}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${arg_NAME} PROPERTIES
    TIMEOUT ${arg_TIMEOUT}
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;TOLVEX_STUB=${TOLVEX_STUB};TOLVEX_WINSPY=${TOLVEX_STUB_DIR}/winspy.exe;TOLVEX_BUILD_DIR=${CMAKE_BINARY_DIR};TOLVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR};${arg_ENVIRONMENT}")
  foreach(property LABELS FIXTURES_REQUIRED FIXTURES_SETUP FIXTURES_CLEANUP)
    if(arg_${property})
      set_tests_properties(${arg_NAME} PROPERTIES ${property} "${arg_${property}}")
    endif()
  endforeach()
endfunction()
