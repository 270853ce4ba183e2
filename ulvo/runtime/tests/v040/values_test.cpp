/*
 * Checks the runtime's values from decoding to storage: how call data becomes typed registers, how
 * register sets are validated and turned back into documents, and how values move between memory
 * and storage slots. Many tests use the encoded hex as the common measure, since it shows content
 * and absence in one string. Storage tests build a drive over a memory disk, borrow a slot through
 * an Accessor and make registers on that slot. The Accessor's last argument decides whether the
 * slot can be written, and its meter, if there is one, can refuse a read. Other tests compare a
 * quick path with the full one, so both have to change together.
 */
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/digest.h"
#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/machine.h"
#include "ulvo/runtime/v040/values/value.h"

namespace {
namespace v040_values_test_cases {

namespace vl = ulvo::runtime::v040::values;
namespace dt = ulvo::runtime::v040::datatypes;
namespace st = ulvo::runtime::v040::storage;
using ulvo::runtime::Bytes32;
using ulvo::runtime::U256;
using ulvo::runtime::zorn::Buffer;
using v040_test::b32;
using zorn_test::hex;
using zorn_test::hexs;

const dt::DatatypePtr& prim(dt::Primitive p) {
    return dt::primitive(p);
}

std::string enc(const vl::Value& v) {
    return hexs(vl::Encode(v));
}

TEST(V040Values, MemoryRegistersFromData) {
    struct Case {
        dt::Primitive type;
        const char* data;    // nullptr: no data
        const char* encoded; // nullptr: the error below
        const char* error;
    };
    // No data and the null element 00 both give a u64 its default, 03. Bytes keep them apart:
    // without data they are present and empty, 06, and from 00 they are absent, 00. A u64 has at
    // most eight bytes after its tag, so the row with nine is refused. A u256 loses its leading
    // zeros, so 0300ff encodes as 03ff.
    const Case cases[] = {
        {dt::Primitive::U64, nullptr, "03", ""},
        {dt::Primitive::U64, "00", "03", ""},
        {dt::Primitive::U64, "030102", "030102", ""},
        {dt::Primitive::U64, "", nullptr, "data does not decode to a u64"},
        {dt::Primitive::U64, "03010203040506070809", nullptr, "data does not decode to a u64"},
        {dt::Primitive::I64, "0401", "0401", ""},
        {dt::Primitive::I64, "06", nullptr, "data does not decode to a i64"},
        {dt::Primitive::Bool, nullptr, "01", ""},
        {dt::Primitive::Bool, "02", "02", ""},
        {dt::Primitive::Bool, "03", nullptr, "data does not decode to a boolean"},
        {dt::Primitive::String, "06616263", "06616263", ""},
        {dt::Primitive::String, "00", "06", ""},
        {dt::Primitive::String, "02", nullptr, "data does not decode to a string"},
        {dt::Primitive::Bytes, nullptr, "06", ""},
        {dt::Primitive::Bytes, "00", "00", ""}, // read from null: absent
        {dt::Primitive::Bytes, "0601ff", "0601ff", ""},
        {dt::Primitive::Bytes, "01", nullptr, "data does not decode to bytes"},
        {dt::Primitive::U256, "0300ff", "03ff", ""},
        {dt::Primitive::U256, nullptr, "03", ""},
        {dt::Primitive::U256, "01", nullptr, "data does not decode to a u256"},
        {dt::Primitive::Identifier, nullptr,
         "060000000000000000000000000000000000000000000000000000000000000000", ""},
        {dt::Primitive::Identifier, "0601", nullptr,
         "data does not decode to an identifier: incompatible wire: mismatched data length for "
         "byte array"},
        {dt::Primitive::Null, nullptr, nullptr,
         "cannot generate memory register for non-declarable: null"},
        {dt::Primitive::Cargs, "00", nullptr,
         "cannot generate memory register for non-declarable: cargs"},
    };
    for (const Case& c : cases) {
        // The span handed to NewMemoryRegister only views this buffer, so the buffer has to stay
        // alive through the call. A null pointer becomes nullopt, meaning no data, which is a
        // different input from a span of length zero.
        Buffer bytes = c.data ? hex(c.data) : Buffer{};
        auto v = vl::NewMemoryRegister(
            prim(c.type), c.data ? std::optional<std::span<const uint8_t>>(bytes) : std::nullopt);
        const std::string what =
            std::string(dt::primitive_string(c.type)) + " " + (c.data ? c.data : "(none)");
        if (c.encoded) {
            ASSERT_TRUE(v.has_value()) << what << ": " << v.error().message();
            EXPECT_EQ(enc(*v), c.encoded) << what;
            // The encoding alone can't settle the type: strings, bytes and identifiers share the
            // tag 06, and u64 and u256 share 03.
            EXPECT_TRUE(vl::Type(*v)->Equals(*prim(c.type))) << what;
        } else {
            ASSERT_FALSE(v.has_value()) << what;
            EXPECT_EQ(v.error().message(), c.error) << what;
        }
    }
    auto event = dt::NewEvent("E", 0, dt::NewFields({}));
    EXPECT_EQ(vl::NewMemoryRegister(*event, std::nullopt).error().message(),
              "unsupported datatype for memory register generation: datatypes.Kind(5)");
}

// Stored bools and 64-bit integers, which are read in place when they are their value's own
// element, against the same bytes decoded as a memory register: every string of up to two
// bytes, every three-byte one under the first eight tags, and the elements of edge values with
// a leading zero put in, a byte cut off or added, or the other sign's tag.
TEST(V040Values, StoredWordsReadAsDecoded) {
    std::vector<Buffer> inputs;
    for (int a = 0; a < 256; ++a) {
        inputs.push_back({static_cast<uint8_t>(a)});
        for (int b = 0; b < 256; ++b) {
            inputs.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
            if (a < 8) {
                // The third byte takes all 256 values while b is below 4, and six values from 0 to
                // 255 in steps of 51 after that. This gives 2,536 strings for each first byte and
                // keeps the whole set near 86,000.
                for (int c = 0; c < 256; c += (b < 4 ? 1 : 51)) {
                    inputs.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                      static_cast<uint8_t>(c)});
                }
            }
        }
    }
    const uint64_t edges[] = {0,           1,          0x7f,       0x80,
                              0xff,        0x100,      0xffff,     uint64_t{1} << 32,
                              INT64_MAX,   uint64_t{1} << 63,      UINT64_MAX - 1,
                              UINT64_MAX,  uint64_t(-1) << 8,      uint64_t(INT64_MIN) + 1};
    for (uint64_t n : edges) {
        for (bool negative : {false, true}) {
            // Nine bytes hold the longest 64-bit element, one tag and eight bytes of magnitude.
            uint8_t e[9];
            // The flag picks the signed overload rather than a negative number: 1 stays 1, while
            // UINT64_MAX is cast to -1 and encodes as 04 01.
            const unsigned len = negative
                                     ? ulvo::runtime::zorn::integer_element(static_cast<int64_t>(n), e)
                                     : ulvo::runtime::zorn::integer_element(n, e);
            const Buffer element(e, e + len);
            inputs.push_back(element);
            Buffer padded = element;
            // The zero goes in right after the tag, so 03 01 becomes 03 00 01: the same number,
            // but no longer its shortest form.
            padded.insert(padded.begin() + 1, 0);
            inputs.push_back(padded);
            inputs.push_back(Buffer(element.begin(), element.end() - 1));
            Buffer longer = element;
            // A zero at the end changes the number instead: 03 01 becomes 03 01 00, which is 256.
            // On an element that already has eight bytes it makes one too long for 64 bits.
            longer.push_back(0);
            inputs.push_back(longer);
            Buffer flipped = element;
            // 3 ^ 4 is 7, and XOR with 7 turns tag 3 into 4 and tag 4 into 3, so one line flips
            // either sign.
            flipped[0] ^= 3 ^ 4;
            inputs.push_back(flipped);
        }
    }
    auto disk = *st::NewMemoryDisk(std::nullopt);
    st::Accessor access(st::NewDrive(disk, b32(1), b32(0xAA)), nullptr, true);
    st::Slot* slot = *access.Borrow(0, 0);
    for (dt::Primitive p : {dt::Primitive::Bool, dt::Primitive::U64, dt::Primitive::I64}) {
        for (const Buffer& b : inputs) {
            // Nothing stored reads as null, which has a test of its own.
            if (b.empty()) {
                // Such an input does occur: zero encodes as the tag 03 alone, and cutting off its
                // last byte leaves nothing.
                continue;
            }
            const std::string what = std::string(dt::primitive_string(p)) + " " + hexs(b);
            auto want = vl::NewMemoryRegister(prim(p), std::optional<std::span<const uint8_t>>(b));
            // Every round overwrites the same key, and the register has to be made after this
            // write because it reads what the slot holds then.
            ASSERT_EQ(slot->set(U256(1), b), nullptr) << what;
            auto v = vl::NewStorageRegister(prim(p), slot, U256(1));
            // The memory register is the reference. A stored word must be accepted or refused
            // exactly as it is, with the same message, so a shortcut for reading in place can't
            // let in bytes that the decoder rejects.
            ASSERT_EQ(v.has_value(), want.has_value()) << what;
            if (!want) {
                EXPECT_EQ(std::get<ulvo::runtime::Error>(v.error()).message(),
                          want.error().message())
                    << what;
                continue;
            }
            auto got = vl::Gather(*v);
            ASSERT_TRUE(got.has_value()) << what;
            EXPECT_EQ(enc(*got), enc(*want)) << what;
            // Equal encodings would not reveal a value of another form, such as a u256 in place of
            // a u64, so the forms are compared as well.
            EXPECT_EQ(got->form(), want->form()) << what;
        }
    }
}

