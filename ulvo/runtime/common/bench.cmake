velk_bench(bench_runtime_common SOURCES ${PROJECT_SOURCE_DIR}/bench/runtime_common.cpp
           LIBS ulvo_runtime)
