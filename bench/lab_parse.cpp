// The lab parse entry on typical lab lines: lexing, the lab machine and the command tree,
// and a syntax error with its expected-token list.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "velklab/parser/lexer.h"
#include "velklab/parser/parse.h"

namespace {

// Times the lab's parser and its tokenizer over one shared set of command lines, and the parser
// alone on a line it rejects. One iteration handles the whole set, so the first two rows count
// twelve items per iteration and their rates can be compared directly: the gap between them is
// what parsing adds to lexing.
const std::vector<std::string> lines = {
    "users",
    "get default.sender",
    "register alice as 0x1f",
    "invoke bank.transfer(to: bob, amount: 5) as alice with bob, carol/read fuel 1000",
    "deploy Token.Setup(supply: 1000000) as alice",
    "compile Token from manifest (build/token.json)",
    "get events.Transfer from token on alice with { *, amount, }",
    "set default.basefuel (5000)",
    "storagekey 2 idx(0) fld(owner) key(alice)",
    "grant storage_mutate to callers(alice, bob) origins(any) through bank as carol",
    "observe bank.balances.alice",
    "docencode {\"a\": 1, \"b\": [2, 3]}",
};

void BM_LabParseLines(benchmark::State& state) {
    // Summed inside the loop over all iterations, so the total is reported as it stands, without
    // multiplying by the iteration count.
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& line : lines) {
            auto r = velklab::parse(line);
            benchmark::DoNotOptimize(r);
            bytes += line.size();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_LabParseLines);

void BM_LabTokenize(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& line : lines) {
            auto tokens = velklab::tokenize(line);
            benchmark::DoNotOptimize(tokens);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_LabTokenize);

void BM_LabParseError(benchmark::State& state) {
    // The event filter in the shared lines separates its entries with commas; here the comma
    // between a and b is left out.
    const std::string line = "get events with { a b }";
    for (auto _ : state) {
        auto r = velklab::parse(line);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LabParseError);

} // namespace