TEST(V040Values, EncodingHashAndCopy) {
    EXPECT_EQ(enc(vl::Value()), "00");
    // Tag 04 is followed by the magnitude, not by two's complement: INT64_MIN is written as 2^63,
    // the bytes 80 and seven zeros, and -1 as 01.
    EXPECT_EQ(enc(vl::Value::I64(INT64_MIN)), "048000000000000000");
    EXPECT_EQ(enc(vl::Value::I64(-1)), "0401");
    EXPECT_EQ(enc(vl::Value::U64(0)), "03");
    EXPECT_EQ(enc(vl::Value::U256(U256::max())), "03" + std::string(64, 'f'));
    EXPECT_EQ(vl::Hash(vl::Value::U64(5)), velk::support::blake2b_256(hex("0305")));
    // The hash is taken over the encoding, so absent bytes (00) and empty bytes (06) hash
    // differently even though TextCompare calls them equal.
    EXPECT_NE(vl::Hash(vl::AbsentBytes()), vl::Hash(vl::NewBytes({})));

    // Strings and byte strings are shared by the registers that hold them; Copy makes new ones.
    vl::Value s = vl::NewString("ab");
    vl::Value alias = s;
    alias.ref<vl::StringRecord>().val = "xy";
    EXPECT_EQ(enc(s), "067879");
    vl::Value c = vl::Copy(s);
    c.ref<vl::StringRecord>().val = "zz";
    EXPECT_EQ(enc(s), "067879");
    // same asks whether two values share one record, not whether their contents match.
    EXPECT_FALSE(c.same(s));
    EXPECT_TRUE(alias.same(s));
    EXPECT_EQ(enc(vl::Copy(vl::AbsentBytes())), "06"); // a copy is present
}

