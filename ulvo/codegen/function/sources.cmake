# The function record, its instruction builder and the optimizer.
list(APPEND ulvo_codegen_sources
  function/function.cpp
  function/builder.cpp
  function/optimize.cpp)
list(APPEND ulvo_codegen_test_sources
  tests/function_test.cpp
  tests/builder_test.cpp
  tests/optimize_test.cpp
  tests/optimize_differential_test.cpp
  tests/optimize_table_test.cpp)
list(APPEND ulvo_codegen_libs velk_log spdlog::spdlog)
