/*
 * Times the runtime's shared building blocks, mostly beside a plain counterpart: 256-bit
 * multiplication and division against Boost, splitting and lowercasing against hand-written loops,
 * then key derivation and the instruction loop. Operands and texts come from fixed seeds and are
 * cached in function-local statics, so rival benchmarks read the same input and fetch it before
 * timing starts. The interpreter benchmark binds a ten-instruction program once and runs it over a
 * fresh scope in each iteration. Its policy type supplies the charging, tracing and error hooks,
 * so swapping the policy changes the cost of metering and leaves the program alone.
 */
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/multiprecision/cpp_int.hpp>

#include "ulvo/runtime/common/call_frame.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/meter.h"
#include "ulvo/runtime/common/storage_key.h"
#include "ulvo/runtime/common/text.h"
#include "ulvo/runtime/common/u256.h"

namespace rt = ulvo::runtime;
using boost::multiprecision::uint256_t;

namespace {

// Operand pairs of mixed widths: the dividend wide, the divisor of 1 to 4 words.
struct Pairs {
    // The four vectors run in parallel: x[i] and y[i] are the Boost forms of a[i] and b[i].
    std::vector<rt::U256> a, b;
    std::vector<uint256_t> x, y;
};

uint256_t to_boost(const rt::U256& v) {
    uint256_t r = 0;
    // Goes from word 3 down, since word 0 is the least significant: words 5, 1, 0, 0 become (1 <<
    // 64) | 5.
    for (int i = 3; i >= 0; --i) {
        r = (r << 64) | v.word(i);
    }
    return r;
}

const Pairs& pairs(int divisor_words) {
    // One slot per divisor width, indexed directly, so the width must be 1 to 4. A slot is filled
    // on first use and the returned reference stays valid for the rest of the run.
    static Pairs cache[5];
    Pairs& p = cache[divisor_words];
    if (p.a.empty()) {
        // Seeding with the width makes each set repeatable and different from the others.
        std::mt19937_64 rng(divisor_words);
        for (int i = 0; i < 1024; ++i) {
            // The shift clears the top bit of the last word.
            rt::U256 a(rng(), rng(), rng(), rng() >> 1);
            uint64_t w[4] = {0, 0, 0, 0};
            for (int k = 0; k < divisor_words; ++k) {
                // Setting the low bit makes every used word nonzero, so the divisor has exactly
                // the requested number of words and can never be zero.
                w[k] = rng() | 1;
            }
            rt::U256 b(w[0], w[1], w[2], w[3]);
            p.a.push_back(a);
            p.b.push_back(b);
            p.x.push_back(to_boost(a));
            p.y.push_back(to_boost(b));
        }
    }
    return p;
}

void U256Mul(benchmark::State& state) {
    const Pairs& p = pairs(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        rt::U256 r;
        // The mask wraps the index over the 1024 pairs without a division, which works only
        // because the count is a power of two.
        bool o = rt::mul_overflow(p.a[i & 1023], p.b[i & 1023], r);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(o);
        ++i;
    }
}
BENCHMARK(U256Mul)->Arg(1)->Arg(2)->Arg(4);

void BoostMul(benchmark::State& state) {
    const Pairs& p = pairs(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        // Boost's uint256_t is unchecked: an overflowing product wraps modulo 2^256 and no flag is
        // reported, unlike mul_overflow above.
        uint256_t r = p.x[i & 1023] * p.y[i & 1023];
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
BENCHMARK(BoostMul)->Arg(1)->Arg(2)->Arg(4);

void U256Div(benchmark::State& state) {
    const Pairs& p = pairs(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        auto qr = rt::divmod(p.a[i & 1023], p.b[i & 1023]);
        benchmark::DoNotOptimize(qr);
        ++i;
    }
}
BENCHMARK(U256Div)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

void BoostDiv(benchmark::State& state) {
    const Pairs& p = pairs(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        uint256_t q, r;
        // Asks for quotient and remainder in one call, to match what divmod returns.
        boost::multiprecision::divide_qr(p.x[i & 1023], p.y[i & 1023], q, r);
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
BENCHMARK(BoostDiv)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

void KeyDerivation(benchmark::State& state) {
    rt::MapKey entry{};
    entry.hash[5] = 9;
    rt::U256 k(3);
    for (auto _ : state) {
        // Each key is the input of the next derivation, so the calls form a chain and cannot be
        // computed once and reused.
        k = rt::ClassField{2}.ApplyOn(entry.ApplyOn(k));
        benchmark::DoNotOptimize(k);
    }
}
BENCHMARK(KeyDerivation);

const std::string& megabyte(bool ascii) {
    static std::string text[2];
    // The bool is the index: slot 1 holds the ASCII text, slot 0 the mixed one.
    std::string& s = text[ascii];
    if (s.empty()) {
        std::mt19937 rng(1);
        const char* words[] = {"Alpha", "beta", "GAMMA", "d\xc3\xa9lta", "\xc3\x89psilon", "zeta"};
        // Stops at the first length of at least 2^20 bytes, so the text runs over by a few bytes
        // at most.
        while (s.size() < (1u << 20)) {
            // Only the first three words are pure ASCII. Drawing from all six adds two words with
            // a two-byte UTF-8 letter.
            s += ascii ? words[rng() % 3] : words[rng() % 6];
            s += ',';
        }
    }
    return s;
}

void Split(benchmark::State& state) {
    const std::string& s = megabyte(true);
    for (auto _ : state) {
        auto pieces = rt::text::split(s, ",");
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(Split);

void SplitPlainLoop(benchmark::State& state) {
    const std::string& s = megabyte(true);
    for (auto _ : state) {
        std::vector<std::string_view> pieces;
        std::size_t start = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == ',') {
                // Pieces are views into the cached text, so no characters are copied.
                pieces.emplace_back(s.data() + start, i - start);
                start = i + 1;
            }
        }
        // The rest after the last comma is a piece too. The text ends in a comma, so it is empty
        // here: "beta,zeta," gives "beta", "zeta" and "".
        pieces.emplace_back(s.data() + start, s.size() - start);
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(SplitPlainLoop);

void ToLower(benchmark::State& state) {
    const std::string& s = megabyte(state.range(0) != 0);
    for (auto _ : state) {
        std::string r = rt::text::to_lower(s);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(ToLower)->Arg(1)->Arg(0); // ASCII, then UTF-8

void ToLowerPlainLoop(benchmark::State& state) {
    // ASCII only, because a bytewise tolower cannot handle letters of more than one byte.
    const std::string& s = megabyte(true);
    for (auto _ : state) {
        std::string r(s.size(), '\0');
        for (std::size_t i = 0; i < s.size(); ++i) {
            // The cast matters: tolower on a negative char value is undefined.
            r[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(ToLowerPlainLoop);

// The loop itself: a counting handler and a jump back, charged to a real meter.
struct LoopScope {
    rt::CallStack stack;
    rt::Meter meter = rt::NewMeter();
    rt::Raised raised;
    uint64_t counter = 0;
    uint64_t rounds = 0;
};

const rt::OpcodeTable& loop_ops() {
    static const rt::OpcodeTable t{{0, "TERM", 0}, {1, "DEST", 0}, {2, "JUMP", 1}, {3, "INCR", 1}};
    return t;
}

// The static hooks run_instructions calls through its template argument, all working on the
// LoopScope passed in.
struct LoopPolicy {
    using Scope = LoopScope;
    static void inject(Scope& s, const rt::FrameMark& m) { s.stack.inject(m); }
    static bool charge(Scope& s, uint64_t cost) { return s.meter.Spend(cost); }
    static bool charge_plain(Scope& s, uint64_t cost) {
        // Charging becomes a bare addition that cannot fail. Using the counter, which the
        // benchmark reads afterwards, keeps the addition from being removed.
        s.counter += cost;
        return true;
    }
    static rt::Traced trace(Scope& s, const rt::Untraced& u) {
        return u.with_trace(s.stack.trace(loop_ops()));
    }
    static const rt::Untraced& exhausted() {
        // Static, because the hooks hand out references that must outlive the call.
        static const rt::Untraced u{"builtin.MeterExhausted", "meter exhausted", false};
        return u;
    }
    static const rt::Untraced& bad_jump_out_of_bounds() { return exhausted(); }
    static const rt::Untraced& bad_jump_not_a_dest() { return exhausted(); }
    static const rt::OpcodeTable& opcodes() { return loop_ops(); }
    static rt::Raised& raised(Scope& s) { return s.raised; }
};

// Hides the base charge and does not override it. The choice is made at compile time by naming
// this type as P.
struct PlainChargePolicy : LoopPolicy {
    static bool charge(Scope& s, uint64_t cost) { return charge_plain(s, cost); }
};

rt::Continuation opDEST(LoopScope&, std::span<const uint8_t>) {
    return rt::Continuation::ok(1);
}
rt::Continuation opINCR(LoopScope& s, std::span<const uint8_t> a) {
    s.counter += rt::Operands(a).reg(0);
    return rt::Continuation::ok(10);
}
rt::Continuation opJUMP(LoopScope& s, std::span<const uint8_t> a) {
    // Ends the program on the thousandth visit, so the jump back is taken 999 times.
    if (++s.rounds == 1000) {
        return rt::Continuation::term();
    }
    return rt::Continuation::jump(10, rt::Operands(a).reg(0));
}

// Two INCRs as one step, each at its own cost.
rt::Continuation opINCR2(LoopScope& s, std::span<const uint8_t> a) {
    // The fused step sees the operands of both instructions in a row, one register byte each.
    s.counter += rt::Operands(a).reg(0) + rt::Operands(a).reg(1);
    return rt::Continuation::paired(rt::Continuation::ok(10), 0);
}
uint64_t loop_base(uint8_t op) {
    // Repeats the cost opINCR reports, so the two numbers have to change together.
    return op == 3 ? 10 : 0;
}
rt::InstructionFunc<LoopScope> fuse_incr(const rt::Instruction& a, const rt::Instruction& b) {
    // A null result leaves the two instructions unfused.
    return a.Op == 3 && b.Op == 3 ? opINCR2 : nullptr;
}

template <class P, bool Paired> void InterpreterLoop(benchmark::State& state) {
    rt::InstructionSet<LoopScope> set{};
    set[1] = opDEST;
    set[2] = opJUMP;
    set[3] = opINCR;
    // DEST sits at index 0, followed by eight INCRs and the JUMP whose operand 0 leads back to it.
    rt::Instructions code{{1, {}}};
    for (int i = 0; i < 8; ++i) {
        code.push_back({3, {1}});
    }
    code.push_back({2, {0}});
    rt::BoundCode<LoopScope> bound(set, loop_ops(), code, Paired ? loop_base : nullptr,
                                   Paired ? fuse_incr : nullptr);
    for (auto _ : state) {
        // The scope must be new each time: opJUMP tests rounds for equality with 1000, so a reused
        // scope would already be past its stopping point.
        LoopScope s;
        s.stack.push(rt::CallFrame::root());
        auto r = rt::run_instructions<P>(s, bound);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(s.counter);
    }
    // 1000 rounds of 10 instructions, 10,000 per iteration. Fused pairs still count as two, which
    // keeps the rows comparable.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000 * code.size()));
}
BENCHMARK(InterpreterLoop<LoopPolicy, false>)->Name("InterpreterLoop/meter");
BENCHMARK(InterpreterLoop<PlainChargePolicy, false>)->Name("InterpreterLoop/plain_charge");
// The INCRs bound in pairs.
BENCHMARK(InterpreterLoop<LoopPolicy, true>)->Name("InterpreterLoop/meter_pairs");

} // namespace
