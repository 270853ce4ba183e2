/*
 * Checks how register values decode, encode, change and move between memory and storage, and which
 * error kinds and texts they give. Most tests go through one of two factories: NewMemoryRegister
 * turns bytes into a value, and NewStorageRegister binds a value to a key of a FakeSlot, where a
 * test plants bytes, makes an access fail, or looks afterwards at what was written. Later tests
 * put such registers into register sets, call arguments, self and extern values. Encoded values
 * are written as hex with a leading tag byte, such as 03 for an unsigned number.
 */
#include <functional>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v083/fake_slot.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace {
namespace v083_value_test_cases {

namespace rt = ulvo::runtime::v083;
namespace dt = ulvo::runtime::v083::datatypes;
using v083_test::FakeSlot;
using zorn_test::hex;
using zorn_test::hexs;

const dt::DatatypePtr& prim(dt::Primitive p) {
    return dt::primitive(p);
}

std::string encoded(const rt::RegisterPtr& r) {
    return hexs(r->as_encodable()->Encode());
}

// A failed decode is recorded as a test failure here and comes back as null, which is why the
// table loop below asserts the result before encoding it.
rt::RegisterPtr mem(dt::Primitive p, std::string_view bytes_hex) {
    auto b = hex(bytes_hex);
    auto r = rt::NewMemoryRegister(prim(p), std::span<const uint8_t>(b));
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : nullptr;
}

TEST(Values, PrimitiveZorn) {
    struct Case {
        dt::Primitive type;
        const char* in;  // hex of the decoded bytes
        const char* out; // hex of the encoding
    };
    // Input and output differ where a lone 00 is read: it decodes to the type's empty value, which
    // then encodes under the type's own tag. So 00 comes out as 01 for a bool, 06 for bytes and 03
    // for a u64 or u256.
    const Case cases[] = {
        {dt::Primitive::Bool, "02", "02"},
        {dt::Primitive::Bool, "00", "01"},
        {dt::Primitive::Bytes, "06616263", "06616263"},
        {dt::Primitive::Bytes, "00", "06"},
        {dt::Primitive::String, "06c3a9", "06c3a9"},
        {dt::Primitive::U64, "030100", "030100"},
        {dt::Primitive::U64, "00", "03"},
        {dt::Primitive::I64, "0405", "0405"},
        {dt::Primitive::U256,
         "03"
         "0100000000000000000000000000000000000000000000000000000000000000",
         "03"
         "0100000000000000000000000000000000000000000000000000000000000000"},
        {dt::Primitive::U256, "00", "03"},
    };
    for (const auto& c : cases) {
        auto r = mem(c.type, c.in);
        ASSERT_TRUE(r);
        EXPECT_EQ(encoded(r), c.out) << dt::primitive_string(c.type) << " " << c.in;
    }
    // An identifier read from fewer bytes keeps them at the front.
    auto id = mem(dt::Primitive::Identifier, "060102");
    // Two bytes were given, so 30 zero bytes, or 60 hex digits, fill up the 32.
    EXPECT_EQ(encoded(id), "060102" + std::string(60, '0'));
}

TEST(Values, MemoryRegisterErrors) {
    struct Case {
        dt::DatatypePtr type;
        // When this is absent the loop calls the overload without bytes, so the type alone causes
        // the refusal.
        std::optional<const char*> in;
        const char* error;
    };
    auto text = "06616263";
    // The text form has tag 06 and is refused for numbers and booleans; 02 is a boolean and is
    // refused for bytes and strings. 0401 would do for an i64, but its tag does not fit a u256.
    const Case cases[] = {
        {prim(dt::Primitive::U64), text, "data does not decode to a u64"},
        {prim(dt::Primitive::Bool), text, "data does not decode to a boolean"},
        {prim(dt::Primitive::Bytes), "02", "data does not decode to bytes"},
        {prim(dt::Primitive::String), "02", "data does not decode to a string"},
        {prim(dt::Primitive::I64), text, "data does not decode to a i64"},
        {prim(dt::Primitive::U256), "0401", "data does not decode to a u256"},
        {prim(dt::Primitive::Null), std::nullopt,
         "cannot generate memory register for non-declarable: null"},
        {prim(dt::Primitive::Ptr), std::nullopt,
         "cannot generate memory register for non-declarable: ptr"},
        {std::make_shared<dt::EventType>("E", 0, dt::NewFields({})), std::nullopt,
         "unsupported datatype for memory register generation: datatypes.Kind(5)"},
        {std::make_shared<dt::AssetType>(rt::ZeroID, std::nullopt), std::nullopt,
         "asset can't be created as a new register"},
    };
    for (const auto& c : cases) {
        std::optional<std::vector<uint8_t>> bytes;
        if (c.in) {
            bytes = hex(*c.in);
        }
        auto r = bytes ? rt::NewMemoryRegister(c.type, std::span<const uint8_t>(*bytes))
                       : rt::NewMemoryRegister(c.type);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().message(), c.error);
    }
    // Sixty-six digits make 33 bytes after the tag, one more than a u256 or an identifier can
    // hold.
    auto wide = hex("03" + std::string(66, '1'));
    auto r = rt::NewMemoryRegister(prim(dt::Primitive::U256), std::span<const uint8_t>(wide));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "data does not decode to a u256");
    auto bad_id = hex("06" + std::string(66, '1'));
    auto id =
        rt::NewMemoryRegister(prim(dt::Primitive::Identifier), std::span<const uint8_t>(bad_id));
    // Unlike the u256 text, the identifier's text goes on with the reason for the refusal.
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message(),
              "data does not decode to an identifier: incompatible value error: excess data for "
              "32-byte array");
}

