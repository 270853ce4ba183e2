// The key table of the mappings: what tells two keys of one type apart, entries made, found and
// erased in an order that moves them about the index, and the walk in digest order.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/common/keyed_entries.h"
#include "ulvo/runtime/v032/values/mapping.h"
#include "ulvo/runtime/v040/values/mapping.h"

namespace {
namespace keyed_entries_test {

namespace rt = ulvo::runtime;
namespace v032 = ulvo::runtime::v032::values;
namespace v040 = ulvo::runtime::v040::values;

struct V032 {
    using V = v032::Value;
    static rt::KeyContent key(const V& v) { return v032::KeyOf(v); }
    static V text(const char* t) { return v032::NewString(t); }
    static V bytes(std::vector<uint8_t> b) { return v032::NewBytes(std::move(b)); }
    static V absent() { return v032::AbsentBytes(); }
    static V word(uint8_t last) {
        rt::Bytes32 w{};
        w[31] = last;
        return V::Address(w);
    }
};
struct V040 {
    using V = v040::Value;
    static rt::KeyContent key(const V& v) { return v040::KeyOf(v); }
    static V text(const char* t) { return v040::NewString(t); }
    static V bytes(std::vector<uint8_t> b) { return v040::NewBytes(std::move(b)); }
    static V absent() { return v040::AbsentBytes(); }
    static V word(uint8_t last) {
        rt::Bytes32 w{};
        w[31] = last;
        return V::Identifier(w);
    }
};

constexpr const char* kLong = "a text longer than any key held in place, by some way";

template <class E> class KeyContentOf : public ::testing::Test {};
using Engines = ::testing::Types<V032, V040>;
TYPED_TEST_SUITE(KeyContentOf, Engines);

// Keys of one type are the same key exactly when their values are equal.
TYPED_TEST(KeyContentOf, TellsKeysOfOneTypeApart) {
    using E = TypeParam;
    using V = typename E::V;
    struct Case {
        const char* what;
        V a, b;
        bool same;
    };
    const Case cases[] = {
        {"equal u64s", V::U64(7), V::U64(7), true},
        {"u64s", V::U64(7), V::U64(8), false},
        {"i64s of one bit pattern apart", V::I64(-1), V::I64(1), false},
        {"truth values", V::Bool(false), V::Bool(true), false},
        {"u256s a word apart", V::U256(rt::U256(1)), V::U256(rt::U256(0, 1, 0, 0)), false},
        {"equal u256s", V::U256(rt::U256(5)), V::U256(rt::U256(5)), true},
        {"32-byte values", E::word(1), E::word(2), false},
        {"equal texts in two records", E::text("ab"), E::text("ab"), true},
        {"a text and its prefix", E::text("ab"), E::text("a"), false},
        // Past the bytes a key holds in place.
        {"equal long texts", E::text(kLong), E::text(kLong), true},
        {"a long text and its prefix", E::text(kLong), E::text(kLong + 1), false},
        {"an absent and an empty byte string", E::absent(), E::bytes({}), false},
        {"two absent byte strings", E::absent(), E::absent(), true},
        {"the empty byte string and a zero byte", E::bytes({}), E::bytes({0}), false},
    };
    for (const Case& c : cases) {
        const rt::KeyContent a = E::key(c.a), b = E::key(c.b);
        EXPECT_EQ(a.view() == b.view(), c.same) << c.what;
        if (c.same) {
            EXPECT_EQ(a.hash(), b.hash()) << c.what;
        }
    }
}

// A key written over the content of another key, held in place or not, is the content made
// fresh for it.
TEST(KeyContentOf, WrittenOverAnotherKeyIsMadeFresh) {
    using V = v040::Value;
    const V keys[] = {V{},
                      V::U64(7),
                      V::I64(-1),
                      V::Bool(true),
                      V::U256(rt::U256(0, 1, 0, 0)),
                      V040::word(3),
                      V040::text("ab"),
                      V040::text(kLong),
                      V040::absent(),
                      V040::bytes({})};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        for (std::size_t j = 0; j < std::size(keys); ++j) {
            rt::KeyContent k = v040::KeyOf(keys[i]);
            v040::KeyOf(keys[j], k);
            const rt::KeyContent fresh = v040::KeyOf(keys[j]);
            EXPECT_EQ(k.view(), fresh.view()) << j << " over " << i;
            EXPECT_EQ(k.hash(), fresh.hash()) << j << " over " << i;
        }
    }
}

TEST(KeyedEntries, EntriesMadeFoundAndErasedAsAMapWould) {
    rt::KeyedEntries<int> t;
    std::map<uint64_t, int> want;
    auto key = [](uint64_t k) { return V040::key(v040::Value::U64(k)); };
    auto same = [&] {
        ASSERT_EQ(t.size(), want.size());
        for (uint64_t k = 0; k < 260; ++k) {
            const auto* it = t.find(key(k));
            auto w = want.find(k);
            ASSERT_EQ(it != nullptr, w != want.end()) << k;
            // Found by its word as by its content, after the moves too.
            EXPECT_EQ(t.find_word(k), it) << k;
            if (it != nullptr) {
                EXPECT_EQ(it->entry, w->second) << k;
            }
        }
    };
    // Enough entries to grow the index several times and to make runs of taken slots that
    // wrap past its end; then every third erased, which shifts later entries back into the
    // gaps, and moves the last item into each hole.
    for (uint64_t k = 0; k < 200; ++k) {
        t.put(key(k), static_cast<int>(k));
        want[k] = static_cast<int>(k);
    }
    same();
    for (uint64_t k = 0; k < 200; k += 3) {
        EXPECT_TRUE(t.erase(key(k)));
        want.erase(k);
    }
    EXPECT_FALSE(t.erase(key(0)));
    EXPECT_FALSE(t.erase(key(250)));
    same();
    // Set again: replaced entries, and new ones added as keys known to be missing.
    for (uint64_t k = 0; k < 260; k += 2) {
        if (want.count(k) != 0) {
            t.put(key(k), -static_cast<int>(k));
        } else {
            t.add(key(k), -static_cast<int>(k));
        }
        want[k] = -static_cast<int>(k);
    }
    same();
    int n = 0;
    t.each([&](const auto&) { ++n; });
    EXPECT_EQ(n, static_cast<int>(want.size()));
}

// A word found again through the place found last is the item its lookup finds, whatever
// happened between: lookups of other keys, erases that move the last item into the hole the
// last place names, adds that grow the index, and a key erased and made again.
TEST(KeyedEntries, WordFoundAgainAsByItsWord) {
    rt::KeyedEntries<int> t;
    std::map<uint64_t, int> want;
    auto key = [](uint64_t k) { return V040::key(v040::Value::U64(k)); };
    auto check = [&](uint64_t k, int step) {
        const auto* again = t.find_word_again(k);
        ASSERT_EQ(again, t.find_word(k)) << k << " at step " << step;
        auto w = want.find(k);
        ASSERT_EQ(again != nullptr, w != want.end()) << k << " at step " << step;
        if (again != nullptr) {
            EXPECT_EQ(again->entry, w->second) << k;
        }
    };
    uint64_t seed = 7;
    auto next = [&](uint64_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % n;
    };
    for (int step = 0; step < 4000; ++step) {
        const uint64_t k = next(48);
        switch (next(6)) {
        case 0:
            t.put(key(k), step);
            want[k] = step;
            break;
        case 1:
            EXPECT_EQ(t.erase(key(k)), want.erase(k) == 1);
            break;
        case 2:
            // The content lookup moves the last place.
            EXPECT_EQ(t.find(key(k)) != nullptr, want.count(k) == 1);
            break;
        default:
            break;
        }
        // The key just used, asked for twice, then another.
        check(k, step);
        check(k, step);
        check(next(48), step);
    }
}

// Each word kind's keys found by their word, as the engines' key content makes them; words
// never added are not found.
TEST(KeyedEntries, WordKeysFoundByTheirWord) {
    using V = v040::Value;
    struct Case {
        const char* what;
        std::vector<V> keys;
        std::vector<uint64_t> missing;
    };
    const Case cases[] = {
        {"truth values", {V::Bool(false), V::Bool(true)}, {2, ~uint64_t{0}}},
        {"signed numbers",
         {V::I64(-1), V::I64(1), V::I64(INT64_MIN), V::I64(0)},
         {2, 1ull << 63 | 1}},
        {"words of the high bytes",
         {V::U64(1ull << 32), V::U64(1ull << 56), V::U64(~uint64_t{0})},
         {1, 1ull << 33, 0xffffffffull}},
    };
    for (const Case& c : cases) {
        rt::KeyedEntries<int> t;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            t.add(V040::key(c.keys[i]), static_cast<int>(i));
        }
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            const auto* it = t.find_word(c.keys[i].as_u64());
            ASSERT_NE(it, nullptr) << c.what << " " << i;
            EXPECT_EQ(it->entry, static_cast<int>(i)) << c.what;
            EXPECT_EQ(it, t.find(V040::key(c.keys[i]))) << c.what;
        }
        for (const uint64_t w : c.missing) {
            EXPECT_EQ(t.find_word(w), nullptr) << c.what << " " << w;
        }
    }
}

