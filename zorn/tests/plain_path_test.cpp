// Lists and maps of plain values (integers, texts, byte strings, arrays) are written and
// read in one pass; the same values wrapped in types that have only the element-by-element
// write and read are the reference. Over random values, and damaged encodings of them, both
// must give the same bytes, the same values and the same errors.

#include <limits>
#include <map>
#include <random>
#include <unordered_map>

#include "zorn/tests/random_values.h"
#include "zorn/tests/test_util.h"

namespace zorn::test {
namespace {

/// A value read and written only through next_token and the write buffer's tags.
template <class T> struct Ref {
    T v{};

    void write(ZornWriteBuffer& buf) const { Codec<T>::write(buf, v); }
    static Result<Ref> from_zorn(ZornBuffer& buf) {
        return Codec<T>::from_zorn(buf).map([](T&& x) { return Ref{std::move(x)}; });
    }
    auto operator<=>(const Ref&) const = default;
};

static_assert(PlainReadable<std::uint64_t> && PlainWritable<std::string>);
static_assert(!PlainReadable<Ref<std::uint64_t>> && !PlainWritable<Ref<std::uint64_t>>);

template <class T> std::vector<Ref<T>> wrap(const std::vector<T>& list) {
    std::vector<Ref<T>> out;
    for (const auto& v : list) {
        out.push_back({v});
    }
    return out;
}

template <class Map> auto wrap_map(const Map& map) {
    std::map<Ref<typename Map::key_type>, Ref<typename Map::mapped_type>> out;
    for (const auto& [k, v] : map) {
        out.emplace(Ref<typename Map::key_type>{k}, Ref<typename Map::mapped_type>{v});
    }
    return out;
}

/// The same outcome: equal values, or errors with the same debug form.
template <class A, class B, class Same>
void expect_same(const Result<A>& fast, const Result<B>& ref, ByteView input, Same same) {
    ASSERT_EQ(fast.has_value(), ref.has_value())
        << hex(input) << ": " << (fast ? ref.error() : fast.error()).debug_string();
    if (fast) {
        EXPECT_TRUE(same(*fast, *ref)) << hex(input);
    } else {
        EXPECT_EQ(fast.error().debug_string(), ref.error().debug_string()) << hex(input);
    }
}

class PlainPath : public ::testing::Test, protected zorn_random::RandomValues {
protected:
    /// Writes `value` and its reference alike, then reads the bytes and damaged copies of
    /// them as both.
    template <class T, class R, class Same> void check(const T& value, const R& ref, Same same) {
        const Bytes bytes = zornize(value);
        ASSERT_EQ(hex(bytes), hex(zornize(ref)));
        expect_same(dezornize<T>(bytes), dezornize<R>(bytes), bytes, same);
        for (int i = 0; i < 6; ++i) {
            const Bytes bad = damage(bytes);
            expect_same(dezornize<T>(bad), dezornize<R>(bad), bad, same);
        }
    }
};

auto same_list = [](const auto& fast, const auto& ref) {
    if (fast.size() != ref.size()) {
        return false;
    }
    for (std::size_t i = 0; i < fast.size(); ++i) {
        if (!(fast[i] == ref[i].v)) {
            return false;
        }
    }
    return true;
};

auto same_map = [](const auto& fast, const auto& ref) {
    if (fast.size() != ref.size()) {
        return false;
    }
    for (const auto& [k, v] : ref) {
        auto it = fast.find(k.v);
        if (it == fast.end() || !(it->second == v.v)) {
            return false;
        }
    }
    return true;
};

TEST_F(PlainPath, ListsOfIntegersTextsAndBytes) {
    for (int round = 0; round < 100; ++round) {
        auto u64 = list_of([&] { return number(); });
        check(u64, wrap(u64), same_list);
        auto i64 = list_of([&] { return static_cast<std::int64_t>(number()); });
        check(i64, wrap(i64), same_list);
        auto u128s = list_of([&] { return (static_cast<u128>(number()) << 64) | number(); });
        check(u128s, wrap(u128s), same_list);
        auto texts = list_of([&] { return text(); });
        check(texts, wrap(texts), same_list);
        auto blobs = list_of([&] {
            const std::string t = text();
            return Bytes(t.begin(), t.end());
        });
        check(blobs, wrap(blobs), same_list);
        auto arrays = list_of([&] {
            Array32 a;
            a.fill(static_cast<std::uint8_t>(number()));
            return a;
        });
        check(arrays, wrap(arrays), same_list);
    }
}

TEST_F(PlainPath, ListsOfEveryIntegerWidth) {
    // Each width's bounds come from its own reader; values near them, of both signs, and
    // damaged bytes must give what the element-by-element read gives.
    auto lists = [&]<class T>(std::type_identity<T>) {
        auto v = list_of([&] { return static_cast<T>(number()); });
        check(v, wrap(v), same_list);
    };
    for (int round = 0; round < 60; ++round) {
        std::vector<bool> flags(rng() % 20);
        for (std::size_t i = 0; i < flags.size(); ++i) {
            flags[i] = rng() % 2;
        }
        check(flags, wrap(flags), same_list);
        lists(std::type_identity<std::uint16_t>{});
        lists(std::type_identity<std::uint32_t>{});
        lists(std::type_identity<std::int8_t>{});
        lists(std::type_identity<std::int16_t>{});
        lists(std::type_identity<std::int32_t>{});
        lists(std::type_identity<i128>{});
    }
}

TEST_F(PlainPath, LongListsWithWideTags) {
    // Bodies past 1 KiB and 128 KiB give tags of three and four bytes.
    for (const std::size_t n : {300u, 5000u, 20000u}) {
        std::vector<std::uint64_t> u64(n);
        for (auto& v : u64) {
            v = number() | (std::uint64_t{1} << 63);
        }
        check(u64, wrap(u64), same_list);
        std::vector<std::string> texts(n / 4);
        for (auto& t : texts) {
            t = text();
        }
        check(texts, wrap(texts), same_list);
    }
}

TEST_F(PlainPath, LongMapsWrittenInBlocks) {
    // Entries past the writer's blocks of tags and data, and values longer than a block.
    for (const std::size_t n : {9u, 700u}) {
        std::map<std::string, std::uint64_t> ordered;
        std::unordered_map<std::string, std::string> hashed;
        for (std::size_t i = 0; i < n; ++i) {
            ordered[text() + std::to_string(i)] = number();
            hashed[text() + std::to_string(i)] = i % 50 == 0 ? std::string(1500 + i, 'v') : text();
        }
        check(ordered, wrap_map(ordered), same_map);
        check(hashed, wrap_map(hashed), same_map);
    }
}

TEST_F(PlainPath, IntegerDataOfEveryLength) {
    // Pack elements whose data the writers never give: leading zero bytes, more than eight
    // bytes, no bytes, and magnitudes just past each width, under both integer wire types.
    const char* elements[] = {"",
                              "00",
                              "0000000005",
                              "00000000000000000005",
                              "000000000000000000000000000000ff",
                              "01000000000000000000000000000000ff",
                              "ff",
                              "0100",
                              "80",
                              "81",
                              "8000",
                              "ffff",
                              "010000",
                              "80000000",
                              "0100000000",
                              "00ffffffff",
                              "8000000000000000",
                              "8000000000000001",
                              "ffffffffffffffff",
                              "010000000000000000"};
    for (const char* data : elements) {
        for (const WireType wire : {WireType::PosInt, WireType::NegInt}) {
            // The list of 7, the element and 9.
            const Bytes element = hex(data);
            Bytes tags = {0x03};
            const Bytes second = VarInt::encode((1u << 4) | nibble(wire));
            const Bytes third = VarInt::encode(((1 + element.size()) << 4) | 3);
            tags.insert(tags.end(), second.begin(), second.end());
            tags.insert(tags.end(), third.begin(), third.end());
            Bytes bytes = {0x0e};
            const Bytes header = VarInt::encode((tags.size() << 4) | 15);
            bytes.insert(bytes.end(), header.begin(), header.end());
            bytes.insert(bytes.end(), tags.begin(), tags.end());
            bytes.push_back(7);
            bytes.insert(bytes.end(), element.begin(), element.end());
            bytes.push_back(9);
            const std::string hexed = hex(bytes);
            SCOPED_TRACE(hexed);
            auto as = [&]<class... T>(std::type_identity<T>...) {
                auto same = [](const auto& fast, const auto& ref) { return same_list(fast, ref); };
                (expect_same(dezornize<std::vector<T>>(bytes),
                             dezornize<std::vector<Ref<T>>>(bytes), bytes, same),
                 ...);
            };
            as(std::type_identity<std::uint8_t>{}, std::type_identity<std::uint16_t>{},
               std::type_identity<std::uint32_t>{}, std::type_identity<std::uint64_t>{},
               std::type_identity<std::int8_t>{}, std::type_identity<std::int32_t>{},
               std::type_identity<std::int64_t>{}, std::type_identity<u128>{});
        }
    }
}

TEST_F(PlainPath, MapsOfTextsAndIntegers) {
    for (int round = 0; round < 100; ++round) {
        std::map<std::string, std::uint64_t> ordered;
        std::unordered_map<std::string, std::uint64_t> hashed;
        std::map<std::uint64_t, std::string> by_number;
        for (std::size_t n = rng() % 30; n != 0; --n) {
            ordered[text()] = number();
            hashed[text()] = number();
            by_number[number()] = text();
        }
        check(ordered, wrap_map(ordered), same_map);
        check(hashed, wrap_map(hashed), same_map);
        check(by_number, wrap_map(by_number), same_map);
    }
}

/// A record of plain lists and maps, and its reference of the same shape.
template <template <class> class W> struct Account {
    W<std::uint64_t> id;
    std::vector<W<std::int64_t>> moves;
    std::map<W<std::string>, W<std::uint64_t>> balances;
    std::vector<W<std::string>> tags;
    std::optional<std::vector<W<std::uint64_t>>> limits;

    void write(ZornWriteBuffer& buf) const {
        zorn::write_record(buf, id, moves, balances, tags, limits);
    }
    static Result<Account> from_zorn(ZornBuffer& buf) {
        return zorn::read_record<W<std::uint64_t>, std::vector<W<std::int64_t>>,
                                 std::map<W<std::string>, W<std::uint64_t>>,
                                 std::vector<W<std::string>>,
                                 std::optional<std::vector<W<std::uint64_t>>>>(buf)
            .map([](auto&& t) { return std::make_from_tuple<Account>(std::move(t)); });
    }
    bool operator==(const Account&) const = default;
};

template <class T> using Id = T;

TEST_F(PlainPath, NestedRecords) {
    for (int round = 0; round < 100; ++round) {
        std::vector<Account<Id>> fast(rng() % 6);
        std::vector<Account<Ref>> ref;
        for (auto& a : fast) {
            a.id = number();
            a.moves = list_of([&] { return static_cast<std::int64_t>(number()); });
            for (std::size_t n = rng() % 8; n != 0; --n) {
                a.balances[text()] = number();
            }
            a.tags = list_of([&] { return text(); });
            if (rng() % 2) {
                a.limits = list_of([&] { return number(); });
            }
            Account<Ref> r;
            r.id = {a.id};
            r.moves = wrap(a.moves);
            r.balances = wrap_map(a.balances);
            r.tags = wrap(a.tags);
            if (a.limits) {
                r.limits = wrap(*a.limits);
            }
            ref.push_back(std::move(r));
        }
        check(fast, ref, [](const auto& f, const auto& r) {
            if (f.size() != r.size()) {
                return false;
            }
            for (std::size_t i = 0; i < f.size(); ++i) {
                if (f[i].id != r[i].id.v || !same_list(f[i].moves, r[i].moves) ||
                    !same_map(f[i].balances, r[i].balances) || !same_list(f[i].tags, r[i].tags) ||
                    f[i].limits.has_value() != r[i].limits.has_value() ||
                    (f[i].limits && !same_list(*f[i].limits, *r[i].limits))) {
                    return false;
                }
            }
            return true;
        });
    }
}

/// A record of plain fields, read in one pass over its pack and written in one pass over its
/// fields; with W = Ref, its reference, read and written field by field.
template <template <class> class W> struct Entry {
    W<std::uint64_t> id;
    W<std::string> name;
    W<std::int64_t> delta;
    W<std::uint8_t> flag;
    W<Bytes> blob;

    void write(ZornWriteBuffer& buf) const { zorn::write_record(buf, id, name, delta, flag, blob); }
    Result<void> read_zorn(ZornBuffer& buf) {
        return zorn::read_record_into(buf, id, name, delta, flag, blob);
    }
};

/// The first three fields of an entry, read as a tuple: fewer fields than the pack holds.
template <template <class> class W> struct Head {
    W<std::uint64_t> id;
    W<std::string> name;
    W<std::int64_t> delta;

    void write(ZornWriteBuffer& buf) const { zorn::write_record(buf, id, name, delta); }
    static Result<Head> from_zorn(ZornBuffer& buf) {
        return zorn::read_record<W<std::uint64_t>, W<std::string>, W<std::int64_t>>(buf).map(
            [](auto&& t) { return std::make_from_tuple<Head>(std::move(t)); });
    }
};

/// Plain records inside a record, a list and a map.
template <template <class> class W> struct Ledger {
    Entry<W> first;
    std::vector<Entry<W>> entries;
    std::map<W<std::string>, Entry<W>> by_name;

    void write(ZornWriteBuffer& buf) const { zorn::write_record(buf, first, entries, by_name); }
    Result<void> read_zorn(ZornBuffer& buf) {
        return zorn::read_record_into(buf, first, entries, by_name);
    }
};

static_assert(ReadsInPlace<Entry<Id>> && FromZorn<Entry<Id>> && FromZorn<Head<Id>>);

TEST_F(PlainPath, RecordsOfPlainFields) {
    // Equal values write equal bytes: both writers are checked to agree first.
    auto same = [](const auto& fast, const auto& ref) { return zornize(fast) == zornize(ref); };
    auto entry = [&] {
        Entry<Id> e{number(),
                    text(),
                    static_cast<std::int64_t>(number()),
                    static_cast<std::uint8_t>(number()),
                    {}};
        const std::string t = rng() % 4 ? text() : std::string();
        e.blob.assign(t.begin(), t.end());
        return e;
    };
    auto ref_of = [](const Entry<Id>& e) {
        return Entry<Ref>{{e.id}, {e.name}, {e.delta}, {e.flag}, {e.blob}};
    };
    for (int round = 0; round < 150; ++round) {
        const Entry<Id> one = entry();
        check(one, ref_of(one), same);

        Ledger<Id> ledger{entry(), {}, {}};
        Ledger<Ref> ref{ref_of(ledger.first), {}, {}};
        for (std::size_t n = rng() % 12; n != 0; --n) {
            ledger.entries.push_back(entry());
            ref.entries.push_back(ref_of(ledger.entries.back()));
        }
        for (std::size_t n = rng() % 6; n != 0; --n) {
            const Entry<Id> e = entry();
            ledger.by_name.insert_or_assign(e.name, e);
            ref.by_name.insert_or_assign(Ref<std::string>{e.name}, ref_of(e));
        }
        check(ledger, ref, same);

        // The same bytes read with fewer fields, and a short record read with more.
        const Bytes bytes = zornize(ledger.entries);
        expect_same(dezornize<std::vector<Head<Id>>>(bytes),
                    dezornize<std::vector<Head<Ref>>>(bytes), bytes, same);
        const Bytes heads = zornize(Head<Id>{one.id, one.name, one.delta});
        expect_same(dezornize<Entry<Id>>(heads), dezornize<Entry<Ref>>(heads), heads, same);
    }
}

TEST_F(PlainPath, TextsAndBytesOfEveryShortLength) {
    // The plain writers copy short data with loads and stores that may overlap: every length
    // up to past 16, alone in a list and between integers in a record.
    auto same = [](const auto& fast, const auto& ref) { return zornize(fast) == zornize(ref); };
    for (std::size_t n = 0; n <= 40; ++n) {
        std::string t(n, 'x');
        for (std::size_t i = 0; i < n; ++i) {
            t[i] = static_cast<char>('a' + (i * 7 + n) % 26);
        }
        const Bytes b(t.begin(), t.end());
        const std::vector<std::string> texts{t, t + "z", t};
        check(texts, wrap(texts), same_list);
        const std::vector<Bytes> blobs{b, {}, b};
        check(blobs, wrap(blobs), same_list);
        const Entry<Id> e{n * 0x0101010101ull, t, -static_cast<std::int64_t>(n << 20),
                          static_cast<std::uint8_t>(n), b};
        check(e, Entry<Ref>{{e.id}, {e.name}, {e.delta}, {e.flag}, {e.blob}}, same);
    }
}

/// A map beside the fields written after it, which overwrite whatever a wide store of the
/// map's or the list's last value left past its data.
template <template <class> class W> struct Tally {
    std::map<W<std::string>, W<std::int64_t>> totals;
    std::vector<W<std::uint32_t>> counts;
    std::map<W<std::uint64_t>, W<std::int16_t>> by_id;
    W<std::uint8_t> last;

    void write(ZornWriteBuffer& buf) const { zorn::write_record(buf, totals, counts, by_id, last); }
    Result<void> read_zorn(ZornBuffer& buf) {
        return zorn::read_record_into(buf, totals, counts, by_id, last);
    }
};

TEST_F(PlainPath, MapsAroundTheRunThreshold) {
    // Ordered maps are written a node ahead of the walk once they reach the run's threshold:
    // sizes on both sides of it and past a block of tags, at the top and inside a record.
    auto same = [](const auto& fast, const auto& ref) { return zornize(fast) == zornize(ref); };
    for (const std::size_t n : {0u, 1u, 7u, 8u, 9u, 64u, 1500u}) {
        SCOPED_TRACE(n);
        Tally<Id> t;
        Tally<Ref> r;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string key = text() + std::to_string(i);
            const auto total = static_cast<std::int64_t>(number());
            const auto small = static_cast<std::int16_t>(number());
            const std::uint64_t id = number();
            t.totals[key] = total;
            r.totals[{key}] = {total};
            t.by_id[id] = small;
            r.by_id[{id}] = {small};
        }
        t.counts = list_of([&] { return static_cast<std::uint32_t>(number()); });
        r.counts = wrap(t.counts);
        t.last = static_cast<std::uint8_t>(n);
        r.last = {t.last};
        check(t.totals, wrap_map(t.totals), same_map);
        check(t.by_id, wrap_map(t.by_id), same_map);
        check(t, r, same);
    }
}

TEST_F(PlainPath, EveryCutAndBitFlipOfARecordList) {
    // Records read in one walk from inside a list, and a map at the run's threshold: every
    // truncation and every single-bit fault must fail, or read, as the reference does.
    auto same = [](const auto& fast, const auto& ref) { return zornize(fast) == zornize(ref); };
    const std::vector<Entry<Id>> entries = {
        {0, "", 0, 0, {}},
        {std::numeric_limits<std::uint64_t>::max(), "n\xc3\xa9", -1, 0xff, {1, 2, 3}},
        {0x80, "seventeen bytes!!", std::numeric_limits<std::int64_t>::min(), 1, {0}},
    };
    std::vector<Entry<Ref>> refs;
    for (const auto& e : entries) {
        refs.push_back({{e.id}, {e.name}, {e.delta}, {e.flag}, {e.blob}});
    }
    std::map<std::string, std::uint64_t> map;
    for (std::uint64_t i = 0; i < 8; ++i) {
        map["k" + std::to_string(i)] = i << (8 * i);
    }
    auto faults = [&](const Bytes& bytes, auto read) {
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            read(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        }
        for (std::size_t bit = 0; bit < 8 * bytes.size(); ++bit) {
            Bytes bad = bytes;
            bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            read(bad);
        }
    };
    ASSERT_EQ(hex(zornize(entries)), hex(zornize(refs)));
    faults(zornize(entries), [&](const Bytes& bad) {
        expect_same(dezornize<std::vector<Entry<Id>>>(bad), dezornize<std::vector<Entry<Ref>>>(bad),
                    bad, same);
    });
    faults(zornize(map), [&](const Bytes& bad) {
        expect_same(dezornize<std::map<std::string, std::uint64_t>>(bad),
                    dezornize<std::map<Ref<std::string>, Ref<std::uint64_t>>>(bad), bad, same_map);
    });
}

TEST_F(PlainPath, FaultyTagsInListsAndRecords) {
    // Each tag is checked once where it is decoded; offsets that go back, that leave the body
    // or that belong to a Load, first or later, are refused as the element read refuses them.
    auto same = [](const auto& fast, const auto& ref) { return zornize(fast) == zornize(ref); };
    const char* const cases[] = {
        "0e3f031323010203", // well formed: 1, 2, 3
        "0e3f030313010203", // offsets that repeat
        "0e3f032313010203", // the third offset goes back
        "0e3f0313f3010203", // the third claims 15, past the body
        "0e3f0f1323010203", // the first tag is a Load
        "0e3f03131f010203", // the third is a Load
        "0e3f03134f010203", // a Load past the body
        "0e3f0313ff010203", // a tag cut by the head's end
        "0e2f8313010203",   // the first tag past the body
        "0e3f0313230102",   // the last element without data
        "0e0f",             // empty
        "0e1f03",           // one element without data
    };
    for (const char* c : cases) {
        const Bytes bytes = hex(c);
        expect_same(dezornize<std::vector<std::uint64_t>>(bytes),
                    dezornize<std::vector<Ref<std::uint64_t>>>(bytes), bytes, same_list);
        expect_same(dezornize<Head<Id>>(bytes), dezornize<Head<Ref>>(bytes), bytes, same);
        // The same tags as Words, whose readers take data of any length.
        Bytes words = bytes;
        for (std::size_t i = 2; i < words.size() && i < 2 + static_cast<std::size_t>(bytes[1] >> 4);
             ++i) {
            if ((words[i] & 0x0f) == 0x03) {
                words[i] ^= 0x03 ^ 0x06;
            }
        }
        expect_same(dezornize<std::vector<std::string>>(words),
                    dezornize<std::vector<Ref<std::string>>>(words), words, same_list);
        expect_same(dezornize<std::vector<Bytes>>(words), dezornize<std::vector<Ref<Bytes>>>(words),
                    words, same_list);
    }
}

/// A record shaped like the call records, with lists, maps and optionals of plain values
/// among its fields and compounds inside compounds; read in one walk over its bytes with
/// W = Id, field by field through next_token with W = Ref.
template <template <class> class W> struct Call {
    W<std::uint64_t> nonce;
    W<Array32> sender;
    std::vector<W<std::string>> args;
    std::optional<W<Bytes>> calldata;
    std::map<W<std::string>, W<Bytes>> extras;
    std::vector<std::vector<W<std::uint64_t>>> matrix;
    std::optional<std::map<W<std::uint64_t>, std::vector<W<std::string>>>> index;
    W<std::int64_t> fuel;

    void write(ZornWriteBuffer& buf) const {
        zorn::write_record(buf, nonce, sender, args, calldata, extras, matrix, index, fuel);
    }
    Result<void> read_zorn(ZornBuffer& buf) {
        return zorn::read_record_into(buf, nonce, sender, args, calldata, extras, matrix, index,
                                      fuel);
    }
};

/// A record holding a record beside fields that read from their elements; `Short` leaves
/// out the trailing optional.
template <template <class> class W, bool Short = false> struct Envelope {
    W<std::uint64_t> id;
    Call<W> call;
    std::vector<W<std::string>> names;
    std::optional<W<std::string>> note;

    void write(ZornWriteBuffer& buf) const {
        if constexpr (Short) {
            zorn::write_record(buf, id, call, names);
        } else {
            zorn::write_record(buf, id, call, names, note);
        }
    }
    Result<void> read_zorn(ZornBuffer& buf) {
        return zorn::read_record_into(buf, id, call, names, note);
    }
};

static_assert(ElementReadable<std::vector<std::vector<std::uint64_t>>> &&
              ElementReadable<std::optional<std::map<std::uint64_t, std::vector<std::string>>>>);
static_assert(!ElementReadable<Call<Id>> && !ElementReadable<std::vector<Ref<std::uint64_t>>>);

TEST_F(PlainPath, RecordsOfCompoundFields) {
    auto same = [](const auto& fast, const auto& ref) { return zornize(fast) == zornize(ref); };
    auto blob = [&] {
        const std::string t = text();
        return Bytes(t.begin(), t.end());
    };
    auto make_call = [&] {
        Call<Id> c;
        c.nonce = number();
        c.sender.fill(static_cast<std::uint8_t>(number()));
        c.args = list_of([&] { return text(); });
        if (rng() % 3) {
            c.calldata = blob();
        }
        for (std::size_t n = rng() % 5; n != 0; --n) {
            c.extras[text()] = blob();
        }
        for (std::size_t n = rng() % 4; n != 0; --n) {
            c.matrix.push_back(list_of([&] { return number(); }));
        }
        if (rng() % 2) {
            c.index.emplace();
            for (std::size_t n = rng() % 4; n != 0; --n) {
                (*c.index)[number()] = list_of([&] { return text(); });
            }
        }
        c.fuel = static_cast<std::int64_t>(number());
        return c;
    };
    auto ref_of = [](const Call<Id>& c) {
        Call<Ref> r;
        r.nonce = {c.nonce};
        r.sender = {c.sender};
        r.args = wrap(c.args);
        if (c.calldata) {
            r.calldata = Ref<Bytes>{*c.calldata};
        }
        r.extras = wrap_map(c.extras);
        for (const auto& row : c.matrix) {
            r.matrix.push_back(wrap(row));
        }
        if (c.index) {
            r.index.emplace();
            for (const auto& [k, v] : *c.index) {
                (*r.index)[{k}] = wrap(v);
            }
        }
        r.fuel = {c.fuel};
        return r;
    };
    for (int round = 0; round < 80; ++round) {
        const Call<Id> c = make_call();
        const Call<Ref> r = ref_of(c);
        check(c, r, same);
        check(std::vector<Call<Id>>{c, c}, std::vector<Call<Ref>>{r, r}, same);

        Envelope<Id> e{number(), c, list_of([&] { return text(); }), {}};
        if (rng() % 2) {
            e.note = text();
        }
        Envelope<Ref> er{{e.id}, r, wrap(e.names), {}};
        if (e.note) {
            er.note = Ref<std::string>{*e.note};
        }
        check(e, er, same);

        // Without the trailing optional, both read it as absent.
        const Bytes shorter = zornize(Envelope<Id, true>{e.id, c, e.names, {}});
        expect_same(dezornize<Envelope<Id>>(shorter), dezornize<Envelope<Ref>>(shorter), shorter,
                    same);
    }
}

// Runs of plain elements stop at compounds and go on after them.
TEST_F(PlainPath, RunsAroundCompoundElements) {
    const Bytes pack_of_bytes = zornize(std::vector<std::uint64_t>{1, 2});
    const std::vector<Wire> mixed = {Wire{zornize(std::string("ab"))}, Wire{pack_of_bytes},
                                     Wire{zornize(std::string("cd"))}};
    const Bytes bytes = zornize(mixed);
    auto back = dezornize<std::vector<Bytes>>(bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, (std::vector<Bytes>{{'a', 'b'}, {1, 2}, {'c', 'd'}}));
    check(*back, wrap(*back), same_list);

    // A map whose value is a compound reads the key in the run and the value after it.
    const std::map<std::string, Wire> with_pack = {{"k", Wire{pack_of_bytes}},
                                                   {"z", Wire{zornize(std::string("y"))}}};
    const Bytes mb = zornize(with_pack);
    auto map = dezornize<std::map<std::string, Bytes>>(mb);
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(*map, (std::map<std::string, Bytes>{{"k", {1, 2}}, {"z", {'y'}}}));
    expect_same(map, dezornize<std::map<Ref<std::string>, Ref<Bytes>>>(mb), mb, same_map);
}

} // namespace
} // namespace zorn::test
