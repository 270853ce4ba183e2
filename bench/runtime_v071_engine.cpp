// The 0.7.1 engine through its runtime: the counted add, call and storage loops beside Lua
// 5.4 running the same loops; a checked-addition loop beside the same loop in plain
// C++, routine recursion, map writes stored in one STORE, and one Run050 interaction with its
// disks and asset store.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/lua_loops.h"
#include "bench/luajit_row.h"
#include "support/hex.h"
#include "ulvo/runtime/common/asset.h"
#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/entry/entry.h"
#include "ulvo/runtime/v071/opcode/opcode.h"
#include "ulvo/runtime/v071/runtime.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace rt = ulvo::runtime::v071;
namespace dt = rt::datatypes;
namespace zorn = ulvo::runtime::zorn;
using ulvo::runtime::Instruction;
using ulvo::runtime::Instructions;
namespace op = rt::opcode;

namespace {

Instruction I(uint8_t code, std::vector<uint8_t> args = {}) {
    return Instruction{code, std::move(args)};
}

rt::Bytes32 ident(uint8_t b) {
    rt::Bytes32 out{};
    out[0] = b;
    return out;
}

dt::TypeFieldsPtr fields(std::vector<dt::DatatypePtr> types) {
    std::vector<dt::TypeField> out;
    for (std::size_t i = 0; i < types.size(); ++i) {
        out.push_back({std::string(1, static_cast<char>('a' + i)), std::move(types[i])});
    }
    return dt::NewFields(std::move(out));
}

struct Program {
    rt::BytecodeArtifact art;

