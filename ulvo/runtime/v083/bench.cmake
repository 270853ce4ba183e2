velk_bench(bench_runtime_v083_values
  SOURCES ${PROJECT_SOURCE_DIR}/bench/runtime_v083_values.cpp
  LIBS ulvo_runtime)
velk_bench(bench_engine_v083_loops
  SOURCES ${PROJECT_SOURCE_DIR}/bench/engine_v083_loops.cpp
  LIBS ulvo_runtime PkgConfig::LUA)
