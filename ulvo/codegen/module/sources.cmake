list(APPEND ulvo_codegen_sources module/hash.cpp module/module.cpp module/dependency_tree.cpp)
list(APPEND ulvo_codegen_libs velk_support velkbrax)