TEST(Values, ZeroValues) {
    auto u = rt::NewMemoryRegister(prim(dt::Primitive::U64));
    EXPECT_EQ((*u)->as_u64()->Value(), 0u);
    auto id = rt::NewMemoryRegister(prim(dt::Primitive::Identifier));
    EXPECT_EQ((*id)->as_identifier()->Value(), rt::ZeroID);
    // A null pointer and the shared null register both count as null. The register encodes as 00,
    // the same byte that other types read as their empty value.
    EXPECT_TRUE(rt::IsNull(nullptr));
    EXPECT_TRUE(rt::IsNull(rt::Null::get().get()));
    EXPECT_EQ(hexs(rt::Null::get()->as_encodable()->Encode()), "00");
}

TEST(Values, BytesOperations) {
    auto abcd = rt::MemoryBytes::make(hex("61626364"));
    auto cut = abcd->Slice(1, 3);
    ASSERT_TRUE(cut);
    EXPECT_EQ(hexs((*cut)->as_bytes()->Value()), "6263");
    // A slice shares its bytes: writing into it changes the string it was cut from.
    auto z = rt::MemoryBytes::make(hex("7a"));
    // Index 0 of the cut is index 1 of abcd, so 61626364 becomes 617a6364.
    EXPECT_EQ((*cut)->as_indexable()->SetIdx(0, z), nullptr);
    EXPECT_EQ(hexs(abcd->Value()), "617a6364");
    // Get gives an independent byte.
    auto got = abcd->GetIdx(0);
    ASSERT_TRUE(got);
    (*got)->as_indexable()->SetIdx(0, z);
    EXPECT_EQ(hexs(abcd->Value()), "617a6364");

    struct Fail {
        const char* name;
        rt::Exception e;
        rt::Builtin kind;
        const char* text;
    };
    auto two = rt::MemoryBytes::make(hex("0102"));
    auto u = rt::MemoryU64::make(1);
    // The four bytes have indexes 0 to 3, so 4 is already refused for an element, while a slice
    // may end at 4 and is refused at 5. An element has to be bytes, else TypeError, and exactly
    // one byte long, else ValueError.
    const Fail fails[] = {
        {"get at length", abcd->GetIdx(4).error(), rt::Builtin::AccessError,
         "invalid bytes index: out of bounds"},
        {"set at length", abcd->SetIdx(4, z), rt::Builtin::AccessError,
         "invalid bytes index: out of bounds"},
        {"set two bytes", abcd->SetIdx(0, two), rt::Builtin::ValueError,
         "invalid element: must have size of 1"},
        {"set u64", abcd->SetIdx(0, u), rt::Builtin::TypeError, "invalid element: not bytes"},
        {"slice past end", abcd->Slice(0, 5).error(), rt::Builtin::AccessError,
         "invalid slice index: out of bounds"},
        {"slice reversed", abcd->Slice(2, 1).error(), rt::Builtin::AccessError,
         "invalid slice index: out of bounds"},
        {"merge u64", abcd->Merge(*u).error(), rt::Builtin::TypeError, "merge value is not bytes"},
    };
    for (const auto& f : fails) {
        // Null means success, so this stops the test before the reads below go through a null
        // exception.
        ASSERT_NE(f.e, nullptr) << f.name;
        EXPECT_EQ(f.e->kind, rt::builtin_name(f.kind)) << f.name;
        EXPECT_EQ(f.e->error, f.text) << f.name;
    }
    // A slice may start at the length if it is empty, although there is no element at that index.
    EXPECT_EQ(hexs((*abcd->Slice(4, 4))->as_bytes()->Value()), "");
    auto empty = rt::MemoryBytes::make({});
    EXPECT_EQ((*empty->Merge(*empty))->as_bytes()->Value().size(), 0u);

    auto a = rt::MemoryBytes::make(hex("0102"));
    auto b = rt::MemoryBytes::make(hex("010203"));
    // A string that is a prefix of another orders before it, and a value is not less than itself.
    EXPECT_TRUE(a->Lt(*b)->as_bool()->Value());
    EXPECT_FALSE(a->Gt(*b)->as_bool()->Value());
    EXPECT_FALSE(a->Lt(*a)->as_bool()->Value());
}