// A key found by its value with no content made is the entry a lookup of its content finds:
// a word key always, any other key while it is the one found or added last; a key the last
// place no longer holds, after others were added or erased, is left to the lookup.
template <class E> class FoundByValue : public ::testing::Test {};
TYPED_TEST_SUITE(FoundByValue, Engines);

TYPED_TEST(FoundByValue, AsTheLookupOfItsContent) {
    using E = TypeParam;
    using V = typename E::V;
    using Form = decltype(V{}.form());
    auto held = [&](rt::KeyedEntries<int>& t, const V& v, bool& absent) {
        if constexpr (std::is_same_v<E, V032>) {
            return t.template find_held<Form::MemoryAddress, &V::as_address>(v, absent);
        } else {
            return t.template find_held<Form::MemoryIdentifier, &V::as_identifier>(v, absent);
        }
    };
    struct Case {
        const char* what;
        std::vector<V> keys; // the last is never added
    };
    const Case cases[] = {
        {"texts", {E::text("a"), E::text("ab"), E::text(kLong), E::text(kLong + 1), E::text("")}},
        {"byte strings",
         {E::bytes({1}), E::bytes({}), E::absent(), E::bytes({1, 2}), E::bytes({0})}},
        {"32-byte values", {E::word(1), E::word(2), E::word(3), E::word(4)}},
        {"u256s", {V::U256(rt::U256(1)), V::U256(rt::U256(0, 1, 0, 0)), V::U256(rt::U256(2))}},
        {"u64s", {V::U64(1), V::U64(1ull << 40), V::U64(7)}},
        {"i64s", {V::I64(-1), V::I64(1), V::I64(2)}},
    };
    for (const Case& c : cases) {
        rt::KeyedEntries<int> t;
        const std::size_t n = c.keys.size() - 1;
        // What the lookup of each key's content finds must be what its value finds.
        auto check = [&](const char* when) {
            for (std::size_t i = 0; i <= n; ++i) {
                const rt::KeyContent k = E::key(c.keys[i]);
                bool absent = true;
                const auto* it = held(t, c.keys[i], absent);
                const auto* want = t.find(k);
                if (it != nullptr) {
                    EXPECT_EQ(it, want) << c.what << " " << i << " " << when;
                } else if (absent) {
                    EXPECT_EQ(want, nullptr) << c.what << " " << i << " " << when;
                }
                // Just found by its content, a present key is found by its value.
                if (want != nullptr) {
                    EXPECT_EQ(held(t, c.keys[i], absent), want)
                        << c.what << " " << i << " " << when;
                }
            }
        };
        for (std::size_t i = 0; i < n; ++i) {
            t.add(E::key(c.keys[i]), static_cast<int>(i));
            bool absent = true;
            // The entry just added.
            EXPECT_EQ(held(t, c.keys[i], absent), t.find(E::key(c.keys[i]))) << c.what << " " << i;
        }
        check("added");
        // The first erased: the last item moves into its place.
        t.find(E::key(c.keys[0]));
        EXPECT_TRUE(t.erase(E::key(c.keys[0])));
        bool absent = false;
        EXPECT_EQ(held(t, c.keys[0], absent), nullptr) << c.what;
        check("erased");
    }
}

