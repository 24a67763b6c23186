# End-to-end tests under Wine. wine.setup and wine.cleanup make and end the one
# Wine environment (prefix, Xvfb, wineserver) that every test of the run
# shares; each pytest file here named *_test.py is one ctest test. Files named
# *_serial_test.py restart the environment (drive mapping) and run alone.
set(TOLVEX_WINE_STATE ${CMAKE_BINARY_DIR}/wine-state.json)
add_test(NAME wine.setup
  COMMAND ${TOLVEX_PYTEST_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/fixture.py setup ${TOLVEX_WINE_STATE})
add_test(NAME wine.cleanup
  COMMAND ${TOLVEX_PYTEST_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/fixture.py cleanup ${TOLVEX_WINE_STATE})
set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 240 LABELS wine
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;TOLVEX_BUILD_DIR=${CMAKE_BINARY_DIR};TOLVEX_WINSPY=${TOLVEX_STUB_DIR}/winspy.exe")
set_tests_properties(wine.cleanup PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60 LABELS wine
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;TOLVEX_BUILD_DIR=${CMAKE_BINARY_DIR};TOLVEX_WINSPY=${TOLVEX_STUB_DIR}/winspy.exe")

file(GLOB TOLVEX_WINE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.py)
foreach(test_file ${TOLVEX_WINE_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  string(REGEX REPLACE "(_serial)?_test$" "" test_name ${test_name})
  tolvex_add_pytest(NAME wine.${test_name} FILE ${test_file}
    TIMEOUT 180 LABELS wine FIXTURES_REQUIRED wine
    ENVIRONMENT "TOLVEX_WINE_STATE=${TOLVEX_WINE_STATE}")
  # One program at a time on the shared desktop: focus and activation belong
  # to whichever window came last, so tests that read them must not overlap.
  set_tests_properties(wine.${test_name} PROPERTIES RESOURCE_LOCK wine_desktop)
  if(test_file MATCHES "_serial_test\\.py$")
    set_tests_properties(wine.${test_name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
