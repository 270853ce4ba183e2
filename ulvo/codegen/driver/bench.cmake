velk_bench(ulvo_codegen_bench
  SOURCES ${PROJECT_SOURCE_DIR}/bench/compile.cpp
  LIBS ulvo_codegen velk_parse_actions velkbrax)
velk_bench(ulvo_codegen_depth_bench
  SOURCES ${PROJECT_SOURCE_DIR}/bench/compile_depth.cpp
  LIBS ulvo_codegen velk_parse_actions velkbrax)
