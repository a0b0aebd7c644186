# The unit tests that need nothing but the scripted platform and the tree:
# the native tree's unit tests, and the Windows tree's under Wine.
set(MINIBASIC_SHARED_CODE_TESTS
  number_syntax_test.cpp
  stream_test.cpp
  table_text_test.cpp
  dwarf_line_test.cpp
  termination_test.cpp
  exit_sequence_test.cpp
  source_cursor_test.cpp
  inflate_test.cpp)
list(TRANSFORM MINIBASIC_SHARED_CODE_TESTS PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
