list(APPEND ulvo_codegen_sources symbols/hash.cpp symbols/symbol_table.cpp)
list(APPEND ulvo_codegen_test_sources tests/symbols_test.cpp)
