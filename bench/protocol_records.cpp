// Write and read speed of a 10,000-event list (what a snapshot stores) and of an interaction
// answer, and the decoding of request paths.

#include <benchmark/benchmark.h>

#include "ulvo/protocol/endpoint.h"
#include "ulvo/protocol/records.h"

namespace {

using namespace ulvo::protocol;

// The content depends only on the index, so each run encodes identical data.
std::vector<interaction::Event> events(std::size_t count) {
    std::vector<interaction::Event> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto& e = out[i];
        // The cast keeps the low byte, so hashes repeat every 256 events: event 256 has the same
        // bytes as event 0.
        e.ixhash.bytes.fill(static_cast<std::uint8_t>(i));
        e.logic_id.bytes.fill(0x11);
        // Even events get an address and odd ones keep the default, so the list mixes both shapes.
        if (i % 2 == 0) {
            e.address = e.logic_id.identifier();
        }
        e.topics.assign(2, e.ixhash);
        // The fill byte wraps as well: event 37 gives 259, stored as 3.
        e.data.bytes.assign(24, static_cast<std::uint8_t>(i * 7));
    }
    return out;
}

interaction::InteractionResponse answer() {
    // Aggregate initialisation goes by position, so reordering members of these records changes
    // what each value means here.
    interaction::InteractionResponse r{
        "success", std::nullopt,
        interaction::InvokeDeployEnlist{{}, {true, 1234, ZornBytes{{1, 2, 3}}, ""}}, 1234,
        events(20)};
    return r;
}

void BM_EventListWrite(benchmark::State& state) {
    // Built before the loop, so only the encoding is timed.
    const auto list = events(10000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(to_json(list));
    }
}
BENCHMARK(BM_EventListWrite);

void BM_EventListRead(benchmark::State& state) {
    // The input is the writer's own output, so a change to the format reaches this benchmark
    // without editing a fixture.
    const std::string text = to_json(events(10000));
    for (auto _ : state) {
        benchmark::DoNotOptimize(from_json<std::vector<interaction::Event>>(text));
    }
    // Counts the length of the encoded text, not the size of the decoded events.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EventListRead);

void BM_InteractionResponseWrite(benchmark::State& state) {
    const auto r = answer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(to_json(r));
    }
}
BENCHMARK(BM_InteractionResponseWrite);

void BM_InteractionResponseRead(benchmark::State& state) {
    const std::string text = to_json(answer());
    for (auto _ : state) {
        benchmark::DoNotOptimize(from_json<interaction::InteractionResponse>(text));
    }
}
BENCHMARK(BM_InteractionResponseRead);

void BM_EndpointTryFrom(benchmark::State& state) {
    // The paths differ in depth, and one carries a query with a percent escape.
    const std::string paths[] = {"/users/alice", "/accounts/0xab/storage/0x01/k",
                                 "/events?topic=a%20b&address=0x12", "/", "/nothing/here"};
    // One iteration decodes all five paths, so the reported time is for the set and not for a
    // single path.
    for (auto _ : state) {
        for (const auto& p : paths) {
            benchmark::DoNotOptimize(Endpoint::try_from(p));
        }
    }
}
BENCHMARK(BM_EndpointTryFrom);

} // namespace
