velk_bench(bench_runtime_v083_interp
  SOURCES ${PROJECT_SOURCE_DIR}/bench/runtime_v083_interp.cpp
  LIBS ulvo_runtime)
