// The test road of one module with 1,000 test calls: the whole road (call texts to checked
// outputs) and its pieces, the call texts to interactions, the runtime library's entry point
// alone, and the decoding of its results, each per call, so that the bridge's share next to
// the engine's is visible.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/roster_project.h"
#include "compiler/velkbrax/rw/memory_rw.h"
#include "parser/actions/grammar.h"
#include "src/test_command.h"
#include "support/hex.h"
#include "ulvo/artifact/artifact.h"
#include "ulvo/codegen/driver/driver.h"
#include "ulvo/execute/call_result.h"
#include "ulvo/execute/run.h"
#include "ulvo/execute/test_calls.h"
#include "ulvo/runtime/entry/entry.h"

namespace {

namespace ex = ulvo::execute;

constexpr int kCalls = 1000;

const char* kSource = R"(velk tally

state logic:
    total U64

endpoint deploy Init():
    mutate 0 -> tally.Logic.total

endpoint invoke dynamic Count(by U64) -> (total U64):
    mutate current <- tally.Logic.total:
        current += by
        total = current
)";

struct Fixture {
    ulvo::manifest::Manifest manifest;
    std::vector<std::string> calls;
    std::string error;
};

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture out;
        velkbrax::VelkbraxMemoryRW store;
        store.add("./tally/velk.brax",
                  "[velk]\nversion = \"0.9.4\"\n[module]\nname = \"tally\"\n"
                  "version = \"0.0.1\"\nlicense = []\nrepository = \"\"\nauthors = []\n");
        auto brax = velkbrax::VelkBrax::read(store, "./tally");
        auto file = velk::parser::parse(kSource);
        if (!brax || !file) {
            out.error = "the bench module does not read";
            return out;
        }
        file->file_name = "tally.velk";
        ulvo::codegen::UlvoCodegen codegen;
        const std::vector<velk::ast::VelkFile> sources{*file};
        const auto loaded = velkbrax::Project::load(store, *brax, sources, "/std/");
        auto result = codegen.run(sources, loaded, *brax);
        if (!result) {
            out.error = result.error().message();
            return out;
        }
        auto manifest = ulvo::manifest::Manifest::generate_from(
            std::span(&*result, 1), velkbrax::BinFormat::BIN, ulvo::Version::V0_8_0);
        if (!manifest) {
            out.error = manifest.error().message();
            return out;
        }
        out.manifest = std::move(*manifest);
        out.calls.push_back("deploy Init()");
        while (out.calls.size() < kCalls) {
            out.calls.push_back("invoke Count(by: " + std::to_string(out.calls.size()) + ")");
        }
        return out;
    }();
    return f;
}

void per_call(benchmark::State& state) {
    state.counters["per_call"] = benchmark::Counter(
        kCalls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Call texts to checked outputs, as the test command runs one module.
void BM_WholeRoad(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        auto outs = velk::cli::testing::run_manifest(f.manifest, f.calls, 100000, 10000, {});
        if (!outs || outs->size() != kCalls) {
            state.SkipWithError("the calls did not run");
            return;
        }
        benchmark::DoNotOptimize(outs);
    }
    per_call(state);
}
// The compile runs on a thread of its own: the time that counts is the wall clock's.
BENCHMARK(BM_WholeRoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseInteractions(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        auto ixns = ex::parse_interactions(f.calls, f.manifest);
        benchmark::DoNotOptimize(ixns);
    }
    per_call(state);
}
BENCHMARK(BM_ParseInteractions)->Unit(benchmark::kMillisecond);

struct Texts {
    std::string logics, actors, ixns, sender, name, access;
    std::vector<ex::IxnWithHash> parsed;
};

// The texts the driver hands to the entry point, made once.
Texts entry_texts(const Fixture& f) {
    Texts t;
    auto ixns = ex::parse_interactions(f.calls, f.manifest);
    t.parsed = *ixns;
    for (auto& x : t.parsed) {
        x = ex::IxnWithHash::from(ex::Ixn{x.kind, 1, 100000, 10000, x.callsite, x.calldata});
    }
    zorn::Array32 logic_id;
    logic_id.fill(1);
    zorn::Array32 sender;
    sender.fill(2);
    ex::LogicWithDisk logic{std::make_shared<const ulvo::artifact::Artifact>(
                                *ulvo::artifact::Artifact::try_from(f.manifest)),
                            logic_id, ex::MemoryDisk::make(logic_id)};
    std::vector<ex::LogicWithDisk060> logics{ex::LogicWithDisk060{&logic}};
    std::vector<ex::ActorWithDisk> actors{ex::ActorWithDisk{
        sender, ulvo::artifact::AccessLevel::Write, ex::MemoryDisk::make(sender)}};
    t.logics = ex::hex_list(logics);
    t.actors = ex::hex_list(actors);
    t.ixns = ex::hex_list(t.parsed);
    t.sender = velk::support::to_hex(sender);
    t.name = logic.artifact->name;
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    ex::AccessControl{}.write(buf);
    t.access = velk::support::to_hex(std::move(buf).output());
    return t;
}

// The runtime library's part: decoding its texts, running, encoding the results.
void BM_EntryPoint(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const Texts t = entry_texts(f);
    for (auto _ : state) {
        return_result_050* block = Run080(t.logics.c_str(), t.actors.c_str(), t.ixns.c_str(),
                                          t.sender.c_str(), t.name.c_str(), "", t.access.c_str());
        benchmark::DoNotOptimize(block->result);
        ReleaseResult050(block);
    }
    per_call(state);
}
BENCHMARK(BM_EntryPoint)->Unit(benchmark::kMillisecond);

void BM_ParseRunResult(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const Texts t = entry_texts(f);
    return_result_050* block = Run080(t.logics.c_str(), t.actors.c_str(), t.ixns.c_str(),
                                      t.sender.c_str(), t.name.c_str(), "", t.access.c_str());
    const std::string result = block->result;
    ReleaseResult050(block);
    for (auto _ : state) {
        auto outs = ex::parse_run_result(result, f.manifest, t.parsed);
        if (!outs) {
            state.SkipWithError(outs.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(outs);
    }
    per_call(state);
}
BENCHMARK(BM_ParseRunResult)->Unit(benchmark::kMillisecond);

// The test road of the roster project: a deploy, one call that fills a map with N entries,
// then 100 calls that each add one more, all in one run of the runtime (as the test command
// runs a module's calls); the whole road per call of the hundred and per stored entry.
void BM_WholeRoadStoredMap(benchmark::State& state) {
    const auto& roster = velk::bench::roster_project();
    if (!roster.error.empty()) {
        state.SkipWithError(roster.error.c_str());
        return;
    }
    constexpr int kPuts = 100;
    const auto n = static_cast<std::uint64_t>(state.range(0));
    std::vector<std::string> calls{"deploy Init()",
                                   "invoke Fill(start: 0, n: " + std::to_string(n) + ")"};
    for (int i = 0; i < kPuts; ++i) {
        calls.push_back("invoke Put(key: " + std::to_string(n + i) + ", value: 1)");
    }
    for (auto _ : state) {
        auto outs =
            velk::cli::testing::run_manifest(roster.manifest, calls, 1000000000, 1000000000, {});
        if (!outs || outs->size() != calls.size() || outs->back().failed()) {
            state.SkipWithError("the calls did not run");
            return;
        }
        benchmark::DoNotOptimize(outs);
    }
    state.counters["per_call"] = benchmark::Counter(
        kPuts, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["per_entry"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_WholeRoadStoredMap)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
