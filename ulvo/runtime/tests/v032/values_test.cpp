/*
 * Exercises the v032 runtime values: building them from encoded data, copying and hashing them,
 * binding them to storage slots, and holding them in register sets, method selves and mappings.
 * Results are mostly compared as the hex of a value's encoding or as exact error text, so a
 * changed message breaks a test just as a changed byte does. The helpers made and outcome fold
 * success and failure into one string, which lets a table row or a callback state either. Each
 * test builds its own objects, but within a test the steps often share one slot, set or map and
 * depend on their order.
 */
#include <gtest/gtest.h>

#include "support/digest.h"
#include "ulvo/runtime/tests/map_form_cases.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/values/list.h"
#include "ulvo/runtime/v032/values/mapping.h"
#include "ulvo/runtime/v032/values/text.h"
#include "ulvo/runtime/v032/values/value.h"

namespace {
namespace v032_values_test_cases {

namespace v = ulvo::runtime::v032::values;
namespace dt = ulvo::runtime::v032::datatypes;
namespace st = ulvo::runtime::v032::state;
namespace dr = ulvo::runtime::v032::drivers;
using ulvo::runtime::U256;
using zorn_test::hex;
using zorn_test::hexs;

// Passes on the reference that dt::primitive returns, so nothing is copied and no local is
// referred to.
const dt::DatatypePtr& prim(dt::Primitive p) {
    return dt::primitive(p);
}

// Builds a memory register and renders it as type name, space, hex of its encoding, or as "error:
// " plus the message. For a u64 with data 0305 that gives "u64 0305".
std::string made(const dt::DatatypePtr& t, std::optional<std::string> data_hex) {
    std::optional<ulvo::runtime::zorn::Buffer> data;
    // Presence is tested, not length: nullopt asks for the type's default, while an empty string
    // is still handed on as zero-length data.
    if (data_hex) {
        data = hex(*data_hex);
    }
    // The span only views data, so the buffer is declared outside the if block to stay alive
    // through this call.
    auto r = v::NewMemoryRegister(t, data ? std::optional<std::span<const uint8_t>>(*data)
                                          : std::nullopt);
    if (!r) {
        return "error: " + r.error().message();
    }
    return v::Type(*r)->String() + " " + hexs(v::Data(*r));
}

TEST(V032Values, MemoryRegisters) {
    using P = dt::Primitive;
    struct Case {
        P p;
        std::optional<std::string> data;
        std::string want;
    };
    // In these encodings the first byte gives the kind and the rest the payload: 03 leads a
    // non-negative integer, 04 a negative one, 06 a byte string or text. A u256 accepts a negative
    // and wraps it, so 0401, which is -1, comes back as 03 followed by 32 bytes of ff. A u64
    // refuses a 04 encoding's counterpart mistakes such as 06ff, and null, ptr and cargs are
    // refused whether or not data is given.
    const Case cases[] = {
        {P::Bool, std::nullopt, "bool 01"},
        {P::Bool, "02", "bool 02"},
        {P::Bytes, std::nullopt, "bytes 06"},
        {P::Bytes, "00", "bytes 00"},
        {P::Bytes, "060102", "bytes 060102"},
        {P::String, std::nullopt, "string 06"},
        {P::String, "06616263", "string 06616263"},
        {P::Address, std::nullopt,
         "address 060000000000000000000000000000000000000000000000000000000000000000"},
        {P::U64, std::nullopt, "u64 03"},
        {P::U64, "0305", "u64 0305"},
        {P::U64, "", "error: data does not decode to a u64"},
        {P::U64, "06ff", "error: data does not decode to a u64"},
        {P::I64, "0405", "i64 0405"},
        {P::I64, "02", "error: data does not decode to a i64"},
        {P::U256, std::nullopt, "u256 03"},
        {P::U256, "030100", "u256 030100"},
        {P::U256, "0401", "u256 03" + std::string(64, 'f')},
        {P::String, "0305", "error: data does not decode to a string"},
        {P::Bool, "0305", "error: data does not decode to a boolean"},
        {P::Bytes, "0305", "error: data does not decode to bytes"},
        {P::Null, std::nullopt, "error: cannot generate memory register for non-declarable: null"},
        {P::Ptr, "00", "error: cannot generate memory register for non-declarable: ptr"},
        {P::Cargs, "00", "error: cannot generate memory register for non-declarable: cargs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(made(prim(c.p), c.data), c.want) << dt::primitive_string(c.p);
    }
    // The address keeps the codec's cause; the others do not.
    auto addr = made(prim(P::Address), "0305");
    // rfind with position 0 can only match at the start, so this is a prefix check; the size check
    // after it proves that some cause follows the prefix.
    EXPECT_EQ(addr.rfind("error: data does not decode to an address: ", 0), 0u) << addr;
    EXPECT_GT(addr.size(), std::string("error: data does not decode to an address: ").size());

    // Types that are not primitives but have no memory register fail with another message, which
    // carries the number of the type's kind. Renumbering the kinds would change these texts.
    auto builtin = std::make_shared<dt::BuiltinType>("Environment", dt::NewFields({}));
    EXPECT_EQ(made(builtin, std::nullopt),
              "error: unsupported datatype for memory register generation: datatypes.Kind(4)");
    EXPECT_EQ(made(dt::LogEvent(), "00"),
              "error: unsupported datatype for memory register generation: datatypes.Kind(6)");
}

TEST(V032Values, AnArrayTooLargeToHoldIsRefused) {
    // The size comes from a decoded descriptor: one that memory cannot hold is an error.
    const uint64_t size = uint64_t{1} << 62;
    // The size is 2^62, or 4611686018427387904. It must come back as an error value rather than as
    // a failed allocation, both here and when the size arrives inside an array type below.
    auto a = v::NewMemoryArray(prim(dt::Primitive::U64), size, std::nullopt);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().message(), "array of size 4611686018427387904 is too large");
    EXPECT_EQ(
        made(std::make_shared<const dt::ArrayType>(prim(dt::Primitive::U64), size), std::nullopt),
        "error: array of size 4611686018427387904 is too large");
}

TEST(V032Values, DataAndHash) {
    // Zero is the bare tag 03 with no payload, and -5 is stored as tag 04 with magnitude 5.
    // U256(256) needs two payload bytes, 01 00, most significant first. An absent byte string
    // encodes like null, 00, while an empty but present one is 06.
    const std::pair<v::Value, const char*> cases[] = {
        {v::Value::U64(5), "0305"},   {v::Value::U64(0), "03"},
        {v::Value::I64(-5), "0405"},  {v::Value::U256(U256(256)), "030100"},
        {v::Value::Bool(true), "02"}, {v::Value(), "00"},
        {v::AbsentBytes(), "00"},     {v::NewBytes({}), "06"},
    };
    for (const auto& [val, bytes] : cases) {
        EXPECT_EQ(hexs(v::Data(val)), bytes);
        // The hash is taken over the encoding, so two values that encode alike, such as null and
        // absent bytes, also hash alike.
        EXPECT_EQ(v::Hash(val), velk::support::blake2b_256(hex(bytes)));
    }
    // IsNull takes a pointer and answers true both for no pointer and for a pointer to a null
    // value.
    EXPECT_TRUE(v::IsNull(nullptr));
    v::Value null;
    EXPECT_TRUE(v::IsNull(&null));
    auto one = v::Value::U64(1);
    EXPECT_FALSE(v::IsNull(&one));
    // A copy of a byte string shares nothing with it.
    auto b = v::NewBytes({1, 2});
    auto c = v::Copy(b);
    // bytes_of gives access to the bytes held by b itself, so this write would show up in c if the
    // copy shared them.
    v::bytes_of(b)[0] = 9;
    EXPECT_EQ(hexs(v::Data(c)), "060102");
    // A copy is always present, also of an absent byte string, alone or inside a collection.
    EXPECT_EQ(hexs(v::Data(v::Copy(v::AbsentBytes()))), "06");
    auto list_of = [](v::Value b) {
        return v::NewMemoryVarrayFromValues(prim(dt::Primitive::Bytes), {std::move(b)}).value();
    };
    // Copying the list turns its absent element into an empty one, so a copy can encode, and
    // therefore hash, differently from its source.
    EXPECT_EQ(hexs(v::Data(v::Copy(list_of(v::AbsentBytes())))),
              hexs(v::Data(list_of(v::NewBytes({})))));
}

// A string holds its own bytes, short or long: joins, copies, slices and element writes read
// and write them as a byte string's window did.
TEST(V032Values, StringsHoldTheirOwnBytes) {
    // The lengths are 0, 1, 15, 17 and 41. The two longest end in a different letter, so a join or
    // slice that drops or shifts the last byte changes the text.
    const std::string texts[] = {"", "a", std::string(15, 'b'), std::string(16, 'c') + "d",
                                 std::string(40, 'e') + "f"};
    for (const std::string& t : texts) {
        const v::Value whole = v::NewString(t);
        // Decoding a string's own encoding must give back the same encoding, whatever the length.
        EXPECT_EQ(hexs(v::Data(whole)), hexs(v::Data(*v::NewMemoryRegister(
                                            prim(dt::Primitive::String), v::Data(whole)))))
            << t;
        // Every cut, so that each part and the join fall on either side of a record's room.
        for (std::size_t cut = 0; cut <= t.size(); ++cut) {
            auto joined = v::Merge(v::NewString(t.substr(0, cut)), v::NewString(t.substr(cut)));
            ASSERT_TRUE(joined) << t << " at " << cut;
            EXPECT_EQ(v::text_of(*joined), t) << cut;
            EXPECT_EQ(v::Hash(*joined), v::Hash(whole)) << cut;
        }
        // An empty string has no element 0 to overwrite, so the write checks below cannot apply to
        // it.
        if (t.empty()) {
            continue;
        }
        // All four holders must be taken before the write, since the checks compare what each of
        // them still sees afterwards.
        const v::Value shared = whole;
        const v::Value copy = v::Copy(whole);
        const v::Value own = v::OwnText(whole);
        // The slice runs from 1 up to but not including the size. For "a" that is 1 to 1, an empty
        // string, which matches t.substr(1).
        const v::Value tail = *v::Slice(whole, 1, t.size());
        // SetIdx returns an error or nothing, so false means success. The const on whole covers
        // only the handle; the text it refers to can still be changed.
        ASSERT_FALSE(v::SetIdx(whole, 0, v::NewString("z")));
        // A holder of the same value sees the write; a copy, an own text and a slice do not.
        EXPECT_EQ(v::text_of(shared), "z" + t.substr(1));
        EXPECT_EQ(v::text_of(copy), t);
        EXPECT_EQ(v::text_of(own), t);
        EXPECT_EQ(v::text_of(tail), t.substr(1));
        EXPECT_EQ(v::text_of(*v::GetIdx(whole, 0)), "z");
        // No text in the table starts with a letter as high as z, so the written string must order
        // after the untouched copy.
        EXPECT_GT(v::TextCompare(whole, copy), 0);
    }
}

TEST(V032Values, StorageRegisters) {
    // The slots below come from this in-memory driver. Key 1 is never written, so it serves as the
    // unset key for every type.
    auto d = st::NewDebugStateDriver("l", st::Bytes32{});
    auto slot = d->Borrow(1).value();
    dr::InfiniteFuelTank tank;
    using P = dt::Primitive;
    // Nothing stored: every primitive reads its zero value.
    const std::pair<P, const char*> zeros[] = {
        {P::Bool, "01"}, {P::Bytes, "00"}, {P::String, "06"},
        {P::U64, "03"},  {P::I64, "03"},   {P::U256, "03"},
    };
    for (const auto& [p, bytes] : zeros) {
        auto r = v::NewStorageRegister(prim(p), *slot, U256(1), tank);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_TRUE(r->has(v::Storable));
        EXPECT_EQ(hexs(v::Data(*r)), bytes) << dt::primitive_string(p);
    }
    auto zero_addr = v::NewStorageRegister(prim(P::Address), *slot, U256(1), tank);
    ASSERT_TRUE(zero_addr);
    EXPECT_EQ(v::memory_of(*zero_addr).as_address(), v::ZeroAddress);

    ASSERT_TRUE(slot->Write(U256(2), hex("0307")));
    auto seven = v::NewStorageRegister(prim(P::U64), *slot, U256(2), tank).value();
    EXPECT_EQ(v::memory_of(seven).as_u64(), 7u);
    EXPECT_EQ(v::Gather(seven)->as_u64(), 7u);

    // Key 2 holds the integer 7, which none of these types accepts. The wording differs from the
    // memory register errors: "to a address" with no cause attached, and "to a bytes" instead of
    // "to bytes".
    const std::pair<P, const char*> refused[] = {
        {P::Address, "data does not decode to a address"},
        {P::Bool, "data does not decode to a boolean"},
        {P::Bytes, "data does not decode to a bytes"},
    };
    for (const auto& [p, text] : refused) {
        auto r = v::NewStorageRegister(prim(p), *slot, U256(2), tank);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), text);
    }
    EXPECT_EQ(v::NewStorageRegister(prim(P::Ptr), *slot, U256(2), tank).error().message(),
              "cannot generate storage register for non-declarable: ptr");

