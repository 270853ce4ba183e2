#pragma once

// The random steps of the tests that run the same operations on an unboxed list and on a
// boxed one.

#include <cstdint>
#include <random>

namespace flat_list_steps {

struct Step {
    enum Op { Append, Set, Shrink, Merge } op;
    const char* name;
    // An index up to one past the end.
    uint64_t at;
    // A word, often near the top of the range.
    uint64_t w;
};

// The next step on a list of n entries: appends twice as often as the others.
inline Step next(std::mt19937_64& rng, uint64_t n) {
    static constexpr Step::Op ops[] = {Step::Append, Step::Append, Step::Set, Step::Shrink,
                                       Step::Merge};
    static constexpr const char* names[] = {"append", "append", "set", "shrink", "merge"};
    const uint64_t w = rng() % 4 == 0 ? ~uint64_t{0} - rng() % 3 : rng() % 1000;
    const uint64_t at = n == 0 ? 0 : rng() % (n + 1);
    const auto pick = rng() % 5;
    return {ops[pick], names[pick], at, w};
}

// f(start, stop) for a spread of slices of a list of n entries, some past its end.
template <class F> void each_slice(uint64_t n, F&& f) {
    for (uint64_t a = 0; a <= n + 1; a += 3) {
        for (uint64_t b = a; b <= (n + 1 < a + 4 ? n + 1 : a + 4); b += 2) {
            f(a, b);
        }
    }
}

} // namespace flat_list_steps
