velk_bench(bench_runtime_v040
  SOURCES ${PROJECT_SOURCE_DIR}/bench/runtime_v040.cpp
  LIBS ulvo_runtime PkgConfig::LUA)
