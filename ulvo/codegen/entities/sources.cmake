list(APPEND ulvo_codegen_sources entities/value.cpp entities/variable.cpp entities/class.cpp
     entities/standard_functions.cpp entities/reserved_names.cpp)
list(APPEND ulvo_codegen_test_sources tests/entities_test.cpp)
list(APPEND ulvo_codegen_libs velk_log spdlog::spdlog)