    Program() {
        art.Version = rt::kSupportedArtifactVersion;
        art.ArtifactKind = "logic";
        art.Directory.Name = "Bench";
    }
    uint64_t routine(const std::string& name, Instructions code,
                     std::vector<dt::DatatypePtr> in = {}, std::vector<dt::DatatypePtr> out = {}) {
        const uint64_t ptr = art.Elements.size();
        auto c = rt::NewDefinedCallable({fields(std::move(in)), fields(std::move(out))}, name, ptr,
                                        {}, std::move(code));
        auto e = std::make_shared<rt::ArtifactElement>();
        e->Kind = rt::element::Callable;
        e->Data = *rt::EncodeDefinedCallable(*c);
        art.Elements.push_back(std::move(e));
        art.Directory.Callsites[name] = ptr;
        return ptr;
    }
    uint64_t state(dt::TypeFieldsPtr f) {
        rt::StateDef def;
        def.fields = std::move(f);
        auto e = std::make_shared<rt::ArtifactElement>();
        e->Kind = rt::element::State;
        e->Data = *zorn::Zornize(def);
        art.Elements.push_back(std::move(e));
        art.Directory.LogicState = art.Elements.size() - 1;
        return *art.Directory.LogicState;
    }
};

const rt::Bytes32 kLogic = ident(1);
const rt::Bytes32 kUser = ident(2);

std::unique_ptr<rt::Runtime> load(const Program& p, uint64_t effort,
                                  std::shared_ptr<rt::MemoryDisk> disk = nullptr) {
    auto r = rt::NewRuntime(0, effort, ~uint64_t{0});
    auto art = std::make_shared<rt::BytecodeArtifact>(p.art);
    if (!disk) {
        disk = std::make_shared<rt::MemoryDisk>();
        (void)disk->make(kLogic);
    }
    (void)r->Spawn(art, std::make_shared<rt::Drive>(kLogic, disk), nullptr, kLogic);
    return r;
}

rt::CallResult call(rt::Runtime& r, const std::string& callsite, zorn::Document doc = {}) {
    auto a = rt::NewAction(callsite, std::move(doc), {}, kLogic);
    return r.Call(kLogic, *a);
}

// $1 counts to $2 in steps of $3; each round: DEST, ADD, LT, JUMPI.
void BM_AddLoop(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    Program p;
    const auto u64 = dt::primitive(rt::Primitive::U64);
    p.routine("Run",
              {I(op::OBTAIN, {2, 0}), I(op::PMAKE, {1, 5}), I(op::PMAKE, {3, 5}), I(op::INCR, {3}),
               I(op::LDPTR1, {9, 5}), I(op::DEST), I(op::ADD, {1, 1, 3}), I(op::LT, {4, 1, 2}),
               I(op::JUMPI, {9, 4}), I(op::YIELD, {1, 0})},
              {u64}, {u64});
    auto r = load(p, ~uint64_t{0});
    zorn::Document doc;
    doc.SetRaw("a", zorn::Raw(rt::make_u64(n)->Encode()));
    uint64_t effort = 0;
    for (auto _ : state) {
        auto out = call(*r, "Run", doc);
        if (out.err) {
            state.SkipWithError(out.err->Error.c_str());
            break;
        }
        effort += out.meterState.EffortSpent;
        benchmark::DoNotOptimize(out);
    }
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(n * 4 * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["effort/s"] =
        benchmark::Counter(static_cast<double>(effort), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddLoop)->Arg(10000);

// The same rounds as plain checked additions and comparisons.
void BM_AddLoopNative(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        uint64_t x = 0;
        while (true) {
            auto s = ulvo::runtime::checked_add(x, uint64_t{1});
            if (!s) {
                break;
            }
            x = *s;
            if (!(x < n)) {
                break;
            }
        }
        benchmark::DoNotOptimize(x);
    }
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(n * 4 * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddLoopNative)->Arg(10000);

// --- three loops beside the same loops run by Lua 5.4 --------------------------------------

constexpr uint64_t kTurns = 10000;
namespace vb = velk::bench;

// Runs the routine "Run" of `p` on n = kTurns and Lua's `lua` loop for as many turns, once
// each per iteration.
void lua_row(benchmark::State& state, const Program& p, const char* lua, uint64_t per_turn) {
    auto r = load(p, ~uint64_t{0});
    zorn::Document doc;
    doc.SetRaw("a", zorn::Raw(rt::make_u64(kTurns)->Encode()));
    vb::engine_and_lua(state, kTurns, lua, per_turn, [&] {
        const rt::CallResult out = call(*r, "Run", doc);
        if (out.err) {
            state.SkipWithError(out.err->Error.c_str());
            return false;
        }
        return true;
    });
}

// A routine "Run" of input a = n and output a: $10 counts from 0 to $12 = n in steps of
// $11 = 1. After `setup`, each turn runs DEST, `body`, ADD, LT and JUMPI; then `last`.
uint64_t counted(Program& p, Instructions setup, Instructions body, Instruction last) {
    const auto u64 = dt::primitive(rt::Primitive::U64);
    Instructions code = {I(op::OBTAIN, {12, 0}), I(op::PMAKE, {10, 5}), I(op::PMAKE, {11, 5}),
                         I(op::INCR, {11})};
    code.insert(code.end(), setup.begin(), setup.end());
    code.push_back(I(op::LDPTR1, {14, static_cast<uint8_t>(code.size() + 1)}));
    code.push_back(I(op::DEST));
    code.insert(code.end(), body.begin(), body.end());
    code.insert(code.end(), {I(op::ADD, {10, 10, 11}), I(op::LT, {13, 10, 12}),
                             I(op::JUMPI, {14, 13}), std::move(last)});
    return p.routine("Run", std::move(code), {u64}, {u64});
}

// Each turn: DEST, ADD, LT, JUMPI.
void BM_V071AddLoop(benchmark::State& state) {
    Program p;
    counted(p, {}, {}, I(op::YIELD, {10, 0}));
    lua_row(state, p, vb::kLuaAddLoop, 4);
}
BENCHMARK(BM_V071AddLoop)->UseManualTime();

// Each turn also calls a routine that takes nothing and gives nothing: DEST, CARGS, CALLC,
// the callee's TERM, ADD, LT, JUMPI.
void BM_V071CallLoop(benchmark::State& state) {
    Program p;
    const uint64_t callee = p.routine("Callee", {I(op::TERM)});
    counted(p, {I(op::LDPTR1, {8, static_cast<uint8_t>(callee)})},
            {I(op::CARGS, {6}), I(op::CALLC, {7, 8, 6})}, I(op::YIELD, {10, 0}));
    lua_row(state, p, vb::kLuaCallLoop, 7);
}
BENCHMARK(BM_V071CallLoop)->UseManualTime();

// Each turn loads the logic's u64 field, adds one and stores it: DEST, LLOAD, GATHER, INCR,
// DISPER, STORE, ADD, LT, JUMPI.
void BM_V071StorageLoop(benchmark::State& state) {
    Program p;
    p.state(fields({dt::primitive(rt::Primitive::U64)}));
    counted(p, {},
            {I(op::LLOAD, {0, 0}), I(op::GATHER, {1, 0}), I(op::INCR, {1}), I(op::DISPER, {0, 1}),
             I(op::STORE, {0})},
            I(op::YIELD, {10, 0}));
    lua_row(state, p, vb::kLuaStorageLoop, 9);
}
BENCHMARK(BM_V071StorageLoop)->UseManualTime();

// The same three loops in LuaJIT's interpreter, where it is installed.
const bool luajit_rows =
    (vb::register_luajit_row("BM_V071AddLoopLuaJIT", vb::kLuaAddLoop),
     vb::register_luajit_row("BM_V071CallLoopLuaJIT", vb::kLuaCallLoop),
     vb::register_luajit_row("BM_V071StorageLoopLuaJIT", vb::kLuaStorageLoop), true);

// n turns that append to a varray and take its size, as a loop over range(n) does: the cost
// per turn stays flat as the varray grows.
void BM_V071AppendLoop(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    Program p;
    const auto u64 = dt::primitive(rt::Primitive::U64);
    // The varray type is the element after the routine.
    counted(p, {I(op::PMAKE, {6, 5}), I(op::LDPTR1, {5, 1}), I(op::VMAKE, {0, 5, 6})},
            {I(op::APPEND, {0, 10}), I(op::SIZE, {7, 0})}, I(op::YIELD, {7, 0}));
    auto e = std::make_shared<rt::ArtifactElement>();
    e->Kind = rt::element::Typedef;
    const dt::DatatypePtr varray = std::make_shared<const dt::VarrayType>(u64);
    e->Data = *dt::Encode(varray.get());
    p.art.Elements.push_back(std::move(e));
    auto r = load(p, ~uint64_t{0});
    zorn::Document doc;
    doc.SetRaw("a", zorn::Raw(rt::make_u64(n)->Encode()));
    for (auto _ : state) {
        auto out = call(*r, "Run", doc);
        if (out.err) {
            state.SkipWithError(out.err->Error.c_str());
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetComplexityN(static_cast<int64_t>(n));
    state.counters["time/turn"] =
        benchmark::Counter(static_cast<double>(n * state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_V071AppendLoop)->Arg(1000)->Arg(10000)->Complexity();

// A routine that calls itself until the depth limit refuses the next frame.
void BM_CallRecursion(benchmark::State& state) {
    Program p;
    p.routine("Run", {I(op::LDPTR1, {1, 0}), I(op::CARGS, {2}), I(op::CALLC, {0, 1, 2})});
    auto r = load(p, ~uint64_t{0});
    for (auto _ : state) {
        auto out = call(*r, "Run");
        benchmark::DoNotOptimize(out);
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(1000 * state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CallRecursion);

// 10^4 SETKEY into a stored u64 -> u64 map, then one STORE.
Program map_program() {
    Program p;
    const auto u64 = dt::primitive(rt::Primitive::U64);
    p.state(fields({std::make_shared<const dt::MappingType>(rt::Primitive::U64, u64)}));
    p.routine("Fill",
              {I(op::OBTAIN, {2, 0}), I(op::LLOAD, {0, 0}), I(op::PMAKE, {1, 5}),
               I(op::LDPTR1, {9, 4}), I(op::DEST), I(op::INCR, {1}), I(op::SETKEY, {0, 1, 1}),
               I(op::LT, {4, 1, 2}), I(op::JUMPI, {9, 4}), I(op::STORE, {0})},
              {u64});
    return p;
}

void BM_SetKeyStore(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    Program p = map_program();
    zorn::Document doc;
    doc.SetRaw("a", zorn::Raw(rt::make_u64(n)->Encode()));
    for (auto _ : state) {
        auto r = load(p, ~uint64_t{0});
        auto out = call(*r, "Fill", doc);
        if (out.err) {
            state.SkipWithError(out.err->Error.c_str());
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["keys/s"] = benchmark::Counter(static_cast<double>(n * state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SetKeyStore)->Arg(10000);

// An asset store of one asset held by n owners, encoded.
std::string asset_store(uint64_t n) {
    namespace as = ulvo::runtime::asset;
    as::AssetStore s;
    as::AssetDescriptor d;
    d.assetID = ident(0x77);
    d.symbol = "GEM";
    s.assets[d.assetID] = d;
    for (uint64_t i = 0; i < n; ++i) {
        rt::Bytes32 owner{};
        for (int b = 0; b < 8; ++b) {
            owner[31 - b] = static_cast<uint8_t>(i >> (8 * b));
        }
        auto h = as::NewAssetObject(0);
        h.Deposit(0, as::BigInt(i + 1));
        s.objects[owner][d.assetID] = std::move(h);
    }
    return velk::support::to_hex(s.Encode());
}

// One Run050 interaction over a disk that holds 10^4 keys and a store of 10^4 holders.
void BM_Run050OverALargeDisk(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    Program p = map_program();
    auto disk = std::make_shared<rt::MemoryDisk>();
    (void)disk->make(kLogic);
    {
        auto r = load(p, ~uint64_t{0}, disk);
        zorn::Document doc;
        doc.SetRaw("a", zorn::Raw(rt::make_u64(n)->Encode()));
        (void)call(*r, "Fill", doc);
    }
    p.routine("Ok", {I(op::TERM)});
    zorn::Zornizer logics = zorn::NewZornizer();
    {
        zorn::Zornizer one = zorn::NewZornizer();
        (void)one.ZornizeAny(zorn::Any(*zorn::Zornize(kLogic)));
        (void)one.ZornizeAny(zorn::Any(*zorn::Zornize(p.art)));
        (void)one.ZornizeAny(zorn::Any(disk->Zornize()->Bytes()));
        logics.ZornizePacked(&one);
    }
    zorn::Zornizer actors = zorn::NewZornizer();
    zorn::Zornizer ixns = zorn::NewZornizer();
    {
        zorn::Zornizer one = zorn::NewZornizer();
        one.ZornizeString("invoke");
        one.ZornizeUint(1);
        one.ZornizeUint(1000000);
        one.ZornizeString("Ok");
        one.ZornizeDocument(nullptr);
        (void)one.ZornizeAny(zorn::Any(*zorn::Zornize(rt::Bytes32{})));
        ixns.ZornizePacked(&one);
    }
    const std::string l = velk::support::to_hex(logics.Packed());
    const std::string a = velk::support::to_hex(actors.Packed());
    const std::string i = velk::support::to_hex(ixns.Packed());
    const std::string origin = velk::support::to_hex(kUser);
    const std::string assets = asset_store(n);
    for (auto _ : state) {
        return_result_050* b =
            Run050(l.c_str(), a.c_str(), i.c_str(), origin.c_str(), "", assets.c_str());
        benchmark::DoNotOptimize(b);
        ReleaseResult050(b);
    }
}
BENCHMARK(BM_Run050OverALargeDisk)->Arg(10000);

} // namespace