TEST(KeyedEntries, WalksInDigestOrderMakingEachDigestOnce) {
    rt::KeyedEntries<int> t;
    // The digests given are the reverse of the keys' order.
    for (int k = 0; k < 20; ++k) {
        t.put(V040::key(v040::Value::U64(k)), k);
    }
    int made = 0;
    auto digest = [&](int e) {
        ++made;
        rt::Bytes32 d{};
        d[0] = static_cast<uint8_t>(100 - e);
        return d;
    };
    std::vector<int> order;
    t.by_digest(digest, [&](const rt::Bytes32&, const auto& item) {
        order.push_back(item.entry);
        return true;
    });
    std::vector<int> want(20);
    for (int i = 0; i < 20; ++i) {
        want[i] = 19 - i;
    }
    EXPECT_EQ(order, want);
    EXPECT_EQ(made, 20);
    // Kept: a second walk makes none, and stops where it is told to.
    order.clear();
    t.by_digest(digest, [&](const rt::Bytes32&, const auto& item) {
        order.push_back(item.entry);
        return order.size() < 3;
    });
    EXPECT_EQ(order, (std::vector<int>{19, 18, 17}));
    EXPECT_EQ(made, 20);
}

// Keys of every length up to past the bytes held in place, each a byte apart from another: each
// changed byte makes another key and another hash, and the index's low bits tell apart the
// small keys the engines meet most, the encodings of counting numbers.
TEST(KeyHash, EveryByteCountsAndTheLowBitsSpread) {
    std::vector<std::vector<uint8_t>> keys;
    for (std::size_t n = 0; n <= rt::KeyBytes::kInline + 6; ++n) {
        keys.emplace_back(n, uint8_t{0});
        for (std::size_t i = 0; i < n; ++i) {
            for (const uint8_t v : {uint8_t{1}, uint8_t{0x80}}) {
                keys.emplace_back(n, uint8_t{0});
                keys.back()[i] = v;
            }
        }
    }
    std::map<uint64_t, std::size_t> seen;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const rt::KeyBytes a(keys[k]);
        for (std::size_t j : {k, k == 0 ? 0 : k - 1}) {
            EXPECT_EQ(a == rt::KeyBytes(keys[j]), j == k) << k << " against " << j;
        }
        const auto [at, fresh] = seen.emplace(rt::key_hash(a.view()), k);
        EXPECT_TRUE(fresh) << "key " << k << " hashes as key " << at->second;
    }
    // A thousand numbers in 2048 slots fill about 790 of them when the low bits are spread.
    std::map<uint64_t, int> slots;
    for (uint64_t i = 0; i < 1000; ++i) {
        ++slots[rt::key_hash(rt::u64_key(i).view()) & 2047];
    }
    EXPECT_GT(slots.size(), 700u);
}