TEST(Values, StringOperations) {
    // The accented letter takes two bytes in UTF-8, so the string is six bytes long and index 6 is
    // the first one out of range.
    auto s = rt::MemoryString::make("h\xc3\xa9llo");
    // Indexing goes by byte. Index 1 finds the byte c3, which comes back as the character U+00C3,
    // in UTF-8 c3 83, so the result is well-formed text and not half a character.
    EXPECT_EQ(std::string((*s->GetIdx(1))->as_string()->Value()), "\xc3\x83");
    EXPECT_EQ(s->GetIdx(6).error()->error, "invalid string index: out of bounds");
    auto x = rt::MemoryString::make("x");
    EXPECT_EQ(s->SetIdx(6, x)->error, "invalid string index: out of bounds");
    // An empty string has the right type but holds no element to write, hence a ValueError; the
    // number on the next line fails on its type.
    EXPECT_EQ(s->SetIdx(0, rt::MemoryString::make(""))->kind, "builtin.ValueError");
    EXPECT_EQ(s->SetIdx(0, rt::MemoryU64::make(1))->error, "invalid element: not string");
    EXPECT_EQ(s->Slice(2, 1).error()->error, "invalid slice index: out of bounds");
    EXPECT_EQ((*s->Slice(6, 6))->as_string()->Value(), "");
    EXPECT_TRUE(rt::MemoryString("").Lt(*rt::MemoryString::make("a"))->as_bool()->Value());
    // Bytes compare as unsigned: c3 ranks above 7a, the letter z. A comparison of signed chars
    // would turn this round.
    EXPECT_TRUE(rt::MemoryString("\xc3\xa9").Gt(*rt::MemoryString::make("z"))->as_bool()->Value());
    EXPECT_TRUE(rt::MemoryString("ab").Gt(*rt::MemoryString::make("a"))->as_bool()->Value());
    EXPECT_EQ(rt::MemoryString("a").Merge(*rt::MemoryU64::make(1)).error()->error,
              "merge value is not string");
}

TEST(Values, IdentifierHex) {
    rt::Bytes32 id;
    for (int i = 0; i < 32; ++i) {
        id[i] = static_cast<uint8_t>(i);
    }
    // The text is lower case without a prefix, and a byte below 16 keeps its leading zero, so 32
    // bytes give 64 digits.
    auto h = rt::MemoryIdentifier(id).Hex();
    EXPECT_EQ(h->as_string()->Value(),
              "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
}

// A stored word reads as the decoder reads the same bytes into a memory value: the forms a
// store writes and the forms around them (leading zeros, too long, out of range, other tags).
TEST(Values, StoredWordsReadAsDecoded) {
    // No expected results are listed, because the memory decode serves as the reference. The 7f
    // and 80 forms lie on either side of a sign bit, at one byte and at eight, and
    // 03000000000000000001 pads the number 1 to nine bytes, one more than a word has.
    const char* forms[] = {
        "01", "02", "00", "0100", "0200", "03", "0300", "0301", "03012c", "037f", "0380",
        "03ffffffffffffffff", "037fffffffffffffff", "038000000000000000", "03000000000000000001",
        "030100000000000000", "04", "0401", "0400", "04012c",
        "047fffffffffffffff", "048000000000000000", "048000000000000001", "04ffffffffffffffff",
        "0601", "05", "07", "0e",
    };
    for (dt::Primitive p : {dt::Primitive::Bool, dt::Primitive::U64, dt::Primitive::I64}) {
        // The slot and the last register start afresh for each type, so a register is offered for
        // reuse only to reads of its own type. Before the first success the offered register is
        // null and a new one has to be made.
        FakeSlot slot;
        rt::RegisterPtr last;
        for (const char* form : forms) {
            const auto b = hex(form);
            const std::string what = std::string(dt::primitive_string(p)) + " " + form;
            slot.data[ulvo::runtime::U256(3)] = {b, static_cast<int64_t>(p)};
            auto decoded = rt::NewMemoryRegister(prim(p), std::span<const uint8_t>(b));
            auto r = rt::NewStorageRegister(prim(p), &slot, ulvo::runtime::U256(3), false, &last);
            // Both sides have to accept a form or both refuse it, and a refusal has to carry the
            // same text.
            ASSERT_EQ(bool(r), bool(decoded)) << what;
            if (!decoded) {
                EXPECT_EQ(r.error().message(), decoded.error().message()) << what;
                // Leaves last alone, so the next accepted form still has to reuse the register of
                // the last accepted one.
                continue;
            }
            ASSERT_NE((*r)->as_storable(), nullptr) << what;
            EXPECT_EQ(encoded(*r), encoded(*decoded)) << what;
            // Read again in place into the register read last.
            if (last) {
                EXPECT_EQ(r->get(), last.get()) << what;
            }
            last = *r;
        }
    }
}

TEST(Values, StoragePrimitivesStoreAndSweep) {
    FakeSlot slot;
    auto r = rt::NewStorageRegister(prim(dt::Primitive::U64), &slot, ulvo::runtime::U256(7), false);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->as_u64()->Value(), 0u);
    EXPECT_TRUE(slot.data.empty()); // nothing stored is read as zero and nothing is written

    // Dispersing a memory value changes only the current value until Store.
    EXPECT_EQ(rt::MemoryU64(300).Disperse(**r), nullptr);
    EXPECT_TRUE(slot.data.empty());
    EXPECT_EQ((*r)->as_storable()->Store(), nullptr);
    // 300 is 0x012c, written after the tag with the high byte first and no leading zeros.
    EXPECT_EQ(hexs(slot.data.at(ulvo::runtime::U256(7)).bytes), "03012c");
    EXPECT_EQ(slot.data.at(ulvo::runtime::U256(7)).dtype, 5);

    // Reading it back.
    auto again =
        rt::NewStorageRegister(prim(dt::Primitive::U64), &slot, ulvo::runtime::U256(7), false);
    EXPECT_EQ((*again)->as_u64()->Value(), 300u);
    // Detaching gives a value that keeps the number but offers no storable side, so it has no
    // Store or Sweep that could reach the slot.
    auto d = rt::Detach(*again);
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)->as_storable(), nullptr);
    EXPECT_EQ((*d)->as_u64()->Value(), 300u);

    // Sweeping deletes the key from the slot and also resets the register's current value to zero.
    EXPECT_EQ((*again)->as_storable()->Sweep(), nullptr);
    EXPECT_TRUE((*again)->as_storable()->Swept());
    EXPECT_EQ((*again)->as_u64()->Value(), 0u);
    EXPECT_EQ(slot.data.count(ulvo::runtime::U256(7)), 0u);
    // From here a delete would fail, so the success below shows that none is attempted.
    slot.fail_del = true;
    EXPECT_EQ((*again)->as_storable()->Sweep(), nullptr); // a second sweep touches nothing
    EXPECT_EQ(rt::MemoryU64(1).Disperse(**again), rt::ExceptStorableSwept);

    // Being swept belongs to the register, not to the key: r covers the same key as the swept one,
    // yet it gets as far as its type check. The text names the type of the value offered, a bool.
    EXPECT_EQ(rt::MemoryBool(true).Disperse(**r)->error, "storable is not a storage bool");
}

