/*
 * Times single operations of the v083 runtime: arithmetic on u64 and U256 values, built-in methods
 * of byte strings and text, and the filling of a storage varray. The arithmetic loops call
 * `rt::arith` directly, while the method benchmarks build a receiver and go through `run_method`,
 * which picks the body by its code and loops over it. The varray benchmark writes into a
 * `MapSlot`, an in-memory map made anew for each iteration, whose entry count then shows whether
 * the store was complete.
 */
#include <cstdint>
#include <string>
#include <unordered_map>

#include <benchmark/benchmark.h>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/primitive.h"

namespace rt = ulvo::runtime::v083;
namespace dt = ulvo::runtime::v083::datatypes;
using ulvo::runtime::U256;

namespace {

// Keeps every write; reads find nothing, as for fresh state.
class MapSlot final : public rt::Slot {
public:
    tl::expected<bool, rt::Exception> has(const U256& key) override {
        return data_.count(key.to_be32()) > 0;
    }
    tl::expected<std::span<const uint8_t>, rt::Exception> get(const U256& key, int64_t) override {
        auto it = data_.find(key.to_be32());
        if (it == data_.end()) {
            return tl::unexpected(rt::StorageIssue("storage key not found"));
        }
        // The span points into the stored buffer, so a later set or del of the same key can
        // invalidate it. Adding other keys does not, since an unordered_map keeps its elements in
        // place when it rehashes.
        return it->second;
    }
    rt::Exception set(const U256& key, std::span<const uint8_t> v, int64_t) override {
        data_[key.to_be32()].assign(v.begin(), v.end());
        return {};
    }
    rt::Exception del(const U256& key, int64_t) override {
        // Erasing an absent key does nothing and still reports success.
        data_.erase(key.to_be32());
        return {};
    }
    bool IsMutable() const override { return true; }
    const rt::Bytes32& Identifier() const override { return id_; }
    int64_t scope() const override { return 0; }
    std::size_t size() const { return data_.size(); }

private:
    std::unordered_map<rt::Bytes32, rt::Buffer, ulvo::runtime::Bytes32Hash> data_;
    rt::Bytes32 id_{1};
};

void BM_U64Add(benchmark::State& state) {
    uint64_t a = 1;
    for (auto _ : state) {
        auto r = rt::arith::Add(a, uint64_t{3});
        // Each sum feeds the next add, so the loop cannot be folded into a constant. The mask
        // keeps `a` within 16 bits, far from overflow: from 65533 the sum 65536 becomes 0.
        a = (*r)->as_u64()->Value() & 0xffff;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_U64Add);

void BM_U256AddMul(benchmark::State& state) {
    U256 a(0x123456789abcdefull, 0x1111, 0, 0);
    U256 b(0xfedcba987654321ull, 0, 0, 0);
    for (auto _ : state) {
        auto s = rt::arith::Add(a, b);
        auto m = rt::arith::Mul((*s)->as_u256()->Value(), U256(3));
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_U256AddMul);

void BM_U256Div(benchmark::State& state) {
    U256 a = U256::max();
    U256 b(0xfedcba987654321ull, 0x77, 0, 0);
    for (auto _ : state) {
        auto q = rt::arith::Div(a, b);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_U256Div);

// A method body called through its table row, as the interpreter calls it.
void run_method(benchmark::State& state, const rt::RegisterPtr& recv, uint8_t code,
                std::vector<rt::RegisterPtr> inputs) {
    // The row is looked up once, ahead of the loop, so the lookup stays out of the timing. `code`
    // must be the index of a filled row.
    auto table = recv->as_methodable()->BuiltinMethods();
    const auto& m = table[code];
    rt::RegisterSet in;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        in.set(static_cast<uint8_t>(i), inputs[i]);
    }
    for (auto _ : state) {
        // `recv` and `in` are shared by all iterations, so the rounds are alike only while the
        // method leaves both unchanged.
        rt::Self self{m->Mutable, recv};
        auto out = m->Runner(self, in);
        benchmark::DoNotOptimize(out);
    }
    // Throughput counts the receiver's bytes alone, not the inputs or the output.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * recv->value_size().size);
}

// Every field ends with a comma, the last one too: n = 2 gives "field0,field1,". Numbers repeat
// after 100 fields, so n = 1000 gives 7,900 bytes.
std::string csv(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += "field" + std::to_string(i % 100) + ",";
    }
    return s;
}

void BM_BytesSplit(benchmark::State& state) {
    auto text = csv(static_cast<std::size_t>(state.range(0)));
    run_method(state, rt::MemoryBytes::make(rt::Buffer(text.begin(), text.end())), 21,
               {rt::MemoryBytes::make({','})});
}
BENCHMARK(BM_BytesSplit)->Arg(1000);

void BM_BytesContains(benchmark::State& state) {
    auto text = csv(static_cast<std::size_t>(state.range(0)));
    // No field contains a 'z', so the search cannot end early on a match.
    run_method(state, rt::MemoryBytes::make(rt::Buffer(text.begin(), text.end())), 20,
               {rt::MemoryBytes::make({'z'})});
}
BENCHMARK(BM_BytesContains)->Arg(1000);

void BM_StringToUpper(benchmark::State& state) {
    run_method(state, rt::MemoryString::make(csv(static_cast<std::size_t>(state.range(0)))), 28,
               {});
}
BENCHMARK(BM_StringToUpper)->Arg(1000);

void BM_StringSplit(benchmark::State& state) {
    run_method(state, rt::MemoryString::make(csv(static_cast<std::size_t>(state.range(0)))), 25,
               {rt::MemoryString::make(",")});
}
BENCHMARK(BM_StringSplit)->Arg(1000);

// Appends 10^5 u64 elements to a storage varray, then stores it.
void BM_VarrayAppendStore(benchmark::State& state) {
    auto type = std::make_shared<dt::VarrayType>(dt::primitive(dt::Primitive::U64));
    const auto n = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        // Declared before `v`, which is given its address, so the slot is destroyed after the
        // register. A new slot per iteration also keeps earlier entries out of the count below.
        MapSlot slot;
        auto v = *rt::NewStorageRegister(type, &slot, U256(1), false);
        auto* app = v->as_appendable();
        for (uint64_t i = 0; i < n; ++i) {
            app->Append(rt::MemoryU64::make(i));
        }
        auto e = v->as_storable()->Store();
        benchmark::DoNotOptimize(e);
        // One entry per element and one more: 100,001 for n = 100,000. The count is also what
        // reveals a failed store, as `e` is not examined.
        if (slot.size() != n + 1) {
            state.SkipWithError("not every element was stored");
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_VarrayAppendStore)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