TEST(V040Values, NullAndCapabilities) {
    // IsNull takes a pointer and treats a missing value and a value that holds null alike, so the
    // result of Find can be passed straight to it. An empty string is not null.
    EXPECT_TRUE(vl::IsNull(nullptr));
    vl::Value null;
    EXPECT_TRUE(vl::IsNull(&null));
    vl::Value empty = vl::NewString("");
    EXPECT_FALSE(vl::IsNull(&empty));
    EXPECT_TRUE(vl::Type(vl::Value::Pointer(3))->Equals(*prim(dt::Primitive::Ptr)));
    EXPECT_EQ(vl::caps(vl::Form::Pointer), 0u);
    EXPECT_TRUE(vl::Value::U64(1).has(vl::Hashable | vl::Recordable | vl::IsU64));
    EXPECT_FALSE(vl::Value::U64(1).has(vl::Storable));
    EXPECT_TRUE(vl::NewBytes({}).has(vl::Sliceable | vl::Indexable | vl::Mergeable));
    EXPECT_FALSE(vl::Value::Identifier({}).has(vl::Sizeable));
    // A mapping in storage can be stored but has no memory form to gather into, so code must not
    // take Storable to imply Gatherable.
    EXPECT_TRUE(vl::caps(vl::Form::StorageMapping) & vl::Storable);
    EXPECT_FALSE(vl::caps(vl::Form::StorageMapping) & vl::Gatherable);
}

