#pragma once

// The plain C++ side of the engines' counted-loop benchmarks: i from 0 to n by one with the
// overflow check the engines make, so one dispatched instruction can be set against it.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "ulvo/runtime/common/checked.h"

inline void BM_CountedLoopInCxx(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        uint64_t i = 0;
        benchmark::DoNotOptimize(n);
        do {
            auto r = ulvo::runtime::checked_add(i, uint64_t{1});
            if (!r) {
                break;
            }
            i = *r;
            benchmark::DoNotOptimize(i);
        } while (i < n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
