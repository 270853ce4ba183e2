velk_bench(bench_runtime_v032
  SOURCES ${PROJECT_SOURCE_DIR}/bench/runtime_v032.cpp
  LIBS ulvo_runtime PkgConfig::LUA)
