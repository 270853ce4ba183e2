velk_bench(bench_runtime_v083_state
  SOURCES ${PROJECT_SOURCE_DIR}/bench/runtime_v083_state.cpp
  LIBS ulvo_runtime)