// A copy, a gathered value and a detached value of a storage byte string own their bytes: an
// index write through one of them leaves the storage value as it was.
TEST(Values, StorageBytesCopiesOwnTheirBytes) {
    FakeSlot slot;
    slot.data[ulvo::runtime::U256(2)] = {hex("06616263"), 2};
    auto stored =
        rt::NewStorageRegister(prim(dt::Primitive::Bytes), &slot, ulvo::runtime::U256(2), false);
    ASSERT_TRUE(stored);
    const rt::RegisterPtr& s = *stored;
    auto z = mem(dt::Primitive::Bytes, "067a");
    const std::pair<const char*, std::function<rt::ValueResult()>> ways[] = {
        {"Copy", [&] { return rt::ValueResult(s->as_memorable()->Copy()); }},
        {"Gather", [&] { return s->as_gatherable()->Gather(); }},
        {"Detach", [&] { return rt::Detach(s); }},
    };
    // The three ways run on the same stored value, so a write leaking through one of them would
    // also upset those that follow.
    for (const auto& [name, way] : ways) {
        auto c = way();
        ASSERT_TRUE(c) << name;
        EXPECT_EQ((*c)->as_storable(), nullptr) << name;
        // Changes the first byte from 61 to 7a in the new value; the stored one must still begin
        // with 61.
        EXPECT_EQ((*c)->as_indexable()->SetIdx(0, z), nullptr) << name;
        EXPECT_EQ(hexs((*c)->as_bytes()->Value()), "7a6263") << name;
        EXPECT_EQ(hexs(s->as_bytes()->Value()), "616263") << name;
    }
}

TEST(Values, StorageFailureTexts) {
    FakeSlot slot;
    // Reads still work, so each register is built with an empty value and only the store and the
    // sweep are refused.
    slot.fail_set = true;
    slot.fail_del = true;
    struct Case {
        dt::Primitive p;
        const char* store;
        const char* sweep_kind;
    };
    // A failed store is a StorageError for each type here. A failed sweep is a RuntimeFailure for
    // a string or a u256 and a StorageError for the others, although its text is the same for all.
    const Case cases[] = {
        {dt::Primitive::Bool, "unable to store bool: slot is read-only", "builtin.StorageError"},
        {dt::Primitive::Bytes, "unable to store bytes: slot is read-only", "builtin.StorageError"},
        {dt::Primitive::String, "unable to store string: slot is read-only",
         "builtin.RuntimeFailure"},
        {dt::Primitive::Identifier, "unable to store identifier: slot is read-only",
         "builtin.StorageError"},
        {dt::Primitive::U64, "unable to store u64: slot is read-only", "builtin.StorageError"},
        {dt::Primitive::I64, "unable to store i64: slot is read-only", "builtin.StorageError"},
        {dt::Primitive::U256, "unable to store u256: slot is read-only", "builtin.RuntimeFailure"},
    };
    for (const auto& c : cases) {
        auto r = rt::NewStorageRegister(prim(c.p), &slot, ulvo::runtime::U256(1), false);
        ASSERT_TRUE(r);
        auto e = (*r)->as_storable()->Store();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, "builtin.StorageError");
        EXPECT_EQ(e->error, c.store);
        auto s = (*r)->as_storable()->Sweep();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, c.sweep_kind) << c.store;
        EXPECT_EQ(s->error, "failed to sweep value");
    }
}

TEST(Values, StorageRegisterDecodeTexts) {
    FakeSlot slot;
    slot.data[ulvo::runtime::U256(1)] = {hex("02"), 1}; // a boolean where numbers are expected
    // These texts are not simply those of memory registers: bytes reads "to a bytes" here and "to
    // bytes" there. Null is refused for its type, whatever lies under the key.
    const std::pair<dt::Primitive, const char*> cases[] = {
        {dt::Primitive::Bytes, "data does not decode to a bytes"},
        {dt::Primitive::String, "data does not decode to a string"},
        {dt::Primitive::Identifier, "data does not decode to an identifier"},
        {dt::Primitive::U64, "data does not decode to a u64"},
        {dt::Primitive::I64, "data does not decode to a i64"},
        {dt::Primitive::U256, "data does not decode to a u256"},
        {dt::Primitive::Null, "cannot generate storage register for non-declarable: null"},
    };
    for (const auto& [p, text] : cases) {
        auto r = rt::NewStorageRegister(prim(p), &slot, ulvo::runtime::U256(1), false);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message(), text);
    }
    // An asset and an event are refused for what they are, each with its own text, while the
    // boolean still lies under key 1.
    auto asset = rt::NewStorageRegister(std::make_shared<dt::AssetType>(rt::ZeroID, std::nullopt),
                                        &slot, ulvo::runtime::U256(1), false);
    EXPECT_EQ(asset.error().message(), "asset can't be stored");
    auto ev = rt::NewStorageRegister(std::make_shared<dt::EventType>("E", 0, dt::NewFields({})),
                                     &slot, ulvo::runtime::U256(1), false);
    EXPECT_EQ(ev.error().message(), "unsupported datatype for storage register generation: "
                                    "datatypes.Kind(5)");
}

