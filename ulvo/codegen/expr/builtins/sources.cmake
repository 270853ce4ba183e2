# The built-in call families of the expression compiler.
list(APPEND ulvo_codegen_sources expr/builtins/builtins.cpp)
