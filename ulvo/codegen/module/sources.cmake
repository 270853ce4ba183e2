list(APPEND ulvo_codegen_sources module/module.cpp module/compile.cpp module/dependency_tree.cpp
     module/dependencies.cpp module/publish.cpp)
list(APPEND ulvo_codegen_test_sources tests/module_test.cpp tests/dependencies_test.cpp tests/compile_test.cpp)
list(APPEND ulvo_codegen_libs velk_support velkbrax)