// A primitive reads its key once: only a missing key is the empty value. Compound values
// leave the base key to their own constructors.
TEST(Values, StorageRegisterReads) {
    const auto key = ulvo::runtime::U256(4);
    {
        FakeSlot slot;
        auto r = rt::NewStorageRegister(prim(dt::Primitive::String), &slot, key, false);
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)->as_string()->Value(), "");
        EXPECT_EQ(slot.reads, 1);
        // Makes the read fail for a reason other than a missing key, which must not pass for an
        // empty value.
        slot.fail_get = true;
        auto refused = rt::NewStorageRegister(prim(dt::Primitive::U64), &slot, key, false);
        ASSERT_FALSE(refused);
        ASSERT_NE(refused.error().storage, nullptr);
        // The storage cause outweighs the kind asked for: the call offers ValueError, yet the
        // exception comes out as a StorageError.
        EXPECT_EQ(refused.error().as(rt::Builtin::ValueError)->kind, "builtin.StorageError");
        EXPECT_EQ(refused.error().message(), "get refused");
        // A logic area the disk does not hold yet stores nothing under the key.
        slot.get_error = "external scope not found";
        // The get still fails, but this particular text is taken as a missing key, so the register
        // is made with the value zero.
        auto fresh = rt::NewStorageRegister(prim(dt::Primitive::U64), &slot, key, false);
        ASSERT_TRUE(fresh);
        EXPECT_EQ((*fresh)->as_u64()->Value(), 0u);
    }
    auto cls = std::make_shared<dt::ClassType>(
        "C", dt::NewFields({{"a", prim(dt::Primitive::U64)}}), std::nullopt);
    const std::pair<const char*, rt::DatatypePtr> compound[] = {
        {"class", cls},
        {"array", std::make_shared<dt::ArrayType>(prim(dt::Primitive::U64), 2)},
        {"varray", std::make_shared<dt::VarrayType>(prim(dt::Primitive::U64))},
        {"mapping",
         std::make_shared<dt::MappingType>(dt::Primitive::U64, prim(dt::Primitive::U64))},
    };
    // A new slot for each type keeps the counts of reads and writes apart.
    for (const auto& [name, type] : compound) {
        FakeSlot slot;
        auto r = rt::NewStorageRegister(type, &slot, key, false);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(slot.reads, 1) << name; // the presence test of the count, no base read
        // Making a compound register already writes once, to the base key, whereas a primitive
        // register over a missing key leaves the slot empty.
        EXPECT_EQ(slot.writes, std::vector<ulvo::runtime::U256>{key}) << name;
    }
}

// A primitive read into a register that holds its storage form takes that register over: the
// new key and value, swept no more. A register of another form is left as it was, and so is
// any register when the read fails.
TEST(Values, StorageRegisterReadInPlace) {
    using ulvo::runtime::U256;
    FakeSlot slot;
    FakeSlot other(true, 2);
    slot.data[U256(1)] = {hex("0305"), 5};
    other.data[U256(2)] = {hex("0307"), 5};
    const auto& u64 = prim(dt::Primitive::U64);
    const rt::RegisterPtr into = *rt::NewStorageRegister(u64, &slot, U256(1), false);
    // Swept first, so that the takeover below has a swept mark to clear and key 1 is gone from the
    // slot.
    ASSERT_EQ(into->as_storable()->Sweep(), nullptr);

    auto again = rt::NewStorageRegister(u64, &other, U256(2), false, &into);
    ASSERT_TRUE(again);
    // The object is the same but its content is new: it now stands for key 2 of the other slot and
    // holds 7, from 0307.
    EXPECT_EQ(again->get(), into.get());
    EXPECT_EQ((*again)->as_u64()->Value(), 7u);
    const rt::Domain& d = (*again)->as_storable()->StorageDomain();
    EXPECT_EQ(d.slot, &other);
    EXPECT_EQ(d.base, U256(2));
    EXPECT_FALSE((*again)->as_storable()->Swept());
    // Storing 8 shows that the new domain is really used and not just reported: the bytes land in
    // the other slot, and key 1 of the first stays absent.
    EXPECT_EQ(rt::MemoryU64(8).Disperse(**again), nullptr);
    EXPECT_EQ((*again)->as_storable()->Store(), nullptr);
    EXPECT_EQ(hexs(other.data.at(U256(2)).bytes), "0308");
    EXPECT_EQ(slot.data.count(U256(1)), 0u); // swept before, and not written since

    // Neither a string nor an i64 may take over a u64 register, so a new one is made although into
    // is offered.
    for (const auto& p : {dt::Primitive::String, dt::Primitive::I64}) {
        auto text = rt::NewStorageRegister(prim(p), &slot, U256(3), false, &into);
        ASSERT_TRUE(text);
        EXPECT_NE(text->get(), into.get());
    }
    // The failed read names key 1, but into has to keep key 2 and the 8 written above.
    slot.fail_get = true;
    EXPECT_FALSE(rt::NewStorageRegister(u64, &slot, U256(1), false, &into));
    EXPECT_EQ(into->as_storable()->StorageDomain().base, U256(2));
    EXPECT_EQ(into->as_u64()->Value(), 8u);
}