struct Fields {
    dt::TypeFieldsPtr fields;
    explicit Fields(std::vector<std::pair<const char*, dt::Primitive>> f) {
        std::vector<dt::TypeField> out;
        for (auto& [n, p] : f) {
            // The order of the list is the order of the fields, and a field's position is the
            // register number that the tests below use for it.
            out.push_back({n, prim(p)});
        }
        fields = dt::NewFields(std::move(out));
    }
};

ulvo::runtime::zorn::Document doc(std::vector<std::pair<const char*, const char*>> entries) {
    ulvo::runtime::zorn::Document d;
    for (auto& [k, v] : entries) {
        // Values are given as hex of their encoding and are kept raw, so a document can carry
        // bytes that don't decode, which the error cases rely on.
        d.SetRaw(k, ulvo::runtime::zorn::Raw(hex(v)));
    }
    return d;
}

TEST(V040Values, RegisterSetsFromCallData) {
    Fields none({});
    Fields one({{"x", dt::Primitive::U64}});
    Fields two({{"a", dt::Primitive::U64}, {"b", dt::Primitive::String}});
    // Without fields a null document is fine; with one field the same null is the error "missing
    // input values".
    EXPECT_EQ(vl::NewRegisterSet(*none.fields, nullptr)->Size(), 0u);

    struct Case {
        const Fields* f;
        std::optional<ulvo::runtime::zorn::Document> d;
        const char* error; // empty: success
    };
    // The rows also fix the order of the checks. With x and y given for one field, the count is
    // refused before the bad bytes ff of y are looked at. With only y given the count is right, so
    // the missing name x is reported.
    const Case cases[] = {
        {&one, std::nullopt, "missing input values"},
        {&one, doc({}), "missing data for 'x'"},
        {&one, doc({{"x", "03"}, {"y", "ff"}}), "too many input value"}, // before decoding
        {&one, doc({{"y", "03"}}), "missing data for 'x'"},
        {&one, doc({{"x", "06"}}), "malformed data for 'x': data does not decode to a u64"},
        {&two, doc({{"a", "0305"}, {"b", "00"}}), ""},
    };
    for (const Case& c : cases) {
        auto set = vl::NewRegisterSet(*c.f->fields, c.d ? &*c.d : nullptr);
        if (*c.error) {
            ASSERT_FALSE(set.has_value()) << c.error;
            EXPECT_EQ(set.error().message(), c.error);
        } else {
            ASSERT_TRUE(set.has_value()) << set.error().message();
            // These two expectations are written for the one row that succeeds; another successful
            // row would need its own expected values.
            EXPECT_EQ(set->Get(0).as_u64(), 5u);
            EXPECT_EQ(enc(set->Get(1)), "06"); // a null entry is the default
        }
    }
}

