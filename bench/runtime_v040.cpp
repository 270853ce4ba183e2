// The 0.4.0 engine: a straight run of ADD instructions through Call of a spawned machine,
// beside the same checked additions in plain C++, so the cost of one dispatched instruction
// (handler, register write, metering) is visible; and a counted loop (ADD, LT, JUMPI) beside
// the same checked loop in C++; and 10^4 SetKey then Store on a storage mapping. Then the add,
// call and load-and-store loops, each beside the same loop run by Lua 5.4.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench/checked_loop.h"
#include "bench/lua_loops.h"
#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/v040/machine.h"
#include "ulvo/runtime/v040/values/access.h"

namespace v040 = ulvo::runtime::v040;
namespace dt = ulvo::runtime::v040::datatypes;
namespace st = ulvo::runtime::v040::storage;
namespace zn = ulvo::runtime::zorn;

namespace {

// Everything one machine needs. The machine is given the address of meter, so the object must stay
// where it is, and meter is declared first so that it is destroyed after the machine.
struct Spawned {
    std::shared_ptr<st::MemoryDisk> disk = *st::NewMemoryDisk(std::nullopt);
    std::shared_ptr<v040::BytecodeArtifact> art = std::make_shared<v040::BytecodeArtifact>();
    v040::ActorPtr logic;
    v040::ActorPtr sender;
    v040::metering::Meter meter = v040::metering::NewMeter();
    std::unique_ptr<v040::Machine> machine;
    zn::Document data;

    explicit Spawned(uint64_t adds) {
        ulvo::runtime::Bytes32 a{}, b{}, root{};
        // The two actors' identifiers differ only in the last byte.
        a[31] = 1;
        b[31] = 2;
        logic = v040::NewDynamicActor(a, st::NewDrive(disk, a, root),
                                      std::make_shared<v040::events::Inbox>(a));
        sender = v040::NewStaticActor(b, st::NewDrive(disk, b, root));
        auto u64 = dt::primitive(dt::Primitive::U64);
        v040::DefinedCallable c;
        c.Name = "Sum";
        c.Fields.Inputs = dt::NewFields({{"a", u64}, {"b", u64}});
        c.Fields.Outputs = dt::NewFields({{"x", u64}});
        // Operands are register, then input slot: a goes to register 1 and b to register 2.
        c.Instructs = {{0x04, {1, 0}}, {0x04, {2, 1}}};
        for (uint64_t i = 0; i < adds; ++i) {
            // Destination first, then the two sources: register 1 grows by b. With a = 0 and b =
            // 1, the routine yields exactly `adds`.
            c.Instructs.push_back({0x72, {1, 1, 2}});
        }
        c.Instructs.push_back({0x05, {1, 0}});
        // The call site holds an index into Elements. Sum is the first element pushed, hence 0.
        art->Directory.Callsites["Sum"] = 0;
        art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
            v040::ArtifactElement{5, {}, c.Zornize()->Bytes()}));
        machine = *v040::NewRuntime()->Spawn(art, logic, &meter);
        // Values are set in encoded form: a 0x03 byte, then the number's bytes. Zero has no bytes
        // after the 0x03.
        data.SetRaw("a", zn::Raw(zn::Buffer{0x03}));
        data.SetRaw("b", zn::Raw(zn::Buffer{0x03, 0x01}));
    }
};

