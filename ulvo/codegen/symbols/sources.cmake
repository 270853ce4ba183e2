list(APPEND ulvo_codegen_sources symbols/symbol_table.cpp symbols/publish.cpp)
list(APPEND ulvo_codegen_test_sources tests/symbols_test.cpp)