// The quick field check passes only sets that the full check passes as they are, and leaves
// every other set to it.
TEST(V040Values, QuickFieldCheckPassesOnlyWhatTheFullCheckPassesUnchanged) {
    using P = dt::Primitive;
    const Fields two({{"a", P::U64}, {"b", P::String}});
    const Fields kinds(
        {{"i", P::Identifier}, {"t", P::Bool}, {"w", P::U256}, {"n", P::I64}, {"y", P::Bytes}});
    const Fields none({});
    const Fields pointer({{"p", P::Ptr}});
    const auto list_type = std::make_shared<const dt::VarrayType>(prim(P::U64));
    const dt::TypeFieldsPtr listed = dt::NewFields({{"l", list_type}});
    const vl::Value list = *vl::NewMemoryRegister(list_type, std::nullopt);
    // The record has an empty domain with no slot behind it. That is enough here, because only the
    // value's form matters to the check.
    const vl::Value stored = vl::Value::Ref(
        vl::Form::StorageU64, std::make_shared<vl::StorageRecord>(st::Domain{}, vl::Value::U64(1)));
    const vl::Value u = vl::Value::U64(1);
    const vl::Value text = vl::NewString("x");
    struct Case {
        const char* name;
        // A borrowed pointer: the field sets above own the tables and must outlive the rows. Null
        // stands for having no table, which is different from a table with no fields.
        const dt::TypeFields* fields;
        std::vector<std::pair<uint8_t, vl::Value>> set;
        bool quick;
    };
    // A false in the last column doesn't mean the set is invalid. With a slot missing, the full
    // check can still fill in the default, which the quick check never does. The rows with an
    // extra register matter because a check that only walked the fields would overlook it. No
    // fields with no registers passes, but no table doesn't, even for an empty set.
    const Case cases[] = {
        {"each field of its form", two.fields.get(), {{0, u}, {1, text}}, true},
        {"every kind held in place",
         kinds.fields.get(),
         {{0, vl::Value::Identifier(b32(7))},
          {1, vl::Value::Bool(true)},
          {2, vl::Value::U256(U256(5))},
          {3, vl::Value::I64(-1)},
          {4, vl::NewBytes({1})}},
         true},
        {"a slot missing", two.fields.get(), {{0, u}}, false},
        {"a null slot", two.fields.get(), {{0, u}, {1, vl::Value()}}, false},
        {"a register past the fields", two.fields.get(), {{0, u}, {1, text}, {3, u}}, false},
        {"a value of another type", two.fields.get(), {{0, vl::Value::I64(1)}, {1, text}}, false},
        {"a storage form", two.fields.get(), {{0, stored}, {1, text}}, false},
        {"no fields, no registers", none.fields.get(), {}, true},
        {"no fields, one register", none.fields.get(), {{0, u}}, false},
        {"a pointer field", pointer.fields.get(), {{0, vl::Value::Pointer(3)}}, false},
        {"a list field", listed.get(), {{0, list}}, false},
        {"no table", nullptr, {}, false},
    };
    auto primitive = [](const dt::Datatype& t) { return dt::primitive_of(t); };
    for (const Case& c : cases) {
        vl::RegisterSet set;
        for (const auto& [r, v] : c.set) {
            set.Set(r, v);
        }
        const ulvo::runtime::v040::FieldForms forms(c.fields, primitive);
        EXPECT_EQ(forms.pass(set), c.quick) << c.name;
        // The row without a table is expected to be refused, which also keeps its null pointer
        // from being dereferenced below.
        if (c.quick) {
            // as_const selects the overload that can't change the set, so passing here shows that
            // nothing had to be filled in.
            ASSERT_TRUE(std::as_const(set).Validate(*c.fields)) << c.name;
            ASSERT_TRUE(set.Validate(*c.fields, true)) << c.name;
            // The call before this one was allowed to fill; an unchanged size shows that it added
            // nothing.
            EXPECT_EQ(set.Size(), c.set.size()) << c.name;
        }
    }
}

