/*
 * Declares plain value types, each paired with a ULVO_ZORN_RECORD line that lists its fields for
 * the codec. They range from two-field records, through one nested in another, to a struct
 * covering integers, floats, containers, optionals, an owning pointer and the library's own value
 * types. Each record type has an equality operator, so a test can compare a whole value with the
 * one it expects. A field is declared in the struct and named again in the record line, so the two
 * lists must be kept in step.
 */
#pragma once

// Record types shared by the codec tests.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ulvo/runtime/zorn/bigint.h"
#include "ulvo/runtime/zorn/describe.h"

namespace zorn_test {

struct NumText {
    uint64_t n = 0;
    std::string t;
    bool operator==(const NumText&) const = default;
};
ULVO_ZORN_RECORD(NumText, ULVO_ZORN_FIELD(n), ULVO_ZORN_FIELD(t))

struct NumListText {
    uint64_t n = 0;
    std::vector<uint64_t> l;
    std::string t;
    bool operator==(const NumListText&) const = default;
};
// Fields are listed as number, list, text, the same shape as the shared case "record (unsigned 5,
// list [7], text x)".
ULVO_ZORN_RECORD(NumListText, ULVO_ZORN_FIELD(n), ULVO_ZORN_FIELD(l), ULVO_ZORN_FIELD(t))

struct Pair {
    uint64_t first = 0;
    uint64_t second = 0;
    auto operator<=>(const Pair&) const = default; // lets tests build maps keyed by records
};
ULVO_ZORN_RECORD(Pair, ULVO_ZORN_FIELD(first), ULVO_ZORN_FIELD(second))

struct Outer {
    std::string name;
    Pair inner;
    bool operator==(const Outer&) const = default;
};
ULVO_ZORN_RECORD(Outer, ULVO_ZORN_FIELD(name), ULVO_ZORN_FIELD(inner))

// Fields that take no part: one annotated "-", one not public.
class Partial {
public:
    uint64_t shown = 0;
    uint64_t skipped = 0;
    std::string tagged;
    uint64_t hidden() const { return hidden_; }
    void set_hidden(uint64_t v) { hidden_ = v; }
    // Compares all four fields, including skipped and hidden_: two values that differ only in
    // skipped, say 0 and 1, are unequal.
    bool operator==(const Partial&) const = default;

private:
    uint64_t hidden_ = 0;
    // The friend declaration sits inside the class because it names hidden_, which code outside
    // cannot reach.
    friend ULVO_ZORN_RECORD(Partial, ULVO_ZORN_FIELD(shown), ULVO_ZORN_SKIP(skipped),
                            ULVO_ZORN_PRIVATE(hidden_), ULVO_ZORN_FIELD_TAG(tagged, "tg"))
};

// 200 fits uint8_t but not int8_t, so High shows whether the unsigned underlying type is
// respected. No enumerator is 0, so a value-initialized Tone matches neither name.
enum class Tone : uint8_t { Low = 1, High = 200 };
// -300 is negative and too large for one byte.
enum class Level : int16_t { Deep = -300, Surface = 0 };

// One field of every kind the walks handle.
struct Everything {
    bool flag = false;
    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    float f32 = 0;
    double f64 = 0;
    std::string text;
    std::vector<uint8_t> bytes;
    std::array<uint8_t, 4> word{};
    std::array<uint16_t, 2> pair{};
    std::vector<std::string> names;
    std::vector<Tone> tones;
    std::map<std::string, uint64_t> counts;
    // std::vector<bool> yields proxy objects rather than bool references, so generic element code
    // needs to cope with that.
    std::map<int64_t, std::vector<bool>> flags;
    std::optional<uint64_t> maybe;
    // An absent list and a present but empty one compare unequal.
    std::optional<std::vector<uint64_t>> maybe_list;
    // Makes the struct move-only, so tests cannot copy an Everything.
    std::unique_ptr<Pair> pair_ref;
    Level level = Level::Surface;
    ulvo::runtime::zorn::BigInt big;
    std::optional<ulvo::runtime::zorn::BigInt> maybe_big;
    ulvo::runtime::zorn::Document doc;
    ulvo::runtime::zorn::Raw raw;
    ulvo::runtime::zorn::Any any;
    std::vector<Outer> outers;

    bool operator==(const Everything& o) const {
        // Compares the pointees, since unique_ptr's own == compares addresses: two nulls match,
        // null against a Pair does not, and separate Pairs holding {1, 2} do. The null check
        // precedes the dereference.
        auto same_ref = (pair_ref == nullptr) == (o.pair_ref == nullptr) &&
                        (pair_ref == nullptr || *pair_ref == *o.pair_ref);
        // std::tie compares by reference without copying. Both lists must keep the same order, and
        // a new field belongs in both. A NaN in f32 or f64 makes a value unequal even to itself.
        return same_ref && std::tie(flag, i8, i16, i32, i64, u8, u16, u32, u64, f32, f64, text,
                                    bytes, word, pair, names, tones, counts, flags, maybe,
                                    maybe_list, level, big, maybe_big, doc, raw, any, outers) ==
                               std::tie(o.flag, o.i8, o.i16, o.i32, o.i64, o.u8, o.u16, o.u32,
                                        o.u64, o.f32, o.f64, o.text, o.bytes, o.word, o.pair,
                                        o.names, o.tones, o.counts, o.flags, o.maybe, o.maybe_list,
                                        o.level, o.big, o.maybe_big, o.doc, o.raw, o.any, o.outers);
    }
};
ULVO_ZORN_RECORD(Everything, ULVO_ZORN_FIELD(flag), ULVO_ZORN_FIELD(i8), ULVO_ZORN_FIELD(i16),
                 ULVO_ZORN_FIELD(i32), ULVO_ZORN_FIELD(i64), ULVO_ZORN_FIELD(u8),
                 ULVO_ZORN_FIELD(u16), ULVO_ZORN_FIELD(u32), ULVO_ZORN_FIELD(u64),
                 ULVO_ZORN_FIELD(f32), ULVO_ZORN_FIELD(f64), ULVO_ZORN_FIELD(text),
                 ULVO_ZORN_FIELD(bytes), ULVO_ZORN_FIELD(word), ULVO_ZORN_FIELD(pair),
                 ULVO_ZORN_FIELD(names), ULVO_ZORN_FIELD(tones), ULVO_ZORN_FIELD(counts),
                 ULVO_ZORN_FIELD(flags), ULVO_ZORN_FIELD(maybe), ULVO_ZORN_FIELD(maybe_list),
                 ULVO_ZORN_FIELD(pair_ref), ULVO_ZORN_FIELD(level), ULVO_ZORN_FIELD(big),
                 ULVO_ZORN_FIELD(maybe_big), ULVO_ZORN_FIELD(doc), ULVO_ZORN_FIELD(raw),
                 ULVO_ZORN_FIELD(any), ULVO_ZORN_FIELD(outers))

} // namespace zorn_test
