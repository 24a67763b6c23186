# The PE details of the built stub and of its 64-bit twin, read from the files.
tolvex_add_pytest(NAME pe.stub FILE ${CMAKE_CURRENT_LIST_DIR}/stub_pe_test.py
  TIMEOUT 900 LABELS pe ENVIRONMENT "TOLVEX_STUB64=${TOLVEX_STUB64}")
