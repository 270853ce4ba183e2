// The lab shell: one reading command against a session of 1,000 users and 100 logics with a
// snapshot file stored after it, and the file store's save and load of a 10 MB payload.

#include <benchmark/benchmark.h>

#include <filesystem>

#include <unistd.h>

#include "support/hex.h"
#include "ulvo/engine/engine.h"
#include "ulvo/manifest/manifest.h"
#include "velklab/src/file_storage.h"
#include "velklab/src/shell.h"

namespace {

namespace fs = std::filesystem;
using ulvo::protocol::HttpMethod;

// Times one shell command against a filled session, and the file store's save and load of a large
// payload. Each benchmark works in its own directory, named after a label and the process id, so
// two runs at the same time do not share files. The directory is cleared before use but not
// created here, and a benchmark that runs to its end removes it again.
fs::path scratch(const char* name) {
    auto dir = fs::temp_directory_path() /
               (std::string("velklab_bench_") + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

// The manifest holds a single routine and is the same for every logic; only the name in the
// request differs.
std::string logic_body(const std::string& name) {
    ulvo::manifest::Manifest m;
    m.kind = ulvo::manifest::ManifestKind::Logic;
    m.version = ulvo::Version::V0_8_0;
    ulvo::manifest::Routine r;
    r.name = "Run";
    r.kind = "invoke";
    r.mode = "dynamic";
    m.elements.push_back(ulvo::manifest::Element{r});
    return R"({"name":")" + name + R"(","manifest":{"encoding":"ZORN","content":")" +
           velk::support::to_hex(m.zornize()) + R"("}})";
}

void BM_LabShellReadingCommand(benchmark::State& state) {
    const fs::path dir = scratch("cmd");
    // The session takes ownership of the engine, so the setup below reaches it through
    // session.request(), and that reference is good only as long as the session lives.
    velklab::ExecutionEnvironment session("main", std::make_unique<ulvo::engine::Engine>(), nullptr,
                                          std::make_unique<velklab::FileStorage>(dir));
    auto& engine = session.request();
    for (int i = 0; i < 1000; ++i) {
        engine.make_request("/users", HttpMethod::Post,
                            R"({"username":"user)" + std::to_string(i) + R"("})",
                            {{std::string(ulvo::protocol::kEnvironmentHeader), "main"}});
    }
    for (int i = 0; i < 100; ++i) {
        engine.make_request("/logics", HttpMethod::Post, logic_body("logic" + std::to_string(i)),
                            {{std::string(ulvo::protocol::kEnvironmentHeader), "main"}});
    }
    // Runs after the users and logics are in place, so that it works on the filled engine.
    if (auto filled = velklab::restore_and_populate_cache(session, {std::nullopt, false, true});
        !filled) {
        state.SkipWithError(filled.error().c_str());
        return;
    }
    // One untimed run shows that the command works before anything is measured, and keeps any
    // first-time cost out of the loop.
    if (auto first = velklab::exec_expression(session, "users"); !first) {
        state.SkipWithError(first.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto answer = velklab::exec_expression(session, "users");
        benchmark::DoNotOptimize(answer);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_LabShellReadingCommand)->Unit(benchmark::kMillisecond);

// The payload is built on the first call and kept until the program ends, so save and load work on
// the same bytes and callers hold a reference, not a copy.
const velklab::Payload& ten_megabytes() {
    static const velklab::Payload payload = [] {
        velklab::Payload p(10 << 20);
        for (std::size_t i = 0; i < p.size(); ++i) {
            // 131 is odd, so every stretch of 256 bytes holds each value once; byte 2 is 262 cut
            // to 6.
            p[i] = static_cast<std::uint8_t>(i * 131);
        }
        return p;
    }();
    return payload;
}

void BM_LabShellSave(benchmark::State& state) {
    const fs::path dir = scratch("save");
    // The function passed in returns the same number each time, so nothing the store derives from
    // it changes between iterations.
    velklab::FileStorage store(dir, [] { return std::int64_t{1704067200}; });
    for (auto _ : state) {
        auto saved = store.save("main", ten_megabytes());
        benchmark::DoNotOptimize(saved);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ten_megabytes().size()));
    fs::remove_all(dir);
}
BENCHMARK(BM_LabShellSave)->Unit(benchmark::kMillisecond);

void BM_LabShellLoad(benchmark::State& state) {
    const fs::path dir = scratch("load");
    velklab::FileStorage store(dir, [] { return std::int64_t{1704067200}; });
    // Saved once before timing, because the loads below need an entry under the same key.
    store.save("main", ten_megabytes());
    for (auto _ : state) {
        auto loaded = store.load("main");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ten_megabytes().size()));
    fs::remove_all(dir);
}
BENCHMARK(BM_LabShellLoad)->Unit(benchmark::kMillisecond);

} // namespace
