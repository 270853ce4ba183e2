list(APPEND ulvo_codegen_sources symbols/symbol_table.cpp symbols/publish.cpp)
