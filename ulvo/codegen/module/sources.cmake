list(APPEND ulvo_codegen_sources module/hash.cpp)
list(APPEND ulvo_codegen_libs velk_support)
