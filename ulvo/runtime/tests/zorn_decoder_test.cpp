#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/tests/zorn_types.h"
#include "ulvo/runtime/zorn/bigint.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/older.h"

namespace z = ulvo::runtime::zorn;
using zorn_test::hex;
using zorn_test::hexs;
using zorn_test::on_big_stack;

namespace {

enum class Op {
    Uint64,
    Uint8,
    Int64,
    Int8,
    Uint,
    Int,
    Bool,
    String,
    Bytes,
    Bytes32,
    BigInt,
    Any,
    Raw,
    Packed,
    Document,
};

template <class T> std::string show(const tl::expected<T, z::Error>& r) {
    if (!r) {
        return "error: " + r.error().text();
    }
    using V = std::remove_cvref_t<decltype(*r)>;
    if constexpr (std::is_same_v<V, bool>) {
        return *r ? "true" : "false";
    } else if constexpr (std::is_integral_v<V>) {
        return std::to_string(*r);
    } else if constexpr (std::is_same_v<V, std::string>) {
        return "'" + *r + "'";
    } else if constexpr (std::is_same_v<V, std::optional<z::Buffer>>) {
        return *r ? hexs(**r) : "absent";
    } else if constexpr (std::is_same_v<V, std::optional<z::BigInt>>) {
        return *r ? (*r)->str() : "absent";
    } else if constexpr (std::is_same_v<V, z::Any> || std::is_same_v<V, z::Raw>) {
        return hexs(r->bytes());
    } else if constexpr (std::is_same_v<V, std::optional<z::Document>>) {
        if (!*r) {
            return "absent";
        }
        std::string out = "{";
        for (const auto& [k, v] : (*r)->entries()) {
            out += k + ":" + hexs(v.bytes()) + ";";
        }
        return out + "}";
    } else {
        return hexs(*r);
    }
}

std::string run(Op op, std::string_view bytes) {
    auto d = z::NewDezornizer(hex(bytes));
    if (!d) {
        return "error: " + d.error().text();
    }
    switch (op) {
    case Op::Uint64:
        return show(d->DezornizeUint64());
    case Op::Uint8:
        return show(d->DezornizeUint8());
    case Op::Int64:
        return show(d->DezornizeInt64());
    case Op::Int8:
        return show(d->DezornizeInt8());
    case Op::Uint:
        return show(d->DezornizeUint());
    case Op::Int:
        return show(d->DezornizeInt());
    case Op::Bool:
        return show(d->DezornizeBool());
    case Op::String:
        return show(d->DezornizeString());
    case Op::Bytes:
        return show(d->DezornizeBytes());
    case Op::Bytes32:
        return show(d->DezornizeBytes32());
    case Op::BigInt:
        return show(d->DezornizeBigInt<z::BigInt>());
    case Op::Any:
        return show(d->DezornizeAny());
    case Op::Raw:
        return show(d->DezornizeRaw());
    case Op::Packed: {
        auto p = d->DezornizePacked();
        if (!p) {
            return "error: " + p.error().text();
        }
        std::string out = "pack:";
        while (!p->Done()) {
            auto e = p->DezornizeAny();
            out += " " + show(e);
            if (!e) {
                break; // the first failure ends the read
            }
        }
        return out;
    }
    case Op::Document:
        return show(d->DezornizeDocument());
    }
    return {};
}

struct ReadCase {
    Op op;
    const char* bytes;
    const char* expected;
};

const std::string zeros32(64, '0');

TEST(ZornDecoder, TypedReads) {
    const ReadCase cases[] = {
        // integers
        {Op::Uint64, "03012c", "300"},
        {Op::Uint64, "03", "0"},
        {Op::Int8, "03", "0"},
        {Op::Uint8, "03", "0"},
        {Op::Int, "0401", "-1"},
        {Op::Uint64, "03ffffffffffffffff", "18446744073709551615"},
        {Op::Uint64, "03000000000000012c", "300"},
        {Op::Uint64, "03010203040506070809",
         "error: incompatible value error: excess data for 64-bit integer"},
        {Op::Uint64, "06010203040506070809",
         "error: incompatible value error: excess data for 64-bit integer"},
        {Op::Uint, "0307ff", "2047"},
        {Op::Uint8, "0307ff", "error: incompatible value error: excess data for 8-bit integer"},
        {Op::Uint8, "03ff", "255"},
        {Op::Int64, "047fffffffffffffff", "-9223372036854775807"},
        {Op::Int64, "048000000000000000", "-9223372036854775808"},
        {Op::Int64, "038000000000000000",
         "error: incompatible value error: overflow for signed integer"},
        {Op::Int64, "04ffffffffffffffff",
         "error: incompatible value error: overflow for signed integer"},
        {Op::Int64, "04", "0"},
        {Op::Int8, "037f", "127"},
        {Op::Int8, "0480", "-128"},
        {Op::Int8, "03ff", "error: incompatible value error: overflow for signed integer"},
        {Op::Int8, "0380", "error: incompatible value error: overflow for signed integer"},
        {Op::Int8, "0481", "error: incompatible value error: overflow for signed integer"},
        {Op::Uint64, "0661",
         "error: incompatible wire: unexpected wiretype 'word'. expected one of: {null, posint}"},
        {Op::Uint64, "0401",
         "error: incompatible wire: unexpected wiretype 'negint'. expected one of: {null, posint}"},
        {Op::Int64, "02",
         "error: incompatible wire: unexpected wiretype 'true'. expected one of: {null, posint, "
         "negint}"},
        {Op::Uint64, "08",
         "error: incompatible wire: unexpected wiretype 'reserved'. expected one of: {null, "
         "posint}"},
        // Null gives the zero result
        {Op::Uint64, "00", "0"},
        {Op::String, "00", "''"},
        {Op::Bool, "00", "false"},
        {Op::Bytes, "00", "absent"},
        {Op::Bytes32, "00", zeros32.c_str()},
        {Op::BigInt, "00", "absent"},
        {Op::Document, "00", "absent"},
        {Op::Any, "00", "00"},
        {Op::Raw, "00",
         "error: incompatible wire: unexpected wiretype 'null'. expected one of: {raw}"},
        {Op::Packed, "00",
         "error: incompatible wire: unexpected wiretype 'null'. expected one of: {pack, document}"},
        // booleans, texts, bytes
        {Op::Bool, "02", "true"},
        {Op::Bool, "01", "false"},
        {Op::Bool, "03",
         "error: incompatible wire: unexpected wiretype 'posint'. expected one of: {null, true, "
         "false}"},
        {Op::String, "066869", "'hi'"},
        {Op::String, "06ff61",
         "'\xff"
         "a'"},
        {Op::String, "0301",
         "error: incompatible wire: unexpected wiretype 'posint'. expected one of: {null, word}"},
        {Op::Bytes, "060102", "0102"},
        {Op::Bytes, "06", ""},
        {Op::Bytes, "0e2f03130102", "0102"},
        {Op::Bytes, "0e1f0e0f",
         "error: incompatible wire: unexpected wiretype 'pack'. expected one of: {null, posint}"},
        {Op::Bytes, "0e2f03100102", "error: incompatible wire: nil value"},
        {Op::Bytes, "0301",
         "error: incompatible wire: unexpected wiretype 'posint'. expected one of: {null, word}"},
        {Op::Bytes32, "0601",
         "01"
         "00000000000000000000000000000000000000000000000000000000000000"},
        {Op::Bytes32,
         "06"
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
         "error: incompatible value error: excess data for 32-byte array"},
        // big integers: any length, leading zeros allowed
        {Op::BigInt, "03010000000000000000", "18446744073709551616"},
        {Op::BigInt, "0400012c", "-300"},
        {Op::BigInt, "04", "0"},
        {Op::BigInt, "0661",
         "error: incompatible wire: unexpected wiretype 'word'. expected one of: {null, posint, "
         "negint}"},
        // any and raw
        {Op::Any, "0e1f0307", "0e1f0307"},
        {Op::Any, "08aa", "08aa"},
        {Op::Raw, "050307", "0307"},
        // compounds
        {Op::Packed, "0e0f", "pack:"},
        {Op::Packed, "0d0f", "pack:"},
        {Op::Packed, "0e1f0307", "pack: 0307"},
        {Op::Packed, "0e2f0316 05 78", "pack: 0305 0678"},
        {Op::Packed, "0e1f1305ff", "pack: 03ff"},
        {Op::Packed, "0e3f 03 23 13 01 02 03",
         "pack: 030102 error: malformed tag: element offset out of bounds"},
        {Op::Packed, "0e1f13", "error: malformed tag: element offset out of bounds"},
        {Op::Packed, "0e00", "error: load convert fail: missing load tag"},
        {Op::Packed, "0e",
         "error: load convert fail: malformed tag: varint terminated prematurely"},
        {Op::Packed, "0e2f03",
         "error: load convert fail: missing head: insufficient data in reader"},
        {Op::Packed, "0e1f80", "error: malformed tag: varint terminated prematurely"},
        {Op::Packed, "0301",
         "error: incompatible wire: unexpected wiretype 'posint'. expected one of: {pack, "
         "document}"},
        // documents
        {Op::Document, "0d2f06156b0301", "{k:0301;}"},
        {Op::Document, "0d4f 00 05 20 25 0305 0306", "{:0306;}"},
        {Op::Document, "0d2f06136b01",
         "error: incompatible wire: unexpected wiretype 'posint'. expected one of: {raw}"},
        {Op::Document, "0d1f066b", "error: insufficient data in wire for decode"},
        {Op::Document, "0e0f",
         "error: incompatible wire: unexpected wiretype 'pack'. expected one of: {null, document}"},
        // the top-level element
        {Op::Uint64, "", "error: malformed tag: varint terminated prematurely"},
        {Op::Uint64, "ffffffffffffffffff7f",
         "error: malformed tag: varint overflows 64-bit integer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.op, c.bytes), c.expected) << c.bytes;
    }
}

TEST(ZornDecoder, WalkingAndDoneAndIsNull) {
    auto d = z::NewDezornizer(hex("0e3f 03 10 16 07 78"));
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->IsNull());
    EXPECT_FALSE(d->Done());
    auto p = d->DezornizePacked();
    ASSERT_TRUE(p);
    EXPECT_TRUE(d->Done());
    EXPECT_EQ(p->depth(), 1);
    EXPECT_FALSE(p->IsNull());
    EXPECT_EQ(*p->DezornizeUint64(), 7u);
    EXPECT_TRUE(p->IsNull());
    EXPECT_EQ(*p->DezornizeUint64(), 0u);
    EXPECT_EQ(*p->DezornizeString(), "x");
    EXPECT_TRUE(p->Done());
    EXPECT_FALSE(p->IsNull()) << "an exhausted walk has no Null next";
    auto past = p->DezornizeUint64();
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().text(), "insufficient data in wire for decode");
    EXPECT_TRUE(past.error().is(z::ErrorKind::InsufficientWire));