// A symmetry check takes two values whose forms name one primitive, memory or storage, as of
// one type without asking their types; that holds only while each such form's type is that
// primitive's, and two forms of different primitives are never of one type.
TEST(V040Values, FormsOfOnePrimitiveAreOfOneType) {
    using P = dt::Primitive;
    const auto stored = [](vl::Form f, vl::Value memory) {
        return vl::Value::Ref(f, std::make_shared<vl::StorageRecord>(st::Domain{}, memory));
    };
    const auto list_type = std::make_shared<const dt::VarrayType>(prim(P::U64));
    // The loops pair each of these with every other and with itself, in both orders. The two u64
    // in memory and the one in storage must come out as one type, while u64 and i64 must not. The
    // list is there as a type that is not a primitive.
    const vl::Value values[] = {
        vl::Value::U64(1),
        vl::Value::U64(0),
        stored(vl::Form::StorageU64, vl::Value::U64(7)),
        vl::Value::I64(-1),
        stored(vl::Form::StorageI64, vl::Value::I64(3)),
        vl::Value::Bool(true),
        stored(vl::Form::StorageBool, vl::Value::Bool(false)),
        vl::NewString("x"),
        stored(vl::Form::StorageString, vl::NewString("y")),
        *vl::NewMemoryRegister(list_type, std::nullopt),
    };
    for (const vl::Value& x : values) {
        for (const vl::Value& y : values) {
            const std::optional<P> px = vl::PrimitiveOfForm(x.form());
            const std::optional<P> py = vl::PrimitiveOfForm(y.form());
            if (px) {
                // Compares addresses, not contents: a value's type must be the very object that
                // prim returns for its primitive, which is stricter than Equals.
                EXPECT_EQ(vl::Type(x).get(), prim(*px).get());
            }
            if (px && py) {
                EXPECT_EQ(vl::Type(x)->Equals(*vl::Type(y)), px == py)
                    << int(x.form()) << " " << int(y.form());
            }
        }
    }
}

TEST(V040Values, ValidateAndIntoDocument) {
    Fields two({{"a", dt::Primitive::U64}, {"b", dt::Primitive::String}});
    vl::RegisterSet filled;
    // With true as the second argument, empty slots are filled with their type's default, here 03
    // for the u64 and 06 for the string. With false the first empty slot is an error, as the next
    // set shows.
    ASSERT_TRUE(filled.Validate(*two.fields, true));
    EXPECT_EQ(enc(filled.Get(0)), "03");
    EXPECT_EQ(enc(filled.Get(1)), "06");

    vl::RegisterSet in;
    EXPECT_EQ(in.Validate(*two.fields, false).error().message(), "missing value for field &0 'a'");
    Fields signed_one({{"n", dt::Primitive::I64}});
    in.Set(0, vl::Value::U64(1));
    EXPECT_EQ(in.Validate(*signed_one.fields, false).error().message(),
              "type mismatch for field &0 'n'. need: i64. got: u64");
    // The value in slot 0 is now right, so the only thing left to complain about is register 3,
    // which lies past the single field.
    in.Set(0, vl::Value::I64(1));
    in.Set(3, vl::Value::I64(1));
    EXPECT_EQ(in.Validate(*signed_one.fields, false).error().message(), "too many values");
    Fields bad({{"p", dt::Primitive::Ptr}});
    vl::RegisterSet empty;
    // Filling goes through the same construction as a memory register, so a type that can't be
    // declared fails here with that message wrapped in the field's name.
    EXPECT_EQ(empty.Validate(*bad.fields, true).error().message(),
              "failed to fill value for &0 'p': cannot generate memory register for "
              "non-declarable: ptr");

    vl::RegisterSet out;
    out.Set(1, vl::NewString("hi"));
    out.Set(7, vl::Value::U64(9)); // no field: left out
    // Field a has no value and is left out as well instead of being written as a default, so the
    // document has one entry.
    auto d = out.IntoDocument(*two.fields);
    EXPECT_EQ(d.Size(), 1u);
    EXPECT_EQ(hexs(d.GetRaw("b")->bytes()), "066869");
    out.Unset(1);
    // The one that remains is register 7: Size counts the registers that are set, whether or not a
    // field belongs to them.
    EXPECT_EQ(out.Size(), 1u);
    EXPECT_TRUE(vl::IsNull(out.Find(1)));
}

