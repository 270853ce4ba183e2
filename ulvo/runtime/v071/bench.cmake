velk_bench(bench_runtime_v071_values
  SOURCES ${PROJECT_SOURCE_DIR}/bench/runtime_v071_values.cpp
  LIBS ulvo_runtime)
