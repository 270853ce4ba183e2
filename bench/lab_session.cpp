// A lab session in process through the engine and the real bridge: invokes that each add one
// entry to a map in a logic's state. The session row runs N such invokes from an empty map;
// the stored row times one invoke against a map of N entries (filled in one call beforehand).
// Both report the time per invoke and per stored entry.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/roster_project.h"
#include "support/hex.h"
#include "ulvo/engine/engine.h"

namespace {

using namespace ulvo;
using namespace ulvo::engine;

const velk::bench::RosterProject& fixture() {
    return velk::bench::roster_project();
}

// The body of an interaction with the given arguments (label and u64 value, in ascending label
// order as the document writes them).
std::string body(const std::string& callsite, std::map<std::string, std::uint64_t> args,
                 const std::string& extra = "") {
    zorn::Document::Map m;
    for (const auto& [k, v] : args) {
        m.insert_or_assign(k, zorn::zornize(v));
    }
    return "{\"name\":\"roster\",\"callsite\":\"" + callsite + "\",\"calldata\":\"0x" +
           velk::support::to_hex(zorn::zornize(zorn::Document(std::move(m)))) +
           "\",\"participants\":[]" + extra + "}";
}

struct Session {
    Engine engine;
    protocol::Headers headers{{std::string(protocol::kEnvironmentHeader), "main"}};

    Session() {
        auto env = engine.environment("main");
        (*env)->with_write([](Environment& e) {
            for (std::uint8_t u : {1, 2}) {
                Address a;
                a.bytes.fill(u);
                e.insert_user(u == 1 ? "alice" : "bob", a);
                e.create_account(a, Account{{}, AccountKind::User});
            }
            e.set_default_sender("alice");
            LogicId id;
            id.bytes.fill(5);
            id.bytes[0] = 0x08;
            id.bytes[1] = id.bytes[2] = 0;
            Logic l = Logic::make(id, fixture().manifest);
            e.create_account(l.address(), Account{{}, AccountKind::Logic});
            e.insert_logic("roster", std::move(l));
        });
    }

    // Whether the answer is a success.
    bool call(const std::string& kind, const std::string& text) {
        auto answer = engine.make_request("/interact/logic/" + kind, protocol::HttpMethod::Post,
                                          text, headers);
        return answer && answer->starts_with("{\"status\":\"success\"");
    }
};

void per_invoke(benchmark::State& state, double invokes, double entries) {
    state.counters["per_invoke"] = benchmark::Counter(
        invokes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["per_entry"] =
        benchmark::Counter(invokes * entries, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

// N invokes from an empty map, each adding one entry.
void BM_LabSessionGrowingMap(benchmark::State& state) {
    if (!fixture().error.empty()) {
        state.SkipWithError(fixture().error.c_str());
        return;
    }
    const auto n = static_cast<std::uint64_t>(state.range(0));
    std::vector<std::string> puts;
    for (std::uint64_t i = 0; i < n; ++i) {
        puts.push_back(body("Put", {{"key", i}, {"value", i}}));
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>();
        if (!s->call("deploy", body("Init", {}))) {
            state.SkipWithError("the deploy failed");
            return;
        }
        state.ResumeTiming();
        for (const std::string& p : puts) {
            if (!s->call("invoke", p)) {
                state.SkipWithError("an invoke failed");
                return;
            }
        }
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    // The map holds n / 2 entries on average over the session.
    per_invoke(state, static_cast<double>(n), static_cast<double>(n) / 2);
}
BENCHMARK(BM_LabSessionGrowingMap)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// One invoke that adds an entry to a map of N entries; the keys come round after 64 calls, so
// the map stays within 64 entries of N.
void BM_LabInvokeStoredMap(benchmark::State& state) {
    if (!fixture().error.empty()) {
        state.SkipWithError(fixture().error.c_str());
        return;
    }
    const auto n = static_cast<std::uint64_t>(state.range(0));
    Session s;
    const std::string limits = ",\"fuel\":1000000000,\"volume\":1000000000";
    if (!s.call("deploy", body("Init", {})) ||
        !s.call("invoke", body("Fill", {{"start", 0}, {"n", n}}, limits))) {
        state.SkipWithError("the fill failed");
        return;
    }
    std::vector<std::string> puts;
    for (std::uint64_t i = 0; i < 64; ++i) {
        puts.push_back(body("Put", {{"key", n + i}, {"value", i}}));
    }
    std::size_t at = 0;
    for (auto _ : state) {
        if (!s.call("invoke", puts[at++ % puts.size()])) {
            state.SkipWithError("an invoke failed");
            return;
        }
    }
    per_invoke(state, 1, static_cast<double>(n));
}
BENCHMARK(BM_LabInvokeStoredMap)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