TEST(Values, FitIntoStorable) {
    FakeSlot slot;
    FakeSlot other(true, 2);
    auto stored =
        *rt::NewStorageRegister(prim(dt::Primitive::U64), &slot, ulvo::runtime::U256(3), false);
    // The last member of this domain is true although the register was made with false, and the
    // same register still comes back. A different base or a different slot is refused below.
    auto same = rt::FitIntoStorable(stored, rt::Domain{&slot, ulvo::runtime::U256(3), true});
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, stored);
    EXPECT_EQ(rt::FitIntoStorable(stored, rt::Domain{&slot, ulvo::runtime::U256(4), false})
                  .error()
                  ->error,
              "storage domain mismatch");
    EXPECT_EQ(rt::FitIntoStorable(stored, rt::Domain{&other, ulvo::runtime::U256(3), false})
                  .error()
                  ->error,
              "storage domain mismatch");
    // A value in memory has no domain to compare, so it is recorded: the result is a storable
    // register bound to key 5.
    auto rec = rt::FitIntoStorable(rt::MemoryU64::make(9),
                                   rt::Domain{&slot, ulvo::runtime::U256(5), false});
    ASSERT_TRUE(rec);
    EXPECT_EQ((*rec)->as_storable()->StorageDomain().base, ulvo::runtime::U256(5));
    // An array in memory can be neither fitted nor recorded, so it ends in the NotImplemented
    // case.
    auto arr = *rt::NewMemoryRegister(std::make_shared<dt::ArrayType>(prim(dt::Primitive::U64), 2));
    auto refused = rt::FitIntoStorable(arr, rt::Domain{&slot, ulvo::runtime::U256(5), false});
    EXPECT_EQ(refused.error()->kind, "builtin.NotImplemented");
    EXPECT_EQ(refused.error()->error, "value is not storable or recordable");
}

TEST(Values, SelfUpdate) {
    rt::Self fixed{false, rt::MemoryU64::make(1)};
    // The value has the right type, so the refusal comes from the false flag alone.
    EXPECT_EQ(fixed.Update(rt::MemoryU64::make(2))->kind, "builtin.NonMutableMethod");
    rt::Self open{true, rt::MemoryU64::make(1)};
    EXPECT_EQ(open.Update(rt::MemoryBool::make(true))->error,
              "method self update with incompatible type");
    auto two = rt::MemoryU64::make(2);
    EXPECT_EQ(open.Update(two), nullptr);
    // Compares pointers: the update keeps the given register itself and not a copy of it.
    EXPECT_EQ(open.source, two);
}

TEST(Values, RegisterSets) {
    auto u64 = prim(dt::Primitive::U64);
    auto fields = dt::NewFields({{"a", u64}, {"b", prim(dt::Primitive::String)}});
    // Having no document is an error only when there are fields to fill; an empty field list
    // accepts it.
    EXPECT_EQ(rt::NewRegisterSet(*fields, nullptr).error().message(), "missing input values");
    EXPECT_TRUE(rt::NewRegisterSet(*dt::NewFields({}), nullptr));

    // The same document grows step by step: first b is missing, then b holds a number, then the
    // text "x", and at last a name that belongs to no field.
    ulvo::runtime::zorn::Document doc;
    doc.SetRaw("a", ulvo::runtime::zorn::Raw(hex("0305")));
    EXPECT_EQ(rt::NewRegisterSet(*fields, &doc).error().message(), "missing data for 'b'");
    doc.SetRaw("b", ulvo::runtime::zorn::Raw(hex("0305")));
    EXPECT_EQ(rt::NewRegisterSet(*fields, &doc).error().message(),
              "malformed data for 'b': data does not decode to a string");
    doc.SetRaw("b", ulvo::runtime::zorn::Raw(hex("0678")));
    auto set = rt::NewRegisterSet(*fields, &doc);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->get(0)->as_u64()->Value(), 5u);
    // A surplus name makes the whole document fail instead of being ignored, even with all fields
    // filled.
    doc.SetRaw("c", ulvo::runtime::zorn::Raw(hex("00")));
    EXPECT_EQ(rt::NewRegisterSet(*fields, &doc).error().message(), "too many input values");

    rt::RegisterSet partial;
    partial.set(0, rt::MemoryU64::make(1));
    // Slot 1 was not set. With false as the second argument the gap is an error; with true it is
    // filled with the empty value of the field's type, so Validate changes the set and get(1) then
    // gives an empty string.
    EXPECT_EQ(partial.Validate(*fields, false).error().message(), "missing value for field &1 'b'");
    EXPECT_TRUE(partial.Validate(*fields, true));
    EXPECT_EQ(partial.get(1)->as_string()->Value(), "");
    partial.set(1, rt::MemoryU64::make(1));
    EXPECT_EQ(partial.Validate(*fields, false).error().message(),
              "type mismatch for field &1 'b'. need: string. got: u64");
    partial.set(1, rt::MemoryString::make("x"));
    // Two fields use slots 0 and 1, so a value in slot 2 is one too many.
    partial.set(2, rt::MemoryString::make("x"));
    EXPECT_EQ(partial.Validate(*fields, false).error().message(), "too many values");

    rt::RegisterSet out;
    // Only slot 1 is filled. The empty slot 0 is left out of the document and not written as null,
    // so the document has one entry and no 'a'.
    out.set(1, rt::MemoryString::make("x"));
    auto d = out.IntoDocument(*fields);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Size(), 1u);
    EXPECT_EQ(d->GetRaw("a"), nullptr);
}

