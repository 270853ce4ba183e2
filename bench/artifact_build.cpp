// Building the artifact of a manifest of 1,000 routines and 50 classes, and writing it in the
// forms of engines 0.3.2 and 0.6.x to 0.8.x.

#include <benchmark/benchmark.h>

#include "ulvo/artifact/artifact.h"
#include "ulvo/manifest/manifest.h"

namespace {

using namespace ulvo::manifest;

// Builds one large manifest in memory and times two steps on it: converting it to an artifact, and
// serialising the converted artifact. The class index wraps round, so routine 73 takes an item of
// class.C23 and each of the 50 classes is the item type of 20 routines.
Manifest big_manifest(ulvo::Version version) {
    Manifest m;
    m.version = version;
    m.elements.push_back(Element{
        State{{{0, "supply", "u64"}, {1, "owner", "class.C0"}}, {}, StateMode::Persistent}});
    for (int c = 0; c < 50; ++c) {
        Class k;
        k.name = "C" + std::to_string(c);
        k.fields = {{0, "id", "u64"}, {1, "tags", "[]string"}, {2, "book", "map[string]u64"}};
        m.elements.push_back(Element{std::move(k)});
    }
    for (int i = 0; i < 1000; ++i) {
        Routine r;
        r.name = "routine_" + std::to_string(i);
        r.mode = "persistent";
        r.kind = i % 2 ? "invoke" : "internal";
        r.deps = {0};
        r.accepts = {{0, "amount", "u64"}, {1, "item", "class.C" + std::to_string(i % 50)}};
        r.returns = {{0, "ok", "bool"}};
        r.executes.instructions.assign(20, {0x72, {1, 2, 3}});
        m.elements.push_back(Element{std::move(r)});
    }
    return m;
}

// Made on the first call and kept until the program ends, so both benchmarks convert the same
// object.
const Manifest& manifest() {
    static const Manifest m = big_manifest(ulvo::Version::V0_8_0);
    return m;
}

void BM_ArtifactFromManifest(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ulvo::artifact::Artifact::try_from(manifest()));
    }
}
BENCHMARK(BM_ArtifactFromManifest);

void BM_ArtifactWrite(benchmark::State& state) {
    auto artifact = ulvo::artifact::Artifact::try_from(manifest()).value();
    // The conversion ran once, ahead of the loop, so the loop times the writing alone. Replacing
    // the version here lets each registered argument write the same elements for another version.
    artifact.version = static_cast<ulvo::Version>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = artifact.zornize();
        bytes += out->size();
        benchmark::DoNotOptimize(out);
    }
    // The sum over all iterations, as SetBytesProcessed takes the total of the run and not the
    // size of one output.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ArtifactWrite)->Arg(0)->Arg(4);

} // namespace
