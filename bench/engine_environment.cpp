// Snapshot capture and restore of a large environment (1,000 logics, 10,000 slots), and the
// assembly of one interaction for 1, 100 and 1,000 logics behind a bridge that answers at once.

#include <benchmark/benchmark.h>

#include "support/hex.h"
#include "ulvo/engine/environment.h"

namespace {

using namespace ulvo;
using namespace ulvo::engine;

// Puts `n` big-endian in the last four bytes and `tag` in the first, so n = 258 ends in 0, 0, 1,
// 2. The tags keep the ranges apart: 1 for logics, 2 for slot keys, 3 for users, so equal numbers
// never give equal addresses across them.
Address address_of(std::uint32_t n, std::uint8_t tag) {
    Address a;
    a.bytes[0] = tag;
    a.bytes[28] = static_cast<std::uint8_t>(n >> 24);
    a.bytes[29] = static_cast<std::uint8_t>(n >> 16);
    a.bytes[30] = static_cast<std::uint8_t>(n >> 8);
    a.bytes[31] = static_cast<std::uint8_t>(n);
    return a;
}

// The one routine is named "Ping" because BM_InteractionAssembly asks for that callsite; the two
// names must change together.
manifest::Manifest small_manifest() {
    manifest::Manifest m;
    manifest::Routine r;
    r.name = "Ping";
    r.kind = "invoke";
    m.elements.push_back(manifest::Element{r});
    return m;
}

// `logics` logics with `slots` slots spread over their disks, and ten users.
Environment environment(std::size_t logics, std::size_t slots) {
    Environment env;
    const manifest::Manifest m = small_manifest();
    for (std::uint32_t i = 0; i < logics; ++i) {
        const Address a = address_of(i, 1);
        LogicId id;
        // The address fills the id from its fourth byte on, so the first three keep what LogicId
        // starts with.
        std::copy(a.bytes.begin(), a.bytes.end(), id.bytes.begin() + 3);
        Logic l = Logic::make(id, m);
        l.deployed = true;
        env.insert_logic("logic" + std::to_string(i), std::move(l));
        env.create_account(a, Account{{}, AccountKind::Logic});
        env.set_disk(a, MemoryDisk::make(a.bytes));
    }
    for (std::uint32_t s = 0; s < slots; ++s) {
        // Slots go round the logics in turn: with 1,000 logics and 10,000 slots, logic 0 gets
        // slots 0, 1000, up to 9000, ten in all. `logics` must not be zero when `slots` is above
        // zero, since the remainder divides by it.
        const Address owner = address_of(s % logics, 1);
        env.disks[owner].set(owner.bytes, address_of(s, 2).bytes, zorn::Bytes(8, 7));
    }
    for (std::uint32_t u = 0; u < 10; ++u) {
        const Address a = address_of(u, 3);
        env.insert_user("user" + std::to_string(u), a);
        env.create_account(a, Account{{}, AccountKind::User});
    }
    env.set_default_sender("user0");
    return env;
}

void BM_SnapshotCapture(benchmark::State& state) {
    // Built before the timed loop, so only the capture is measured.
    const Environment env = environment(1000, 10000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(env.to_snapshot_bytes());
    }
}
BENCHMARK(BM_SnapshotCapture)->Unit(benchmark::kMillisecond);

void BM_SnapshotRestore(benchmark::State& state) {
    const zorn::Bytes bytes = environment(1000, 10000).to_snapshot_bytes();
    // One environment serves all iterations, so passes after the first restore into one that has
    // already been through a restore.
    Environment env;
    for (auto _ : state) {
        auto restored = env.restore_from_snapshot_bytes(bytes);
        benchmark::DoNotOptimize(restored);
    }
    // Iterations times the snapshot size lets the library report bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SnapshotRestore)->Unit(benchmark::kMillisecond);

void BM_InteractionAssembly(benchmark::State& state) {
    // The argument sets the number of logics; with no slots, the disks stay empty and the runs
    // differ only in that number.
    Environment env = environment(static_cast<std::size_t>(state.range(0)), 0);
    InteractionRequest request;
    request.name = "logic0";
    request.callsite = "Ping";
    request.calldata.bytes = zorn::zornize(zorn::Document{});
    const Array32 target = env.logic("logic0")->address().bytes;
    // The bridge fails at once, so what is measured is the checks and the assembly.
    const RunFn run = [](const auto&, const auto&, const auto&, const auto&,
                         const auto&) -> Expected<execute::RunResult> {
        return tl::unexpected(std::string("stop"));
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(env.execute(execute::IxnKind::Invoke, request, target, run));
    }
}
BENCHMARK(BM_InteractionAssembly)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
