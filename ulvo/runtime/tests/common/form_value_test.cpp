// A word written over a register in place against the same value set anew, for both value
// classes that name their records by form: whatever the register held before (nothing, a value
// in place, a shared record), both leave the same value, the same count of present registers,
// and the old record released.

#include <cstdint>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "ulvo/runtime/common/form_value.h"
#include "ulvo/runtime/v032/values/value.h"
#include "ulvo/runtime/v040/values/value.h"

namespace {
namespace form_value_test {

template <class Value> struct Engine { using V = Value; };
struct V032 : Engine<ulvo::runtime::v032::values::Value> {
    using Set = ulvo::runtime::v032::values::RegisterSet;
    static V text() { return ulvo::runtime::v032::values::NewString("shared"); }
};
struct V040 : Engine<ulvo::runtime::v040::values::Value> {
    using Set = ulvo::runtime::v040::values::RegisterSet;
    static V text() { return ulvo::runtime::v040::values::NewString("shared"); }
};

template <class E> class PutWord : public ::testing::Test {};
using Engines = ::testing::Types<V032, V040>;
TYPED_TEST_SUITE(PutWord, Engines);

TYPED_TEST(PutWord, MatchesANewValue) {
    using V = typename TypeParam::V;
    using Form = decltype(V().form());
    const V shared = TypeParam::text();
    // What register 3 holds before; absent when `present` is false.
    struct Before {
        std::string name;
        bool present;
        V value;
    };
    const Before befores[] = {
        {"absent", false, V()},           {"null", true, V()},
        {"u64", true, V::U64(7)},         {"i64", true, V::I64(-3)},
        {"bool", true, V::Bool(true)},    {"u256", true, V::U256(ulvo::runtime::U256::max())},
        {"pointer", true, V::Pointer(9)}, {"record", true, shared},
    };
    struct Word {
        Form form;
        uint64_t u;
        V made;
    };
    const Word words[] = {
        {Form::Pointer, 0x10, V::Pointer(0x10)},
        {Form::MemoryBool, 1, V::Bool(true)},
        {Form::MemoryBool, 0, V::Bool(false)},
        {Form::MemoryU64, ~uint64_t{0}, V::U64(~uint64_t{0})},
        {Form::MemoryI64, static_cast<uint64_t>(int64_t{-1}), V::I64(-1)},
    };
    const V big = V::U256(ulvo::runtime::U256(1, 2, 3, 4));
    for (uint8_t r : {uint8_t{3}, uint8_t{200}}) {
        for (const Before& b : befores) {
            // Each word by put_word, then by put_in_place of the made value; a u256 by the latter.
            for (std::size_t i = 0; i <= 2 * std::size(words); ++i) {
                const bool copy = i >= std::size(words);
                const V& made = i == 2 * std::size(words) ? big : words[i % std::size(words)].made;
                typename TypeParam::Set put;
                typename TypeParam::Set set;
                put.Set(0, V::U64(1));
                set.Set(0, V::U64(1));
                if (b.present && r == 3) {
                    put.Set(r, b.value);
                    set.Set(r, b.value);
                }
                if (copy) {
                    ulvo::runtime::put_in_place(put, r, made);
                } else {
                    ulvo::runtime::put_word<V>(put, r, words[i].form, words[i].u);
                }
                set.Set(r, made);
                const std::string what =
                    b.name + " at $" + std::to_string(r) + " #" + std::to_string(i);
                ASSERT_NE(put.Find(r), nullptr) << what;
                EXPECT_EQ(put.Get(r).form(), set.Get(r).form()) << what;
                EXPECT_TRUE(put.Get(r).same(set.Get(r))) << what;
                EXPECT_EQ(put.Get(r).as_u64(), set.Get(r).as_u64()) << what;
                EXPECT_EQ(put.Get(r).object(), nullptr) << what;
                EXPECT_EQ(put.Size(), set.Size()) << what;
                EXPECT_TRUE(put.Get(0).same(V::U64(1))) << what;
            }
        }
    }
    // Every register that held the record let it go: only `shared` and the table hold it.
    EXPECT_EQ(shared.object().use_count(), 2);
}

} // namespace form_value_test
} // namespace
