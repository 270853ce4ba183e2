/*
 * Checks the value registers of the v071 runtime: how they are made from bytes, encoded, computed
 * with, indexed, stored and kept in register slots. Most tests build a table, turn each result
 * into text with enc or what, and compare that text with the row, so an encoding and an error
 * share one comparison. Storage tests put a FakeSlot behind the registers and look at its data and
 * its read, write and delete counts. Later steps often depend on state left by earlier ones in the
 * same test, so their order matters. The last tests cover register slots that hold either a bare
 * word or a shared register.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/digest.h"
#include "ulvo/runtime/common/register_pool.h"
#include "ulvo/runtime/tests/v071/fake_slot.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/v071/values/decode.h"
#include "ulvo/runtime/v071/values/primitive.h"
#include "ulvo/runtime/v071/values/register_file.h"

namespace {
namespace v071_values_test {

namespace rt = ulvo::runtime::v071;
namespace dt = rt::datatypes;
using rt::Primitive;
using rt::RegisterPtr;
using ulvo::runtime::U256;
using ulvo::runtime::zorn::Buffer;
using v071_test::FakeSlot;
using zorn_test::hex;
using zorn_test::hexs;

const dt::DatatypePtr& prim(Primitive p) {
    return dt::primitive(p);
}

// Records a failure and returns null when the bytes are refused. It uses EXPECT_TRUE because the
// fatal gtest assertions need a function that returns void, so the test goes on and a caller that
// dereferences the result must pass bytes that decode.
RegisterPtr make(Primitive p, std::string_view h) {
    auto r = rt::NewMemoryRegister(prim(p), hex(h));
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : nullptr;
}

std::string enc(const RegisterPtr& r) {
    return hexs(r->Encode());
}

// An Exception is true when it holds an error, so "ok" means there is none. For the same reason a
// call that should succeed and returns an Exception is wrapped in ASSERT_FALSE throughout these
// tests.
std::string what(const rt::Exception& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
// The test is the other way round here: an expected is true when it holds a value. The value
// itself is dropped, so tests that care about it use enc.
template <class T> std::string what(const tl::expected<T, rt::Exception>& r) {
    return r ? "ok" : what(r.error());
}

// --- registers from bytes --------------------------------------------------------------

TEST(V071Registers, MemoryRegistersFromBytes) {
    // One row of the table. The optional keeps "no bytes given" apart from bytes that are present,
    // which take different constructor calls below.
    struct Case {
        Primitive p;
        std::optional<std::string> bytes; // none: no bytes given
        std::string encoding;             // of the made value, or the error text
    };
    // Booleans, numbers and text start from false, zero and empty when no bytes are given, while
    // null has no memory form at all. The first byte of an encoding tells the kind of value, so
    // 0401, which is minus one, is a fine i64 but no u64. Ptr is refused even though bytes are
    // given.
    const std::vector<Case> cases = {
        {Primitive::Bool, std::nullopt, "01"},
        {Primitive::Bool, "00", "01"},
        {Primitive::Bool, "02", "02"},
        {Primitive::Bool, "0661", "data does not decode to a boolean"},
        {Primitive::Bytes, std::nullopt, "06"},
        {Primitive::Bytes, "00", "00"}, // no buffer: Null again
        {Primitive::Bytes, "030a", "data does not decode to bytes"},
        {Primitive::String, std::nullopt, "06"},
        {Primitive::String, "066162", "066162"},
        {Primitive::String, "02", "data does not decode to a string"},
        {Primitive::Identifier, "00", "06" + std::string(64, '0')},
        {Primitive::U64, std::nullopt, "03"},
        {Primitive::U64, "030100", "030100"},
        {Primitive::U64, "0401", "data does not decode to a u64"},
        {Primitive::I64, "0401", "0401"},
        {Primitive::I64, "0661", "data does not decode to a i64"},
        {Primitive::U256, "00", "03"},
        {Primitive::U256, "0401", "data does not decode to a u256"},
        {Primitive::Null, std::nullopt, "cannot generate memory register for non-declarable: null"},
        {Primitive::Ptr, "00", "cannot generate memory register for non-declarable: ptr"},
    };
    for (const auto& c : cases) {
        // Declared outside the call because the span passed below points into this buffer.
        std::optional<Buffer> bytes;
        if (c.bytes) {
            bytes = hex(*c.bytes);
        }
        auto r = bytes ? rt::NewMemoryRegister(prim(c.p), std::span<const uint8_t>(*bytes))
                       : rt::NewMemoryRegister(prim(c.p));
        // Success gives the encoding and failure the message, so a value where an error was
        // expected shows up as a readable difference.
        std::string got = r ? enc(*r) : r.error().message();
        EXPECT_EQ(got, c.encoding)
            << dt::primitive_string(c.p) << " " << c.bytes.value_or("(none)");
    }
    // A short identifier carries the codec's text after the constructor's.
    auto short_id =
        rt::NewMemoryRegister(prim(Primitive::Identifier), hex("06" + std::string(62, '1')));
    // The input holds 31 bytes after its leading byte, one short of an identifier. The check must
    // stop the test, since reading error() from an expected that holds a value is undefined.
    ASSERT_FALSE(short_id);
    EXPECT_TRUE(short_id.error().message().starts_with("data does not decode to an identifier: "))
        << short_id.error().message();
    // Empty bytes that are given fail in the codec rather than meaning "none".
    EXPECT_FALSE(rt::NewMemoryRegister(prim(Primitive::U64), Buffer{}));

    // An event datatype has no memory form, and the refusal prints its kind as a number.
    auto event = *dt::NewEvent("E", 0, dt::NewFields({}));
    EXPECT_EQ(rt::NewMemoryRegister(event).error().message(),
              "unsupported datatype for memory register generation: datatypes.Kind(5)");
}

TEST(V071Registers, U256ReadingRefusals) {
    // Gives the hex digits of the number read, or the error text. The bytes sit in a named local
    // so that they outlive the reader made from them.
    auto read = [](std::string_view h) {
        auto bytes = hex(h);
        auto d = ulvo::runtime::zorn::NewDezornizer(bytes);
        auto v = rt::read_u256(*d);
        return v ? v->hex() : v.error().text();
    };
    // Null is taken as zero and not as an error.
    EXPECT_EQ(read("00"), "0");
    EXPECT_EQ(read("0401"), "u256 can't be negative");
    // Thirty-two bytes of ff make the largest 256-bit number, which still fits.
    EXPECT_EQ(read("03" + std::string(64, 'f')), std::string(64, 'f'));
    // A one followed by 32 zero bytes is 2^256, the first value that does not fit.
    EXPECT_EQ(read("0301" + std::string(64, '0')), "overflow for 256-bit numeric");
}

TEST(V071Registers, EncodingsHashesAndSizes) {
    // Each byte differs from the others, so a swapped, dropped or repeated byte would show in the
    // hex text.
    rt::Bytes32 id{};
    for (int i = 0; i < 32; ++i) {
        id[i] = static_cast<uint8_t>(i);
    }
    rt::MemoryIdentifier ident(id);
    EXPECT_EQ(ident.Hex()->Value(), "000102030405060708090a0b0c0d0e0f"
                                    "101112131415161718191a1b1c1d1e1f");
    // One leading byte and the 32 bytes of the identifier.
    EXPECT_EQ(ident.Encode().size(), 33u);
    // The hash is taken over the encoding, leading byte included, and not over the bare value.
    EXPECT_EQ(rt::MemoryBool(false).Hash(), velk::support::blake2b_256(hex("01")));
    EXPECT_EQ(rt::MemoryU64(5).Hash(), velk::support::blake2b_256(hex("0305")));
    // The magnitude 2^63 has no positive int64_t, so the encoder cannot get it by simply negating
    // the value; it has to be written as eight unsigned bytes starting with 80.
    EXPECT_EQ(hexs(rt::MemoryI64(std::numeric_limits<int64_t>::min()).Encode()),
              "048000000000000000");

    // Bytes made empty and bytes decoded from Null hash differently.
    EXPECT_NE(make(Primitive::Bytes, "06")->Hash(), make(Primitive::Bytes, "00")->Hash());

    auto asset =
        rt::NewMemoryRegister(std::make_shared<dt::AssetType>(id, std::nullopt), ident.Encode());
    ASSERT_TRUE(asset);
    EXPECT_EQ(hexs((*asset)->Encode()), "0d0f");
    auto copy = (*asset)->Copy();
    // A copy carries ZeroID both as its value and in its type, although the type passed in above
    // was built from id.
    EXPECT_EQ(static_cast<const rt::MemoryAsset&>(*copy).Value(), rt::ZeroID);
    EXPECT_EQ(static_cast<const dt::AssetType&>(*copy->Type()).id(), rt::ZeroID);
    // An asset has no default value, so making one without bytes is refused.
    EXPECT_FALSE(rt::NewMemoryRegister(std::make_shared<dt::AssetType>(id, std::nullopt)));

    struct Size {
        RegisterPtr v;
        rt::ValueSize want;
    };
    // Sizes count bytes of content, not characters or encoded length: c3a9 is one character in two
    // bytes and gives 2, while a u256 of one gives 32 although a single byte encodes it. Kinds
    // other than primitives carry Primitive::Null in the primitive field.
    const std::vector<Size> sizes = {
        {make(Primitive::Bool, "02"), {dt::Kind::Primitive, 1, Primitive::Bool, true}},
        {make(Primitive::String, "06c3a9"), {dt::Kind::Primitive, 2, Primitive::String, true}},
        {make(Primitive::U256, "0301"), {dt::Kind::Primitive, 32, Primitive::U256, true}},
        {rt::Null::get(), {dt::Kind::Primitive, 0, Primitive::Null, true}},
        {*asset, {dt::Kind::Asset, 0, Primitive::Null, false}},
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(s.v->value_size(), s.want) << s.v->Type()->String();
    }
}

TEST(V071Registers, ExternNeedsTwoWords) {
    auto type = std::make_shared<const dt::ExternInterface>("Token", nullptr, nullptr,
                                                            std::vector<dt::NamedCallable>{});
    // The first two hex digits are the leading byte of an encoded word. They are cut off again
    // with substr(2) below, because ZornizeBytes takes the bare 32 bytes.
    std::string word_a = "06" + std::string(64, 'a');
    std::string word_b = "06" + std::string(64, 'b');
    ulvo::runtime::zorn::Zornizer items;
    items.ZornizeBytes(hex(word_a.substr(2)));
    items.ZornizeBytes(hex(word_b.substr(2)));
    ulvo::runtime::zorn::Zornizer pack;
    // The two words are collected first and then written as one packed value, which is the form
    // the extern constructor decodes.
    pack.ZornizePacked(&items);
    auto ext = rt::NewMemoryRegister(type, pack.Bytes());
    ASSERT_TRUE(ext) << ext.error().message();
    const auto& e = static_cast<const rt::MemoryExtern&>(**ext);
    // The first word is the identifier and the second the origin. Different fill bytes make an
    // exchange of the two visible.
    EXPECT_EQ(e.Identifier()[0], 0xaa);
    EXPECT_EQ(e.Origin()[0], 0xbb);
    // Keys in this order: datatype, identifier, origin.
    std::string doc = hexs(e.Encode());
    EXPECT_LT(
        doc.find(hexs(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("datatype"), 8))),
        doc.find(
            hexs(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("identifier"), 10))));

    // A pack with a single word decodes as a pack but lacks the origin, so it has to be refused,
    // as is a call with no bytes.
    ulvo::runtime::zorn::Zornizer one;
    one.ZornizeBytes(hex(word_a.substr(2)));
    ulvo::runtime::zorn::Zornizer short_pack;
    short_pack.ZornizePacked(&one);
    EXPECT_FALSE(rt::NewMemoryRegister(type, short_pack.Bytes()));
    EXPECT_FALSE(rt::NewMemoryRegister(type));
}

// --- integers --------------------------------------------------------------------------

TEST(V071Integers, OverflowTable) {
    using I = std::numeric_limits<int64_t>;
    using U = std::numeric_limits<uint64_t>;
    // The result is computed while the table is being built, so every operation has run before the
    // first comparison, and the name is what ties a failure to its row.
    struct Case {
        std::string name;
        rt::ValueResult got;
        std::string want; // the result's encoding, or the exception
    };
    auto u64 = [](uint64_t v) { return rt::MemoryU64(v); };
    auto i64 = [](int64_t v) { return rt::MemoryI64(v); };
    auto u256 = [](U256 v) { return rt::MemoryU256(v); };
    // Adding one to this value must be reported and not wrap to zero.
    const U256 max256 = U256::max();
    // Its square is 2^256, one more than the largest u256. The row with 2^255 times 2 reaches the
    // same product from unequal factors.
    const U256 two128 = U256(1) << 128;
    // Overflow is an exception, never a wrapped value. Checking whether the result got smaller is
    // not enough: 3 * 2^63 wraps to 2^63, which is no smaller than either factor. For i64, min /
    // -1 would be 2^63, which does not fit, and in plain C++ both that division and the matching
    // remainder are undefined, so they must be caught before they are carried out. Division rounds
    // toward zero and the remainder takes the sign of the dividend: -7 / 2 is -3 with remainder
    // -1, and 7 % -2 is 1.
    const std::vector<Case> cases = {
        {"u64 0-1", u64(0).Sub(u64(1)), "builtin.ArithmeticOverflow: subtraction overflow"},
        {"u64 max+1", u64(U::max()).Add(u64(1)), "builtin.ArithmeticOverflow: addition overflow"},
        {"u64 2^32*2^32", u64(1ull << 32).Mul(u64(1ull << 32)),
         "builtin.ArithmeticOverflow: multiplication overflow"},
        {"u64 3*2^63", u64(3).Mul(u64(1ull << 63)),
         "builtin.ArithmeticOverflow: multiplication overflow"},
        {"u64 0*max", u64(0).Mul(u64(U::max())), "03"},
        {"u64 7/0", u64(7).Div(u64(0)), "builtin.DivisionByZero: division by zero"},
        {"u64 7%0", u64(7).Mod(u64(0)), "builtin.DivisionByZero: modulo division by zero"},
        {"u64 incr max", u64(U::max()).Incr(), "builtin.ArithmeticOverflow: increment overflow"},
        {"u64 decr 0", u64(0).Decr(), "builtin.ArithmeticOverflow: decrement overflow"},
        {"i64 5+-3", i64(5).Add(i64(-3)), "0302"},
        {"i64 min+-1", i64(I::min()).Add(i64(-1)), "builtin.ArithmeticOverflow: addition overflow"},
        {"i64 max+1", i64(I::max()).Add(i64(1)), "builtin.ArithmeticOverflow: addition overflow"},
        {"i64 min-1", i64(I::min()).Sub(i64(1)),
         "builtin.ArithmeticOverflow: subtraction overflow"},
        {"i64 min*-1", i64(I::min()).Mul(i64(-1)),
         "builtin.ArithmeticOverflow: multiplication overflow"},
        {"i64 min/-1", i64(I::min()).Div(i64(-1)), "builtin.ArithmeticOverflow: division overflow"},
        {"i64 min%-1", i64(I::min()).Mod(i64(-1)),
         "builtin.ArithmeticOverflow: modulo division overflow"},
        {"i64 0/0", i64(0).Div(i64(0)), "builtin.DivisionByZero: division by zero"},
        {"i64 -7/2", i64(-7).Div(i64(2)), "0403"},
        {"i64 -7%2", i64(-7).Mod(i64(2)), "0401"},
        {"i64 7%-2", i64(7).Mod(i64(-2)), "0301"},
        {"u256 max+1", u256(max256).Add(u256(U256(1))),
         "builtin.ArithmeticOverflow: addition overflow"},
        {"u256 2^128*2^128", u256(two128).Mul(u256(two128)),
         "builtin.ArithmeticOverflow: multiplication overflow"},
        {"u256 2^255*2", u256(U256(1) << 255).Mul(u256(U256(2))),
         "builtin.ArithmeticOverflow: multiplication overflow"},
        {"u256 1-2", u256(U256(1)).Sub(u256(U256(2))),
         "builtin.ArithmeticOverflow: subtraction overflow"},
        {"u256 /0", u256(U256(1)).Div(u256(U256())), "builtin.DivisionByZero: division by zero"},
        {"u64 to i64 2^63", rt::U64ToI64(u64(1ull << 63)),
         "builtin.ArithmeticOverflow: conversion overflow"},
        {"u64 to i64 2^63-1", rt::U64ToI64(u64(I::max())), "037fffffffffffffff"},
        {"i64 to u64 -1", rt::I64ToU64(i64(-1)), "builtin.ArithmeticOverflow: conversion overflow"},
        {"i64 to u64 0", rt::I64ToU64(i64(0)), "03"},
    };
    // Zero divisors raise DivisionByZero even for 0/0, with another text for the remainder. The
    // conversions refuse what the target cannot hold: 2^63 is one too many for i64, while 2^63 - 1
    // passes.
    for (const auto& c : cases) {
        std::string got = c.got ? enc(*c.got) : what(c.got.error());
        EXPECT_EQ(got, c.want) << c.name;
    }
    // Flipping all bits of 5 in two's complement gives -6.
    EXPECT_EQ(enc(i64(5).Bnot()), "0406");
    // The comparison has to be signed: read as an unsigned word, minus one would be the largest
    // value and not less than zero.
    EXPECT_TRUE(i64(-1).Lt(i64(0)));
    // The opposite case: read as signed, the largest u64 would be minus one and so below zero.
    EXPECT_TRUE(u64(U::max()).Gt(u64(0)));
}

// --- string and bytes ------------------------------------------------------------------

TEST(V071Sequences, StringAndBytesOperations) {
    auto abc = rt::make_string("abc");
    // An element of a string is itself a string of one byte. The last valid index is 2, so 3 is
    // already out of bounds.
    EXPECT_EQ(enc(*abc->GetIdx(0)), "0661");
    EXPECT_EQ(what(abc->GetIdx(3)), "builtin.AccessError: invalid string index: out of bounds");
    // Indexing turns the byte e9 into the character with that code, and its UTF-8 form takes two
    // bytes, c3 a9. The element read from a one-byte string is therefore two bytes long, which is
    // why the table below sees it refused as a new element.
    auto e9 = rt::make_string("\xe9");
    auto wide = e9->GetIdx(0);
    EXPECT_EQ(enc(*wide), "06c3a9");

    struct Set {
        uint64_t index;
        RegisterPtr elem;
        std::string want;
    };
    // The last row is wrong in two ways, a bad index and an element that is no string. The index
    // error is the one expected, so the index has to be checked first.
    const std::vector<Set> sets = {
        {1, rt::make_string("X"), "ok"},
        {1, rt::make_string("XY"), "builtin.ValueError: invalid element: must have size of 1"},
        {1, *wide, "builtin.ValueError: invalid element: must have size of 1"},
        {1, rt::make_bytes(hex("58")), "builtin.TypeError: invalid element: not string"},
        {5, rt::make_u64(1), "builtin.AccessError: invalid string index: out of bounds"},
    };
    for (const auto& s : sets) {
        // A new target for each row, so that a successful write cannot leak into the next one.
        auto target = rt::make_string("abc");
        EXPECT_EQ(what(target->SetIdx(s.index, s.elem)), s.want);
        // A refused write must leave the string as it was.
        EXPECT_EQ(static_cast<rt::MemoryString&>(*target).Value(), s.want == "ok" ? "aXc" : "abc");
    }

    // Equal bounds are allowed and give an empty string; the end may equal the length but not pass
    // it.
    EXPECT_EQ(enc(*abc->Slice(1, 1)), "06");
    EXPECT_EQ(enc(*abc->Slice(0, 3)), "06616263");
    EXPECT_EQ(what(abc->Slice(2, 1)), "builtin.AccessError: invalid slice index: out of bounds");
    EXPECT_EQ(what(abc->Slice(0, 4)), "builtin.AccessError: invalid slice index: out of bounds");
    EXPECT_EQ(enc(*rt::make_string("ab")->Merge(*rt::make_string("cd"))), "0661626364");
    EXPECT_EQ(what(rt::make_string("ab")->Merge(*rt::make_bytes(hex("01")))),
              "builtin.TypeError: merge value is not string");

    auto s = [](const char* t) { return rt::MemoryString(t); };
    // A string that is a prefix of another sorts before it, and equal strings are not less than
    // each other.
    EXPECT_TRUE(s("ab").Lt(s("abc")));
    EXPECT_TRUE(s("abd").Gt(s("abc")));
    EXPECT_TRUE(s("").Lt(s("a")));
    EXPECT_FALSE(s("a").Lt(s("a")));
    // Bytes compare as unsigned: as signed chars, ff would be -1 and fall below 7f.
    EXPECT_TRUE(rt::MemoryBytes(rt::BytesView::of(hex("ff")))
                    .Gt(rt::MemoryBytes(rt::BytesView::of(hex("7f")))));

    // A slice is a view: a write through the source shows in it, a copy stays apart.
    auto source = rt::make_bytes(hex("010203"));
    auto view = *source->Slice(0, 2);
    // Taken before the write below, so it shows that later changes to the source do not reach it.
    auto copy = source->Copy();
    ASSERT_FALSE(source->SetIdx(0, rt::make_bytes(hex("09"))));
    EXPECT_EQ(enc(view), "060902");
    EXPECT_EQ(enc(copy), "06010203");
}

// --- storage forms ---------------------------------------------------------------------

TEST(V071Storage, PrimitivesStoreSweepAndDisperse) {
    FakeSlot slot;
    // The register is bound to key 7 of the slot, and the checks below look for its data under
    // that key.
    auto u64 = rt::NewStorageRegister(prim(Primitive::U64), &slot, U256(7));
    ASSERT_TRUE(u64) << u64.error().message();
    EXPECT_EQ(enc(*u64), "03"); // unwritten: zero
    EXPECT_TRUE((*u64)->can(rt::CapStorable | rt::CapGatherable | rt::CapMethodable));

    // Disperse puts the memory value into the storage register and leaves the slot alone. Store is
    // the step that writes, so leaving it out would keep the change from the slot.
    ASSERT_FALSE(rt::MemoryU64(5).Disperse(**u64));
    EXPECT_EQ(slot.writes, 0); // nothing until Store
    ASSERT_FALSE((*u64)->Store());
    EXPECT_EQ(hexs(slot.data.at(U256(7))), "0305");
    // Gather goes the other way and gives a memory value, which has no slot behind it and cannot
    // be stored.
    auto gathered = (*u64)->Gather();
    EXPECT_FALSE((*gathered)->can(rt::CapStorable));
    EXPECT_EQ(enc(*gathered), "0305");
    ASSERT_FALSE((*u64)->Sweep());
    ASSERT_FALSE((*u64)->Sweep()); // repeatable
    // Each sweep sends its own delete, even when the key is already gone.
    EXPECT_EQ(slot.deletes, 2);

    // A swept register can still take a new value.
    EXPECT_EQ(what(rt::MemoryU64(1).Disperse(**u64)), "ok");
    // The target must be the storage form of the same primitive. Here an i64 is refused even
    // though the value 1 would fit, and the text names the type that was expected.
    auto i64 = rt::NewStorageRegister(prim(Primitive::I64), &slot, U256(8));
    EXPECT_EQ(what(rt::MemoryU64(1).Disperse(**i64)),
              "builtin.ValueError: storable is not a storage u64");
    EXPECT_EQ(what(rt::MemoryBool(true).Disperse(
                  **rt::NewStorageRegister(prim(Primitive::Identifier), &slot, U256(9)))),
              "builtin.ValueError: storable is not a storage bool");

    // Refusals: kinds by type, texts as the slot gives them.
    slot.fail_write = true;
    struct Refusal {
        Primitive p;
        std::string sweep;
    };
    // The kind of the sweep exception depends on the type, StorageError for u64 and bytes but
    // RuntimeFailure for u256 and string, and these kinds are pinned as they are. Store gives
    // StorageError for all four, with the slot's own text at the end.
    for (const auto& r : std::vector<Refusal>{
             {Primitive::U64, "builtin.StorageError: failed to sweep value"},
             {Primitive::U256, "builtin.RuntimeFailure: failed to sweep value"},
             {Primitive::String, "builtin.RuntimeFailure: failed to sweep value"},
             {Primitive::Bytes, "builtin.StorageError: failed to sweep value"},
         }) {
        auto v = rt::NewStorageRegister(prim(r.p), &slot, U256(20));
        ASSERT_TRUE(v);
        EXPECT_EQ(what((*v)->Sweep()), r.sweep);
        EXPECT_EQ(what((*v)->Store()), "builtin.StorageError: unable to store " +
                                           std::string(dt::primitive_string(r.p)) +
                                           ": slot is read-only");
    }
}

// Only a missing key reads as zero: any other read failure is an error, never a zero that the
// next store would write over the stored value.
TEST(V071Storage, FailedReadsAreNotZero) {
    FakeSlot slot;
    // A nonzero value is stored, so reading it as zero would be a real loss.
    slot.data[U256(1)] = hex("0309");
    slot.fail_read = true;
    // One type for each way of reading at construction: a primitive reads its value, an array and
    // a varray read their length from the base key.
    for (const auto& type : std::vector<dt::DatatypePtr>{
             prim(Primitive::U64), std::make_shared<dt::ArrayType>(prim(Primitive::U64), 2),
             std::make_shared<dt::VarrayType>(prim(Primitive::U64))}) {
        auto v = rt::NewStorageRegister(type, &slot, U256(1));
        ASSERT_FALSE(v) << type->String();
        EXPECT_EQ(v.error().message(), "storage meter exhausted");
    }
    // This matters most for the varray, which writes a zero length when its key is missing. A
    // failed read must not trigger that write.
    EXPECT_EQ(slot.writes, 0);
    // Reads still fail here, yet the message is about the type, so the type is checked before the
    // slot is touched.
    EXPECT_EQ(rt::NewStorageRegister(prim(Primitive::Null), &slot, U256(1)).error().message(),
              "cannot generate storage register for non-declarable: null");
}

TEST(V071Storage, UnsupportedKindsAndInternalValues) {
    FakeSlot slot;
    struct Case {
        dt::DatatypePtr type;
        std::string text;
    };
    const std::vector<Case> cases = {
        {*dt::NewEvent("E", 0, dt::NewFields({})),
         "unsupported datatype for storage register generation: datatypes.Kind(5)"},
        {std::make_shared<dt::ExternInterface>("X", nullptr, nullptr,
                                               std::vector<dt::NamedCallable>{}),
         "unsupported datatype for storage register generation: datatypes.Kind(6)"},
        {std::make_shared<dt::AssetType>(rt::ZeroID, std::nullopt),
         "unsupported datatype for storage register generation: datatypes.Kind(7)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::NewStorageRegister(c.type, &slot, U256(1)).error().message(), c.text);
    }

    rt::Callargs args;
    // Setting field 2 first leaves fields 0 and 1 without a value. Size counts only what is set,
    // and a gap reads as Null and not as an error.
    ASSERT_FALSE(args.SetFld(2, rt::make_string("abc")));
    EXPECT_EQ(args.Size(), 1u);
    EXPECT_EQ(args.value_size(), (rt::ValueSize{dt::Kind::Varray, 3, Primitive::Null, false}));
    EXPECT_TRUE(rt::IsNull(args.GetFld(0)->get()));
    // A null pointer and the Null register both count as null, while a register holding zero does
    // not.
    EXPECT_TRUE(rt::IsNull(nullptr));
    EXPECT_FALSE(rt::IsNull(rt::make_u64(0).get()));
    EXPECT_EQ(hexs(rt::Null::get()->Encode()), "00");
    EXPECT_FALSE(rt::Pointer(3).can(rt::CapEncodable));
}

// A word in a register set or in call arguments reads, checks, measures and encodes as the
// shared value of its word does, and clearing leaves no slot of either behind.
TEST(V071RegisterSets, WordsMatchTheirValues) {
    using rt::Word;
    // The u64 has its top bit set, so reading it as signed would change it. The i64 travels as the
    // 64-bit pattern of -5. The pointer is the one kind here that has no encoding.
    const std::pair<Word, uint64_t> cases[] = {{Word::Bool, 1},
                                               {Word::U64, 0xfedcba9876543210},
                                               {Word::I64, static_cast<uint64_t>(int64_t{-5})},
                                               {Word::Ptr, 9}};
    const auto fields =
        dt::NewFields({{"a", dt::primitive(Primitive::U64)}, {"b", dt::primitive(Primitive::U64)}});
    for (const auto& [kind, word] : cases) {
        SCOPED_TRACE(static_cast<int>(kind));
        RegisterPtr shared;
        // Makes the register that stands for this word; it is the reference that the word is
        // compared with below.
        rt::RegisterWords::fill(shared, kind, word);
        rt::RegisterSet words, values;
        // Both sets get the same valid value in slot 0, so that validation reaches slot 1, where
        // one holds a word and the other a register.
        words.set(0, rt::make_u64(1));
        values.set(0, rt::make_u64(1));
        words.set_word(1, kind, word);
        values.set(1, shared);
        const auto checked = [&](rt::RegisterSet& set) {
            auto v = set.Validate(*fields, false);
            return v ? std::string("ok") : v.error().message();
        };
        // Only the u64 matches the field type, so the other kinds should fail. What counts is that
        // both forms give the same answer, error text included.
        EXPECT_EQ(checked(words), checked(values));
        EXPECT_EQ(words.count(), values.count());
        if (shared->can(rt::CapEncodable)) {
            // Field b is declared u64, yet a bool or an i64 is encoded here too: building the
            // document does not repeat the type check that Validate makes.
            auto d = words.IntoDocument(*fields);
            ASSERT_TRUE(d);
            const auto b = d->GetRaw("b")->bytes();
            EXPECT_EQ(Buffer(b.begin(), b.end()), shared->Encode());
        }

        rt::Callargs by_word, by_value;
        by_word.SetWord(2, kind, word);
        ASSERT_FALSE(by_value.SetFld(2, shared));
        EXPECT_EQ(by_word.Size(), by_value.Size());
        EXPECT_EQ(by_word.value_size(), by_value.value_size());
        // This compares pointers, so the word must report the very same datatype object as the
        // register and not just an equal one.
        EXPECT_EQ((*by_word.GetFld(2))->Type(), shared->Type());
        EXPECT_TRUE(rt::IsNull(by_word.GetFld(1)->get()));
        by_word.Clear();
        EXPECT_EQ(by_word.Size(), 0u);
        // After Clear neither way of looking finds anything: the word is gone, and GetFld gives
        // Null instead of an old value.
        EXPECT_EQ(by_word.word(2), nullptr);
        EXPECT_TRUE(rt::IsNull(by_word.GetFld(2)->get()));
    }
}

TEST(V071Storage, FitIntoStorable) {
    FakeSlot slot;
    FakeSlot other(true, 2);
    // A domain is the pair of slot and key, and both parts must match for a storage register to be
    // accepted.
    rt::Domain here{&slot, U256(3)};
    auto stored = *rt::NewStorageRegister(prim(Primitive::U64), &slot, U256(3));
    // A register that already lives in this domain comes back as the same object.
    EXPECT_EQ(*rt::FitIntoStorable(stored, here), stored);
    EXPECT_EQ(what(rt::FitIntoStorable(stored, rt::Domain{&other, U256(3)})),
              "builtin.StorageError: storage domain mismatch");
    EXPECT_EQ(what(rt::FitIntoStorable(stored, rt::Domain{&slot, U256(4)})),
              "builtin.StorageError: storage domain mismatch");
    // A memory value has no domain yet, so it is turned into a storage register for the wanted
    // one.
    auto recorded = rt::FitIntoStorable(rt::make_u64(4), here);
    ASSERT_TRUE(recorded);
    EXPECT_TRUE((*recorded)->StorageDomain().Equal(here));
    // A memory array does not have this conversion and is refused.
    auto array = *rt::NewMemoryRegister(std::make_shared<dt::ArrayType>(prim(Primitive::U64), 1));
    EXPECT_EQ(what(rt::FitIntoStorable(array, here)),
              "builtin.NotImplemented: value is not storable or recordable");
}

// --- register sets and receivers -------------------------------------------------------

TEST(V071RegisterSets, BuildValidateAndDocument) {
    auto none = dt::NewFields({});
    auto amount = dt::NewFields({{"amount", prim(Primitive::U64)}});
    // A missing document is fine only as long as there are no fields to fill.
    EXPECT_TRUE(rt::NewRegisterSet(*none, nullptr));
    EXPECT_EQ(rt::NewRegisterSet(*amount, nullptr).error().message(), "missing input values");

    ulvo::runtime::zorn::Document doc;
    doc.SetRaw("amount", ulvo::runtime::zorn::Raw(hex("0305")));
    doc.SetRaw("extra", ulvo::runtime::zorn::Raw(hex("0305")));
    // There are two values for one field, and the surplus is reported although the wanted field is
    // present and valid.
    EXPECT_EQ(rt::NewRegisterSet(*amount, &doc).error().message(), "too many input values");
    ulvo::runtime::zorn::Document wrong;
    wrong.SetRaw("other", ulvo::runtime::zorn::Raw(hex("0305")));
    // The count is right here, so the check by name is what fails.
    EXPECT_EQ(rt::NewRegisterSet(*amount, &wrong).error().message(), "missing data for 'amount'");
    ulvo::runtime::zorn::Document bad;
    bad.SetRaw("amount", ulvo::runtime::zorn::Raw(hex("0661")));
    // The constructor's own text is kept behind the field name, so the caller learns both the
    // place and the cause.
    EXPECT_EQ(rt::NewRegisterSet(*amount, &bad).error().message(),
              "malformed data for 'amount': data does not decode to a u64");

    rt::RegisterSet empty;
    EXPECT_EQ(empty.Validate(*amount, false).error().message(),
              "missing value for field &0 'amount'");
    // With the flag set, a missing value is not an error: the set itself is changed and gets the
    // zero value of the field type.
    ASSERT_TRUE(empty.Validate(*amount, true));
    EXPECT_EQ(enc(empty.get(0)), "03");

    rt::RegisterSet mismatched;
    mismatched.set(0, rt::make_string("x"));
    EXPECT_EQ(mismatched.Validate(*amount, false).error().message(),
              "type mismatch for field &0 'amount'. need: u64. got: string");
    rt::RegisterSet many;
    many.set(0, rt::make_u64(1));
    many.set(1, rt::make_u64(2));
    // Slot 1 lies past the single field, even though slot 0 is correct.
    EXPECT_EQ(many.Validate(*amount, false).error().message(), "too many values");

    auto two = dt::NewFields({{"a", prim(Primitive::U64)}, {"b", prim(Primitive::Bool)}});
    rt::RegisterSet half;
    half.set(1, rt::make_bool(true));
    auto out = half.IntoDocument(*two);
    ASSERT_TRUE(out);
    // A field with no value is left out of the document and not written as zero.
    EXPECT_EQ(out->Size(), 1u);
    EXPECT_NE(out->GetRaw("b"), nullptr);
}

// Values of the field's very type check as any other value does: a null in a null field is
// missing (and cannot be filled), a slot past the fields is one too many, a value of another type a
// mismatch.
TEST(V071RegisterSets, ValuesOfTheFieldTypeCheck) {
    const auto& u256 = rt::primitive_type(Primitive::U256);
    const auto& null = rt::primitive_type(Primitive::Null);
    // The field is held by reference, so the datatype it names must outlive the table; the two
    // references above provide that.
    struct Case {
        const char* name;
        const dt::DatatypePtr& field;
        std::vector<RegisterPtr> values;
        bool fill;
        std::string want;
    };
    // The filled null fails inside the fill: a null counts as missing, the set asks for a default
    // value of the field type, and no memory register can be made for null.
    const Case cases[] = {
        {"own type", u256, {std::make_shared<rt::MemoryU256>(U256(7))}, false, "ok"},
        {"null field", null, {rt::Null::get()}, false, "missing value for field &0 'v'"},
        {"null filled",
         null,
         {rt::Null::get()},
         true,
         "failed to fill value for &0 'v': cannot generate memory register for non-declarable: null"},
        {"past the fields",
         u256,
         {std::make_shared<rt::MemoryU256>(U256(7)), rt::make_u64(1)},
         false,
         "too many values"},
        {"other type",
         u256,
         {rt::make_u64(1)},
         false,
         "type mismatch for field &0 'v'. need: u256. got: u64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fields = dt::NewFields({{"v", c.field}});
        rt::RegisterSet set;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            // Slots are numbered with one byte, so the index has to be narrowed.
            set.set(static_cast<uint8_t>(i), c.values[i]);
        }
        auto v = set.Validate(*fields, c.fill);
        EXPECT_EQ(v ? std::string("ok") : v.error().message(), c.want);
    }
}

TEST(V071RegisterSets, SelfUpdate) {
    // The first member says whether the method may change its receiver. When it is false, even a
    // value of the right type is refused.
    rt::Self fixed{false, rt::make_u64(1)};
    EXPECT_EQ(what(fixed.Update(rt::make_u64(2))),
              "builtin.NonMutableMethod: cannot mutate method self");
    rt::Self open{true, rt::make_u64(1)};
    EXPECT_EQ(what(open.Update(rt::make_string("x"))),
              "builtin.TypeError: method self update with incompatible type");
    // The refused update left the receiver at 1.
    EXPECT_EQ(enc(open.source), "0301");
    EXPECT_EQ(what(open.Update(rt::make_u64(2))), "ok");
    EXPECT_EQ(enc(open.source), "0302");
}

TEST(V071RegisterSets, FixedSizes) {
    auto u64 = prim(Primitive::U64);
    auto cls = std::make_shared<dt::ClassType>(
        "C", dt::NewFields({{"a", u64}, {"b", prim(Primitive::String)}}), std::nullopt);
    using P = std::pair<int64_t, bool>;
    // Three elements of eight bytes. The flag is true because the size does not depend on the
    // contents.
    EXPECT_EQ(rt::datatypeFixedSize(std::make_shared<dt::ArrayType>(u64, 3).get()), P(24, true));
    // The string has no fixed size, so the flag turns false, but the eight bytes of the u64 are
    // still counted.
    EXPECT_EQ(rt::datatypeFixedSize(cls.get()), P(8, false));
    EXPECT_EQ(rt::datatypeFixedSize(prim(Primitive::Bytes).get()), P(0, false));
    // A null type is answered like one without a fixed size, so callers need no check of their
    // own.
    EXPECT_EQ(rt::datatypeFixedSize(nullptr), P(0, false));
}

// --- arrays and varrays ----------------------------------------------------------------

TEST(V071Arrays, MemoryForms) {
    auto u64 = prim(Primitive::U64);
    auto str = prim(Primitive::String);
    auto arr = *rt::NewMemoryArray(u64, 3, std::nullopt);
    EXPECT_EQ(arr->Size(), 3u);
    // Holding this value keeps its memory in use, so the next one cannot get the same address and
    // the comparison of pointers means something.
    auto a = *arr->GetIdx(1);
    EXPECT_NE(a, *arr->GetIdx(1)); // a fresh empty value each time until one is set
    ASSERT_FALSE(arr->SetIdx(1, rt::make_u64(4)));
    EXPECT_EQ(*arr->GetIdx(1), *arr->GetIdx(1));
    EXPECT_EQ(what(arr->GetIdx(3)), "builtin.AccessError: invalid array index: out of bounds");
    // Three times eight bytes, counted from the declared length although only one element has been
    // set.
    EXPECT_EQ(arr->value_size().size, 24);

    auto strs = *rt::NewMemoryArray(str, 2, std::nullopt);
    // The element type is checked on writes as well. The array and the varray word the error
    // differently.
    EXPECT_EQ(what(strs->SetIdx(0, rt::make_u64(1))),
              "builtin.TypeError: invalid array element: not a string");
    auto vstrs = *rt::NewMemoryVarray(str, std::nullopt);
    ASSERT_FALSE(vstrs->Append(rt::make_string("x")));
    EXPECT_EQ(what(vstrs->SetIdx(0, rt::make_u64(1))),
              "builtin.TypeError: invalid varray element: not a string");
    EXPECT_EQ(what(vstrs->GetIdx(1)), "builtin.AccessError: invalid varray index: out of bounds");

    EXPECT_EQ((*arr->Slice(1, 3))->Size(), 2u);
    // A slice has a length known only at run time, so its type is a varray even when the source is
    // an array.
    EXPECT_EQ((*arr->Slice(1, 3))->Type()->String(), "[]u64");
    EXPECT_EQ((*arr->Slice(3, 3))->Size(), 0u);
    // The first pair is reversed and the second ends one past the length of 3. The kind is
    // ValueError here, where a slice of a string gives AccessError.
    for (auto [from, to] : {std::pair<uint64_t, uint64_t>{2, 1}, {0, 4}}) {
        EXPECT_EQ(what(arr->Slice(from, to)),
                  "builtin.ValueError: invalid array index for slice: out of range");
    }
    EXPECT_FALSE(arr->can(rt::CapAppendable));

    auto empty = *rt::NewMemoryVarray(u64, std::nullopt);
    EXPECT_EQ(what(empty->Shrink()), "builtin.ValueError: varray is empty");
    // Grow adds an entry without a value, and Shrink takes the last entry away again.
    ASSERT_FALSE(empty->Grow());
    ASSERT_FALSE(empty->Shrink());
    EXPECT_EQ(empty->Size(), 0u);

    // An absent middle entry encodes as Null and decodes as the zero value.
    auto gaps = *rt::NewMemoryVarray(u64, std::nullopt);
    ASSERT_FALSE(gaps->Append(rt::make_u64(1)));
    // Grow leaves entry 1 absent, and the next Append goes behind it to entry 2.
    ASSERT_FALSE(gaps->Grow());
    ASSERT_FALSE(gaps->Append(rt::make_u64(3)));
    auto bytes = gaps->Encode();
    auto back = *rt::NewMemoryVarray(u64, bytes);
    EXPECT_EQ(back->Size(), 3u);
    EXPECT_EQ(enc(*back->GetIdx(1)), "03");
    EXPECT_EQ(enc(*back->GetIdx(2)), "0303");
    auto elems = rt::decodeIndexed(bytes, prim(Primitive::Bytes));
    EXPECT_FALSE(elems); // the Null in the middle is fine, the numbers are not bytes

    // Null on the wire stands for no values, which is wrong for an array of size 2 but right for
    // one of size 0.
    EXPECT_EQ(rt::NewMemoryArray(u64, 2, hex("00")).error().message(),
              "incorrect number of values in wire for array of size 2");
    EXPECT_TRUE(rt::NewMemoryArray(u64, 0, hex("00")));
    EXPECT_EQ(rt::NewMemoryVarrayFromValues(u64, {rt::make_string("x")}).error().message(),
              "incorrect value type for varray with element u64");

    auto merged = gaps->Merge(*back);
    ASSERT_TRUE(merged);
    // Merging gives a new varray of 3 + 3 entries and leaves the receiver at 3.
    EXPECT_EQ((*merged)->Size(), 6u);
    EXPECT_EQ(gaps->Size(), 3u);
    EXPECT_EQ(what(gaps->Merge(*arr)),
              "builtin.NotImplemented: invalid merge value: must be memorable varray");
}

TEST(V071Arrays, StorageLengthsAndLazyLoads) {
    auto u64 = prim(Primitive::U64);
    auto vtype = std::make_shared<dt::VarrayType>(u64);
    FakeSlot slot;
    // An unwritten varray writes its length 0 at once.
    auto v = *rt::NewStorageRegister(vtype, &slot, U256(1));
    // The base key holds only the length; the elements are kept under other keys.
    EXPECT_EQ(hexs(slot.data.at(U256(1))), "03");
    ASSERT_FALSE(v->Append(rt::make_u64(5)));
    ASSERT_FALSE(v->Append(rt::make_u64(6)));
    ASSERT_FALSE(v->Store());
    // Two appends reach the slot as the new length 2 when Store runs.
    EXPECT_EQ(hexs(slot.data.at(U256(1))), "0302");

    // Reloaded at length 2: Append then Shrink leaves no length change to write.
    int writes = slot.writes;
    auto w = *rt::NewStorageRegister(vtype, &slot, U256(1));
    ASSERT_FALSE(w->Append(rt::make_u64(7)));
    ASSERT_FALSE(w->Shrink());
    EXPECT_EQ(w->Size(), 2u);
    // The delta is the change of length since loading: one up for Append and one down for Shrink
    // gives 0.
    EXPECT_EQ(static_cast<rt::StorageVarray&>(*w).delta(), 0);
    ASSERT_FALSE(w->Store());
    EXPECT_EQ(hexs(slot.data.at(U256(1))), "0302");

    // Each element loads once; ValueSize loads none.
    int reads = slot.reads;
    // Two elements of eight bytes, worked out from the length alone.
    EXPECT_EQ(w->value_size().size, 16);
    EXPECT_EQ(slot.reads, reads);
    auto first = *w->GetIdx(0);
    EXPECT_EQ(*w->GetIdx(0), first);
    // Two calls for element 0 cost one read, since the second returns the register kept from the
    // first.
    EXPECT_EQ(slot.reads, reads + 1);
    EXPECT_EQ(enc(first), "0305");

    // Emptied and stored: the length 0 is written.
    ASSERT_FALSE(w->Shrink());
    ASSERT_FALSE(w->Shrink());
    EXPECT_EQ(what(w->Shrink()), "builtin.ValueError: varray is empty");
    ASSERT_FALSE(w->Store());
    EXPECT_EQ(hexs(slot.data.at(U256(1))), "03");
    EXPECT_GT(slot.writes, writes);

    // On this read-only slot an array can still be made over a missing key, because unlike a
    // varray it writes no length at creation.
    FakeSlot readonly(false);
    auto arr = rt::NewStorageArray(u64, 4, &readonly, U256(2));
    ASSERT_TRUE(arr);
    EXPECT_TRUE(readonly.data.empty());
    EXPECT_TRUE(static_cast<rt::StorageArray&>(**arr).cache().empty());
    FakeSlot five;
    // The stored length is 5 and the type says 4. An array's length belongs to its type, so the
    // two must agree.
    five.data[U256(2)] = hex("0305");
    EXPECT_EQ(rt::NewStorageArray(u64, 4, &five, U256(2)).error().message(),
              "array size does not match type");
    // Text stands where the length should be, so loading stops before any element is looked at.
    five.data[U256(3)] = hex("0661");
    EXPECT_EQ(rt::NewStorageVarray(u64, &five, U256(3)).error().message(),
              "data does not decode to a uint64");
}

TEST(V071Arrays, DisperseGatherAndSweep) {
    auto u64 = prim(Primitive::U64);
    FakeSlot slot;
    // Stored varray of length 5; a memory varray of 2 keeps the length and the tail.
    auto target = *rt::NewStorageVarray(u64, &slot, U256(1));
    // The elements are 10 to 14, different from the 1 and 2 written over them later, so old and
    // new entries can be told apart.
    for (uint64_t i = 0; i < 5; ++i) {
        ASSERT_FALSE(target->Append(rt::make_u64(10 + i)));
    }
    ASSERT_FALSE(target->Store());
    auto two = *rt::NewMemoryVarrayFromValues(u64, {rt::make_u64(1), rt::make_u64(2)});
    // A second register over the same key, which has to load the length 5 from the slot.
    auto again = *rt::NewStorageVarray(u64, &slot, U256(1));
    // The entries 1 and 2 replace the first two elements. The varray does not shrink to the
    // shorter source, so 12, 13 and 14 stay.
    ASSERT_FALSE(two->Disperse(*again));
    EXPECT_EQ(again->Size(), 5u);
    ASSERT_FALSE(again->Store());
    auto gathered = *again->Gather();
    EXPECT_EQ(enc(gathered), enc(*rt::NewMemoryVarrayFromValues(
                                 u64, {rt::make_u64(1), rt::make_u64(2), rt::make_u64(12),
                                       rt::make_u64(13), rt::make_u64(14)})));

    auto fresh = *rt::NewStorageVarray(u64, &slot, U256(9));
    // When the target is shorter than the source, it grows to take all entries.
    ASSERT_FALSE(two->Disperse(*fresh));
    EXPECT_EQ(fresh->Size(), 2u);

    auto arr = *rt::NewStorageArray(u64, 2, &slot, U256(5));
    // The form is checked before the elements: an array is refused although its element type and
    // length both match.
    EXPECT_EQ(what(two->Disperse(*arr)), "builtin.ValueError: storable is not a storage varray");
    auto strs = *rt::NewStorageVarray(prim(Primitive::String), &slot, U256(6));
    EXPECT_EQ(what(two->Disperse(*strs)),
              "builtin.TypeError: storable varray must be the same type");

    // Sweep deletes every element and the base key, and can be repeated.
    int deletes = slot.deletes;
    ASSERT_FALSE(again->Sweep());
    // Five elements and the base key make six deletes.
    EXPECT_EQ(slot.deletes, deletes + 6);
    EXPECT_EQ(slot.data.count(U256(1)), 0u);
    ASSERT_FALSE(again->Sweep());
}

// The memory registers keep a made register as a spare while the slot holds words again, and
// fill it in place at the next read only when nothing else holds it and it is of the word's
// class; `read` gives the word of a register of the four classes too.
TEST(V071Registers, WordSlotsKeepASpareOnlyTheSlotHolds) {
    using rt::Word;
    // shared_meanwhile says whether the test keeps its own pointer to the first register, and
    // same_box whether the same object must come back for the second word.
    struct Case {
        const char* name;
        Word first;
        Word second;
        bool shared_meanwhile;
        bool same_box;
    };
    const Case cases[] = {
        {"same kind", Word::U64, Word::U64, false, true},
        {"same kind, held elsewhere", Word::U64, Word::U64, true, false},
        {"another kind", Word::U64, Word::Bool, false, false},
        {"i64 after u64", Word::U64, Word::I64, false, false},
        {"pointers", Word::Ptr, Word::Ptr, false, true},
        {"bools", Word::Bool, Word::Bool, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::RegisterFile m;
        m.set_word(3, c.first, 1);
        // Reading with get turns the word into a register, and the slot then holds that register
        // in place of the word.
        ASSERT_NE(m.get(3), nullptr);
        // A raw pointer does not count as an owner, so it can record the address without stopping
        // the slot from reusing the register.
        const rt::Register* first = m.get(3).get();
        const RegisterPtr keep = c.shared_meanwhile ? m.get(3) : nullptr;
        m.set_word(3, c.second, 0);
        ASSERT_NE(m.word(3), nullptr);
        EXPECT_EQ(m.word(3)->kind, c.second);
        const RegisterPtr& again = m.get(3);
        // When the register was let go and nothing else held it, no address is compared: the
        // allocator may hand out the same memory again, so an equal address would prove nothing.
        if (c.same_box) {
            EXPECT_EQ(again.get(), first);
        } else if (keep) {
            EXPECT_NE(again.get(), keep.get());
        }
        EXPECT_EQ(m.word(3), nullptr);
        // The 7 is neither the old word nor the new one, so a read that fails to set it is
        // noticed.
        uint64_t w = 7;
        EXPECT_EQ(rt::RegisterWords::read_shared(*again, w), c.second);
        EXPECT_EQ(w, 0u);
        w = 7;
        EXPECT_EQ(m.read(3, w), c.second);
        EXPECT_EQ(w, 0u);
        if (keep) {
            // The register held elsewhere must keep its kind and its value 1; refilling it in
            // place would change a value that someone else still uses.
            EXPECT_EQ(rt::RegisterWords::read_shared(*keep, w), c.first);
            EXPECT_EQ(w, 1u);
        }
    }
}

// A register of a word's class that only the slot holds becomes the spare of the words written
// over it; one of another class, or held elsewhere, is let go. Other registers and absent
// slots read as no word.
TEST(V071Registers, WordSlotsTakeTheirRegisterAsSpare) {
    using rt::Word;
    rt::RegisterFile m;
    m.set(1, rt::MemoryU64::make(5));
    // Taken as a raw pointer so that the slot stays the only owner of the register.
    const rt::Register* own = m.get(1).get();
    uint64_t w = 0;
    EXPECT_EQ(m.read(1, w), Word::U64);
    EXPECT_EQ(w, 5u);
    m.set_word(1, Word::U64, 9);
    // The same object is filled with the new word, so no new register is made for the 9.
    EXPECT_EQ(m.get(1).get(), own);
    EXPECT_EQ(m.read(1, w), Word::U64);
    EXPECT_EQ(w, 9u);

    m.set(2, rt::MemoryU64::make(5));
    m.set_word(2, Word::I64, static_cast<uint64_t>(int64_t{-2}));
    // A u64 register cannot serve as an i64, so a register of the right class takes its place. The
    // cast to unsigned and back keeps the -2.
    ASSERT_TRUE(ulvo::runtime::is_exactly<rt::MemoryI64>(*m.get(2)));
    EXPECT_EQ(static_cast<const rt::MemoryI64&>(*m.get(2)).Value(), -2);

    m.set(4, rt::MemoryString::make("x"));
    EXPECT_EQ(m.read(4, w), Word::None);
    // Reading far past the last slot is allowed and answers as an absent slot does.
    EXPECT_EQ(m.read(200, w), Word::None);
    EXPECT_EQ(m.word(200), nullptr);
    m.unset(1);
    EXPECT_EQ(m.get(1), nullptr);
    EXPECT_EQ(m.read(1, w), Word::None);
}

// Room lent from a pool that a wider set left holds no slot in use: each way of writing a slot
// puts it in use up to that slot and reads back, a cleared set holds nothing and keeps in use only
// the slots written before, and the room goes back to the pool with nothing in it.
TEST(V071Registers, WordSlotsLentRoomCountsOnlyTheSlotsWritten) {
    using rt::Word;
    using Write = void (*)(rt::RegisterFile&, uint8_t);
    // One way of writing the value 7 to a slot. The lambdas capture nothing, so they fit the plain
    // function pointer.
    struct Case {
        const char* name;
        Write write;
    };
    const Case cases[] = {
        {"word", [](rt::RegisterFile& m, uint8_t r) { m.set_word(r, Word::U64, 7); }},
        {"register", [](rt::RegisterFile& m, uint8_t r) { m.set(r, rt::MemoryU64::make(7)); }},
        {"exchanged",
         [](rt::RegisterFile& m, uint8_t r) { (void)m.exchange(r, rt::MemoryU64::make(7)); }},
    };
    // Declared before the sets, so it still exists when each of them gives its room back.
    ulvo::runtime::RegisterPool<rt::RegisterFile::Entry> pool;
    {
        rt::RegisterFile wide;
        // Writing slot 9 makes the room ten slots wide, which is the width the last check of this
        // test counts on.
        wide.set_word(9, Word::Bool, 1);
        wide.set(8, rt::MemoryU64::make(1));
        wide.give_to(pool);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::RegisterFile m;
        m.lend_from(pool);
        // The room has ten slots, but none is in use until it is written, and the register that
        // was in slot 8 must not show.
        EXPECT_EQ(m.slots(), 0u);
        EXPECT_FALSE(m.present(8));
        c.write(m, 4);
        // Slots 0 to 4 are now in use, though only one of them holds something.
        EXPECT_EQ(m.slots(), 5u);
        EXPECT_EQ(m.count(), 1u);
        uint64_t w = 0;
        EXPECT_EQ(m.read(4, w), Word::U64);
        EXPECT_EQ(w, 7u);
        c.write(m, 2);
        // Writing below the highest slot does not change how many are in use.
        EXPECT_EQ(m.slots(), 5u);
        EXPECT_EQ(m.count(), 2u);
        m.clear();
        EXPECT_EQ(m.count(), 0u);
        EXPECT_EQ(m.get(4), nullptr);
        // Cleared, the slots in use stay those written, not the whole room the pool lent.
        EXPECT_EQ(m.slots(), 5u);
        c.write(m, 1);
        EXPECT_EQ(m.count(), 1u);
        EXPECT_EQ(m.slots(), 5u);
        // Returning the room lets the next case, and the final check, borrow the same ten slots.
        m.give_to(pool);
    }
    // Lent whole, as a routine's memory is, every slot of the room is in use and empty.
    rt::RegisterFile all;
    all.lend_all_from(pool);
    // Here the full width counts at once, ten slots from 0 to 9, all of them empty.
    EXPECT_EQ(all.slots(), 10u);
    EXPECT_EQ(all.count(), 0u);
    all.give_to(pool);
}

// A move takes the slots, words and registers alike; what it leaves has no slot, reads every
// register as absent and grows again on the next write.
TEST(V071Registers, WordSlotsMovedFromHoldNothing) {
    using rt::Word;
    rt::RegisterFile m;
    m.set_word(2, Word::U64, 9);
    m.set(5, rt::MemoryU64::make(4));
    for (const bool assign : {false, true}) {
        SCOPED_TRACE(assign ? "assigned" : "constructed");
        // The move empties its source, so each round works on a copy and m stays intact.
        rt::RegisterFile from = m;
        rt::RegisterFile to;
        if (assign) {
            // The target starts wider than the source, with eight slots in use. The assignment has
            // to drop them, which the checks for six slots and no word in slot 7 confirm.
            to.set_word(7, Word::Bool, 1);
            to = std::move(from);
        } else {
            to = rt::RegisterFile(std::move(from));
        }
        // The highest slot written is 5, so six slots move over, gaps included.
        EXPECT_EQ(to.slots(), 6u);
        ASSERT_NE(to.word(2), nullptr);
        EXPECT_EQ(to.word(2)->value, 9u);
        EXPECT_EQ(to.word(7), nullptr);
        ASSERT_NE(to.get(5), nullptr);
        EXPECT_EQ(from.slots(), 0u); // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(from.word(2), nullptr);
        EXPECT_EQ(from.get(5), nullptr);
        uint64_t w = 0;
        EXPECT_EQ(from.read(2, w), Word::None);
        from.set_word(3, Word::I64, 1);
        // Writing slot 3 makes slots 0 to 3 again, and the count of one shows that none of the
        // moved values came back.
        EXPECT_EQ(from.slots(), 4u);
        EXPECT_EQ(from.count(), 1u);
    }
}

} // namespace v071_values_test
} // namespace
