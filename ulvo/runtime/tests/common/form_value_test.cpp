// A word or a value written over a register in place against the same value set anew, for both
// value classes that name their records by form: whatever the register held before (nothing, a
// value in place, a shared record), both leave the same value, the same count of present
// registers, and the old record released, in a set that grows and in one made with all its
// registers. And the register sets' own emptying and moves.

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
    const V other = TypeParam::text();
    // What register 3 holds before; absent when `present` is false, and emptied after it was
    // set when `unset` is true.
    struct Before {
        std::string name;
        bool present;
        V value;
        bool unset = false;
    };
    const Before befores[] = {
        {"absent", false, V()},
        {"null", true, V()},
        {"u64", true, V::U64(7)},
        {"i64", true, V::I64(-3)},
        {"bool", true, V::Bool(true)},
        {"u256", true, V::U256(ulvo::runtime::U256::max())},
        {"pointer", true, V::Pointer(9)},
        {"record", true, shared},
        {"emptied record", true, shared, true},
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
    const std::size_t n = std::size(words);
    // The writes into a set that grows as it is written and into one with all its registers.
    auto writes = [&]<class Put>() {
        for (uint8_t r : {uint8_t{3}, uint8_t{200}}) {
            for (const Before& b : befores) {
                // Each word by put_word, then by put_in_place of the made value, then by put_value
                // of it; a u256 by the latter two, and a record by put_value alone.
                for (std::size_t i = 0; i <= 3 * n + 2; ++i) {
                    const bool in_place = i >= n && i <= 2 * n;
                    const bool value = i > 2 * n;
                    const V& made = i == 2 * n || i == 3 * n + 1 ? big
                                    : i == 3 * n + 2             ? other
                                    : value                      ? words[i - 2 * n - 1].made
                                                                 : words[i % n].made;
                    Put put;
                    typename TypeParam::Set set;
                    put.Set(0, V::U64(1));
                    set.Set(0, V::U64(1));
                    if (b.present && r == 3) {
                        put.Set(r, b.value);
                        set.Set(r, b.value);
                        if (b.unset) {
                            put.Unset(r);
                            set.Unset(r);
                        }
                    }
                    if (value) {
                        ulvo::runtime::put_value(put, r, made);
                    } else if (in_place) {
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
                    EXPECT_EQ(put.Get(r).object(), made.object()) << what;
                    EXPECT_EQ(put.Size(), set.Size()) << what;
                    EXPECT_TRUE(put.Get(0).same(V::U64(1))) << what;
                }
            }
        }
    };
    writes.template operator()<typename TypeParam::Set>();
    writes.template operator()<ulvo::runtime::WholeRegisters<typename TypeParam::Set>>();
    // Every register that held a record let it go: only the values and the table's two
    // entries hold them.
    EXPECT_EQ(shared.object().use_count(), 3);
    EXPECT_EQ(other.object().use_count(), 1);
}

// Clear empties the registers that are present, wherever they are, and lets their records go;
// a set moved from is empty; the emptied registers take values in place again.
TYPED_TEST(PutWord, ClearAndMoveLeaveEmptySets) {
    using V = typename TypeParam::V;
    using Form = decltype(V().form());
    const V shared = TypeParam::text();
    typename TypeParam::Set set;
    const uint8_t regs[] = {0, 5, 63, 64, 130, 255};
    for (uint8_t r : regs) {
        set.Set(r, r % 2 == 0 ? shared : V::U64(r));
    }
    EXPECT_FALSE(set.HoldsCallargs());
    set.Set(200, V::Ref(Form::Callargs, nullptr));
    EXPECT_TRUE(set.HoldsCallargs());
    set.Unset(200);
    EXPECT_EQ(set.Size(), std::size(regs));

    typename TypeParam::Set moved(std::move(set));
    EXPECT_EQ(set.Size(), 0u);
    EXPECT_EQ(set.Find(5), nullptr);
    set = std::move(moved);
    EXPECT_EQ(moved.Size(), 0u);
    EXPECT_EQ(moved.Find(0), nullptr);
    ASSERT_EQ(set.Size(), std::size(regs));
    EXPECT_TRUE(set.Get(255).same(V::U64(255)));

    set.Clear();
    EXPECT_EQ(set.Size(), 0u);
    for (unsigned r = 0; r < 256; ++r) {
        EXPECT_EQ(set.Find(static_cast<uint8_t>(r)), nullptr) << r;
        EXPECT_EQ(set.Get(static_cast<uint8_t>(r)).form(), Form::Null) << r;
    }
    EXPECT_EQ(shared.object().use_count(), 1);
    EXPECT_TRUE(set.SetPlain(130, V::Bool(true)));
    EXPECT_EQ(set.Size(), 1u);
    EXPECT_TRUE(set.Get(130).same(V::Bool(true)));
    set.Clear();
    set.Clear();
    EXPECT_EQ(set.Size(), 0u);
    EXPECT_EQ(set.Find(130), nullptr);
    typename TypeParam::Set none;
    EXPECT_FALSE(none.SetPlain(0, V::U64(1)));
    EXPECT_EQ(none.Size(), 0u);
}

// A set with all its registers reads each as null, and present, until set; Clear leaves it so.
TYPED_TEST(PutWord, WholeSetsReadEveryRegister) {
    using V = typename TypeParam::V;
    using Form = decltype(V().form());
    const V shared = TypeParam::text();
    ulvo::runtime::WholeRegisters<typename TypeParam::Set> set;
    EXPECT_TRUE(set.SetPlain(255, V::U64(2)));
    set.Set(0, shared);
    EXPECT_FALSE(set.SetPlain(0, V::U64(1)));
    EXPECT_FALSE(set.RewriteHeld(7, Form::MemoryU64, uint64_t{3}));
    EXPECT_EQ(set.Size(), 2u);
    for (int round = 0; round < 2; ++round) {
        for (unsigned r = 1; r < 255; ++r) {
            EXPECT_EQ(set.Find(static_cast<uint8_t>(r)), nullptr) << r;
            EXPECT_EQ(set.Get(static_cast<uint8_t>(r)).form(), Form::Null) << r;
        }
        set.Clear();
        EXPECT_EQ(set.Size(), 0u);
        EXPECT_EQ(set.Get(0).form(), Form::Null);
        EXPECT_EQ(set.Get(255).form(), Form::Null);
    }
    EXPECT_EQ(shared.object().use_count(), 1);
}

} // namespace form_value_test
} // namespace
