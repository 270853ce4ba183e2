// The events query over 100,000 events: by name, by name and a topic, and through the whole
// request with its JSON answer.

#include <benchmark/benchmark.h>

#include "ulvo/engine/engine.h"
#include "ulvo/engine/events_filter.h"

namespace {

using namespace ulvo;
using namespace ulvo::engine;

constexpr std::size_t kEvents = 100000;

protocol::Hash32 topic_of(std::uint32_t n) {
    protocol::Hash32 h;
    h.bytes[28] = static_cast<std::uint8_t>(n >> 24);
    h.bytes[29] = static_cast<std::uint8_t>(n >> 16);
    h.bytes[30] = static_cast<std::uint8_t>(n >> 8);
    h.bytes[31] = static_cast<std::uint8_t>(n);
    return h;
}

// Events of four names over ten logics, each with a second topic of 100 values.
std::vector<Event> events() {
    const std::string names[] = {"Transfer", "Mint", "Burn", "Approve"};
    std::vector<Event> out;
    out.reserve(kEvents);
    for (std::uint32_t i = 0; i < kEvents; ++i) {
        Event e;
        e.ixhash = topic_of(i / 3);
        e.logic_id.bytes[34] = static_cast<std::uint8_t>(i % 10);
        e.topics = {name_digest(names[i % 4]), topic_of(i % 100)};
        e.data.bytes = {0x0f};
        out.push_back(std::move(e));
    }
    return out;
}

using Query = std::vector<std::pair<std::string, std::string>>;

// Collecting the conditions and selecting from a copy of all events, as the handler does.
void filter(benchmark::State& state, const Query& query) {
    const auto all = events();
    for (auto _ : state) {
        const auto f = EventsFilter::from_query(query);
        benchmark::DoNotOptimize(f.select(all));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEvents));
}

void BM_FilterByName(benchmark::State& state) {
    filter(state, {{"name", "Transfer"}});
}
BENCHMARK(BM_FilterByName)->Unit(benchmark::kMillisecond);

void BM_FilterByNameAndTopic(benchmark::State& state) {
    filter(state, {{"name", "Transfer"}, {"name", "Mint"}, {"topic1", topic_of(7).to_string()}});
}
BENCHMARK(BM_FilterByNameAndTopic)->Unit(benchmark::kMillisecond);

// The whole request: lookup, copy under the read lock, filter, JSON answer.
void BM_EventsRequest(benchmark::State& state) {
    Engine engine;
    (*engine.environment("main"))->with_write([](Environment& e) { e.events = events(); });
    const std::string path = "/events?name=Transfer&topic1=" + topic_of(8).to_string();
    const protocol::Headers headers{{std::string(protocol::kEnvironmentHeader), "main"}};
    for (auto _ : state) {
        auto answer = engine.make_request(path, protocol::HttpMethod::Get, "", headers);
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEvents));
}
BENCHMARK(BM_EventsRequest)->Unit(benchmark::kMillisecond);

} // namespace