TEST(V040Values, SelfUpdate) {
    vl::Self ro{false, vl::Value::U64(1)};
    // The new value has the right type, so the refusal can only come from the first member being
    // false.
    EXPECT_EQ(ro.Update(vl::Value::U64(2))->kind, "builtin.NonMutableMethod");
    vl::Self rw{true, vl::Value::U64(1)};
    EXPECT_EQ(rw.Update(vl::Value::I64(2))->error, "method self update with incompatible type");
    // A refused update must leave the old value in place, so 1 is still there after the i64 was
    // turned away.
    EXPECT_EQ(rw.Fetch().as_u64(), 1u);
    EXPECT_EQ(rw.Update(vl::Value::U64(2)), nullptr);
    EXPECT_EQ(rw.Fetch().as_u64(), 2u);
}

struct Store {
    std::shared_ptr<st::MemoryDisk> disk = *st::NewMemoryDisk(std::nullopt);
    // Built from disk, so disk has to be declared first: members are initialised in the order of
    // their declaration.
    std::shared_ptr<st::Drive> drive = st::NewDrive(disk, b32(1), b32(0xAA));
};

TEST(V040Values, StorageForms) {
    Store s;
    // Written straight to the drive, without the Accessor, so the registers below have something
    // to read. The 32-byte key b32(4) is the one a slot addresses as U256(4).
    ASSERT_TRUE(s.drive->WriteInternalStorage(0, b32(4), hex("0305")));
    ASSERT_TRUE(s.drive->WriteInternalStorage(0, b32(5), hex("0601")));
    st::Accessor a(s.drive, nullptr, true);
    st::Slot* slot = *a.Borrow(0, 0);

    auto empty = vl::NewStorageRegister(prim(dt::Primitive::String), slot, U256(9));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->form(), vl::Form::StorageString);
    EXPECT_EQ(enc(*empty), "06");
    auto bytes = vl::NewStorageRegister(prim(dt::Primitive::Bytes), slot, U256(9));
    EXPECT_EQ(enc(*bytes), "00"); // nothing stored: absent

    auto n = vl::NewStorageRegister(prim(dt::Primitive::U64), slot, U256(4));
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(vl::memory_of(*n).as_u64(), 5u);
    auto bad = vl::NewStorageRegister(prim(dt::Primitive::Identifier), slot, U256(5));
    EXPECT_EQ(std::get<ulvo::runtime::Error>(bad.error()).message(),
              "data does not decode to an identifier");
    auto nd = vl::NewStorageRegister(prim(dt::Primitive::Cargs), slot, U256(4));
    EXPECT_EQ(std::get<ulvo::runtime::Error>(nd.error()).message(),
              "cannot generate storage register for non-declarable: cargs");

    // Dispersing, storing and sweeping.
    EXPECT_EQ(vl::Disperse(vl::Value::I64(3), *n)->error, "storable is not a storage i64");
    // Disperse puts the new value into the register, and Store writes it to the slot; the order
    // matters, since Store writes what the register holds at that moment.
    ASSERT_EQ(vl::Disperse(vl::Value::U64(7), *n), nullptr);
    ASSERT_EQ(vl::Store(*n), nullptr);
    EXPECT_EQ(hexs(*slot->get(U256(4))), "0307");
    ASSERT_EQ(vl::Sweep(*n), nullptr);
    EXPECT_FALSE(*slot->has(U256(4)));
    EXPECT_EQ(vl::Gather(*n)->as_u64(), 7u); // the cached value stays

    // A storage string's cached text is its own; gathering copies it.
    vl::Value text = vl::NewString("ab");
    // Strings are copied on the way in and again on the way out, so neither the later change to
    // text nor the one to g reaches the record, which stays ab.
    auto rec = vl::Record(text, {slot, U256(6)});
    text.ref<vl::StringRecord>().val = "zz";
    EXPECT_EQ(enc(*rec), "066162");
    vl::Value g = *vl::Gather(*rec);
    g.ref<vl::StringRecord>().val = "qq";
    EXPECT_EQ(enc(*rec), "066162");
    // Byte strings share their buffer through Record and Gather.
    vl::Value raw = vl::NewBytes({1, 2});
    auto brec = vl::Record(raw, {slot, U256(7)});
    (*vl::Gather(*brec)).ref<vl::BytesRecord>().bytes()[0] = 9;
    EXPECT_EQ(enc(raw), "060902");

    // Storing through a read-only slot names the primitive and the slot's refusal.
    st::Accessor ro(s.drive, nullptr, false);
    st::Slot* ros = *ro.Borrow(0, 0);
    // The text for Store follows one pattern, but the kind for Sweep does not: u64 and bytes give
    // a StorageError, u256 and strings a RuntimeFailure. A change that makes the forms share one
    // path would alter these kinds.
    const std::tuple<vl::Value, const char*, const char*> refusals[] = {
        {vl::Value::U64(1), "unable to store u64: slot is read-only", "builtin.StorageError"},
        {vl::Value::U256(U256(1)), "unable to store u256: slot is read-only",
         "builtin.RuntimeFailure"},
        {vl::NewString("x"), "unable to store string: slot is read-only", "builtin.RuntimeFailure"},
        {vl::NewBytes({}), "unable to store bytes: slot is read-only", "builtin.StorageError"},
    };
    for (const auto& [v, store_text, sweep_kind] : refusals) {
        auto r = *vl::Record(v, {ros, U256(1)});
        EXPECT_EQ(vl::Store(r)->error, store_text);
        EXPECT_EQ(vl::Sweep(r)->kind, sweep_kind) << store_text;
        EXPECT_EQ(vl::Sweep(r)->error, "failed to sweep value");
    }
}

