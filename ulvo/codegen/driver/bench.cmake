velk_bench(ulvo_codegen_bench
  SOURCES ${PROJECT_SOURCE_DIR}/bench/compile.cpp
  LIBS ulvo_codegen velk_parse_actions velkbrax)