    // Store writes the held value at the key; reads from the state count toward the meter.
    d->Return(*slot, tank);
    // The value goes in through the driver, under the key as 32 big-endian bytes, after the slot
    // was returned. The slot is then borrowed anew to read it.
    d->SetState(U256(3).to_be32(), hex("030102"));
    auto again = d->Borrow(1).value();
    auto stored = v::NewStorageRegister(prim(P::U64), *again, U256(3), tank).value();
    // The stored encoding 03 01 02 is three bytes long, and the meter stands at 3 after the single
    // read. It is checked before Store and Sweep touch the slot.
    EXPECT_EQ(again->Meter(), 3u);
    EXPECT_FALSE(v::Store(stored));
    EXPECT_FALSE(v::Sweep(stored));
    // Store puts the value back at key 3 and Sweep then clears it, so the key reads as empty
    // bytes.
    EXPECT_EQ(zorn_test::held(again->Read(U256(3))), st::Bytes{});
}

TEST(V032Values, FitIntoStorable) {
    auto d = st::NewDebugStateDriver("l", st::Bytes32{});
    st::Bytes32 other_addr;
    other_addr.fill(1);
    auto other = st::NewDebugStateDriver("l", other_addr);
    auto slot = d->Borrow(2).value();
    auto foreign = other->Borrow(2).value();
    dr::InfiniteFuelTank tank;

    // A plain memory value is converted to the storage form and tied to this slot and key 2.
    // Fitting it again to the same place succeeds, and the later calls show that it cannot be
    // moved elsewhere.
    auto fitted = v::FitIntoStorable(v::Value::U64(4), *slot, U256(2), tank);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->form(), v::Form::StorageU64);
    EXPECT_TRUE(v::FitIntoStorable(*fitted, *slot, U256(2), tank));
    EXPECT_EQ(v::FitIntoStorable(*fitted, *slot, U256(3), tank).error(),
              st::ExceptStorageKeyMismatch);
    // Slot and key are both wrong here, and the address error is the one reported, so the slot is
    // compared before the key.
    EXPECT_EQ(v::FitIntoStorable(*fitted, *foreign, U256(3), tank).error(),
              st::ExceptSlotAddressMismatch);
    auto none = v::FitIntoStorable(v::Value::Pointer(1), *slot, U256(2), tank);
    EXPECT_EQ(none.error().kind, "builtin.NotImplemented");
    EXPECT_EQ(none.error().error, "value is not storable or recordable");
}

