list(APPEND ulvo_codegen_sources context/context.cpp context/constant_index.cpp context/variables.cpp context/storage.cpp context/interfaces.cpp context/allocate.cpp context/zornize.cpp context/conversions.cpp)
list(APPEND ulvo_codegen_test_sources tests/context_test.cpp tests/variables_test.cpp tests/storage_test.cpp tests/interfaces_test.cpp)
list(APPEND ulvo_codegen_libs velkbrax velk_zorn)
