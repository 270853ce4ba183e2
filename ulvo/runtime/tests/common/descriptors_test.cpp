// What the generations' descriptors share, run against each generation that has the rule.

#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/datatypes/datatypes.h"
#include "ulvo/runtime/v071/datatypes/datatypes.h"
#include "ulvo/runtime/v083/datatypes.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace {

using ulvo::runtime::zorn::Buffer;
using ulvo::runtime::zorn::Zornizer;
using zorn_test::nested_varrays;
using zorn_test::on_big_stack;

template <class Rules> struct Generation {
    using Ops = ulvo::runtime::descriptors::Ops<Rules>;
    using Primitive = typename Rules::Primitive;
};

using Generations = ::testing::Types<Generation<ulvo::runtime::v083::datatypes::Rules>,
                                     Generation<ulvo::runtime::v071::datatypes::Rules>,
                                     Generation<ulvo::runtime::v040::datatypes::Rules>>;

template <class G> class Descriptors : public ::testing::Test {};
TYPED_TEST_SUITE(Descriptors, Generations);

// A class whose one field holds `inner`, the class nested `depth` times in further classes.
Buffer nested_classes(int depth) {
    Zornizer z;
    z.ZornizeUint(0);
    z.ZornizeInt(5);
    for (int i = 0; i < depth; ++i) {
        Zornizer table;
        table.ZornizeString("f");
        table.embed(z);
        Zornizer cls;
        cls.ZornizeUint(4);
        cls.ZornizeString("C");
        cls.ZornizePacked(&table);
        cls.ZornizeNull();
        z = std::move(cls);
    }
    return z.Packed();
}

struct NestingCase {
    Buffer bytes;
    int32_t limit; // 0: the codec's own
    const char* want;
};

// Built once for all generations: the deepest case takes a while to write.
const std::vector<NestingCase>& nesting_cases() {
    // Each varray is one pack around its element; a class adds its pack and its field table's.
    static const std::vector<NestingCase> cases = {
        {nested_varrays(63), 64, nullptr},
        {nested_varrays(64), 64, "maximum nesting depth exceeded"},
        {nested_classes(31), 64, nullptr},
        {nested_classes(32), 64, "maximum nesting depth exceeded"},
        {nested_varrays(10000), 0, "maximum nesting depth exceeded"},
    };
    return cases;
}

// One depth count runs through nested decodes: a descriptor nested past the decoder's limit is
// refused with the codec's error instead of recursing without bound.
TYPED_TEST(Descriptors, NestingIsBoundedAcrossNestedDecodes) {
    using Ops = typename TypeParam::Ops;
    using ulvo::runtime::zorn::NewDezornizer;
    using ulvo::runtime::zorn::WithMaxDepth;
    for (const auto& c : nesting_cases()) {
        std::string got;
        on_big_stack([&] {
            auto d =
                c.limit ? NewDezornizer(c.bytes, {WithMaxDepth(c.limit)}) : NewDezornizer(c.bytes);
            ASSERT_TRUE(d);
            auto r = Ops::Decode(*d);
            got = r ? std::string("decoded") : r.error().message();
        });
        EXPECT_EQ(got, c.want ? c.want : "decoded") << c.bytes.size() << " bytes";
    }
}

} // namespace
