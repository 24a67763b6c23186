# End-to-end tests under Wine, on both stubs: the 32-bit stub under wine
# (tests wine.stub.*) and the 64-bit twin under wine64 (tests wine.stub64.*).
# Where this machine cannot run 32-bit programs, the 32-bit stub's tests run in
# the 32-bit lane, an emulated machine that can (below). harness.py decides at
# each configure; TOLVEX_WINE_STUBS names the stubs to test.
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
# TOLVEX_WINE_LANE=force puts the 32-bit stub's tests in the lane even where
# this machine could run them (CI does); the build tree keeps the setting
# until it is given again (auto: the lane only where it is needed), so that a
# configure that cmake runs by itself does not change it.
if(DEFINED ENV{TOLVEX_WINE_LANE})
  set(TOLVEX_WINE_LANE "$ENV{TOLVEX_WINE_LANE}" CACHE STRING "force or auto" FORCE)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TOLVEX_BUILD_DIR=${CMAKE_BINARY_DIR}
    "TOLVEX_WINE_LANE=${TOLVEX_WINE_LANE}"
    ${TOLVEX_PYTEST_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/harness.py plan
  OUTPUT_VARIABLE tolvex_wine_plan OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE tolvex_wine_probe)
if(NOT tolvex_wine_probe EQUAL 0 OR NOT tolvex_wine_plan)
  message(FATAL_ERROR "cannot tell which stubs Wine runs here (harness.py plan)")
endif()
set(TOLVEX_WINE_STUBS "")
set(TOLVEX_WINE_GUEST_STUBS "")
foreach(entry ${tolvex_wine_plan})
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 kind)
  list(GET entry 1 where)
  if(where STREQUAL "guest")
    list(APPEND TOLVEX_WINE_GUEST_STUBS ${kind})
  else()
    list(APPEND TOLVEX_WINE_STUBS ${kind})
  endif()
endforeach()
message(STATUS "Wine tests: ${tolvex_wine_plan} (here: under this machine's Wine; guest: in the emulated 32-bit lane)")

file(GLOB TOLVEX_WINE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.py)

# A test file's ctest name: main_dialog_test.py is main_dialog,
# multi_disk_serial_test.py multi_disk.
function(tolvex_wine_test_name out test_file)
  get_filename_component(name ${test_file} NAME_WE)
  string(REGEX REPLACE "(_serial)?_test$" "" name ${name})
  set(${out} ${name} PARENT_SCOPE)
endfunction()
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
    tolvex_wine_test_name(test_name ${test_file})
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

# Where the 32-bit stub's tests run (TOLVEX_WINE_LANE=force: in the lane on
# any host) and the lane's choice between KVM and software emulation: plain
# logic with a stand-in for qemu, so the Wine tests' set-up stays out of it.
tolvex_add_pytest(NAME lane.accelerator FILE ${CMAKE_CURRENT_LIST_DIR}/guest/lane_test.py
  ARGS --noconftest TIMEOUT 600 LABELS lane)

# The 32-bit lane (guest/lane.py): where this machine cannot run 32-bit
# programs, the 32-bit stub's Wine tests run inside a small emulated Debian 12
# machine whose kernel can. wine.stub.image builds that machine once per recipe
# (cached outside the build), wine.stub.setup boots it and runs the files in
# it (two at a time), and each wine.stub.<file> reports its file's result.
# Both start first (COST): they are the run's longest path.
if(TOLVEX_WINE_GUEST_STUBS)
  set(lane ${CMAKE_CURRENT_LIST_DIR}/guest/lane.py)
  set(results ${CMAKE_BINARY_DIR}/wine-guest)
  set(environment "PYTHONDONTWRITEBYTECODE=1;TOLVEX_BUILD_DIR=${CMAKE_BINARY_DIR};TOLVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR};TOLVEX_STUB=${TOLVEX_STUB};TOLVEX_WINSPY=${TOLVEX_STUB_DIR}/winspy.exe;TOLVEX_BUILDER=$<TARGET_FILE:tolvex-build>")
  set(files "")
  set(names "")
  foreach(test_file ${TOLVEX_WINE_TESTS})
    tolvex_wine_test_name(test_name ${test_file})
    list(APPEND files "${test_name}=${test_file}")
    list(APPEND names ${test_name})
  endforeach()
  add_test(NAME wine.stub.image COMMAND ${TOLVEX_PYTEST_PYTHON} ${lane} image)
  set_tests_properties(wine.stub.image PROPERTIES FIXTURES_SETUP wine_stub_image
    TIMEOUT 2700 COST 100000 LABELS "wine;wine_stub;lane")
  add_test(NAME wine.stub.setup COMMAND ${TOLVEX_PYTEST_PYTHON} ${lane} run ${results} ${files})
  set_tests_properties(wine.stub.setup PROPERTIES FIXTURES_REQUIRED wine_stub_image
    FIXTURES_SETUP wine_stub TIMEOUT 5000 COST 90000 LABELS "wine;wine_stub;lane"
    ENVIRONMENT "${environment}")
  foreach(test_name ${names})
    add_test(NAME wine.stub.${test_name} COMMAND ${TOLVEX_PYTEST_PYTHON} ${lane} report ${results} ${test_name})
    set_tests_properties(wine.stub.${test_name} PROPERTIES FIXTURES_REQUIRED wine_stub
      TIMEOUT 60 LABELS "wine;wine_stub;lane")
  endforeach()
endif()
