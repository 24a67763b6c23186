# End-to-end tests under Wine, on every stub this machine can run: the 32-bit
# stub under wine (tests wine.stub.*) and the 64-bit twin under wine64 (tests
# wine.stub64.*); where 32-bit programs cannot run, on the twin alone.
# harness.py decides at each configure (TOLVEX_WINE_STUBS forces it).
#
# For each stub, wine.<stub>.setup and wine.<stub>.cleanup make and end the one
# Wine environment (prefix, Xvfb, wineserver) that its tests share; each pytest
# file here named *_test.py is one ctest test. Files named *_serial_test.py
# restart the environment (drive mapping) and run alone.
#
# Time limits catch a hang, never slowness: on a machine whose cores other work
# shares a Wine program takes 2-8 s to start, and a file's cases together take
# many times what they take on an idle machine. Each wait in the harness has
# its own limit, each case one of 15 minutes (conftest.py), and a whole file
# gets an hour, the prefix's boot 20 minutes.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TOLVEX_BUILD_DIR=${CMAKE_BINARY_DIR}
    ${TOLVEX_PYTEST_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/harness.py stubs
  OUTPUT_VARIABLE TOLVEX_WINE_STUBS OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE tolvex_wine_probe)
if(NOT tolvex_wine_probe EQUAL 0 OR NOT TOLVEX_WINE_STUBS)
  message(FATAL_ERROR "cannot tell which stubs Wine runs here (harness.py stubs)")
endif()
if(TOLVEX_WINE_STUBS STREQUAL "stub64")
  message(STATUS "Wine tests: on the 64-bit twin under wine64 (this machine cannot run 32-bit programs, or TOLVEX_WINE_STUBS says so)")
elseif(TOLVEX_WINE_STUBS STREQUAL "stub")
  message(STATUS "Wine tests: on the 32-bit stub under wine (TOLVEX_WINE_STUBS says so)")
else()
  message(STATUS "Wine tests: on the 32-bit stub under wine and the 64-bit twin under wine64")
endif()

file(GLOB TOLVEX_WINE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.py)
foreach(kind ${TOLVEX_WINE_STUBS})
  set(state ${CMAKE_BINARY_DIR}/wine-state-${kind}.json)
  set(environment "PYTHONDONTWRITEBYTECODE=1;TOLVEX_BUILD_DIR=${CMAKE_BINARY_DIR};TOLVEX_WINE_STUB=${kind}")
  add_test(NAME wine.${kind}.setup
    COMMAND ${TOLVEX_PYTEST_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/fixture.py setup ${state})
  add_test(NAME wine.${kind}.cleanup
    COMMAND ${TOLVEX_PYTEST_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/fixture.py cleanup ${state})
  set_tests_properties(wine.${kind}.setup PROPERTIES FIXTURES_SETUP wine_${kind} TIMEOUT 1200
    LABELS "wine;wine_${kind}" ENVIRONMENT "${environment}")
  set_tests_properties(wine.${kind}.cleanup PROPERTIES FIXTURES_CLEANUP wine_${kind} TIMEOUT 300
    LABELS "wine;wine_${kind}" ENVIRONMENT "${environment}")

  foreach(test_file ${TOLVEX_WINE_TESTS})
    get_filename_component(test_name ${test_file} NAME_WE)
    string(REGEX REPLACE "(_serial)?_test$" "" test_name ${test_name})
    set(name wine.${kind}.${test_name})
    tolvex_add_pytest(NAME ${name} FILE ${test_file}
      TIMEOUT 3600 LABELS "wine;wine_${kind}" FIXTURES_REQUIRED wine_${kind}
      ENVIRONMENT "TOLVEX_WINE_STUB=${kind};TOLVEX_WINE_STATE=${state}")
    # One program at a time on each desktop: focus and activation belong to
    # whichever window came last, so tests that read them must not overlap.
    # The two stubs' environments have desktops of their own, but share one
    # lock all the same: a test of one stub beside a test of the other would
    # slow both down enough to disturb the tests that wait on timers.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_desktop)
    if(test_file MATCHES "_serial_test\\.py$")
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endforeach()
