// An events answer of 10,000 events: decoding it into the lab's answer and printing it.

#include <benchmark/benchmark.h>

#include "ulvo/protocol/records.h"
#include "velklab/res_handlers/payload_text.h"
#include "velklab/res_handlers/schemas.h"
#include "zorn/codec.h"

namespace {

using namespace ulvo::protocol;

// Builds the JSON text of an events answer and times the two halves of showing it: decoding the
// text into the lab's answer type, and printing an answer that was decoded once beforehand. The
// text is made before either loop, so building it is not measured. Events alternate between the
// two kinds, starting with a built-in log event at index 0.
std::string answer_text(std::size_t count) {
    events::EventsResponse r{"success", std::nullopt, std::nullopt};
    std::vector<interaction::Event> list(count);
    const auto data = zorn::zornize(std::map<std::string, std::uint64_t>{{"amount", 5}});
    // half of them built-in log events with one topic, the others with three topics
    for (std::size_t i = 0; i < count; ++i) {
        auto& e = list[i];
        // The index is cut to one byte, so hashes repeat every 256 events: event 256 has the same
        // hash as event 0.
        e.ixhash.bytes.fill(static_cast<std::uint8_t>(i));
        e.logic_id.bytes.fill(0x11);
        e.data.bytes = data;
        if (i % 2 == 0) {
            // The address is taken from the logic id, so the id has to be filled first.
            e.address = e.logic_id.identifier();
            e.topics = {velklab::builtin_log_topic()};
        } else {
            e.topics = {e.ixhash, e.ixhash, e.ixhash};
        }
    }
    r.data = std::move(list);
    return to_json(r);
}

void BM_LabEventsDecode(benchmark::State& state) {
    const std::string text = answer_text(10000);
    for (auto _ : state) {
        auto a = velklab::ActionSchema::deserialize_json<velklab::GetEventsByFilter>(text);
        benchmark::DoNotOptimize(a);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LabEventsDecode)->Unit(benchmark::kMillisecond);

void BM_LabEventsDisplay(benchmark::State& state) {
    auto a =
        velklab::ActionSchema::deserialize_json<velklab::GetEventsByFilter>(answer_text(10000));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a->display());
    }
}
BENCHMARK(BM_LabEventsDisplay)->Unit(benchmark::kMillisecond);

} // namespace