TEST(V040Values, FailedReadIsNotAbsent) {
    Store s;
    ASSERT_TRUE(s.drive->WriteInternalStorage(0, b32(4), hex("0305")));
    // The limit is one below the cost of the read, so the first read is already refused. If that
    // were mistaken for nothing stored, the register would quietly become 0 instead of the stored
    // 5.
    auto m = ulvo::runtime::v040::metering::NewMeter({ulvo::runtime::SetEffortLimit(3)});
    st::Accessor a(s.drive, &m, true);
    st::Slot* slot = *a.Borrow(0, 0);
    // The read of 2 bytes costs 4: refused, and not taken for a missing value.
    auto n = vl::NewStorageRegister(prim(dt::Primitive::U64), slot, U256(4));
    ASSERT_FALSE(n.has_value());
    // An error that already is an exception passes through unchanged, and the ValueError given as
    // the second argument is ignored. A plain error takes that kind and keeps its message, as the
    // check on boom shows.
    auto e = vl::ToException(n.error(), ulvo::runtime::v040::exception::Builtin::ValueError);
    EXPECT_EQ(e, st::ExceptMeterExhausted);
    auto plain = vl::ToException(ulvo::runtime::Error(std::string("boom")),
                                 ulvo::runtime::v040::exception::Builtin::ValueError);
    EXPECT_EQ(*plain, (ulvo::runtime::Untraced{"builtin.ValueError", "boom", false}));
}

TEST(V040Values, FitIntoStorable) {
    Store s;
    st::Accessor a(s.drive, nullptr, true);
    st::Slot* slot = *a.Borrow(0, 0);
    auto at = *vl::NewStorageRegister(prim(dt::Primitive::U64), slot, U256(4));
    EXPECT_TRUE(vl::FitIntoStorable(at, slot, U256(4))->same(at));
    // A value already in storage fits only its own slot and key, where it is returned as it is.
    // For another key it is refused, not copied, so moving it means gathering it first.
    EXPECT_EQ(vl::FitIntoStorable(at, slot, U256(5)).error()->error, "storage domain mismatch");
    // A value in memory has no place yet, so it becomes a new storage record at the given slot and
    // key, with the storage form that matches its type.
    auto rec = vl::FitIntoStorable(vl::Value::Bool(true), slot, U256(5));
    EXPECT_EQ(rec->form(), vl::Form::StorageBool);
    EXPECT_TRUE(vl::StorageDomain(*rec).Equal({slot, U256(5)}));
    EXPECT_EQ(vl::FitIntoStorable(vl::Value::Pointer(1), slot, U256(5)).error()->error,
              "value is not storable or recordable");
}

} // namespace v040_values_test_cases
} // namespace
