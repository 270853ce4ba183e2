velk_bench(bench_runtime_v071_values
  SOURCES ${PROJECT_SOURCE_DIR}/bench/runtime_v071_values.cpp
  LIBS ulvo_runtime)
velk_bench(bench_runtime_v071_engine
  SOURCES ${PROJECT_SOURCE_DIR}/bench/runtime_v071_engine.cpp
  LIBS ulvo_runtime PkgConfig::LUA)
