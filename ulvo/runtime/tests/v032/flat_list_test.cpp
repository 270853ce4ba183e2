// Lists of u64, i64 and bool hold their entries unboxed: random operations on an unboxed list
// and on a boxed one leave the same entries, sizes, slices and data.

#include <random>

#include <gtest/gtest.h>

#include "ulvo/runtime/common/flat_list_v0.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v032/values/list.h"

namespace {
namespace v032_flat_list_test {

namespace v = ulvo::runtime::v032::values;
namespace dt = ulvo::runtime::v032::datatypes;
using Entries = ulvo::runtime::common::FlatEntries<v::Value>;
using zorn_test::hexs;

std::string seen(const v::Raised& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
std::string seen(const v::ValueResult& r) {
    return r ? v::Type(*r)->String() + " " + hexs(v::Data(*r)) : r.error().error;
}

// Every observable of the list: size, data, each index (one past the end too), some slices.
std::string observed(const v::Value& list) {
    const uint64_t n = v::ListSize(list);
    std::string out = std::to_string(n) + " " + hexs(v::ListData(list));
    for (uint64_t i = 0; i <= n; ++i) {
        out += "|" + seen(v::ListGet(list, i));
    }
    for (uint64_t a = 0; a <= n + 1; a += 2) {
        out += "|" + seen(v::ListSlice(list, a, std::min(n + 1, a + 3)));
    }
    return out;
}

TEST(V032FlatList, OperationsMatchTheBoxedList) {
    using P = dt::Primitive;
    std::mt19937_64 rng(32);
    for (P p : {P::U64, P::I64, P::Bool}) {
        const dt::DatatypePtr& elem = dt::primitive(p);
        auto value = [p](uint64_t w) {
            return p == P::U64   ? v::Value::U64(w)
                   : p == P::I64 ? v::Value::I64(static_cast<int64_t>(w))
                                 : v::Value::Bool(w % 2 != 0);
        };
        v::Value flat = v::NewMemoryVarray(elem, std::nullopt).value();
        v::Value boxed = v::NewMemoryVarray(elem, std::nullopt).value();
        boxed.ref<v::ListRecord>().values = Entries(v::Form::Null);
        for (int step = 0; step < 120; ++step) {
            const uint64_t w = rng() % 3 == 0 ? ~uint64_t{0} - rng() % 5 : rng() % 500;
            const uint64_t at = rng() % (v::ListSize(boxed) + 2);
            switch (rng() % 6) {
            case 0:
            case 1:
                EXPECT_EQ(seen(v::ListAppend(flat, value(w))),
                          seen(v::ListAppend(boxed, value(w))));
                break;
            case 2:
                EXPECT_EQ(seen(v::ListGrow(flat)), seen(v::ListGrow(boxed)));
                break;
            case 3:
                EXPECT_EQ(seen(v::ListSet(flat, at, value(w))),
                          seen(v::ListSet(boxed, at, value(w))));
                break;
            case 4:
                EXPECT_EQ(seen(v::ListShrink(flat)), seen(v::ListShrink(boxed)));
                break;
            default: {
                auto mf = v::ListMerge(flat, v::ListCopy(flat));
                auto mb = v::ListMerge(boxed, v::ListCopy(boxed));
                ASSERT_TRUE(mf && mb);
                EXPECT_TRUE(mf->ref<v::ListRecord>().values.flat());
                EXPECT_EQ(observed(*mf), observed(*mb));
                if (v::ListSize(boxed) < 24) {
                    flat = *mf;
                    boxed = *mb;
                    auto& values = boxed.ref<v::ListRecord>().values;
                    values = Entries(v::Form::Null, values.slice(0, values.size()));
                }
            }
            }
            EXPECT_EQ(seen(v::ListAppend(flat, v::NewString("x"))),
                      seen(v::ListAppend(boxed, v::NewString("x"))));
            // So is a value held in place of another kind, the checks of the unboxed list's
            // quick way against the type lookup of the boxed one.
            for (const v::Value& other : {v::Value::U64(w), v::Value::I64(-1), v::Value::Bool(true),
                                          v::Value::U256(ulvo::runtime::U256(w)), v::Value()}) {
                if (other.form() != value(w).form()) {
                    EXPECT_EQ(seen(v::ListAppend(flat, other)), seen(v::ListAppend(boxed, other)));
                }
            }
            ASSERT_TRUE(flat.ref<v::ListRecord>().values.flat());
            ASSERT_FALSE(boxed.ref<v::ListRecord>().values.flat());
            ASSERT_EQ(observed(flat), observed(boxed)) << "step " << step;
        }
        // The data decodes to an unboxed list again (an absent entry to a present default), equal
        // to the boxed list's decoded.
        const auto flat_data = v::ListData(flat);
        const auto boxed_data = v::ListData(boxed);
        auto back = v::NewMemoryVarray(elem, std::span<const uint8_t>(flat_data)).value();
        auto boxed_back = v::NewMemoryVarray(elem, std::span<const uint8_t>(boxed_data)).value();
        EXPECT_TRUE(back.ref<v::ListRecord>().values.flat());
        EXPECT_EQ(observed(back), observed(boxed_back));
    }
}

} // namespace v032_flat_list_test
} // namespace
