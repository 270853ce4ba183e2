# The statement compilers.
list(APPEND ulvo_codegen_sources
  stmt/assign_stmt.cpp
  stmt/assign_target.cpp
  stmt/class.cpp
  stmt/compilers.cpp
  stmt/control.cpp
  stmt/edits.cpp
  stmt/emit.cpp
  stmt/event.cpp
  stmt/flow.cpp
  stmt/leave.cpp
  stmt/lower.cpp
  stmt/state.cpp
  stmt/state_field.cpp
  stmt/var.cpp)
list(APPEND ulvo_codegen_test_sources
  tests/stmt_control_test.cpp
  tests/stmt_event_test.cpp
  tests/stmt_source_test.cpp
  tests/stmt_state_field_test.cpp)
list(APPEND ulvo_codegen_test_sources tests/stmt_corpus_test.cpp)
set_source_files_properties(tests/stmt_corpus_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "VELK_CORPUS_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus\"")