TEST(V032Values, RegisterSets) {
    auto fields =
        dt::NewFields({{"a", prim(dt::Primitive::U64)}, {"b", prim(dt::Primitive::Bool)}});
    // Entries are set as raw encodings, which lets a table row hold data that does not fit its
    // field.
    auto doc = [](std::initializer_list<std::pair<const char*, const char*>> entries) {
        ulvo::runtime::zorn::Document d;
        for (const auto& [k, hx] : entries) {
            d.SetRaw(k, ulvo::runtime::zorn::Raw(hex(hx)));
        }
        return d;
    };
    struct Case {
        std::optional<ulvo::runtime::zorn::Document> doc;
        const char* want;
    };
    // The number of entries is checked apart from their names. With a, b and c there are three
    // entries for two fields, which is too many; with a and c the count fits, and the fault shows
    // up as b having no data.
    const Case cases[] = {
        {std::nullopt, "missing input values"},
        {doc({{"a", "0301"}, {"b", "02"}, {"c", "00"}}), "too many input value"},
        {doc({{"a", "0301"}, {"c", "02"}}), "missing data for 'b'"},
        {doc({{"a", "06"}, {"b", "02"}}), "malformed data for 'a': data does not decode to a u64"},
        {doc({{"a", "0301"}, {"b", "02"}}), ""},
    };
    for (const auto& c : cases) {
        auto r = v::NewRegisterSet(fields.get(), c.doc ? &*c.doc : nullptr);
        EXPECT_EQ(r ? "" : r.error().message(), c.want);
        if (r) {
            EXPECT_EQ(r->Get(0).as_u64(), 1u);
            EXPECT_TRUE(r->Get(1).as_bool());
            // Reading a register that was never set gives a null value rather than an error.
            EXPECT_EQ(r->Get(7).form(), v::Form::Null);
        }
    }
    // With no fields to fill, a null document is accepted, unlike the first case above.
    EXPECT_TRUE(v::NewRegisterSet(dt::NewFields({}).get(), nullptr));

    // One set is carried through all the steps below. With the last argument false an empty
    // register is an error; with true it is filled with the default of its field's type, which is
    // what makes the later steps reach their own errors.
    v::RegisterSet set;
    EXPECT_EQ(v::Validate(set, fields.get(), false).error().message(),
              "missing value for field &0 'a'");
    ASSERT_TRUE(v::Validate(set, fields.get(), true));
    EXPECT_EQ(set.Get(1).form(), v::Form::MemoryBool);
    set.Set(1, v::Value::U64(1));
    EXPECT_EQ(v::Validate(set, fields.get(), false).error().message(),
              "type mismatch for field &1 'b'. need: bool. got: u64");
    set.Set(1, v::Value::Bool(true));
    // Register 9 lies beyond the two declared fields. Both fields are valid by now, so the extra
    // register alone causes the error, and unsetting it makes the set pass again.
    set.Set(9, v::Value::Bool(true));
    EXPECT_EQ(v::Validate(set, fields.get(), false).error().message(), "too many values");
    set.Unset(9);
    EXPECT_TRUE(v::Validate(set, fields.get(), false));
}

