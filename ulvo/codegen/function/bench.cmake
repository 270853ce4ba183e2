velk_bench(ulvo_codegen_function_bench
  SOURCES ${PROJECT_SOURCE_DIR}/bench/function_optimize.cpp
  LIBS ulvo_codegen velk_support)
