// Lists and maps of integers and texts are written and read in one pass. The references:
// for writing, the typed operations in child encoders; for reading, the same shapes with
// enumerations (read through their underlying integer, element by element) and texts held
// by pointer, which the full read takes. Over random values, and damaged encodings of them,
// both must agree.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/zornizer.h"
#include "zorn/tests/random_values.h"

namespace rt = ulvo::runtime::zorn;
using zorn_test::hexs;

namespace zorn_plain {

// These enumerations name no values but fix their underlying type, so every value of that integer
// is valid in them and a static_cast either way loses nothing. They also compare like the
// integers, which keeps maps keyed by them in the same order.
enum class U64 : uint64_t {};
enum class I64 : int64_t {};
enum class U32 : uint32_t {};

struct Account {
    uint64_t id = 0;
    std::vector<int64_t> moves;
    std::map<std::string, uint64_t> balances;
    std::vector<std::string> tags;
};
// The fields listed here become the elements of the record's pack, one each, in this order. The
// reference struct lists the same names in the same order, which lets one encoding be read as
// either type.
ULVO_ZORN_RECORD(Account, ULVO_ZORN_FIELD(id), ULVO_ZORN_FIELD(moves), ULVO_ZORN_FIELD(balances),
                 ULVO_ZORN_FIELD(tags))

struct RefAccount {
    U64 id{};
    std::vector<I64> moves;
    std::map<std::string, U64> balances;
    std::vector<std::unique_ptr<std::string>> tags;
};
ULVO_ZORN_RECORD(RefAccount, ULVO_ZORN_FIELD(id), ULVO_ZORN_FIELD(moves), ULVO_ZORN_FIELD(balances),
                 ULVO_ZORN_FIELD(tags))

// A record of plain fields, read straight from its pack; its reference reads the integers
// through enumerations, field by field through decoders of its own.
struct Entry {
    uint64_t id = 0;
    std::string name;
    int64_t delta = 0;
    uint8_t flag = 0;
};
ULVO_ZORN_RECORD(Entry, ULVO_ZORN_FIELD(id), ULVO_ZORN_FIELD(name), ULVO_ZORN_FIELD(delta),
                 ULVO_ZORN_FIELD(flag))

enum class U8 : uint8_t {};

struct RefEntry {
    U64 id{};
    std::string name;
    I64 delta{};
    U8 flag{};
};
ULVO_ZORN_RECORD(RefEntry, ULVO_ZORN_FIELD(id), ULVO_ZORN_FIELD(name), ULVO_ZORN_FIELD(delta),
                 ULVO_ZORN_FIELD(flag))

// Plain records as a field, in a list and as map values.
struct Ledger {
    Entry first;
    std::vector<Entry> entries;
    std::map<uint64_t, Entry> by_id;
};
ULVO_ZORN_RECORD(Ledger, ULVO_ZORN_FIELD(first), ULVO_ZORN_FIELD(entries), ULVO_ZORN_FIELD(by_id))

struct RefLedger {
    RefEntry first;
    std::vector<RefEntry> entries;
    std::map<uint64_t, RefEntry> by_id;
};
ULVO_ZORN_RECORD(RefLedger, ULVO_ZORN_FIELD(first), ULVO_ZORN_FIELD(entries),
                 ULVO_ZORN_FIELD(by_id))

bool same_entry(const Entry& f, const RefEntry& r) {
    return f.id == static_cast<uint64_t>(r.id) && f.name == r.name &&
           f.delta == static_cast<int64_t>(r.delta) && f.flag == static_cast<uint8_t>(r.flag);
}

namespace {

// Holds the two comparisons the tests share. The random source is a base class, so the tests call
// rng(), number(), text(), list_of() and damage() as their own members.
class PlainPath : public ::testing::Test, protected zorn_random::RandomValues {
protected:
    // Reads `bytes` as T and as its reference R; `same` compares two successes.
    template <class T, class R, class Same>
    void read_alike(const rt::Buffer& bytes, Same same, bool compare_texts = true) {
        T fast{};
        R ref{};
        auto a = rt::Dezornize(&fast, bytes);
        auto b = rt::Dezornize(&ref, bytes);
        // The message is built only when the outcomes differ. Exactly one of a and b then holds an
        // error, and the conditional picks that one.
        ASSERT_EQ(a.has_value(), b.has_value())
            << hexs(bytes) << ": " << (a ? b.error() : a.error()).text();
        if (a) {
            EXPECT_TRUE(same(fast, ref)) << hexs(bytes);
        } else if (compare_texts) {
            EXPECT_EQ(a.error().text(), b.error().text()) << hexs(bytes);
        }
    }

