# The unit tests that need nothing but the scripted platform and the tree:
# the native tree's unit tests, and the Windows tree's under Wine, with the
# fixtures they read.
set(MINIBASIC_SHARED_CODE_TESTS
  number_syntax_test.cpp
  stream_test.cpp
  table_text_test.cpp
  dwarf_line_test.cpp
  termination_test.cpp
  exit_sequence_test.cpp
  source_cursor_test.cpp
  inflate_test.cpp
  pe_fixture_test.cpp
  printable_test.cpp
  block_source_test.cpp)
list(TRANSFORM MINIBASIC_SHARED_CODE_TESTS PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
set(MINIBASIC_SHARED_CODE_TEST_DEFINITIONS
  PE_FIXTURE="${CMAKE_CURRENT_LIST_DIR}/fixtures/pe_fixture.exe"
  PE_FIXTURE_EXPECTED="${CMAKE_CURRENT_LIST_DIR}/fixtures/pe_fixture.expected")
