// Write and read speed of a manifest of 1,000 routines in its JSON, YAML and zorn forms, and
// the JSON reader's throughput on a large document.

#include <benchmark/benchmark.h>

#include "support/json_value.h"
#include "ulvo/manifest/manifest.h"

namespace {

using namespace ulvo::manifest;

Manifest big_manifest() {
    Manifest m;
    m.elements.push_back(
        Element{State{{{0, "supply", "u64"}, {1, "owner", "identifier"}}, {}, StateMode::Logic}});
    const std::vector<std::uint8_t> code{0x72, 1, 2, 3, 0x72, 4, 5, 6, 0};
    for (int i = 0; i < 1000; ++i) {
        Routine r;
        r.name = "routine_" + std::to_string(i);
        r.mode = "dynamic";
        r.kind = i % 2 ? "invoke" : "internal";
        r.deps = {0, static_cast<Position>(i)};
        r.accepts = {{0, "amount", "u64"}, {1, "to", "identifier"}};
        r.returns = {{0, "ok", "bool"}};
        r.executes.bin = code;
        r.executes.instructions = {{0x72, {1, 2, 3}}, {0x72, {4, 5, 6}}, {0, {}}};
        m.elements.push_back(Element{std::move(r)});
    }
    return m;
}

const Manifest& manifest() {
    static const Manifest m = big_manifest();
    return m;
}

void BM_JsonWrite(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(manifest().to_json());
    }
}
BENCHMARK(BM_JsonWrite);

void BM_JsonRead(benchmark::State& state) {
    const auto text = manifest().to_json();
    for (auto _ : state) {
        auto m = Manifest::from_json(text);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonRead);

void BM_YamlWrite(benchmark::State& state) {
    for (auto _ : state) {
        auto text = manifest().to_yaml();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_YamlWrite);

void BM_YamlRead(benchmark::State& state) {
    const auto text = manifest().to_yaml().value();
    for (auto _ : state) {
        auto m = Manifest::from_yaml(text);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_YamlRead);

void BM_ZornWrite(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(manifest().zornize());
    }
}
BENCHMARK(BM_ZornWrite);

void BM_ZornRead(benchmark::State& state) {
    const auto bytes = manifest().zornize();
    for (auto _ : state) {
        auto m = Manifest::dezornize(bytes);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ZornRead);

// The reader alone: every value of a large document read and dropped, then into a value tree.
void BM_JsonReaderSkip(benchmark::State& state) {
    const auto text = manifest().to_json();
    for (auto _ : state) {
        velk::support::JsonReader r(text);
        auto ok = r.skip_value();
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonReaderSkip);

void BM_JsonValueParse(benchmark::State& state) {
    const auto text = manifest().to_json();
    for (auto _ : state) {
        auto v = velk::support::parse_json_value(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonValueParse);

// A YAML document whose flow sequences open `range(0)` deep and never close: refused at the
// nesting bound, so the time stays flat however deep the input goes.
void BM_YamlDeepFlowRefused(benchmark::State& state) {
    const std::string text = "deep: " + std::string(static_cast<std::size_t>(state.range(0)), '[');
    for (auto _ : state) {
        auto m = Manifest::from_yaml(text);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_YamlDeepFlowRefused)->Arg(20'000)->Arg(80'000)->Arg(200'000);

// Many values nested just within the bound: time grows with the length of the input.
void BM_YamlDeepFlowWithinBound(benchmark::State& state) {
    const std::string nest = std::string(510, '[') + std::string(510, ']');
    std::string text = "deep: [";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        text += nest + ",";
    }
    text += "1]\n";
    for (auto _ : state) {
        auto m = Manifest::from_yaml(text);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_YamlDeepFlowWithinBound)->Arg(20)->Arg(80)->Arg(200);

} // namespace
