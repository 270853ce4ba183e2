list(APPEND ulvo_codegen_sources output/codegen_result.cpp output/conversions.cpp)
list(APPEND ulvo_codegen_test_sources tests/output_test.cpp)