// The quick field check passes only sets that the full check passes as they are, and leaves
// every other set to it.
TEST(V032Values, QuickFieldCheckPassesOnlyWhatTheFullCheckPassesUnchanged) {
    using P = dt::Primitive;
    const auto two = dt::NewFields({{"a", prim(P::U64)}, {"b", prim(P::String)}});
    // With the u64 and string of the table above, these five cover the primitive types that can be
    // held in a register.
    const auto kinds = dt::NewFields({{"d", prim(P::Address)},
                                      {"t", prim(P::Bool)},
                                      {"w", prim(P::U256)},
                                      {"n", prim(P::I64)},
                                      {"y", prim(P::Bytes)}});
    const auto none = dt::NewFields({});
    const auto list_type = std::make_shared<const dt::VarrayType>(prim(P::U64));
    const auto listed = dt::NewFields({{"l", list_type}});
    const v::Value list = *v::NewMemoryRegister(list_type, std::nullopt);
    const v::Value u = v::Value::U64(1);
    const v::Value text = v::NewString("x");
    struct Case {
        const char* name;
        const dt::TypeFields* fields;
        std::vector<std::pair<uint8_t, v::Value>> set;
        bool quick;
    };
    // A false result only sends the set on to the full check and does not mean that the set is
    // invalid: the list field holds a value of exactly its declared type and still gives false. An
    // empty table passes an empty set, but a null table passes nothing.
    const Case cases[] = {
        {"each field of its form", two.get(), {{0, u}, {1, text}}, true},
        {"every kind held in place",
         kinds.get(),
         {{0, v::Value::Address({})},
          {1, v::Value::Bool(false)},
          {2, v::Value::U256(U256(5))},
          {3, v::Value::I64(-1)},
          {4, v::NewBytes({1})}},
         true},
        {"a slot missing", two.get(), {{0, u}}, false},
        {"a null slot", two.get(), {{0, u}, {1, v::Value()}}, false},
        {"a register past the fields", two.get(), {{0, u}, {1, text}, {3, u}}, false},
        {"a value of another type", two.get(), {{0, v::Value::I64(1)}, {1, text}}, false},
        {"no fields, no registers", none.get(), {}, true},
        {"no fields, one register", none.get(), {{0, u}}, false},
        {"a list field", listed.get(), {{0, list}}, false},
        {"no table", nullptr, {}, false},
    };
    auto primitive = [](const dt::Datatype& t) { return dt::primitive_of(t); };
    for (const Case& c : cases) {
        v::RegisterSet set;
        for (const auto& [r, value] : c.set) {
            set.Set(r, value);
        }
        const ulvo::runtime::v032::FieldForms forms(c.fields, primitive);
        EXPECT_EQ(forms.pass(set), c.quick) << c.name;
        if (c.quick) {
            // The const set goes through a check that cannot alter it. The second call is allowed
            // to fill in defaults, and the unchanged size shows that it had none to add.
            ASSERT_TRUE(v::Validate(std::as_const(set), c.fields)) << c.name;
            ASSERT_TRUE(v::Validate(set, c.fields, true)) << c.name;
            EXPECT_EQ(set.Size(), c.set.size()) << c.name;
        }
    }
}