    // A single-element decoder answers for its element, read or not.
    auto n = z::NewDezornizer(hex("08"));
    EXPECT_TRUE(n->IsNull());
    (void)n->DezornizeAny();
    EXPECT_TRUE(n->IsNull());
    EXPECT_TRUE(n->Done());

    // Unpacked is another name for DezornizePacked.
    auto u = z::NewDezornizer(hex("0e1f0307"));
    auto up = u->Unpacked();
    ASSERT_TRUE(up);
    EXPECT_EQ(*up->DezornizeUint(), 7u);
}

TEST(ZornDecoder, InputIsCopied) {
    auto bytes = hex("066869");
    auto d = z::NewDezornizer(bytes);
    ASSERT_TRUE(d);
    bytes.assign(bytes.size(), 0);
    EXPECT_EQ(*d->DezornizeString(), "hi");
}

// `levels` packs, each holding the next; the innermost is empty.
z::Buffer nested(std::size_t levels) {
    z::Buffer out{0x0e};
    for (std::size_t i = 1; i < levels; ++i) {
        out.push_back(0x1f);
        out.push_back(0x0e);
    }
    out.push_back(0x0f);
    return out;
}

template <class D> tl::expected<std::size_t, z::Error> open_all(D d) {
    std::size_t levels = 0;
    while (!d.Done()) {
        auto inner = d.DezornizePacked();
        if (!inner) {
            return tl::unexpected(inner.error());
        }
        d = std::move(*inner);
        ++levels;
    }
    return levels;
}