    // Encodes `value`, which must give `expected`, and reads it and damaged copies alike.
    template <class T, class R, class Same>
    void check(const T& value, const rt::Buffer& expected, Same same, bool compare_texts = true) {
        // A failed ASSERT leaves check only; the calling test goes on with its next value. The
        // bytes are compared before any reading, so the two reads are judged on an encoding
        // already known to match the reference.
        auto bytes = rt::Zornize(value);
        ASSERT_TRUE(bytes) << bytes.error().text();
        ASSERT_EQ(hexs(*bytes), hexs(expected));
        read_alike<T, R>(*bytes, same, compare_texts);
        // A damaged copy may still decode or may not; either is accepted so long as both reads do
        // the same.
        for (int i = 0; i < 6; ++i) {
            read_alike<T, R>(damage(*bytes), same, compare_texts);
        }
    }
};

// The reference encoder: a child encoder of typed operations, one Pack.
template <class F> rt::Buffer packed(F fill) {
    rt::Zornizer top;
    rt::Zornizer child;
    // fill must add its elements before child is handed to top. top then holds one element, so
    // Bytes returns that pack as it is; a fill that adds nothing gives the empty pack 0e 0f.
    fill(child);
    top.ZornizePacked(&child);
    return top.Bytes();
}

// Picks the typed operation from T at compile time: a text, a signed integer or, for what is left,
// an unsigned one. The width of T leaves no trace in the bytes: uint32_t{5} and uint64_t{5} both
// give 03 05, while int64_t{-1} gives 04 01.
template <class T> void put(rt::Zornizer& z, const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        z.ZornizeString(v);
    } else if constexpr (std::is_signed_v<T>) {
        z.ZornizeInt(v);
    } else {
        z.ZornizeUint(v);
    }
}

// Compares a plain list with its reference by converting each reference element to the plain
// element type E. Texts in the reference sit behind pointers; a null pointer counts as a
// difference, so it is neither dereferenced nor taken for an empty text.
auto same_list = [](const auto& fast, const auto& ref) {
    if (fast.size() != ref.size()) {
        return false;
    }
    for (std::size_t i = 0; i < fast.size(); ++i) {
        using E = std::decay_t<decltype(fast[i])>;
        if constexpr (std::is_same_v<E, std::string>) {
            if (!ref[i] || *ref[i] != fast[i]) {
                return false;
            }
        } else if (fast[i] != static_cast<E>(ref[i])) {
            return false;
        }
    }
    return true;
};

// Gives the expected encoding of a list: one typed operation per element, in order, in one pack.
// For {1, 300} the tags are 03 and 13 and the data 01 01 2c, so the result is 0e 2f 03 13 01 01
// 2c.
template <class T> rt::Buffer list_bytes(const std::vector<T>& list) {
    return packed([&](rt::Zornizer& c) {
        for (const auto& v : list) {
            put(c, v);
        }
    });
}

TEST_F(PlainPath, ListsOfIntegersAndTexts) {
    for (int round = 0; round < 100; ++round) {
        auto u64 = list_of([&] { return number(); });
        check<std::vector<uint64_t>, std::vector<U64>>(u64, list_bytes(u64), same_list);
        auto i64 = list_of([&] { return static_cast<int64_t>(number()); });
        check<std::vector<int64_t>, std::vector<I64>>(i64, list_bytes(i64), same_list);
        auto u32 = list_of([&] { return static_cast<uint32_t>(number()); });
        check<std::vector<uint32_t>, std::vector<U32>>(u32, list_bytes(u32), same_list);
        auto texts = list_of([&] { return text(); });
        // A Null element is an error for a text and none for one held by pointer: only
        // successes and failures are compared there.
        check<std::vector<std::string>, std::vector<std::unique_ptr<std::string>>>(
            texts, list_bytes(texts), same_list, false);
    }
}

// Lists long enough for tags of four bytes and more, read at their own width and narrower.
TEST_F(PlainPath, LongListsOfWideIntegers) {
    std::vector<uint64_t> wide(20000);
    for (auto& v : wide) {
        // With bit 63 set each value takes eight data bytes, so element i starts at offset 8 * i.
        // Element 16384 starts at 131072; shifted left by four that is 2^21, one bit more than
        // three varint bytes can carry, so tags take four bytes from there on.
        v = rng() | (uint64_t{1} << 63);
    }
    check<std::vector<uint64_t>, std::vector<U64>>(wide, list_bytes(wide), same_list);
    auto bytes = rt::Zornize(wide);
    ASSERT_TRUE(bytes);
    // Every value is too wide for 32 bits: both refuse the first alike.
    read_alike<std::vector<uint32_t>, std::vector<U32>>(*bytes, same_list, true);
    std::vector<uint32_t> narrow(20000);
    for (auto& v : narrow) {
        v = static_cast<uint32_t>(rng());
    }
    // The encoding does not record the width of the C++ type, so the expected bytes of a uint32_t
    // list can be built from its uint64_t copy.
    const auto wide_of_narrow = std::vector<uint64_t>(narrow.begin(), narrow.end());
    check<std::vector<uint32_t>, std::vector<U32>>(narrow, list_bytes(wide_of_narrow), same_list);
}

TEST_F(PlainPath, MapsOfTextsAndIntegers) {
    for (int round = 0; round < 100; ++round) {
        std::map<std::string, uint64_t> by_text;
        std::map<uint64_t, std::string> by_number;
        // The count is drawn once, in the initializer. The maps can end up smaller than that,
        // since a repeated key overwrites the earlier value; nothing below depends on the count.
        for (std::size_t n = rng() % 30; n != 0; --n) {
            by_text[text()] = number();
            by_number[number()] = text();
        }
        auto same = [](const auto& fast, const auto& ref) {
            // With equal sizes and unique keys it is enough to find each key of fast in ref: ref
            // can then have no key left over.
            if (fast.size() != ref.size()) {
                return false;
            }
            for (const auto& [k, v] : fast) {
                auto it = ref.find(k);
                if (it == ref.end() || static_cast<uint64_t>(it->second) != v) {
                    return false;
                }
            }
            return true;
        };
        check<std::map<std::string, uint64_t>, std::map<std::string, U64>>(
            by_text, packed([&](rt::Zornizer& c) {
                // A map is a flat pack of key, value, key, value. std::map walks its keys in
                // ascending order, and the bytes match only if the encoder writes the pairs in
                // that order too.
                for (const auto& [k, v] : by_text) {
                    c.ZornizeString(k);
                    c.ZornizeUint(v);
                }
            }),
            same);
        check<std::map<uint64_t, std::string>, std::map<U64, std::optional<std::string>>>(
            by_number, packed([&](rt::Zornizer& c) {
                for (const auto& [k, v] : by_number) {
                    c.ZornizeUint(k);
                    c.ZornizeString(v);
                }
            }),
            [](const auto& fast, const auto& ref) {
                if (fast.size() != ref.size()) {
                    return false;
                }
                for (const auto& [k, v] : fast) {
                    auto it = ref.find(static_cast<U64>(k));
                    // An empty optional is unequal to every text, so a reference that read a Null
                    // does not pass for one that read an empty text.
                    if (it == ref.end() || it->second != v) {
                        return false;
                    }
                }
                return true;
            },
            false);
    }
}

TEST_F(PlainPath, NestedRecords) {
    for (int round = 0; round < 100; ++round) {
        std::vector<Account> fast(rng() % 6);
        std::vector<RefAccount> ref;
        for (auto& a : fast) {
            a.id = number();
            a.moves = list_of([&] { return static_cast<int64_t>(number()); });
            for (std::size_t n = rng() % 8; n != 0; --n) {
                a.balances[text()] = number();
            }
            a.tags = list_of([&] { return text(); });
            RefAccount r;
            r.id = static_cast<U64>(a.id);
            for (auto m : a.moves) {
                r.moves.push_back(static_cast<I64>(m));
            }
            for (const auto& [k, v] : a.balances) {
                r.balances[k] = static_cast<U64>(v);
            }
            for (const auto& t : a.tags) {
                r.tags.push_back(std::make_unique<std::string>(t));
            }
            // RefAccount holds unique_ptrs and cannot be copied, so it has to be moved into the
            // list; r is not used afterwards.
            ref.push_back(std::move(r));
        }
        // Here the expected bytes come from encoding the reference records and not from typed
        // operations, so the test shows that both record types are written alike.
        auto expected = rt::Zornize(ref);
        ASSERT_TRUE(expected);
        // Field labels name the field types, which differ: only outcomes are compared.
        check<std::vector<Account>, std::vector<RefAccount>>(
            fast, *expected,
            [](const auto& f, const auto& r) {
                if (f.size() != r.size()) {
                    return false;
                }
                for (std::size_t i = 0; i < f.size(); ++i) {
                    if (f[i].id != static_cast<uint64_t>(r[i].id) ||
                        !same_list(f[i].moves, r[i].moves) || !same_list(f[i].tags, r[i].tags) ||
                        f[i].balances.size() != r[i].balances.size()) {
                        return false;
                    }
                    for (const auto& [k, v] : f[i].balances) {
                        auto it = r[i].balances.find(k);
                        if (it == r[i].balances.end() || static_cast<uint64_t>(it->second) != v) {
                            return false;
                        }
                    }
                }
                return true;
            },
            false);
    }
}

// The reference encoding of an entry: a child encoder of typed operations.
void entry_bytes(rt::Zornizer& z, const Entry& e) {
    // Adds one element to z, the pack of the four fields. Entry{5, "x", -1, 0} has the data 05 78
    // 01 and the tags 03, 16, 24 and 33: the zero flag takes no data but still gets a tag, at
    // offset 3. As the only element of z it reads 0e 4f 03 16 24 33 05 78 01. The fields must all
    // be in child before the last call, since child ends with this function.
    rt::Zornizer child;
    child.ZornizeUint(e.id);
    child.ZornizeString(e.name);
    child.ZornizeInt(e.delta);
    child.ZornizeUint(e.flag);
    z.ZornizePacked(&child);
}

TEST_F(PlainPath, RecordsOfPlainFields) {
    // A braced list evaluates its parts from left to right, so the random draws happen in field
    // order, and the same generator state gives the same entry again.
    auto entry = [&] {
        return Entry{number(), text(), static_cast<int64_t>(number()),
                     static_cast<uint8_t>(number())};
    };
    auto same = [](const Ledger& f, const RefLedger& r) {
        if (!same_entry(f.first, r.first) || f.entries.size() != r.entries.size() ||
            f.by_id.size() != r.by_id.size()) {
            return false;
        }
        for (std::size_t i = 0; i < f.entries.size(); ++i) {
            if (!same_entry(f.entries[i], r.entries[i])) {
                return false;
            }
        }
        for (const auto& [k, v] : f.by_id) {
            auto it = r.by_id.find(k);
            if (it == r.by_id.end() || !same_entry(v, it->second)) {
                return false;
            }
        }
        return true;
    };
    for (int round = 0; round < 150; ++round) {
        Ledger ledger{entry(), {}, {}};
        for (std::size_t n = rng() % 12; n != 0; --n) {
            ledger.entries.push_back(entry());
        }
        for (std::size_t n = rng() % 6; n != 0; --n) {
            ledger.by_id[number()] = entry();
        }
        // The lambda adds the three fields of Ledger in record order. The list and the map become
        // packs of their own, so the offsets of their elements start again at 0; the map
        // alternates keys and entries.
        const rt::Buffer expected = packed([&](rt::Zornizer& c) {
            entry_bytes(c, ledger.first);
            rt::Zornizer list;
            for (const auto& e : ledger.entries) {
                entry_bytes(list, e);
            }
            c.ZornizePacked(&list);
            rt::Zornizer map;
            for (const auto& [k, e] : ledger.by_id) {
                map.ZornizeUint(k);
                entry_bytes(map, e);
            }
            c.ZornizePacked(&map);
        });
        // Field labels name the field types, which differ: only outcomes are compared.
        check<Ledger, RefLedger>(ledger, expected, same, false);
        // A list with a single record: the list's pack holds one element, which is itself a pack.
        // The comparison passes both ends to std::equal, so a difference in length also counts as
        // unequal.
        const rt::Buffer one = packed([&](rt::Zornizer& c) { entry_bytes(c, ledger.first); });
        check<std::vector<Entry>, std::vector<RefEntry>>(
            std::vector<Entry>{ledger.first}, one,
            [](const auto& f, const auto& r) {
                return std::equal(f.begin(), f.end(), r.begin(), r.end(), same_entry);
            },
            false);
    }
}

// Values large enough to grow the encoder's working storage several times, with texts of
// every short length and integers at the byte boundaries, against the reference encoder.
TEST_F(PlainPath, LargeMapsAndListsOfRecords) {
    auto long_text = [&] {
        std::string s(rng() % 41, 'a');
        for (auto& c : s) {
            c = static_cast<char>('a' + rng() % 26);
        }
        return s;
    };
    auto boundary = [&]() -> uint64_t {
        const unsigned bits = static_cast<unsigned>(rng() % 65);
        // Shifting a 64-bit value by 64 is undefined, so that case is written as 0, which is 2^64
        // after wrapping; subtracting 1 then gives the largest value. For 8 bits the results are
        // 256, with two data bytes, and 255, with one.
        const uint64_t edge = bits == 64 ? 0 : uint64_t{1} << bits;
        return edge - (rng() % 2); // 2^k and 2^k - 1, zero and the largest value included
    };
    std::map<std::string, uint64_t> by_text;
    // Counts distinct keys and not draws: short texts repeat, and a repeat only overwrites a
    // value.
    while (by_text.size() < 3000) {
        by_text[long_text()] = boundary();
    }
    check<std::map<std::string, uint64_t>, std::map<std::string, U64>>(
        by_text, packed([&](rt::Zornizer& c) {
            for (const auto& [k, v] : by_text) {
                c.ZornizeString(k);
                c.ZornizeUint(v);
            }
        }),
        [](const auto& fast, const auto& ref) {
            // The three-iterator std::equal does not know where ref ends, so the sizes must be
            // compared first; && stops before the walk when they differ.
            return fast.size() == ref.size() &&
                   std::equal(fast.begin(), fast.end(), ref.begin(), [](auto& f, auto& r) {
                       return f.first == r.first && f.second == static_cast<uint64_t>(r.second);
                   });
        });

    std::vector<Entry> entries(2000);
    std::map<uint64_t, Entry> by_id;
    for (auto& e : entries) {
        e = Entry{boundary(), long_text(), static_cast<int64_t>(boundary()),
                  static_cast<uint8_t>(boundary())};
        // boundary() has 128 possible results, so by_id stays small and most entries overwrite an
        // earlier one, while the list keeps all 2000.
        by_id[boundary()] = e;
    }
    check<std::vector<Entry>, std::vector<RefEntry>>(
        entries, packed([&](rt::Zornizer& c) {
            for (const auto& e : entries) {
                entry_bytes(c, e);
            }
        }),
        [](const auto& f, const auto& r) {
            return std::equal(f.begin(), f.end(), r.begin(), r.end(), same_entry);
        },
        false);
    check<std::map<uint64_t, Entry>, std::map<uint64_t, RefEntry>>(
        by_id, packed([&](rt::Zornizer& c) {
            for (const auto& [k, e] : by_id) {
                c.ZornizeUint(k);
                entry_bytes(c, e);
            }
        }),
        [](const auto& f, const auto& r) {
            return std::equal(f.begin(), f.end(), r.begin(), r.end(), [](auto& a, auto& b) {
                return a.first == b.first && same_entry(a.second, b.second);
            });
        },
        false);

    // Records written as documents take the general path: each element as a value of its own.
    const auto docs = rt::Zornize(entries, {rt::WithDocStructs()});
    ASSERT_TRUE(docs);
    rt::Zornizer top;
    // Only list needs the document setting: list.Zornize(e) is the call that turns a record into a
    // document, while top just wraps the finished elements in a pack. The read further down passes
    // the same setting.
    rt::Zornizer list(rt::make_config({rt::WithDocStructs()}));
    for (const auto& e : entries) {
        ASSERT_TRUE(list.Zornize(e));
    }
    top.ZornizePacked(&list);
    EXPECT_EQ(hexs(*docs), hexs(top.Bytes()));
    std::vector<Entry> back;
    ASSERT_TRUE(rt::Dezornize(&back, *docs, {rt::WithDocStructs()}));
    EXPECT_TRUE(std::equal(back.begin(), back.end(), entries.begin(), entries.end(),
                           [](const Entry& a, const Entry& b) {
                               return a.id == b.id && a.name == b.name && a.delta == b.delta &&
                                      a.flag == b.flag;
                           }));
}

// Records of every kind the walk writes in place, nested, against encoders of typed
// operations: floats, booleans, absent and present references, fixed byte arrays, Raw,
// documents, maps of records and of lists, lists of lists.
struct Leaf {
    bool on = false;
    double ratio = 0;
    float small = 0;
    std::optional<std::string> note;
    std::array<uint8_t, 4> tag{};
    rt::Raw raw;
    // An absent Raw is written as a Null and reads back as that encoding.
    bool operator==(const Leaf& o) const {
        auto raw_bytes = [](const rt::Raw& r) {
            return r.absent() ? rt::Buffer{0x00} : rt::Buffer(r.bytes().begin(), r.bytes().end());
        };
        // Plain == is enough for the floating-point fields because the leaves drawn in the test
        // hold only finite quotients; a NaN would make a leaf unequal to itself.
        return on == o.on && ratio == o.ratio && small == o.small && note == o.note &&
               tag == o.tag && raw_bytes(raw) == raw_bytes(o.raw);
    }
};
ULVO_ZORN_RECORD(Leaf, ULVO_ZORN_FIELD(on), ULVO_ZORN_FIELD(ratio), ULVO_ZORN_FIELD(small),
                 ULVO_ZORN_FIELD(note), ULVO_ZORN_FIELD(tag), ULVO_ZORN_FIELD(raw))

struct Tree {
    int64_t delta = 0;
    std::vector<Leaf> leaves;
    std::map<std::string, Leaf> by_name;
    std::map<uint64_t, std::vector<uint64_t>> runs;
    // Tree has no operator==. A defaulted one would compare this pointer by address, whereas the
    // test compares the leaves pointed to.
    std::unique_ptr<Leaf> extra;
    rt::Document doc;
    std::vector<std::vector<int32_t>> grid;
};
ULVO_ZORN_RECORD(Tree, ULVO_ZORN_FIELD(delta), ULVO_ZORN_FIELD(leaves), ULVO_ZORN_FIELD(by_name),
                 ULVO_ZORN_FIELD(runs), ULVO_ZORN_FIELD(extra), ULVO_ZORN_FIELD(doc),
                 ULVO_ZORN_FIELD(grid))

void leaf_bytes(rt::Zornizer& z, const Leaf& l) {
    // Writes the six fields in record order, with a Null in place of a missing note, so the pack
    // has six elements either way and the later ones keep their positions. The raw value goes in
    // under type 5 with its stored encoding as data; an absent one is written as 05 00.
    rt::Zornizer c;
    c.ZornizeBool(l.on);
    c.ZornizeFloat64(l.ratio);
    c.ZornizeFloat32(l.small);
    if (l.note) {
        c.ZornizeString(*l.note);
    } else {
        c.ZornizeNull();
    }
    c.ZornizeBytes(l.tag);
    c.ZornizeRaw(l.raw);
    z.ZornizePacked(&c);
}

// Builds the tree from the inside out: each child encoder is filled and then added to its parent
// as one element. The children are locals that are gone when the caller reads z, so a child must
// be complete before its ZornizePacked call. runs and grid nest once more, with a fresh encoder
// per run and per row so that offsets restart at 0.
void tree_bytes(rt::Zornizer& z, const Tree& t) {
    rt::Zornizer c;
    c.ZornizeInt(t.delta);
    rt::Zornizer leaves;
    for (const auto& l : t.leaves) {
        leaf_bytes(leaves, l);
    }
    c.ZornizePacked(&leaves);
    rt::Zornizer by_name;
    for (const auto& [k, l] : t.by_name) {
        by_name.ZornizeString(k);
        leaf_bytes(by_name, l);
    }
    c.ZornizePacked(&by_name);
    rt::Zornizer runs;
    for (const auto& [k, run] : t.runs) {
        runs.ZornizeUint(k);
        rt::Zornizer r;
        for (uint64_t v : run) {
            r.ZornizeUint(v);
        }
        runs.ZornizePacked(&r);
    }
    c.ZornizePacked(&runs);
    // leaf_bytes adds the leaf straight to c as one element, so a present and an absent extra both
    // fill exactly one position.
    if (t.extra) {
        leaf_bytes(c, *t.extra);
    } else {
        c.ZornizeNull();
    }
    c.ZornizeDocument(&t.doc);
    rt::Zornizer grid;
    for (const auto& row : t.grid) {
        rt::Zornizer r;
        for (int32_t v : row) {
            r.ZornizeInt(v);
        }
        grid.ZornizePacked(&r);
    }
    c.ZornizePacked(&grid);
    z.ZornizePacked(&c);
}

TEST_F(PlainPath, NestedRecordsOfEveryKindAgainstTypedOperations) {
    auto leaf = [&] {
        Leaf l;
        l.on = rng() % 2 == 0;
        l.ratio = static_cast<double>(number()) / 7.0;
        l.small = static_cast<float>(number() % 1000) / 3.0f;
        if (rng() % 2 == 0) {
            l.note = text();
        }
        for (auto& b : l.tag) {
            b = static_cast<uint8_t>(rng());
        }
        if (rng() % 3 != 0) {
            // A Raw holds a finished encoding, so the number is encoded first. About a third of
            // the leaves keep an absent Raw, the case that operator== treats as a stored Null.
            l.raw = rt::Raw(*rt::Zornize(number()));
        }
        return l;
    };
    for (int round = 0; round < 120; ++round) {
        std::vector<Tree> trees(rng() % 4);
        for (auto& t : trees) {
            t.delta = static_cast<int64_t>(number());
            for (std::size_t n = rng() % 5; n != 0; --n) {
                t.leaves.push_back(leaf());
                t.by_name[text()] = leaf();
                auto& run = t.runs[number()];
                run = list_of([&] { return number(); });
                t.doc.SetRaw(text(), rt::Raw(*rt::Zornize(text())));
                t.grid.push_back(list_of([&] { return static_cast<int32_t>(number()); }));
            }
            if (rng() % 2 == 0) {
                t.extra = std::make_unique<Leaf>(leaf());
            }
        }
        rt::Zornizer ref;
        rt::Zornizer list;
        for (const auto& t : trees) {
            tree_bytes(list, t);
        }
        ref.ZornizePacked(&list);
        auto bytes = rt::Zornize(trees);
        ASSERT_TRUE(bytes) << bytes.error().text();
        ASSERT_EQ(hexs(*bytes), hexs(ref.Bytes()));

        // Into an encoder that holds elements already, beside the typed operations.
        rt::Zornizer z;
        rt::Zornizer one;
        const uint64_t first = number();
        z.ZornizeUint(first);
        one.ZornizeUint(first);
        for (const auto& t : trees) {
            ASSERT_TRUE(z.Zornize(t));
            tree_bytes(one, t);
        }
        ASSERT_EQ(hexs(z.Packed()), hexs(one.Packed()));

        std::vector<Tree> back;
        ASSERT_TRUE(rt::Dezornize(&back, *bytes));
        ASSERT_EQ(back.size(), trees.size());
        for (std::size_t i = 0; i < trees.size(); ++i) {
            const Tree& a = trees[i];
            const Tree& b = back[i];
            // The presence of extra is compared before its content, so *a.extra and *b.extra are
            // reached only when both point to a leaf.
            EXPECT_TRUE(a.delta == b.delta && a.leaves == b.leaves && a.by_name == b.by_name &&
                        a.runs == b.runs && a.doc == b.doc && a.grid == b.grid &&
                        (a.extra == nullptr) == (b.extra == nullptr) &&
                        (a.extra == nullptr || *a.extra == *b.extra));
        }
    }
}

struct Blob {
    uint64_t id = 0;
    std::vector<uint8_t> data;
    std::array<uint8_t, 4> tag{};
    bool operator==(const Blob&) const = default;
};
ULVO_ZORN_RECORD(Blob, ULVO_ZORN_FIELD(id), ULVO_ZORN_FIELD(data), ULVO_ZORN_FIELD(tag))

// Byte strings in lists, maps and records, with bytes as Words and as packs of bytes,
// against encoders of typed operations with the same setting.
TEST_F(PlainPath, ByteStringsInListsMapsAndRecords) {
    auto bytes = [&] {
        std::vector<uint8_t> b(rng() % 30);
        for (auto& x : b) {
            x = static_cast<uint8_t>(rng());
        }
        return b;
    };
    for (bool pack_bytes : {false, true}) {
        const rt::WireConfig cfg = rt::make_config({rt::WithPackBytes(pack_bytes)});
        for (int round = 0; round < 30; ++round) {
            std::vector<Blob> blobs(rng() % 20);
            std::map<std::string, rt::Buffer> by_text;
            std::map<uint64_t, Blob> by_id;
            for (auto& b : blobs) {
                b.id = number();
                b.data = bytes();
                for (auto& x : b.tag) {
                    x = static_cast<uint8_t>(rng());
                }
                by_text[text()] = b.data;
                by_id[number()] = b;
            }
            auto blob_bytes = [&](rt::Zornizer& z, const Blob& b) {
                // ZornizeBytes follows the setting of the encoder it is called on, not that of the
                // parent the result goes to. Without cfg this child would write Words even in the
                // round that expects packs of bytes.
                rt::Zornizer child(cfg);
                child.ZornizeUint(b.id);
                child.ZornizeBytes(b.data);
                child.ZornizeBytes(b.tag);
                z.ZornizePacked(&child);
            };
            auto reference = [&](auto fill) {
                rt::Zornizer top(cfg);
                rt::Zornizer c(cfg);
                fill(c);
                top.ZornizePacked(&c);
                return top.Bytes();
            };
            auto encoded = [&](const auto& v) {
                auto r = rt::Zornize(v, {rt::WithPackBytes(pack_bytes)});
                // ASSERT_TRUE returns without a value, so it cannot be used in a lambda that
                // returns a buffer. On failure the empty buffer goes on to the comparison, where
                // it cannot match, since even an empty pack has the two bytes 0e 0f.
                EXPECT_TRUE(r);
                return r ? *r : rt::Buffer{};
            };
            EXPECT_EQ(hexs(encoded(blobs)), hexs(reference([&](rt::Zornizer& c) {
                          for (const auto& b : blobs) {
                              blob_bytes(c, b);
                          }
                      })));
            EXPECT_EQ(hexs(encoded(by_text)), hexs(reference([&](rt::Zornizer& c) {
                          for (const auto& [k, v] : by_text) {
                              c.ZornizeString(k);
                              c.ZornizeBytes(v);
                          }
                      })));
            EXPECT_EQ(hexs(encoded(by_id)), hexs(reference([&](rt::Zornizer& c) {
                          for (const auto& [k, b] : by_id) {
                              c.ZornizeUint(k);
                              blob_bytes(c, b);
                          }
                      })));
            std::vector<Blob> back;
            ASSERT_TRUE(rt::Dezornize(&back, encoded(blobs), {rt::WithPackBytes(pack_bytes)}));
            EXPECT_EQ(back, blobs);
        }
    }
}

// Unsigned lists read at every width, with values of every byte count, zero included, so
// that elements of too many bytes stop the fast read at every place in the list.
TEST_F(PlainPath, UnsignedListsAtEveryWidth) {
    for (int round = 0; round < 40; ++round) {
        std::vector<uint64_t> values(rng() % 300);
        for (auto& v : values) {
            const unsigned bytes = static_cast<unsigned>(rng() % 9);
            // Setting the top bit and shifting down leaves a value of exactly the drawn number of
            // bytes: for 2 the shift is 48 and the result lies between 0x8000 and 0xffff. Zero is
            // a case of its own because a shift by 64 is undefined.
            v = bytes == 0 ? 0 : (rng() | (uint64_t{1} << 63)) >> (64 - 8 * bytes);
        }
        const rt::Buffer bytes = list_bytes(values);
        read_alike<std::vector<uint64_t>, std::vector<U64>>(bytes, same_list);
        // The same bytes read as 32-bit numbers: the first value of five bytes or more has to stop
        // both reads with the same error text.
        read_alike<std::vector<uint32_t>, std::vector<U32>>(bytes, same_list);
        for (int i = 0; i < 4; ++i) {
            read_alike<std::vector<uint64_t>, std::vector<U64>>(damage(bytes), same_list);
        }
    }
}

// Unsigned lists whose tags are padded to two to five bytes (a varint need not be in its
// shortest form to be read), so that every tag length meets the list read, short lists and
// the first elements, whose data starts near the body's start, included.
TEST_F(PlainPath, UnsignedListsWithTagsOfEveryLength) {
    for (int round = 0; round < 60; ++round) {
        std::vector<uint64_t> values(rng() % 40);
        rt::Buffer head;
        rt::Buffer body;
        for (auto& v : values) {
            const unsigned n = static_cast<unsigned>(rng() % 9);
            v = n == 0 ? 0 : (rng() | (uint64_t{1} << 63)) >> (64 - 8 * n);
            // The tag is made before the value's bytes are added, so body.size() is the offset at
            // which they will start. A zero adds no bytes, and the next element then gets the same
            // offset.
            uint64_t tag = (uint64_t{body.size()} << 4) | 0x03;
            const std::size_t pad = rng() % 5; // extra bytes beyond the shortest form
            std::size_t len = rt::varint_size(tag) + pad;
            // The list has at most 39 values of eight bytes, so offsets stay at or below 304 and
            // the shortest form of a tag is one or two bytes. The cap at five therefore cuts
            // padding only and no bits of the tag.
            len = std::min<std::size_t>(len, 5);
            // Each turn writes the lowest seven bits with the continuation bit set; once the tag
            // has run down to 0, further turns write plain 0x80 as padding. Tag 03 stretched to
            // three bytes becomes 83 80 00.
            for (std::size_t i = 0; i + 1 < len; ++i) {
                head.push_back(static_cast<uint8_t>(tag | 0x80));
                tag >>= 7;
            }
            head.push_back(static_cast<uint8_t>(tag));
            // The most significant byte goes first, and exactly n bytes are written: 0x8001 with n
            // = 2 gives 80 and then 01.
            for (unsigned i = n; i != 0; --i) {
                body.push_back(static_cast<uint8_t>(v >> (8 * (i - 1))));
            }
        }
        // Type 0e at offset 0 comes first, then the length of the tags combined with 0f. The
        // length counts bytes and not elements, so padded tags raise it: three bytes of tags give
        // 3f.
        rt::Buffer bytes{0x0E};
        rt::append_varint(bytes, (uint64_t{head.size()} << 4) | 0x0F);
        bytes.insert(bytes.end(), head.begin(), head.end());
        bytes.insert(bytes.end(), body.begin(), body.end());
        std::vector<uint64_t> back;
        ASSERT_TRUE(rt::Dezornize(&back, bytes)) << hexs(bytes);
        // The result is checked against the values themselves, as two reads that agree could still
        // both be wrong.
        EXPECT_EQ(back, values) << hexs(bytes);
        read_alike<std::vector<uint64_t>, std::vector<U64>>(bytes, same_list);
        read_alike<std::vector<uint32_t>, std::vector<U32>>(bytes, same_list);
        for (int i = 0; i < 4; ++i) {
            read_alike<std::vector<uint64_t>, std::vector<U64>>(damage(bytes), same_list);
        }
    }
}

// A record with numbers, byte arrays, texts, a list of texts, optional bytes and a map of
// bytes, read field by field in its pack; its reference takes the element-by-element reads:
// enumerations, named byte types and optional texts.
struct Message {
    uint64_t nonce = 0;
    std::array<uint8_t, 8> sender{};
    std::string routine;
    std::vector<std::string> args;
    std::optional<rt::Buffer> calldata;
    std::map<std::string, rt::Buffer> extras;
    int64_t fuel = 0;
};
ULVO_ZORN_RECORD(Message, ULVO_ZORN_FIELD(nonce), ULVO_ZORN_FIELD(sender), ULVO_ZORN_FIELD(routine),
                 ULVO_ZORN_FIELD(args), ULVO_ZORN_FIELD(calldata), ULVO_ZORN_FIELD(extras),
                 ULVO_ZORN_FIELD(fuel))

struct RefMessage {
    U64 nonce{};
    std::array<U8, 8> sender{};
    std::optional<std::string> routine;
    std::vector<std::unique_ptr<std::string>> args;
    std::optional<std::vector<U8>> calldata;
    std::map<std::string, std::vector<U8>> extras;
    I64 fuel{};
};
ULVO_ZORN_RECORD(RefMessage, ULVO_ZORN_FIELD(nonce), ULVO_ZORN_FIELD(sender),
                 ULVO_ZORN_FIELD(routine), ULVO_ZORN_FIELD(args), ULVO_ZORN_FIELD(calldata),
                 ULVO_ZORN_FIELD(extras), ULVO_ZORN_FIELD(fuel))

bool same_bytes(const rt::Buffer& b, const std::vector<U8>& r) {
    return std::equal(b.begin(), b.end(), r.begin(), r.end(),
                      [](uint8_t x, U8 y) { return x == static_cast<uint8_t>(y); });
}

bool same_message(const Message& f, const RefMessage& r) {
    // value_or makes an absent routine in the reference equal to an empty text, and an absent
    // calldata on either side equal to an empty one, so absent and empty are not told apart here.
    // The sizes of extras are compared now so that the parallel walk below cannot run past the end
    // of r.extras.
    if (f.nonce != static_cast<uint64_t>(r.nonce) || f.fuel != static_cast<int64_t>(r.fuel) ||
        f.routine != r.routine.value_or("") || !same_list(f.args, r.args) ||
        f.extras.size() != r.extras.size() ||
        !same_bytes(f.calldata.value_or(rt::Buffer{}), r.calldata.value_or(std::vector<U8>{}))) {
        return false;
    }
    for (std::size_t i = 0; i < f.sender.size(); ++i) {
        if (f.sender[i] != static_cast<uint8_t>(r.sender[i])) {
            return false;
        }
    }
    // Both maps are ordered by the same type of key, so equal maps list their entries in the same
    // order, and one step on each side keeps them paired.
    auto it = r.extras.begin();
    for (const auto& [k, v] : f.extras) {
        if (it->first != k || !same_bytes(v, it->second)) {
            return false;
        }
        ++it;
    }
    return true;
}

// The reference encoding of a message, with `sender` in place of its byte array.
void message_bytes(rt::Zornizer& c, const Message& m, std::span<const uint8_t> sender) {
    // sender comes as a span, so a caller can write a length that the eight-byte field of Message
    // cannot hold. The seven fields follow the record's order, with a Null for an absent calldata.
    rt::Zornizer f;
    f.ZornizeUint(m.nonce);
    f.ZornizeBytes(sender);
    f.ZornizeString(m.routine);
    rt::Zornizer args;
    for (const auto& a : m.args) {
        args.ZornizeString(a);
    }
    f.ZornizePacked(&args);
    if (m.calldata) {
        f.ZornizeBytes(*m.calldata);
    } else {
        f.ZornizeNull();
    }
    rt::Zornizer extras;
    for (const auto& [k, v] : m.extras) {
        extras.ZornizeString(k);
        extras.ZornizeBytes(v);
    }
    f.ZornizePacked(&extras);
    f.ZornizeInt(m.fuel);
    c.ZornizePacked(&f);
}

TEST_F(PlainPath, RecordsWithCompoundFields) {
    auto bytes = [&](std::size_t max) {
        // max is exclusive and must not be 0. A drawn length of 0 gives a calldata that is present
        // but empty, written as a Word without data where an absent one is a Null.
        rt::Buffer b(rng() % max);
        for (auto& x : b) {
            x = static_cast<uint8_t>(rng());
        }
        return b;
    };
    for (int round = 0; round < 150; ++round) {
        std::vector<Message> list(rng() % 4);
        for (auto& m : list) {
            m.nonce = number();
            // About a quarter of the senders stay all zero; in the others the | 1 makes every byte
            // odd, so none of their bytes is zero.
            if (rng() % 4 != 0) {
                for (auto& x : m.sender) {
                    x = static_cast<uint8_t>(rng() | 1);
                }
            }
            m.routine = text();
            m.args = list_of([&] { return text(); });
            if (rng() % 2 == 0) {
                m.calldata = bytes(40);
            }
            for (std::size_t n = rng() % 4; n != 0; --n) {
                m.extras[text()] = bytes(12);
            }
            m.fuel = static_cast<int64_t>(number());
        }
        const rt::Buffer expected = packed([&](rt::Zornizer& c) {
            for (const auto& m : list) {
                message_bytes(c, m, m.sender);
            }
        });
        // Field labels name the field types, which differ: only outcomes are compared.
        check<std::vector<Message>, std::vector<RefMessage>>(
            list, expected,
            [](const auto& f, const auto& r) {
                return std::equal(f.begin(), f.end(), r.begin(), r.end(), same_message);
            },
            false);
    }
    // A byte array of another length fails alike; an empty one leaves the zero array.
    Message m;
    m.args = {"a"};
    m.extras["k"] = {1, 2};
    for (std::size_t n : {0, 1, 7, 8, 9, 40}) {
        rt::Zornizer top;
        // message_bytes adds one element to top, so Bytes returns the message itself with no list
        // around it. That is why these bytes are read as a Message, while the rounds above read a
        // vector.
        message_bytes(top, m, rt::Buffer(n, 0xAB));
        const rt::Buffer bytes = top.Bytes();
        Message back;
        const bool ok = rt::Dezornize(&back, bytes).has_value();
        EXPECT_EQ(ok, n == 0 || n == 8) << n;
        read_alike<Message, RefMessage>(bytes, same_message, false);
    }
}

// Compounds nested in compounds, read straight from their packs, against references that
// the full read takes (enumerations, named byte types, pointers). Optional byte arrays and
// records that hold no value, and the nesting limit, meet both reads alike.
struct Cell {
    uint64_t fuel = 0;
    std::string owner;
    rt::Buffer code;
    std::optional<std::array<uint8_t, 4>> tag;
};
ULVO_ZORN_RECORD(Cell, ULVO_ZORN_FIELD(fuel), ULVO_ZORN_FIELD(owner), ULVO_ZORN_FIELD(code),
                 ULVO_ZORN_FIELD(tag))

struct Region {
    std::string name;
    std::map<std::string, std::map<uint64_t, Cell>> disks;
    std::vector<std::optional<Cell>> spare;
};
ULVO_ZORN_RECORD(Region, ULVO_ZORN_FIELD(name), ULVO_ZORN_FIELD(disks), ULVO_ZORN_FIELD(spare))

struct RefCell {
    U64 fuel{};
    std::string owner;
    std::vector<U8> code;
    std::unique_ptr<std::array<U8, 4>> tag;
};
ULVO_ZORN_RECORD(RefCell, ULVO_ZORN_FIELD(fuel), ULVO_ZORN_FIELD(owner), ULVO_ZORN_FIELD(code),
                 ULVO_ZORN_FIELD(tag))

struct RefRegion {
    std::string name;
    std::map<std::string, std::map<U64, RefCell>> disks;
    std::vector<std::unique_ptr<RefCell>> spare;
};
ULVO_ZORN_RECORD(RefRegion, ULVO_ZORN_FIELD(name), ULVO_ZORN_FIELD(disks), ULVO_ZORN_FIELD(spare))

bool same_cell(const Cell& f, const RefCell& r) {
    // The last condition settles whether the tag is present on both sides. The loop below relies
    // on it: it runs only for a present f.tag, and r.tag is then not null either.
    if (f.fuel != static_cast<uint64_t>(r.fuel) || f.owner != r.owner ||
        !same_bytes(f.code, r.code) || f.tag.has_value() != (r.tag != nullptr)) {
        return false;
    }
    for (std::size_t i = 0; f.tag && i < f.tag->size(); ++i) {
        if ((*f.tag)[i] != static_cast<uint8_t>((*r.tag)[i])) {
            return false;
        }
    }
    return true;
}

bool same_region(const Region& f, const RefRegion& r) {
    if (f.name != r.name || f.disks.size() != r.disks.size() || f.spare.size() != r.spare.size()) {
        return false;
    }
    for (std::size_t i = 0; i < f.spare.size(); ++i) {
        if (f.spare[i].has_value() != (r.spare[i] != nullptr) ||
            (f.spare[i] && !same_cell(*f.spare[i], *r.spare[i]))) {
            return false;
        }
    }
    // disk and cell move in step with the loops over f. That needs equal sizes, checked first at
    // each level, and equal key order, which holds because U64 compares like the integer beneath
    // it.
    auto disk = r.disks.begin();
    for (const auto& [name, cells] : f.disks) {
        if (disk->first != name || disk->second.size() != cells.size()) {
            return false;
        }
        auto cell = disk->second.begin();
        for (const auto& [k, c] : cells) {
            if (static_cast<uint64_t>(cell->first) != k || !same_cell(c, cell->second)) {
                return false;
            }
            ++cell;
        }
        ++disk;
    }
    return true;
}

void cell_bytes(rt::Zornizer& z, const Cell& c) {
    // An absent tag is written as a Null and not left out, because the number of elements counts:
    // the last row of the table further down expects a cell of three elements to fail.
    rt::Zornizer f;
    f.ZornizeUint(c.fuel);
    f.ZornizeString(c.owner);
    f.ZornizeBytes(c.code);
    if (c.tag) {
        f.ZornizeBytes(*c.tag);
    } else {
        f.ZornizeNull();
    }
    z.ZornizePacked(&f);
}

TEST_F(PlainPath, NestedCompoundsAgainstTheFullRead) {
    auto cell = [&] {
        Cell c{number(), text(), rt::Buffer(rng() % 20, static_cast<uint8_t>(rng())), {}};
        if (rng() % 3 != 0) {
            c.tag = std::array<uint8_t, 4>{1, static_cast<uint8_t>(rng()), 3, 4};
        }
        return c;
    };
    for (int round = 0; round < 100; ++round) {
        Region region{text(), {}, {}};
        for (std::size_t d = rng() % 4; d != 0; --d) {
            auto& disk = region.disks[text()];
            for (std::size_t n = rng() % 5; n != 0; --n) {
                disk[number()] = cell();
            }
        }
        for (std::size_t n = rng() % 4; n != 0; --n) {
            region.spare.push_back(rng() % 2 == 0 ? std::optional<Cell>() : cell());
        }
        const rt::Buffer expected = packed([&](rt::Zornizer& c) {
            c.ZornizeString(region.name);
            rt::Zornizer disks;
            for (const auto& [name, cells] : region.disks) {
                disks.ZornizeString(name);
                // A new encoder for each name gives each inner map a pack of its own, with offsets
                // that start at 0.
                rt::Zornizer by_key;
                for (const auto& [k, v] : cells) {
                    by_key.ZornizeUint(k);
                    cell_bytes(by_key, v);
                }
                disks.ZornizePacked(&by_key);
            }
            c.ZornizePacked(&disks);
            rt::Zornizer spare;
            for (const auto& s : region.spare) {
                if (s) {
                    cell_bytes(spare, *s);
                } else {
                    spare.ZornizeNull();
                }
            }
            c.ZornizePacked(&spare);
        });
        // Field labels name the field types, which differ: only outcomes are compared.
        check<Region, RefRegion>(region, expected, same_region, false);
    }

    // Elements that hold no value, or that only the full read takes, in a cell's fields:
    // an empty array and an empty pack of bytes leave the tag absent, a pack of bytes is a
    // byte string; a Null text, a short array and a cell of fewer fields fail.
    auto word = [](rt::Buffer b) { return [b](rt::Zornizer& z) { z.ZornizeBytes(b); }; };
    // The encoder that collects a cell's fields has no options set and would write a Word. The
    // bytes therefore go through an encoder of their own with the pack setting, whose single
    // element embed then puts into z. For 7, 0, 9 that element alone reads 0e 3f 03 13 23 07 00
    // 09. Both helpers capture b by value, as the returned lambda runs after the parameter is
    // gone.
    auto pack_of = [](rt::Buffer b) {
        return [b](rt::Zornizer& z) {
            rt::Zornizer bytes(rt::make_config({rt::WithPackBytes()}));
            bytes.ZornizeBytes(b);
            z.embed(bytes);
        };
    };
    auto null = [](rt::Zornizer& z) { z.ZornizeNull(); };
    auto owner = [](rt::Zornizer& z) { z.ZornizeString("ab"); };
    auto none = [](rt::Zornizer&) {};
    // The three writers fill the last three of the cell's four positions, after a fixed fuel of 5.
    // tagged is looked at only when ok is true, so in the failing rows its value has no effect.
    struct Case {
        std::function<void(rt::Zornizer&)> owner, code, tag;
        bool ok;
        bool tagged;
    };
    const Case cases[] = {
        {owner, word({1, 2}), word({}), true, false},
        {owner, word({1, 2}), pack_of({}), true, false},
        {owner, pack_of({7, 0, 9}), word({1, 2, 3, 4}), true, true},
        {owner, word({}), pack_of({1, 2, 3, 4}), true, true},
        {null, word({1}), word({1, 2, 3, 4}), false, false},
        {owner, word({1}), word({1, 2, 3}), false, false},
        {owner, word({1}), none, false, false},
    };
    for (const Case& c : cases) {
        const rt::Buffer bytes = packed([&](rt::Zornizer& list) {
            rt::Zornizer f;
            f.ZornizeUint(5);
            c.owner(f);
            c.code(f);
            c.tag(f);
            list.ZornizePacked(&f);
        });
        std::vector<Cell> back;
        // The table fixes the outcome of the direct read, and read_alike then holds the reference
        // to the same one, so a change that shifted both reads together would still show.
        ASSERT_EQ(rt::Dezornize(&back, bytes).has_value(), c.ok) << hexs(bytes);
        if (c.ok) {
            ASSERT_EQ(back.size(), 1u);
            EXPECT_EQ(back[0].tag.has_value(), c.tagged) << hexs(bytes);
        }
        read_alike<std::vector<Cell>, std::vector<RefCell>>(
            bytes,
            [](const auto& f, const auto& r) {
                return std::equal(f.begin(), f.end(), r.begin(), r.end(), same_cell);
            },
            false);
    }

    // Lists nested three deep meet the nesting limit at the same level in both reads.
    const std::vector<std::vector<std::vector<uint64_t>>> grid = {{{1, 2}, {}}, {{3}}};
    const auto grid_bytes = rt::Zornize(grid);
    ASSERT_TRUE(grid_bytes);
    for (int32_t limit : {1, 2, 3, 4}) {
        std::vector<std::vector<std::vector<uint64_t>>> fast;
        std::vector<std::vector<std::vector<U64>>> ref;
        auto a = rt::Dezornize(&fast, *grid_bytes, {rt::WithMaxDepth(limit)});
        auto b = rt::Dezornize(&ref, *grid_bytes, {rt::WithMaxDepth(limit)});
        ASSERT_EQ(a.has_value(), limit >= 3) << limit;
        ASSERT_EQ(b.has_value(), limit >= 3) << limit;
        if (!a) {
            EXPECT_EQ(a.error().text(), b.error().text());
        } else {
            EXPECT_EQ(fast, grid);
        }
    }
}

} // namespace
} // namespace zorn_plain
