list(APPEND ulvo_codegen_sources analysis/effects.cpp analysis/calls.cpp)
list(APPEND ulvo_codegen_test_sources tests/analysis_test.cpp)
