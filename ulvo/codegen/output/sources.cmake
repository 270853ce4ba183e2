list(APPEND ulvo_codegen_sources output/codegen_result.cpp)
list(APPEND ulvo_codegen_test_sources tests/output_test.cpp)
