# The built-in call families: standard functions, digests, invocation and environment
# functions, conversions and type methods, asset methods, make/build/dezornize, reserved calls,
# and the hook the expression compiler calls them through.
list(APPEND ulvo_codegen_sources
  expr/builtins/builtins.cpp
  expr/builtins/lowering.cpp
  expr/builtins/standard.cpp
  expr/builtins/typeconv.cpp
  expr/builtins/digest.cpp
  expr/builtins/interaction.cpp
  expr/builtins/assets.cpp
  expr/builtins/make.cpp
  expr/builtins/reserved.cpp)
list(APPEND ulvo_codegen_test_sources
  tests/builtins_standard_test.cpp
  tests/builtins_calls_test.cpp
  tests/builtins_make_test.cpp)
