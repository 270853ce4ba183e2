#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/runtime/zorn/bigint.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/older.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace z = ulvo::runtime::zorn;

struct Rec {
    uint64_t a = 0;
    std::string b;
    std::vector<uint64_t> c;
    std::map<std::string, uint64_t> m;
    std::optional<z::BigInt> big;
    std::array<float, 2> f{};
};
ULVO_ZORN_RECORD(Rec, ULVO_ZORN_FIELD(a), ULVO_ZORN_FIELD(b), ULVO_ZORN_FIELD(c),
                 ULVO_ZORN_FIELD(m), ULVO_ZORN_FIELD(big), ULVO_ZORN_FIELD(f))

TEST(Smoke, Compiles) {
    Rec r{5, "x", {1, 2}, {{"b", 1}}, z::BigInt(-300), {1.0f, 2.0f}};
    auto bytes = z::Zornize(r);
    ASSERT_TRUE(bytes);
    Rec back;
    auto res = z::Dezornize(&back, *bytes);
    ASSERT_TRUE(res) << res.error().text();
    EXPECT_EQ(back.a, 5u);
    EXPECT_EQ(*back.big, z::BigInt(-300));
    Rec old;
    ASSERT_TRUE(z::older::Dezornize(&old, *bytes));
    EXPECT_EQ(old.c, r.c);
}
