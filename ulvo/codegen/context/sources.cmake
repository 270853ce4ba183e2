list(APPEND ulvo_codegen_sources context/context.cpp context/allocate.cpp context/zornize.cpp)
list(APPEND ulvo_codegen_test_sources tests/context_test.cpp)
list(APPEND ulvo_codegen_libs velkbrax velk_zorn)