// A register of the field's own type passes without the walk over the fields; one past them,
// a missing one and a null of a null field are refused as the walk refuses them.
TEST(Values, RegistersOfTheFieldTypeCheckAsTheWalkDoes) {
    const auto u256 = prim(dt::Primitive::U256);
    const auto null = prim(dt::Primitive::Null);
    // Turns the outcome into one string, so a pass and a refusal can be compared alike.
    const auto checked = [](rt::RegisterSet& set, const dt::TypeFields& f) {
        auto v = set.Validate(f, false);
        return v ? std::string("ok") : v.error().message();
    };
    const auto fields = dt::NewFields({{"a", u256}, {"b", prim(dt::Primitive::U64)}});
    rt::RegisterSet set;
    // One field gets a register and the other a bare word, so one check covers both forms.
    set.set(0, rt::MemoryU256::make(ulvo::runtime::U256(7)));
    set.set_word(1, dt::Primitive::U64, 3);
    EXPECT_EQ(checked(set, *fields), "ok");
    set.set(2, rt::MemoryU256::make(ulvo::runtime::U256(7)));
    EXPECT_EQ(checked(set, *fields), "too many values");
    // Empties slot 2 again, so that the refusal that follows comes from the wrong type in slot 0.
    set.set(2, nullptr);
    set.set(0, rt::MemoryU64::make(7));
    EXPECT_EQ(checked(set, *fields), "type mismatch for field &0 'a'. need: u256. got: u64");
    set.set(0, nullptr);
    EXPECT_EQ(checked(set, *fields), "missing value for field &0 'a'");

    const auto nulls = dt::NewFields({{"a", null}});
    rt::RegisterSet with_null;
    // The null register has exactly the field's type, yet it counts as a missing value, so equal
    // types alone are not enough to pass.
    with_null.set(0, rt::Null::get());
    EXPECT_EQ(checked(with_null, *nulls), "missing value for field &0 'a'");
}

TEST(Values, CallargsAndInternals) {
    rt::Callargs args;
    // Reading an argument that was not set gives the null register and no error.
    EXPECT_EQ(*args.GetFld(3), rt::Null::get());
    FakeSlot slot;
    auto stored =
        *rt::NewStorageRegister(prim(dt::Primitive::U64), &slot, ulvo::runtime::U256(3), false);
    EXPECT_EQ(args.SetFld(0, stored), nullptr);
    EXPECT_EQ((*args.GetFld(0))->as_storable(), nullptr); // detached
    EXPECT_EQ(args.Size(), 1u);
    // The arguments hold one u64, and their size is its 8 bytes; a pointer measures the same.
    EXPECT_EQ(args.value_size().size, 8);
    EXPECT_EQ(rt::Pointer(5).value_size().size, 8);
}

// A word in a register set or in call arguments reads, checks, measures and encodes as the
// register of its value does, and clearing leaves no slot of either behind.
TEST(Values, WordsInSetsAndArgumentsMatchTheirRegisters) {
    struct Case {
        dt::Primitive kind;
        uint64_t word;
    };
    // The u64 has its top bit set, so reading it as signed would show, and the i64 word is the
    // two's complement pattern of -5.
    const Case cases[] = {{dt::Primitive::Bool, 1},
                          {dt::Primitive::U64, 0xfedcba9876543210},
                          {dt::Primitive::I64, static_cast<uint64_t>(int64_t{-5})},
                          {dt::Primitive::Ptr, 9}};
    const auto u64 = prim(dt::Primitive::U64);
    // Both fields are u64, so for the other kinds the comparison below covers the refusal text and
    // not a pass.
    const auto fields = dt::NewFields({{"a", u64}, {"b", u64}});
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const rt::RegisterPtr boxed = rt::RegisterWords::box(c.kind, c.word);
        EXPECT_EQ(rt::RegisterWords::size(c.kind), boxed->value_size());
        rt::RegisterSet words, registers;
        words.set(0, rt::MemoryU64::make(1));
        registers.set(0, rt::MemoryU64::make(1));
        words.set_word(1, c.kind, c.word);
        registers.set(1, boxed);
        const auto checked = [&](rt::RegisterSet& set) {
            auto v = set.Validate(*fields, false);
            return v ? std::string("ok") : v.error().message();
        };
        EXPECT_EQ(checked(words), checked(registers));
        EXPECT_EQ(words.count(), registers.count());
        // A kind without an encoding has nothing to compare here. IntoDocument does not hold
        // values to the field types, so a bool in the u64 field 'b' still encodes as a bool.
        if (const auto* e = boxed->as_encodable()) {
            auto d = words.IntoDocument(*fields);
            ASSERT_TRUE(d);
            const auto b = d->GetRaw("b")->bytes();
            EXPECT_EQ(rt::Buffer(b.begin(), b.end()), e->Encode());
        }

        rt::Callargs by_word, by_register;
        // The value goes to index 2 with nothing before it, so the sizes have to agree on the gap
        // as well, and index 1 has to read as null.
        by_word.SetWord(2, c.kind, c.word);
        ASSERT_EQ(by_register.SetFld(2, boxed), nullptr);
        EXPECT_EQ(by_word.Size(), by_register.Size());
        EXPECT_EQ(by_word.value_size().size, by_register.value_size().size);
        EXPECT_EQ((*by_word.GetFld(2))->Type(), boxed->Type());
        EXPECT_EQ(*by_word.GetFld(1), rt::Null::get());
        by_word.Clear();
        // Size alone would not show a word left behind, so index 2 is also read both as a word and
        // as a field.
        EXPECT_EQ(by_word.Size(), 0u);
        EXPECT_EQ(by_word.word(2), nullptr);
        EXPECT_EQ(*by_word.GetFld(2), rt::Null::get());
    }
}

