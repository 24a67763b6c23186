# The PE details of the built stub, read from the file.
tolvex_add_pytest(NAME pe.stub FILE ${CMAKE_CURRENT_LIST_DIR}/stub_pe_test.py
  TIMEOUT 60 LABELS pe)
