velk_bench(bench_runtime_v083_values
  SOURCES ${PROJECT_SOURCE_DIR}/bench/runtime_v083_values.cpp
  LIBS ulvo_runtime)