TEST(KeyDigests, EachKeyDigestedOnceAndFoundAgain) {
    rt::KeyDigests<int> t;
    auto digest = [](uint64_t k) {
        rt::Bytes32 d{};
        std::memcpy(d.data(), &k, sizeof k);
        return d;
    };
    int made = 0;
    auto making = [&](uint64_t k) {
        return [&, k] {
            ++made;
            return digest(k);
        };
    };
    auto key = [&](uint64_t k) -> rt::KeyDigests<int>::Known& {
        const rt::KeyBytes b = rt::u64_key(k);
        return t.of(b.view(), making(k));
    };
    // Enough keys to grow the index several times; each keeps its digest and its entry.
    std::vector<int> entries(300);
    for (uint64_t k = 0; k < 300; ++k) {
        key(k).entry = &entries[k];
    }
    EXPECT_EQ(made, 300);
    for (uint64_t k = 0; k < 300; ++k) {
        const auto& known = key(k);
        EXPECT_EQ(known.digest, digest(k)) << k;
        EXPECT_EQ(known.entry, &entries[k]) << k;
    }
    EXPECT_EQ(made, 300);
    // A key given as a word is known apart from the same key given by its encoding, also where
    // the encoding is as long as it can be, and apart from a word of another kind.
    int word_entry = 0;
    for (const uint64_t k : {uint64_t{7}, ~uint64_t{0}}) {
        key(k);
        made = 0;
        auto& word = t.of_word(5, k, making(k));
        EXPECT_EQ(word.digest, digest(k));
        EXPECT_EQ(word.entry, nullptr);
        word.entry = &word_entry;
        EXPECT_EQ(t.of_word(5, k, making(k)).entry, &word_entry);
        EXPECT_EQ(t.of_word(6, k, making(k)).entry, nullptr);
        EXPECT_EQ(made, 2);
    }
    t.forget_entries();
    for (uint64_t k = 0; k < 300; ++k) {
        EXPECT_EQ(key(k).entry, nullptr) << k;
    }
    EXPECT_EQ(t.of_word(5, 7, making(7)).entry, nullptr);
}

// Words of two kinds, enough to grow the index several times, each found again through the
// index with its own digest and entry, made once.
TEST(KeyDigests, WordsFoundAgainByWordAndKind) {
    rt::KeyDigests<int> t;
    int made = 0;
    auto digest = [](uint8_t kind, uint64_t k) {
        rt::Bytes32 d{};
        d[0] = kind;
        std::memcpy(d.data() + 1, &k, sizeof k);
        return d;
    };
    std::vector<int> entries(600);
    auto word = [&](uint8_t kind, uint64_t k) -> rt::KeyDigests<int>::Known& {
        return t.of_word(kind, k, [&] {
            ++made;
            return digest(kind, k);
        });
    };
    for (int round = 0; round < 2; ++round) {
        for (uint64_t k = 0; k < 300; ++k) {
            for (const uint8_t kind : {uint8_t{5}, uint8_t{6}}) {
                // Spread over the whole word, the high bytes too.
                const uint64_t w = k * 0x0101010101010101ull;
                auto& known = word(kind, w);
                EXPECT_EQ(known.digest, digest(kind, w)) << k;
                int* const mine = &entries[2 * k + (kind - 5)];
                if (round == 0) {
                    EXPECT_EQ(known.entry, nullptr) << k;
                    known.entry = mine;
                } else {
                    EXPECT_EQ(known.entry, mine) << k;
                }
            }
        }
        EXPECT_EQ(made, 600);
    }
}

} // namespace keyed_entries_test
} // namespace