void BM_AddsThroughCall(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    // The program itself grows with n: n ADDs in a row with no jump, plus three instructions to
    // load and yield.
    Spawned s(n);
    for (auto _ : state) {
        // A new action is made for each call and is part of the timed work, spread over the n
        // additions.
        auto a = v040::NewAction(s.sender, "Sum", s.data);
        auto r = s.machine->Call(*a);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_AddsThroughCall)->Arg(1000)->Arg(10000);

void BM_AddsInCxx(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        uint64_t x = 0;
        for (uint64_t i = 0; i < n; ++i) {
            auto r = ulvo::runtime::checked_add(x, uint64_t{1});
            if (!r) {
                break;
            }
            x = *r;
            // Inside the loop on purpose: without it the compiler could fold the n additions into
            // one.
            benchmark::DoNotOptimize(x);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_AddsInCxx)->Arg(1000)->Arg(10000);

// i from 0 to n by one: DEST, ADD, LT, JUMPI back while i < n, then i yielded.
struct Counted : Spawned {
    // With no ADDs requested, the base still places a Sum element at index 0, so Count lands at
    // index 1.
    Counted() : Spawned(0) {
        auto u64 = dt::primitive(dt::Primitive::U64);
        v040::DefinedCallable c;
        c.Name = "Count";
        c.Fields.Inputs = dt::NewFields({{"n", u64}, {"one", u64}, {"zero", u64}});
        c.Fields.Outputs = dt::NewFields({{"i", u64}});
        // Register 1 is n, 2 is one, 3 is i, 4 the test and 0 the jump target. The target 4 is the
        // index of DEST, so adding an instruction before it means changing that operand. The test
        // comes after the addition: n = 3 gives i = 1, 2, 3 and yields 3, while n = 0 still runs
        // one turn and yields 1.
        c.Instructs = {{0x04, {1, 0}},    {0x04, {2, 1}}, {0x04, {3, 2}},
                       {0x11, {0, 4}},    {0x01, {}},     {0x72, {3, 3, 2}},
                       {0x44, {4, 3, 1}}, {0x03, {0, 4}}, {0x05, {3, 0}}};
        // Taken before the push, when the size equals the index the new element will get.
        art->Directory.Callsites["Count"] = art->Elements.size();
        art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
            v040::ArtifactElement{5, {}, c.Zornize()->Bytes()}));
    }
    static zn::Document inputs(uint64_t n) {
        zn::Document d;
        zn::Buffer count{0x03};
        for (int shift = 56; shift >= 0; shift -= 8) {
            // Skips leading zero bytes but keeps inner ones, since the buffer is longer than its
            // first byte once a digit is written: 1000 becomes 03 03 e8, 256 becomes 03 01 00, and
            // 0 stays 03.
            if (count.size() > 1 || (n >> shift) != 0) {
                count.push_back(static_cast<uint8_t>(n >> shift));
            }
        }
        d.SetRaw("n", zn::Raw(count));
        d.SetRaw("one", zn::Raw(zn::Buffer{0x03, 0x01}));
        d.SetRaw("zero", zn::Raw(zn::Buffer{0x03}));
        return d;
    }
};

