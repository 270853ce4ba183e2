/*
 * Checks a cache of decoded elements, and the callsite search built on it, against a small
 * in-memory artifact. A lookup or load asks the artifact for a raw element by pointer, passes it
 * to a decoder and keeps the result under that pointer. The artifact counts its fetches, so a test
 * can tell a cached answer from a fresh decode. The decoders here fail on chosen payloads and
 * kinds, which lets the tests check the error texts as well as the elements.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ulvo/runtime/common/elements.h"

namespace {
namespace common_elements_test_cases {

namespace rt = ulvo::runtime;

// A stand-in artifact: elements of a kind and a payload.
struct Raw {
    int kind;
    std::string data;
};
struct Callable {
    std::string name;
};
struct Literal {
    int value;
};
using Cache = rt::ElementCache<Callable, Literal>;

struct Artifact {
    std::vector<Raw> elements;
    // Counts every call, also those that return null for a pointer past the end.
    int fetches = 0;
    const Raw* operator()(uint64_t p) {
        ++fetches;
        // The pointer refers into the vector, so the elements must not be resized while a caller
        // holds it.
        return p < elements.size() ? &elements[p] : nullptr;
    }
};

// Ignores the kind and rejects only an empty payload, so it would also accept a kind 4 element.
tl::expected<Callable, rt::Error> as_callable(const Raw& r) {
    if (r.data.empty()) {
        return tl::unexpected(rt::Error("empty callable"));
    }
    return Callable{r.data};
}

// Has three outcomes: an element, a decoding error, or an empty optional for a kind it does not
// support, which load turns into its own error.
tl::expected<std::optional<Cache::Element>, rt::Error> by_kind(const Raw& r) {
    switch (r.kind) {
    case 5:
        if (auto c = as_callable(r)) {
            return Cache::Element(*c);
        } else {
            return tl::unexpected(c.error());
        }
    case 4:
        // The value is the payload's length, so "xyz" gives 3.
        return Cache::Element(Literal{static_cast<int>(r.data.size())});
    default:
        return std::nullopt;
    }
}

TEST(ElementCache, LookupByPointer) {
    Artifact art{{{5, "Run"}, {4, "xyz"}, {5, ""}}};
    Cache cache;
    auto c = cache.lookup<Callable>(0, art, as_callable, "callable");
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)->name, "Run");
    // Served from the cache afterwards, the same record.
    EXPECT_EQ(*cache.lookup<Callable>(0, art, as_callable, "callable"), *c);
    EXPECT_EQ(art.fetches, 1);

    EXPECT_EQ(cache.lookup<Callable>(7, art, as_callable, "callable").error().message(),
              "could not find element at 0x7");
    // A failed decode caches nothing and fails again.
    EXPECT_EQ(cache.lookup<Callable>(2, art, as_callable, "callable").error().message(),
              "empty callable");
    EXPECT_FALSE(cache.contains(2));

    // An element cached as another kind is an error, not an absent result.
    ASSERT_TRUE(cache.load(std::vector<uint64_t>{1}, art, by_kind));
    // as_callable would accept "xyz", so this error can only come from the kind already cached for
    // pointer 1.
    EXPECT_EQ(cache.lookup<Callable>(1, art, as_callable, "callable").error().message(),
              "element 0x1 is not a callable");
    // The last argument replaces the whole message, pointer included.
    EXPECT_EQ(cache.lookup<Callable>(1, art, as_callable, "", "element is not a callable")
                  .error()
                  .message(),
              "element is not a callable");
    EXPECT_EQ(cache.cached<Literal>(1)->value, 3);
}

// Lookups that alternate between pointers and kinds, and a copy or move of the cache, see the
// entry of their own pointer in their own cache, whatever was looked up last.
TEST(ElementCache, LastLookupNeverAnswersForAnother) {
    Artifact art{{{5, "Run"}, {5, "Add"}, {4, "xyz"}}};
    auto as_literal = [](const Raw& r) -> tl::expected<Literal, rt::Error> {
        return Literal{static_cast<int>(r.data.size())};
    };
    // Held by pointer so that the original can be destroyed while its copy lives on.
    auto cache = std::make_unique<Cache>();
    ASSERT_TRUE(cache->load(std::vector<uint64_t>{2}, art, by_kind));
    for (int turn = 0; turn < 2; ++turn) {
        EXPECT_EQ((*cache->lookup<Callable>(0, art, as_callable, "callable"))->name, "Run");
        EXPECT_EQ((*cache->lookup<Callable>(1, art, as_callable, "callable"))->name, "Add");
        EXPECT_EQ((*cache->lookup<Literal>(2, art, as_literal, "literal"))->value, 3);
        // Same pointer as the lookup just before, but another kind: a match on the pointer alone
        // must not answer.
        EXPECT_EQ(cache->lookup<Callable>(2, art, as_callable, "callable").error().message(),
                  "element 0x2 is not a callable");
    }
    // One fetch by the load of 2 and one each for 0 and 1; the second turn adds none.
    EXPECT_EQ(art.fetches, 3);

    // Each original's last lookup was of 2, and each original is gone.
    Cache copy = *cache;
    cache.reset();
    auto other = std::make_unique<Cache>(copy);
    (void)other->lookup<Literal>(2, art, as_literal, "literal");
    Cache moved = std::move(*other);
    other.reset();
    for (Cache* c : {&copy, &moved}) {
        EXPECT_EQ(c->lookup<Callable>(2, art, as_callable, "callable").error().message(),
                  "element 0x2 is not a callable");
        const Callable* run = *c->lookup<Callable>(0, art, as_callable, "callable");
        // The record must be the one in this cache's own storage, not one left in a destroyed
        // cache.
        EXPECT_EQ(run, c->cached<Callable>(0));
        EXPECT_EQ(run->name, "Run");
    }
    EXPECT_EQ(art.fetches, 3);
}

TEST(ElementCache, LoadWalk) {
    Artifact art{{{5, "Run"}, {4, "ab"}, {9, "?"}, {5, ""}}};
    Cache cache;
    EXPECT_EQ(cache.load(std::vector<uint64_t>{0, 1, 6}, art, by_kind).error().message(),
              "missing element 0x6");
    EXPECT_EQ(cache.size(), 2u); // what loaded before the error stays
    // The first cached pointer ends the walk: 2 is not reached.
    EXPECT_TRUE(cache.load(std::vector<uint64_t>{1, 2}, art, by_kind));
    // Pointer 2 fails when it is reached, which shows that the load above stopped before it.
    EXPECT_EQ(cache.load(std::vector<uint64_t>{2}, art, by_kind).error().message(),
              "cannot load element [0x2] into engine: unsupported element kind");
    // A decoder's own error comes through without the "cannot load element" prefix.
    EXPECT_EQ(cache.load(std::vector<uint64_t>{3}, art, by_kind).error().message(),
              "empty callable");
    EXPECT_TRUE(cache.load({}, art, by_kind));
}

TEST(ElementCache, CallsiteResolution) {
    Artifact art{{{5, "Run"}, {4, "ab"}, {4, "c"}, {9, "?"}}};
    Cache cache;
    auto lookup = [](std::string_view name) -> std::optional<uint64_t> {
        if (name == "Run") {
            // Zero is a valid pointer here, so an unknown name is told by an empty optional.
            return 0;
        }
        if (name == "Lit") {
            return 1;
        }
        if (name == "Bad") {
            return 3;
        }
        return std::nullopt;
    };
    auto deps = [](uint64_t p) {
        return p == 0 ? std::vector<uint64_t>{1, 2} : std::vector<uint64_t>{};
    };
    auto find = [&](std::string_view name) {
        return rt::find_callsite<Callable>(cache, name, lookup, deps, art, by_kind, as_callable);
    };
    auto run = find("Run");
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)->name, "Run");
    // "Run" at 0 and its dependencies 1 and 2.
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(find("Mint").error().message(), "callsite 'Mint' does not exist");
    EXPECT_EQ(find("Bad").error().message(),
              "unable to load logic elements: cannot load element [0x3] into engine: unsupported "
              "element kind");
    // Pointer 1 was cached as a Literal when "Run" was loaded, so the search fails at the kind
    // check, not while loading.
    EXPECT_EQ(find("Lit").error().message(),
              "callable not found for callsite: element 0x1 is not a callable");
}

} // namespace common_elements_test_cases
} // namespace