TEST(ZornDecoder, NestingLimit) {
    struct Case {
        std::size_t levels;
        std::initializer_list<z::Option> options;
        const char* expected;
    } cases[] = {
        {10000, {}, "10000"},
        {10001, {}, "maximum nesting depth exceeded"},
        {3, {z::WithMaxDepth(3)}, "3"},
        {4, {z::WithMaxDepth(3)}, "maximum nesting depth exceeded"},
        {10001, {z::WithMaxDepth(0)}, "10001"},
    };
    for (const auto& c : cases) {
        auto bytes = nested(c.levels);
        auto current = open_all(*z::NewDezornizer(bytes, c.options));
        auto older = open_all(*z::older::NewDezornizer(bytes, c.options));
        for (const auto& r : {current, older}) {
            EXPECT_EQ(r ? std::to_string(*r) : r.error().text(), c.expected) << c.levels;
        }
        if (!current) {
            EXPECT_TRUE(current.error().is(z::ErrorKind::MaxDepthExceeded));
        }
    }
}

// Reads nested packs by recursion through the type walk.
struct Deep {
    std::size_t levels = 0;
    tl::expected<void, z::Error> Dezornize(z::Dezornizer& d) {
        auto p = d.DezornizePacked();
        if (!p) {
            return tl::unexpected(p.error());
        }
        levels = 1;
        if (!p->Done()) {
            Deep inner;
            if (auto r = p->Dezornize(&inner); !r) {
                return r;
            }
            levels += inner.levels;
        }
        return {};
    }
};

