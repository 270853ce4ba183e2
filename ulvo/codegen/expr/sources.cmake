# The expression compiler.
list(APPEND ulvo_codegen_sources
  expr/frame.cpp
  expr/operators.cpp
  expr/names.cpp
  expr/literals.cpp
  expr/ternary.cpp
  expr/call.cpp
  expr/xcall.cpp
  expr/range.cpp
  expr/statement.cpp
  expr/event_value.cpp)
list(APPEND ulvo_codegen_libs velk_log spdlog::spdlog)
list(APPEND ulvo_codegen_test_sources
  tests/expr_operators_test.cpp
  tests/expr_values_test.cpp
  tests/expr_calls_test.cpp)