void BM_CountedLoopThroughCall(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    Counted s;
    const zn::Document data = s.inputs(n);
    for (auto _ : state) {
        auto a = v040::NewAction(s.sender, "Count", data);
        auto r = s.machine->Call(*a);
        if (!r.out) {
            // The error pointer is tested first, because a call can come back without output and
            // without an error.
            state.SkipWithError(r.err ? r.err->Error.c_str() : "no output");
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    // Items are turns of the loop, and each turn dispatches four instructions.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_CountedLoopThroughCall)->Arg(1000)->Arg(10000);

BENCHMARK(BM_CountedLoopInCxx)->Arg(1000)->Arg(10000);

// A mapping u64 -> u64 in storage over a fresh drive: n entries set, then stored.
void BM_StorageMappingSetKeyThenStore(benchmark::State& state) {
    namespace vl = ulvo::runtime::v040::values;
    const auto n = static_cast<uint64_t>(state.range(0));
    const auto type = std::make_shared<const dt::MappingType>(dt::Primitive::U64,
                                                              dt::primitive(dt::Primitive::U64));
    for (auto _ : state) {
        // Disk, drive and register are built off the clock, and anew in each iteration, so every
        // run writes into empty storage.
        state.PauseTiming();
        auto disk = *st::NewMemoryDisk(std::nullopt);
        auto drive = st::NewDrive(disk, ulvo::runtime::Bytes32{}, ulvo::runtime::Bytes32{});
        st::Accessor access{drive, nullptr, true};
        st::Slot* slot = *access.Borrow(0, 0);
        vl::Value m = *vl::NewStorageRegister(type, slot, ulvo::runtime::U256(0));
        state.ResumeTiming();
        for (uint64_t i = 0; i < n; ++i) {
            // Here a null result means success. Storing i + 1 keeps every value nonzero, including
            // the first.
            if (vl::SetKey(m, vl::Value::U64(i), vl::Value::U64(i + 1)) != nullptr) {
                state.SkipWithError("SetKey failed");
                return;
            }
        }
        if (vl::Store(m) != nullptr) {
            state.SkipWithError("Store failed");
            return;
        }
        benchmark::DoNotOptimize(disk);
    }
    // One item is one entry: its SetKey plus its share of the single Store.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_StorageMappingSetKeyThenStore)->Arg(10000);

// The loops that Lua runs beside them, each in its own call site: the counted add loop
// (s = s + i), the call loop (x = inc(x)) and a load-and-store loop on a logic state field
// (count = count + 1). Inputs as Counted's: n, one, zero.
struct Loops : Spawned {
    // Instructions a turn of each loop dispatches.
    static constexpr velk::bench::TurnSizes kTurn{5, 11, 9};

    Loops() : Spawned(0) {
        auto u64 = dt::primitive(dt::Primitive::U64);
        const auto inputs = dt::NewFields({{"n", u64}, {"one", u64}, {"zero", u64}});
        const auto outputs = dt::NewFields({{"r", u64}});

        v040::StateDef state{0, dt::NewFields({{"count", u64}})};
        // The state element has to be in the artifact first, since the directory refers to it by
        // the index add returns.
        art->Directory.LogicState = add(7, state.Zornize()->Bytes());

        // The index is needed twice: as the callable's own point and, narrowed to one byte, as the
        // operand that loads the call target. It must therefore stay below 256.
        const uint64_t inc = art->Elements.size();
        add(5, callable({dt::NewFields({{"x", u64}}), dt::NewFields({{"y", u64}})}, "Inc", inc, {},
                        {{0x04, {0, 0}}, {0x70, {0}}, {0x05, {0, 0}}}));
        // After `pre`: 0 n, 1 one, 2 i, 3 result, 4 test, 5 the loop's head.
        auto loop = [&](const char* name, ulvo::runtime::Instructions body,
                        v040::DynamicAccess access, ulvo::runtime::Instructions pre = {}) {
            ulvo::runtime::Instructions code = pre;
            // Four loads and the pointer load come before DEST, so its index is 5 plus the length
            // of `pre`: 5 for Add and Store, 6 for Call. It is a one-byte operand as well.
            const auto head = static_cast<uint8_t>(pre.size() + 5);
            // Both i and the result start from input 2, which is zero.
            code.insert(code.end(), {{0x04, {0, 0}},
                                     {0x04, {1, 1}},
                                     {0x04, {2, 2}},
                                     {0x04, {3, 2}},
                                     {0x11, {5, head}},
                                     {0x01, {}}});
            // A body may write register 3 and those from 6 up. Changing 0, 1, 2 or 5 would upset
            // the count or the jump.
            code.insert(code.end(), body.begin(), body.end());
            code.insert(code.end(),
                        {{0x72, {2, 2, 1}}, {0x44, {4, 2, 0}}, {0x03, {5, 4}}, {0x05, {3, 0}}});
            // Read before add pushes the element, so the call site and the callable's point get
            // the same index.
            art->Directory.Callsites[name] = art->Elements.size();
            add(5,
                callable({inputs, outputs}, name, art->Elements.size(), access, std::move(code)));
        };
        // Adds i before it is raised, so n = 4 yields 0 + 1 + 2 + 3 = 6. With DEST and the three
        // closing instructions, a turn is five.
        loop("Add", {{0x72, {3, 3, 2}}}, {});
        // Register 6 receives Inc's index once, ahead of the loop. A turn is eight instructions
        // here and three inside Inc, the 11 of kTurn; the result goes up by one each time and ends
        // at n.
        loop("Call", {{0x0a, {7}}, {0x55, {7, 0, 3}}, {0x0c, {8, 6, 7}}, {0x54, {3, 8, 0}}}, {},
             {{0x11, {6, static_cast<uint8_t>(inc)}}});
        // Works in registers 6 and 7 only, so the yielded result stays zero and the count lives in
        // the state field. Five instructions plus four of the frame make nine.
        loop("Store", {{0x90, {6, 0}}, {0x9c, {7, 6}}, {0x70, {7}}, {0x9b, {6, 7}}, {0x9f, {6}}},
             {true, false, false});
        // Replaces the machine the base constructor made before these elements existed. It draws
        // on the same meter.
        machine = *v040::NewRuntime()->Spawn(art, logic, &meter);
    }
    uint64_t add(int64_t kind, zn::Buffer data) {
        art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
            v040::ArtifactElement{kind, {}, std::move(data)}));
        return art->Elements.size() - 1;
    }
    static zn::Buffer callable(v040::CallFields f, const char* name, uint64_t point,
                               v040::DynamicAccess access, ulvo::runtime::Instructions code) {
        // Positional initialisation: the order must follow the members of DefinedCallable.
        v040::DefinedCallable c{std::move(f), name, point, 0, access, std::move(code)};
        return c.Zornize()->Bytes();
    }
};

void engine_loop(benchmark::State& state, const char* site, const char* lua_loop,
                 uint64_t per_turn) {
    // The artifact and machine are built once per benchmark run, outside the measured callback.
    Loops s;
    const auto turns = static_cast<uint64_t>(state.range(0));
    const zn::Document data = Counted::inputs(turns);
    // One run of the callback is a whole call of `turns` turns. It returns false once an error has
    // been recorded.
    velk::bench::engine_and_lua(state, turns, lua_loop, per_turn, [&] {
        auto a = v040::NewAction(s.sender, site, data);
        auto r = s.machine->Call(*a);
        if (!r.out) {
            state.SkipWithError(r.err ? r.err->Error.c_str() : "no output");
            return false;
        }
        benchmark::DoNotOptimize(r);
        return true;
    });
}

// The comma expression exists for its side effect: the rows are registered during static
// initialisation, before main starts, and the bool merely gives the call a place to run.
const bool registered = (velk::bench::register_site_rows(engine_loop, Loops::kTurn), true);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