// A set lets go of the registers it holds however it ends: destroyed, copied from, moved from
// or assigned over, and a copy holds its own slots.
TEST(Values, RegisterSetsLetGoOfTheirRegisters) {
    // This is the one holder outside the sets, so the use count is 1 plus the number of slots that
    // hold the register.
    const rt::RegisterPtr v = rt::MemoryU64::make(7);
    const auto filled = [&] {
        rt::RegisterSet s;
        // Slot 2 takes the register and slot 0 a word, with slot 1 left as a gap between them.
        s.set(2, v);
        s.set_word(0, dt::Primitive::U64, 1);
        return s;
    };
    const std::function<void()> ends[] = {
        [&] { rt::RegisterSet s = filled(); },
        [&] {
            rt::RegisterSet s = filled();
            rt::RegisterSet copy = s;
            // Clearing the copy's slot must not touch the original's. The copy lets go of its
            // hold, which leaves v and s, a count of 2.
            copy.set(2, nullptr);
            EXPECT_EQ(s.get(2), v);
            EXPECT_EQ(v.use_count(), 2);
        },
        [&] {
            rt::RegisterSet s = filled();
            // Both sets are destroyed at the end of this case, and the one moved from must not
            // release the register a second time.
            rt::RegisterSet moved = std::move(s);
            EXPECT_EQ(moved.get(2), v);
        },
        [&] {
            rt::RegisterSet s = filled();
            rt::RegisterSet other = filled();
            // The target already holds the register, so each assignment has to release the old
            // slot before or after taking the new one. After the move only v and other hold it, a
            // count of 2.
            other = s;
            other = std::move(s);
            EXPECT_EQ(v.use_count(), 2);
        },
        [&] {
            rt::RegisterSet s;
            s = filled();
            // Assigning an empty set releases the register at once and not only when s is
            // destroyed.
            s = rt::RegisterSet();
            EXPECT_EQ(v.use_count(), 1);
        },
    };
    for (std::size_t i = 0; i < std::size(ends); ++i) {
        SCOPED_TRACE(i);
        ends[i]();
        // A count above 1 here means that some slot kept its register; the trace gives the index
        // of the case.
        EXPECT_EQ(v.use_count(), 1);
    }
}

TEST(Values, ExternAndAsset) {
    auto iface = std::make_shared<dt::ExternInterface>("Token", nullptr, nullptr,
                                                       std::vector<dt::NamedCallable>{});
    // Without bytes the extern is made with the zero identifier.
    auto none = rt::NewMemoryExtern(iface, std::nullopt);
    ASSERT_TRUE(none);
    auto ext = std::static_pointer_cast<rt::MemoryExtern>(*none);
    EXPECT_EQ(ext->Identifier(), rt::ZeroID);
    ulvo::runtime::zorn::Zornizer z;
    // Packs 31 bytes and then 32. The first is one byte short of a Bytes32, and the pair is
    // refused.
    z.ZornizeBytes(hex(std::string(62, '1')));
    z.ZornizeBytes(hex(std::string(64, '2')));
    auto bytes = z.Packed();
    EXPECT_FALSE(rt::NewMemoryExtern(iface, std::span<const uint8_t>(bytes)));
    auto doc = ulvo::runtime::zorn::NewDezornizer(ext->Encode());
    auto read = doc->DezornizeDocument();
    ASSERT_TRUE(read && *read);
    std::vector<std::string> keys;
    for (const auto& [k, v] : (*read)->entries()) {
        keys.push_back(k);
    }
    // The keys are compared in the order the document yields them, so a changed name, a further
    // key or another order fails.
    EXPECT_EQ(keys, (std::vector<std::string>{"datatype", "identifier", "origin"}));

    rt::Bytes32 a{}, b{};
    a[0] = 1;
    b[0] = 2;
    // The two assets differ only in their identifier. Their types and encodings are equal and
    // cannot tell them apart, but their hashes can.
    rt::MemoryAsset x(a), y(b);
    EXPECT_TRUE(x.Type()->Equals(*y.Type()));
    EXPECT_EQ(x.Encode(), y.Encode());
    EXPECT_NE(x.Hash(), y.Hash());
    FakeSlot slot;
    // An asset type cannot itself be a storage register, so recording one gives a register that
    // reads as the asset's identifier.
    auto rec = x.Record(rt::Domain{&slot, ulvo::runtime::U256(1), false});
    ASSERT_TRUE(rec);
    EXPECT_EQ((*rec)->as_identifier()->Value(), a);
}

} // namespace v083_value_test_cases
} // namespace