TEST(V032Values, SelfUpdate) {
    // The flag says whether the method may change its self. When it is false the update is refused
    // even though the new value has the right type.
    v::Self fixed{false, v::Value::U64(1)};
    auto e = fixed.Update(v::Value::U64(2));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, "builtin.NonMutableMethod");
    EXPECT_EQ(e->error, "cannot mutate method self");
    v::Self open{true, v::Value::U64(1)};
    EXPECT_EQ(open.Update(v::Value::Bool(true))->error,
              "method self update with incompatible type");
    // An open self still requires the same type as the value it holds: the bool was refused above,
    // and this u64 replaces 1 with 2.
    EXPECT_FALSE(open.Update(v::Value::U64(2)));
    EXPECT_EQ(open.Fetch().as_u64(), 2u);
    EXPECT_EQ(v::ExceptMapKeyCondemned->error, "map key has been condemned");
}

// A Raised converts to true when it holds an error, the reverse of a ValueResult, so the two
// overloads test their arguments in opposite senses.
std::string outcome(const v::Raised& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
std::string outcome(const v::ValueResult& r) {
    return r ? hexs(v::Data(*r)) : outcome(r.error());
}

// A key or value of the types' own memory form takes a short way through the checks; every
// other form must still be refused as before, and a default must stay fresh per read.
TEST(V032Values, MappingKeysAndValuesOfOtherFormsAreRefused) {
    using v::Value;
    Value m = *v::NewMemoryMapping(dt::Primitive::U64, prim(dt::Primitive::U64), std::nullopt);
    Value by_i64 = *v::NewMemoryMapping(dt::Primitive::I64, prim(dt::Primitive::U64), std::nullopt);
    // The shared cases reach the maps only through these callbacks. Set and get results pass
    // through outcome, so a successful set reads "ok", a successful get reads as hex, and a
    // refusal reads as its kind and text.
    map_forms::expect_other_forms_refused(
        m, by_i64, [](Value& map, Value k, Value x) { return outcome(v::MapSet(map, k, x)); },
        [](Value& map, Value k) { return outcome(v::MapGet(map, k)); },
        [](Value& map) { return v::MapSize(map); }, [](const char* t) { return v::NewString(t); },
        [](Value& map) { return v::MapCopy(map); });
}

TEST(V032Values, MappingDefaultsAreFresh) {
    using v::Value;
    const Value nums =
        *v::NewMemoryMapping(dt::Primitive::U64, prim(dt::Primitive::U64), std::nullopt);
    // MapGen returns a pair whose second part is the value. Key 1 gives the zero value 03 while
    // unset and 0307 once 7 is stored, and key 2 still gives 03 afterwards.
    auto a = v::MapGen(nums, Value::U64(1));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(hexs(v::Data(a->second)), "03");
    ASSERT_FALSE(v::MapSet(nums, Value::U64(1), Value::U64(7)));
    EXPECT_EQ(hexs(v::Data(v::MapGen(nums, Value::U64(1))->second)), "0307");
    EXPECT_EQ(hexs(v::Data(v::MapGen(nums, Value::U64(2))->second)), "03");

    // A default that holds a record is a new one each time.
    const dt::DatatypePtr inner =
        std::make_shared<const dt::MappingType>(dt::Primitive::U64, prim(dt::Primitive::U64));
    const Value outer = *v::NewMemoryMapping(dt::Primitive::U64, inner, std::nullopt);
    auto x = v::MapGen(outer, Value::U64(1));
    auto y = v::MapGen(outer, Value::U64(2));
    ASSERT_TRUE(x.has_value() && y.has_value());
    EXPECT_FALSE(x->second.same(y->second));
    // Identity alone would not prove that nothing is shared deeper down, so an entry is written to
    // one inner map and the other must remain empty.
    ASSERT_FALSE(v::MapSet(x->second, Value::U64(5), Value::U64(5)));
    EXPECT_EQ(v::MapSize(y->second), 0u);
}

} // namespace v032_values_test_cases
} // namespace