// A self-recursive record: each link is one pack holding the next, or Null at the end.
struct Chain {
    std::unique_ptr<Chain> next;
};
ULVO_ZORN_RECORD(Chain, ULVO_ZORN_FIELD(next))

// `levels` links: 0e (1f 0e)... 1f 00.
z::Buffer chain(std::size_t levels) {
    z::Buffer out{0x0e};
    for (std::size_t i = 1; i < levels; ++i) {
        out.push_back(0x1f);
        out.push_back(0x0e);
    }
    out.push_back(0x1f);
    out.push_back(0x00);
    return out;
}

TEST(ZornDecoder, NestingLimitThroughTheTypeWalk) {
    std::string deep_ok, deep_refused, chain_ok, chain_refused;
    bool refused_is_depth = false;
    on_big_stack([&] {
        Deep a;
        auto r = z::Dezornize(&a, nested(10000));
        deep_ok = r ? std::to_string(a.levels) : r.error().text();
        Deep b;
        auto s = z::Dezornize(&b, nested(10001));
        deep_refused = s ? std::to_string(b.levels) : s.error().text();

        Chain c;
        auto t = z::Dezornize(&c, chain(10000));
        std::size_t links = 0;
        for (const Chain* p = &c; p != nullptr; p = p->next.get()) {
            ++links;
        }
        chain_ok = t ? std::to_string(links) : t.error().text();
        // Taken apart link by link; the default destructor would recurse as deep.
        while (c.next) {
            c.next = std::move(c.next->next);
        }
        Chain d;
        auto u = z::Dezornize(&d, chain(10001));
        refused_is_depth = !u && u.error().is(z::ErrorKind::MaxDepthExceeded);
        if (!u) {
            const std::string text = u.error().text();
            const std::string label = "incompatible wire: struct field [Chain.next <*Chain>]: ";
            chain_refused =
                text.substr(0, label.size()) == label ? text.substr(text.rfind(": ") + 2) : text;
        }
    });
    EXPECT_EQ(deep_ok, "10000");
    EXPECT_EQ(deep_refused, "maximum nesting depth exceeded");
    EXPECT_EQ(chain_ok, "10000");
    EXPECT_EQ(chain_refused, "maximum nesting depth exceeded");
    EXPECT_TRUE(refused_is_depth);
}

// Random and mutated input must end in a value or an error, never anything else.
TEST(ZornDecoder, RandomInputEndsInValueOrError) {
    zorn_test::Everything sample;
    sample.text = "abc";
    sample.names = {"x", "y"};
    sample.counts = {{"a", 1}, {"b", 300}};
    sample.flags = {{-1, {true, false}}};
    sample.pair_ref = std::make_unique<zorn_test::Pair>(zorn_test::Pair{1, 2});
    sample.big = z::BigInt(-12345);
    sample.doc.SetRaw("k", z::Raw(hex("0301")));
    sample.raw = z::Raw(hex("0307"));
    sample.any = z::Any(hex("0661"));
    sample.outers = {{"o", {3, 4}}};
    auto valid = *z::Zornize(sample);

    std::mt19937 rng(20240611);
    std::size_t values = 0;
    for (int i = 0; i < 3000; ++i) {
        z::Buffer input;
        if (i % 2 == 0) {
            input = valid;
            int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f) {
                input[rng() % input.size()] = static_cast<uint8_t>(rng());
            }
            if (rng() % 4 == 0) {
                input.resize(rng() % input.size());
            }
        } else {
            input.resize(rng() % 48);
            for (auto& b : input) {
                // Mostly small bytes, so tags and load headers turn up often.
                b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : rng() % 0x40);
            }
        }
        zorn_test::Everything out;
        if (z::Dezornize(&out, input)) {
            ++values;
        }
        zorn_test::Everything old;
        (void)z::older::Dezornize(&old, input);
        std::map<std::string, std::vector<std::optional<int64_t>>> loose;
        (void)z::Dezornize(&loose, input);
        if (auto d = z::NewDezornizer(input)) {
            (void)d->DezornizeDocument();
        }
    }
    // Some inputs decode (a Null at the top, or a flip in a data byte).
    EXPECT_GT(values, 0u);
}

} // namespace
