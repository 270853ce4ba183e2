/*
 * Exercises the container values of the runtime, which are arrays, classes, varrays and mappings,
 * in their memory and storage forms. A test builds a type, makes a register from it, acts through
 * the register's as_ interfaces and then compares answers, encodings or the raw cells of a
 * FakeSlot. In the storage form, element writes wait in the register until Store puts them in the
 * slot, so many tests open a second register over the same base key to see what was really stored.
 * Where one kind of value has two inner representations, a test runs the same steps on both and
 * compares the answers as text.
 */
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "ulvo/runtime/common/storage_key.h"
#include "ulvo/runtime/tests/v083/fake_slot.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/primitive.h"

namespace {
namespace v083_container_test_cases {

namespace rt = ulvo::runtime::v083;
namespace dt = ulvo::runtime::v083::datatypes;
using ulvo::runtime::ArrayIndex;
using ulvo::runtime::ClassField;
using ulvo::runtime::MapKey;
using ulvo::runtime::U256;
using v083_test::FakeSlot;
using zorn_test::hex;
using zorn_test::hexs;

const dt::DatatypePtr& prim(dt::Primitive p) {
    return dt::primitive(p);
}
const dt::DatatypePtr& u64t() {
    return prim(dt::Primitive::U64);
}
rt::RegisterPtr u64(uint64_t v) {
    return rt::MemoryU64::make(v);
}
rt::RegisterPtr str(std::string s) {
    return rt::MemoryString::make(std::move(s));
}
// Joins kind and message in one string so that an expectation pins both. A null exception is
// success and reads "none".
std::string err(const rt::Exception& e) {
    return e ? e->kind + " " + e->error : "none";
}
// Looks only at the error side; a test that needs the value takes it from the result itself.
template <class T> std::string err(const tl::expected<T, rt::Exception>& r) {
    return r ? "none" : err(r.error());
}
// Hex text of a register's encoding, which lets two registers be compared by content and makes a
// mismatch readable.
std::string enc(const rt::RegisterPtr& r) {
    return hexs(r->as_encodable()->Encode());
}
// A key is a primitive while a value may have any type, so mappings can be nested by passing one
// as the value type.
std::shared_ptr<dt::MappingType> mapping(dt::Primitive key, dt::DatatypePtr val) {
    return std::make_shared<dt::MappingType>(key, std::move(val));
}

// --- arrays ----------------------------------------------------------------------------

TEST(Arrays, MemoryForm) {
    auto type = std::make_shared<dt::ArrayType>(u64t(), 3);
    auto arr = *rt::NewMemoryRegister(type);
    auto* a = arr->as_indexable();
    // An element that was never set reads as the zero of its type, although the array holds
    // nothing for it.
    EXPECT_EQ((*a->GetIdx(0))->as_u64()->Value(), 0u);
    EXPECT_EQ(a->SetIdx(1, u64(7)), nullptr);
    // Builds the expected bytes by hand: Null, 7, Null. An absent element must encode as Null and
    // not as the number 0, or the difference would be lost on decoding.
    ulvo::runtime::zorn::Zornizer expected;
    expected.ZornizeNull();
    expected.ZornizeUint(7);
    expected.ZornizeNull();
    EXPECT_EQ(enc(arr), hexs(expected.Packed()));
    // Element 1 is the value, the others Nulls; it decodes back the same.
    auto back =
        rt::NewMemoryRegister(type, std::span<const uint8_t>(arr->as_encodable()->Encode()));
    ASSERT_TRUE(back);
    EXPECT_EQ(enc(*back), enc(arr));
    // Looks at the stored pointers themselves, because GetIdx answers 0 both for an absent element
    // and for one that holds 0.
    auto* m = dynamic_cast<rt::MemoryArray*>(back->get());
    EXPECT_EQ(m->values()[0], nullptr);
    EXPECT_EQ(m->values()[1]->as_u64()->Value(), 7u);

    // The array has 3 elements, so 3 is the first index past its end.
    EXPECT_EQ(err(a->GetIdx(3)), "builtin.AccessError invalid array index: out of bounds");
    EXPECT_EQ(err(a->SetIdx(0, str("x"))), "builtin.TypeError invalid array element: not a u64");
    // Two encoded elements are offered to a type of three. The count must match exactly; missing
    // elements are not filled in.
    auto two = std::make_shared<dt::ArrayType>(u64t(), 2);
    auto short_bytes = (*rt::NewMemoryRegister(two))->as_encodable()->Encode();
    auto wrong = rt::NewMemoryRegister(type, std::span<const uint8_t>(short_bytes));
    EXPECT_EQ(wrong.error().message(), "incorrect number of values in wire for array of size 3");

    // Slices are half open: 1 to 3 gives two elements, and 4 to 4 at the very end gives an empty
    // one. A start after its end and an end past the size get the same error.
    auto four = *rt::NewMemoryRegister(std::make_shared<dt::ArrayType>(u64t(), 4));
    auto* s = four->as_sliceable();
    EXPECT_EQ((*s->Slice(1, 3))->as_sizeable()->Size(), 2u);
    EXPECT_EQ((*s->Slice(4, 4))->as_sizeable()->Size(), 0u);
    EXPECT_EQ(err(s->Slice(3, 2)),
              "builtin.ValueError invalid array index for slice: out of range");
    EXPECT_EQ(err(s->Slice(0, 5)),
              "builtin.ValueError invalid array index for slice: out of range");
    EXPECT_EQ(four->value_size().size, 32); // absent u64 elements count their fixed size
}

// Storing a storage register in a memory array must take its value at that moment and not keep a
// link to it. The element is set while the stored number is 0 and must still read 0 after the
// stored number changes.
TEST(Arrays, DetachesStorageValues) {
    FakeSlot slot;
    auto stored = *rt::NewStorageRegister(u64t(), &slot, U256(9), false);
    auto arr = *rt::NewMemoryRegister(std::make_shared<dt::ArrayType>(u64t(), 1));
    ASSERT_EQ(arr->as_indexable()->SetIdx(0, stored), nullptr);
    // Puts 5 into the storage register. An array that had kept the register itself would now read
    // 5.
    rt::MemoryU64(5).Disperse(*stored);
    EXPECT_EQ((*arr->as_indexable()->GetIdx(0))->as_u64()->Value(), 0u);
}

TEST(Arrays, StorageForm) {
    FakeSlot slot;
    auto type = std::make_shared<dt::ArrayType>(u64t(), 4);
    // Making the register over an empty slot already writes the array's size to the base key,
    // before any element is set.
    auto r = rt::NewStorageRegister(type, &slot, U256(1), false);
    ASSERT_TRUE(r);
    // The size is written at the base key and nothing else.
    ASSERT_EQ(slot.data.size(), 1u);
    // Unsigned numbers encode as 03 followed by their bytes, so this is the size 4.
    EXPECT_EQ(hexs(slot.data.at(U256(1)).bytes), "0304");
    auto* a = (*r)->as_indexable();
    // The write marks the register dirty and stays there. The slot keeps its single cell until
    // Store runs.
    EXPECT_EQ(a->SetIdx(2, u64(9)), nullptr);
    EXPECT_TRUE((*r)->as_storable()->Dirty());
    EXPECT_EQ(slot.data.size(), 1u);
    EXPECT_EQ((*r)->as_storable()->Store(), nullptr);
    // An element's cell is found by applying its index to the array's base key, here index 2 on
    // key 1.
    U256 key = ArrayIndex{2}.ApplyOn(U256(1));
    EXPECT_EQ(hexs(slot.data.at(key).bytes), "0309");

    // Plants a size of 5 under another base key. The type says 4, so the array must be refused
    // instead of being read with the wrong shape.
    slot.data[U256(2)] = {hex("0305"), 0};
    auto mismatch = rt::NewStorageRegister(type, &slot, U256(2), false);
    EXPECT_EQ(mismatch.error().message(), "array size does not match type");
    EXPECT_EQ(err(a->GetIdx(4)), "builtin.AccessError invalid array index: out of bounds");

    // A second register over the same base key has none of the first one's state, so the 9 it
    // gathers can come only from the slot.
    auto again = *rt::NewStorageRegister(type, &slot, U256(1), false);
    auto g = again->as_gatherable()->Gather();
    ASSERT_TRUE(g);
    EXPECT_EQ((*(*g)->as_indexable()->GetIdx(2))->as_u64()->Value(), 9u);
}

// An absent element in memory means nothing to write, not zero. Dispersing absent and 8 over the
// stored 5 and 6 must leave 5 and 8.
TEST(Arrays, DisperseSkipsAbsentEntries) {
    FakeSlot slot;
    auto type = std::make_shared<dt::ArrayType>(u64t(), 2);
    auto target = *rt::NewStorageRegister(type, &slot, U256(1), false);
    target->as_indexable()->SetIdx(0, u64(5));
    target->as_indexable()->SetIdx(1, u64(6));
    target->as_storable()->Store();
    // Opened after the store so that the disperse works against what the slot holds, not against
    // the register that wrote it.
    auto fresh = *rt::NewStorageRegister(type, &slot, U256(1), false);
    auto mem = *rt::NewMemoryRegister(type);
    mem->as_indexable()->SetIdx(1, u64(8));
    EXPECT_EQ(mem->as_dispersable()->Disperse(*fresh), nullptr);
    fresh->as_storable()->Store();
    EXPECT_EQ(hexs(slot.data.at(ArrayIndex{0}.ApplyOn(U256(1))).bytes), "0305");
    EXPECT_EQ(hexs(slot.data.at(ArrayIndex{1}.ApplyOn(U256(1))).bytes), "0308");
}

// A sweep must find out that an element refuses before it deletes anything, otherwise a failed
// sweep would leave the array half erased.
TEST(Arrays, SweepChecksChildrenFirst) {
    FakeSlot slot;
    auto inner = mapping(dt::Primitive::U64, u64t());
    auto type = std::make_shared<dt::ArrayType>(inner, 2);
    auto arr = *rt::NewStorageRegister(type, &slot, U256(1), false);
    auto child = *arr->as_indexable()->GetIdx(1);
    // Gives the inner map an entry, so that there is real content the refused sweep has to leave
    // in place.
    ASSERT_EQ(child->as_keyable()->SetKey(u64(1), u64(2)), nullptr);
    // Taken after the setup, so that the comparison below counts only deletions made by the sweep.
    auto deletes = slot.deletes.size();
    EXPECT_EQ(err(arr->as_storable()->Sweep()), "builtin.TypeError unable to sweep inner value");
    EXPECT_EQ(slot.deletes.size(), deletes);
    // Gathering fails for the same array, since its mapping elements have no memory form to be
    // gathered into.
    EXPECT_EQ(err(arr->as_gatherable()->Gather()),
              "builtin.StorageError array has non-gatherable value");

    auto plain =
        *rt::NewStorageRegister(std::make_shared<dt::ArrayType>(u64t(), 2), &slot, U256(3), false);
    // An array of plain numbers can be swept, and the size cell written when it was made goes with
    // it.
    EXPECT_EQ(plain->as_storable()->Sweep(), nullptr);
    EXPECT_TRUE(plain->as_storable()->Swept());
    EXPECT_EQ(slot.data.count(U256(3)), 0u);
    // After a sweep, writes are refused with the exception meant for that state, while Store is
    // still accepted and reports no error.
    EXPECT_EQ(plain->as_indexable()->SetIdx(0, u64(1)), rt::ExceptStorableSwept);
    EXPECT_EQ(plain->as_storable()->Store(), nullptr);
}

// --- classes ---------------------------------------------------------------------------

std::shared_ptr<dt::ClassType> point() {
    return std::make_shared<dt::ClassType>(
        "Point", dt::NewFields({{"a", u64t()}, {"b", prim(dt::Primitive::String)}}),
        dt::MethodTable{});
}

// Covers decoding with absent and unknown fields, field access and type checks, and building a
// class from a list of values.
TEST(Classes, MemoryForm) {
    auto type = point();
    {
        ulvo::runtime::zorn::Document doc;
        // The document names only field b, whose bytes are 06 for a string and 78 for "x". Field a
        // is left out on purpose.
        doc.SetRaw("b", ulvo::runtime::zorn::Raw(hex("0678")));
        auto bytes = doc.Bytes();
        auto c = rt::NewMemoryRegister(type, std::span<const uint8_t>(bytes));
        ASSERT_TRUE(c);
        // The missing field a reads as 0 but stays absent, so encoding gives back the very bytes
        // that were decoded. Size counts the fields of the type, 2, and not the one that was
        // given.
        EXPECT_EQ((*(*c)->as_fieldable()->GetFld(0))->as_u64()->Value(), 0u);
        EXPECT_EQ(enc(*c), hexs(bytes));
        EXPECT_EQ((*c)->as_sizeable()->Size(), 2u);
        // A name the type does not have makes the whole decoding fail; it is not skipped.
        doc.SetRaw("z", ulvo::runtime::zorn::Raw(hex("00")));
        auto extra = doc.Bytes();
        EXPECT_EQ(rt::NewMemoryRegister(type, std::span<const uint8_t>(extra)).error().message(),
                  "invalid data for field 'z': no such field");
    }
    auto c = *rt::NewMemoryRegister(type);
    auto* f = c->as_fieldable();
    // The two fields have indexes 0 and 1, so 2 is the first invalid one for both reading and
    // writing.
    EXPECT_EQ(err(f->GetFld(2)), "builtin.AccessError invalid class field: &2");
    EXPECT_EQ(err(f->SetFld(2, u64(1))), "builtin.AccessError invalid class field: &2");
    EXPECT_EQ(err(f->SetFld(0, str("x"))), "builtin.TypeError invalid field value: not a u64");

    // Unlike an empty or a decoded class, one built from values needs a value for each field. Only
    // index 0 is given, and the error names the missing field with its type.
    auto missing = rt::NewMemoryClassFromValues(type, {{0, u64(1)}});
    EXPECT_EQ(missing.error().message(), "missing field value for class: &{b string}");
    // Each value is also checked against its field's type: field 1 is a string and gets a number.
    auto wrong = rt::NewMemoryClassFromValues(type, {{0, u64(1)}, {1, u64(2)}});
    EXPECT_EQ(wrong.error().message(), "incorrect field value for class: not a string");
}

// An ordinary new register leaves its fields absent, while the explicit zero holds a real value in
// each field and in each element of an array inside.
TEST(Classes, ExplicitZeroFillsEveryDepth) {
    auto arr = std::make_shared<dt::ArrayType>(prim(dt::Primitive::Bool), 2);
    auto type = std::make_shared<dt::ClassType>("C", dt::NewFields({{"n", u64t()}, {"a", arr}}),
                                                std::nullopt);
    auto z = rt::NewExplicitZeroRegister(type);
    ASSERT_TRUE(z);
    // Reads the stored pointers through the concrete class, as the ordinary getters answer zero
    // for an absent field as well and would hide the difference.
    auto* c = dynamic_cast<rt::MemoryClass*>(z->get());
    ASSERT_NE(c->values()[1], nullptr);
    auto* a = dynamic_cast<rt::MemoryArray*>(c->values()[1].get());
    ASSERT_NE(a->values()[0], nullptr);
    EXPECT_FALSE(a->values()[0]->as_bool()->Value());
    // The counterpart made the ordinary way, whose first field is a null pointer.
    auto plain = *rt::NewMemoryRegister(type);
    EXPECT_EQ(dynamic_cast<rt::MemoryClass*>(plain.get())->values()[0], nullptr);
}

TEST(Classes, StorageForm) {
    FakeSlot slot;
    auto type = point();
    auto c = rt::NewStorageRegister(type, &slot, U256(4), false);
    ASSERT_TRUE(c);
    // The cell at the base key holds the number of fields, 2. The fields themselves get cells of
    // their own.
    EXPECT_EQ(hexs(slot.data.at(U256(4)).bytes), "0302");
    auto* f = (*c)->as_fieldable();
    // The storage form speaks of a field slot where the memory form speaks of a class field, so
    // the two messages must be expected separately.
    EXPECT_EQ(err(f->SetFld(2, u64(1))), "builtin.AccessError invalid field slot: &2");
    EXPECT_EQ(f->SetFld(1, str("hi")), nullptr);
    EXPECT_EQ((*c)->as_storable()->Store(), nullptr);
    // Strings encode as 06 followed by their text, here "hi", in the cell derived from field index
    // 1 and base key 4.
    EXPECT_EQ(hexs(slot.data.at(ClassField{1}.ApplyOn(U256(4))).bytes), "066869");

    // A value already at the base key is neither read nor changed.
    slot.data[U256(5)] = {hex("0e"), 0};
    ASSERT_TRUE(rt::NewStorageRegister(type, &slot, U256(5), false));
    EXPECT_EQ(hexs(slot.data.at(U256(5)).bytes), "0e");

    // Only field 0 is set in memory. Dispersing writes 3 there and must leave the stored "hi" of
    // field 1 alone, which the gather below confirms.
    auto mem = *rt::NewMemoryRegister(type);
    mem->as_fieldable()->SetFld(0, u64(3));
    auto target = *rt::NewStorageRegister(type, &slot, U256(4), false);
    EXPECT_EQ(mem->as_dispersable()->Disperse(*target), nullptr);
    target->as_storable()->Store();
    EXPECT_EQ(hexs(slot.data.at(ClassField{0}.ApplyOn(U256(4))).bytes), "0303");
    auto g = *target->as_gatherable()->Gather();
    EXPECT_EQ((*g->as_fieldable()->GetFld(1))->as_string()->Value(), "hi");

    // A storage number can be detached when it is put in a memory container, but a storage array
    // has no such copy to offer. Setting it as a field is therefore refused, although its type
    // matches the field's.
    auto storage_arr =
        *rt::NewStorageRegister(std::make_shared<dt::ArrayType>(u64t(), 1), &slot, U256(8), false);
    auto holder = std::make_shared<dt::ClassType>(
        "H", dt::NewFields({{"a", std::make_shared<dt::ArrayType>(u64t(), 1)}}), std::nullopt);
    auto hm = *rt::NewMemoryRegister(holder);
    EXPECT_EQ(err(hm->as_fieldable()->SetFld(0, storage_arr)),
              "builtin.NotImplemented invalid field value: must be memorable");
}

// --- varrays ---------------------------------------------------------------------------

TEST(Varrays, MemoryForm) {
    auto type = std::make_shared<dt::VarrayType>(u64t());
    auto v = *rt::NewMemoryRegister(type);
    EXPECT_EQ(v->as_sizeable()->Size(), 0u);
    // There is no last element to remove, so the call reports an error and does not let the size
    // pass below 0.
    EXPECT_EQ(err(v->as_stretchable()->Shrink()), "builtin.ValueError varray is empty");
    v->as_appendable()->Append(u64(1));
    v->as_appendable()->Append(u64(2));
    // Grow adds a slot without a value. It counts in the size and reads as 0, and it must still be
    // absent after encoding and decoding.
    v->as_stretchable()->Grow();
    EXPECT_EQ(v->as_sizeable()->Size(), 3u);
    EXPECT_EQ((*v->as_indexable()->GetIdx(2))->as_u64()->Value(), 0u);
    auto bytes = v->as_encodable()->Encode();
    auto back = *rt::NewMemoryRegister(type, std::span<const uint8_t>(bytes));
    EXPECT_EQ(dynamic_cast<rt::MemoryVarray*>(back.get())->values()[2], nullptr);

    auto other = *rt::NewMemoryRegister(type);
    other->as_appendable()->Append(u64(3));
    // Merge returns a new varray of 3 + 1 = 4 elements and leaves its receiver at 3.
    auto merged = v->as_mergeable()->Merge(*other);
    ASSERT_TRUE(merged);
    EXPECT_EQ((*merged)->as_sizeable()->Size(), 4u);
    EXPECT_EQ(v->as_sizeable()->Size(), 3u);
    // The other operand must itself be a memory varray; a single number is not taken as one more
    // element.
    EXPECT_EQ(err(v->as_mergeable()->Merge(*u64(1))),
              "builtin.NotImplemented invalid merge value: must be memorable varray");
    // The varray has 3 elements, so a slice ending at 4 and a read at index 3 both reach just past
    // it.
    EXPECT_EQ(err(v->as_sliceable()->Slice(0, 4)),
              "builtin.ValueError invalid array index for slice: out of range");
    EXPECT_EQ(err(v->as_appendable()->Append(str("x"))),
              "builtin.TypeError invalid varray element: not a u64");
    EXPECT_EQ(err(v->as_indexable()->GetIdx(3)),
              "builtin.AccessError invalid varray index: out of bounds");
}

// Follows one stored varray through creation, append, store, shrink, disperse and sweep, and then
// tries a slot that takes no writes and an element that already belongs elsewhere.
TEST(Varrays, StorageLifecycle) {
    FakeSlot slot;
    auto type = std::make_shared<dt::VarrayType>(prim(dt::Primitive::String));
    auto v = *rt::NewStorageRegister(type, &slot, U256(1), false);
    // A length of 0 encodes as the number prefix 03 with no bytes after it.
    EXPECT_EQ(hexs(slot.data.at(U256(1)).bytes), "03");
    v->as_appendable()->Append(str("a"));
    v->as_appendable()->Append(str("b"));
    // Both appends wait in the register: the slot still has only the length cell until Store
    // writes the new length and the elements.
    EXPECT_TRUE(v->as_storable()->Dirty());
    EXPECT_EQ(slot.data.size(), 1u);
    EXPECT_EQ(v->as_storable()->Store(), nullptr);
    EXPECT_EQ(hexs(slot.data.at(U256(1)).bytes), "0302");
    EXPECT_EQ(hexs(slot.data.at(ArrayIndex{1}.ApplyOn(U256(1))).bytes), "0662");

    // Opened over the stored data, so its length of 2 was read from the slot.
    auto w = *rt::NewStorageRegister(type, &slot, U256(1), false);
    EXPECT_EQ(w->as_sizeable()->Size(), 2u);
    // Shrinking is the exception to waiting for Store: the cell of the removed element is deleted
    // during the call.
    EXPECT_EQ(w->as_stretchable()->Shrink(), nullptr);
    EXPECT_EQ(slot.data.count(ArrayIndex{1}.ApplyOn(U256(1))), 0u); // swept at once
    EXPECT_EQ(w->as_sizeable()->Size(), 1u);
    // Growing again over the position just removed must give a new empty string, not the "b" that
    // was there before.
    w->as_stretchable()->Grow();
    EXPECT_EQ((*w->as_indexable()->GetIdx(1))->as_string()->Value(), "");
    // An empty varray is a valid register but not a string, and the elements of this type are
    // strings.
    EXPECT_EQ(err(w->as_appendable()->Append(*rt::NewMemoryRegister(type))),
              "builtin.TypeError invalid varray element: not a string");

    auto mem = *rt::NewMemoryRegister(type);
    for (auto t : {"x", "y", "z"}) {
        mem->as_appendable()->Append(str(t));
    }
    // Dispersing brings the target to the length of the memory varray, 3, whatever it held before.
    auto target = *rt::NewStorageRegister(type, &slot, U256(1), false);
    EXPECT_EQ(mem->as_dispersable()->Disperse(*target), nullptr);
    EXPECT_EQ(target->as_sizeable()->Size(), 3u);

    // A swept varray reads as empty and still counts as dirty. Appending is refused, while
    // gathering works and gives an empty varray.
    EXPECT_EQ(target->as_storable()->Sweep(), nullptr);
    EXPECT_EQ(target->as_sizeable()->Size(), 0u);
    EXPECT_TRUE(target->as_storable()->Dirty());
    EXPECT_EQ(target->as_appendable()->Append(str("q")), rt::ExceptStorableSwept);
    EXPECT_EQ((*target->as_gatherable()->Gather())->as_sizeable()->Size(), 0u);

    // A slot made with false gets no length cell, yet the varray can still be opened over it; its
    // construction must not depend on that first write.
    FakeSlot read_only(false);
    auto ro = rt::NewStorageRegister(type, &read_only, U256(1), false);
    ASSERT_TRUE(ro);
    EXPECT_TRUE(read_only.data.empty());
    // This string register is already tied to its own key, 77. It cannot also become element 0 of
    // the varray, whose cell has another key, so setting it there is a mismatch.
    auto fitted = *rt::NewStorageRegister(prim(dt::Primitive::String), &slot, U256(77), false);
    auto fresh = *rt::NewStorageRegister(type, &slot, U256(1), false);
    // Makes sure that index 0 exists, so that the refusal below is about the element's storage and
    // not about the bounds.
    fresh->as_stretchable()->Grow();
    EXPECT_EQ(err(fresh->as_indexable()->SetIdx(0, fitted)),
              "builtin.StorageError storage domain mismatch");
}

// A u64 varray made empty holds its numbers unboxed; one built from boxed values keeps them
// boxed. Every step must leave the two alike in everything they answer.
TEST(Varrays, UnboxedNumbersAnswerAsBoxedOnes) {
    auto type = std::make_shared<dt::VarrayType>(u64t());
    // Puts all that is compared in one string: size, encoding, counted size, and each element as
    // read by index. Reading element by element matters because that is where an unboxed number
    // has to be turned into a register.
    auto view = [](const rt::RegisterPtr& v) {
        std::string out = std::to_string(v->as_sizeable()->Size()) + " " + enc(v) + " " +
                          std::to_string(v->value_size().size);
        for (uint64_t i = 0; i < v->as_sizeable()->Size(); ++i) {
            out += " " + enc(*v->as_indexable()->GetIdx(i));
        }
        return out;
    };
    using Step = std::function<std::string(const rt::RegisterPtr&)>;
    // Prints refusals too, so a step that fails must fail with the same text in both forms.
    auto ok = [](const rt::Exception& e) { return err(e); };
    const uint64_t max = UINT64_MAX;
    // The steps run in this order on the same two varrays, each starting from what the last one
    // left. From 1, the appends give 1, max, 0, and the set gives 1, 5, 0, so the slice from 1 to
    // 3 shows 5, 0. Shrink, grow and append then end with 1, 5, an absent slot, 3. Moving a step
    // changes what later ones test.
    const std::vector<std::pair<const char*, Step>> steps = {
        {"append", [&](auto& v) { return ok(v->as_appendable()->Append(u64(max))); }},
        {"append zero", [&](auto& v) { return ok(v->as_appendable()->Append(u64(0))); }},
        {"append other type", [&](auto& v) { return ok(v->as_appendable()->Append(str("x"))); }},
        {"set", [&](auto& v) { return ok(v->as_indexable()->SetIdx(1, u64(5))); }},
        {"set out of bounds", [&](auto& v) { return ok(v->as_indexable()->SetIdx(9, u64(5))); }},
        {"set other type", [&](auto& v) { return ok(v->as_indexable()->SetIdx(0, str("y"))); }},
        {"get out of bounds", [&](auto& v) { return err(v->as_indexable()->GetIdx(9)); }},
        {"slice", [&](auto& v) { return view(*v->as_sliceable()->Slice(1, 3)); }},
        {"empty slice", [&](auto& v) { return view(*v->as_sliceable()->Slice(2, 2)); }},
        {"bad slice", [&](auto& v) { return err(v->as_sliceable()->Slice(2, 9)); }},
        {"norm",
         [&](auto& v) {
             // Asks within each form whether a copy keeps the norm of its source, and then
             // compares the two answers.
             return v->as_memorable()->Norm() == v->as_memorable()->Copy()->as_memorable()->Norm()
                        ? "same"
                        : "differs";
         }},
        {"copy is apart",
         [&](auto& v) {
             // Only the copy is changed. If one form shared its numbers with its copy, the views
             // taken after this step would no longer agree.
             auto c = v->as_memorable()->Copy();
             (void)c->as_appendable()->Append(u64(1));
             (void)c->as_indexable()->SetIdx(0, u64(2));
             return view(c);
         }},
        {"merge unboxed",
         [&](auto& v) {
             // This operand is unboxed and the next step's is boxed. As the receiver is each form
             // in turn, the two steps cover all four pairings.
             auto o = *rt::NewMemoryRegister(type);
             (void)o->as_appendable()->Append(u64(8));
             return view(*v->as_mergeable()->Merge(*o));
         }},
        {"merge boxed",
         [&](auto& v) {
             auto o = *rt::NewMemoryVarrayFromValues(u64t(), {u64(9)});
             return view(*v->as_mergeable()->Merge(*o));
         }},
        {"merge into boxed",
         [&](auto& v) {
             // Turns the merge around, so that a boxed varray has to take in the elements of each
             // form.
             auto o = *rt::NewMemoryVarrayFromValues(u64t(), {u64(9)});
             return view(*o->as_mergeable()->Merge(*v));
         }},
        {"disperse",
         [&](auto& v) {
             // Uses a new slot for each run, so the cells listed below were written by this varray
             // alone. Comparing them shows that both forms store the same bytes.
             FakeSlot slot;
             auto target = *rt::NewStorageRegister(type, &slot, U256(1), false);
             std::string out = ok(v->as_dispersable()->Disperse(*target));
             (void)target->as_storable()->Store();
             for (const auto& [key, cell] : slot.data) {
                 out += " " + hexs(cell.bytes);
             }
             return out;
         }},
        {"shrink", [&](auto& v) { return ok(v->as_stretchable()->Shrink()); }},
        {"grow leaves an absent slot", [&](auto& v) { return ok(v->as_stretchable()->Grow()); }},
        {"append after grow", [&](auto& v) { return ok(v->as_appendable()->Append(u64(3))); }},
    };
    // Made empty and then appended to, which gives the unboxed form, while the next line starts
    // from boxed values. Both hold just the number 1 when the steps begin.
    auto unboxed = *rt::NewMemoryRegister(type);
    auto boxed = *rt::NewMemoryVarrayFromValues(u64t(), {u64(1)});
    (void)unboxed->as_appendable()->Append(u64(1));
    // Compares the answer of each step and then the whole state, so a step that answers alike but
    // leaves a different varray is caught where it happens and not some steps later.
    for (const auto& [name, step] : steps) {
        EXPECT_EQ(step(unboxed), step(boxed)) << name;
        EXPECT_EQ(view(unboxed), view(boxed)) << "after " << name;
    }
    // Empties both by shrinking, which also removes the absent slot left by Grow, and then checks
    // that they refuse one shrink more in the same words.
    for (auto* v : {&unboxed, &boxed}) {
        while ((*v)->as_sizeable()->Size() > 0) {
            (void)(*v)->as_stretchable()->Shrink();
        }
    }
    EXPECT_EQ(err(unboxed->as_stretchable()->Shrink()), err(boxed->as_stretchable()->Shrink()));
    EXPECT_EQ(view(unboxed), view(boxed));
}

// A failed read of the stored length stops the construction: going on with 0 would let the
// next store overwrite the real length.
TEST(Varrays, FailedLengthReadIsAnError) {
    // All three kinds keep a count at their base key and read it when they are opened, so each
    // meets the failure during construction.
    const std::pair<const char*, dt::DatatypePtr> types[] = {
        {"varray", std::make_shared<dt::VarrayType>(u64t())},
        {"mapping", mapping(dt::Primitive::U64, u64t())},
        {"array", std::make_shared<dt::ArrayType>(u64t(), 2)},
    };
    for (const auto& [name, type] : types) {
        // Opening asks the slot twice, first whether the key is there and then for its bytes. Each
        // of the two questions is made to fail in turn.
        for (bool fail_has : {true, false}) {
            FakeSlot slot;
            // A count of 2 is already present. Without it has would answer no, and the failing get
            // would not be reached.
            slot.data[U256(1)] = {hex("0302"), 0};
            slot.fail_has = fail_has;
            // The count read fails: with has, or with get after has found the key.
            auto r = [&] {
                if (!fail_has) {
                    slot.fail_get = true;
                }
                return rt::NewStorageRegister(type, &slot, U256(1), false);
            }();
            ASSERT_FALSE(r) << name;
            EXPECT_EQ(r.error().message(), fail_has ? "has refused" : "get refused") << name;
            ASSERT_NE(r.error().storage, nullptr) << name; // the slot's own exception
            // Converting the error asks for a ValueError, but the slot's own exception wins and
            // keeps its storage kind.
            EXPECT_EQ(r.error().as(rt::Builtin::ValueError)->kind, "builtin.StorageError");
            // The real count must survive. Had the failure been taken as an empty container, the
            // cell could have become 03.
            EXPECT_EQ(hexs(slot.data.at(U256(1)).bytes), "0302") << name;
        }
    }
}

// --- mappings --------------------------------------------------------------------------

TEST(Mappings, MemoryForm) {
    auto type = mapping(dt::Primitive::String, u64t());
    auto m = *rt::NewMemoryRegister(type);
    EXPECT_EQ(enc(m), hexs(ulvo::runtime::zorn::Zornizer().Packed())); // an empty pack
    auto* k = m->as_keyable();
    // GenKey returns the entry of a key and makes a zero one if there is none. Its created flag is
    // true the first time and false when the same key is asked for again.
    auto g = k->GenKey(str("a"));
    EXPECT_TRUE(g.created);
    EXPECT_EQ(g.value->as_u64()->Value(), 0u);
    EXPECT_EQ(m->as_sizeable()->Size(), 1u);
    EXPECT_FALSE(k->GenKey(str("a")).created);
    // Key and value types are checked separately and have their own messages.
    EXPECT_EQ(err(k->SetKey(str("b"), str("x"))), "builtin.TypeError invalid map value");
    EXPECT_EQ(err(k->SetKey(u64(1), u64(1))), "builtin.TypeError invalid map key");
    EXPECT_EQ(err(k->GetKey(*str("zz"))), "builtin.AccessError map key does not exist");
    // Checks that the error equals the shared exception constant as well, since callers can test
    // for it without comparing text.
    EXPECT_EQ(k->GetKey(*str("zz")).error(), rt::ExceptMapKeyDoesNotExist);
    EXPECT_EQ(k->SetKey(str("b"), u64(2)), nullptr);

    // Both maps hold "b", here with 9 and in m with 2. The argument of Merge wins in the result,
    // and m itself keeps its 2.
    auto other = *rt::NewMemoryRegister(type);
    other->as_keyable()->SetKey(str("b"), u64(9));
    auto merged = *m->as_mergeable()->Merge(*other);
    EXPECT_EQ((*merged->as_keyable()->GetKey(*str("b")))->as_u64()->Value(), 9u);
    EXPECT_EQ((*k->GetKey(*str("b")))->as_u64()->Value(), 2u);

    auto bytes = m->as_encodable()->Encode();
    auto back = *rt::NewMemoryRegister(type, std::span<const uint8_t>(bytes));
    EXPECT_EQ(enc(back), hexs(bytes));
    // The second delete finds nothing and says so. The storage form answers a repeated delete
    // differently, as its lifecycle test shows.
    EXPECT_EQ(k->DelKey(*str("a")), nullptr);
    EXPECT_EQ(err(k->DelKey(*str("a"))), "builtin.AccessError map key does not exist");
}

// Keys of every primitive encode in one order, bytes bytewise and u256 numerically.
TEST(Mappings, EncodeOrdersEveryKeyKind) {
    struct Case {
        dt::Primitive key;
        std::vector<rt::RegisterPtr> keys; // in the expected order
    };
    // Picked so that the deciding byte is the first one: lo starts with 0 and ends with ff, hi
    // starts with 1. Comparing from the other end would put them the wrong way round.
    rt::Bytes32 lo{}, hi{};
    hi[0] = 1;
    lo[31] = 0xff;
    // The lists hold pairs that a wrong comparison would swap. As numbers 2 comes before 256, but
    // compared byte by byte 02 would come after 01 00. For byte strings a prefix comes first, so
    // 01 precedes 01 00.
    const Case cases[] = {
        {dt::Primitive::Bytes,
         {rt::MemoryBytes::make(hex("")), rt::MemoryBytes::make(hex("01")),
          rt::MemoryBytes::make(hex("0100")), rt::MemoryBytes::make(hex("ff"))}},
        {dt::Primitive::U256,
         {rt::MemoryU256::make(U256(2)), rt::MemoryU256::make(U256(256)),
          rt::MemoryU256::make(U256(0, 1, 0, 0)), rt::MemoryU256::make(U256::max())}},
        {dt::Primitive::I64,
         {rt::MemoryI64::make(-5), rt::MemoryI64::make(0), rt::MemoryI64::make(3)}},
        {dt::Primitive::Bool, {rt::MemoryBool::make(false), rt::MemoryBool::make(true)}},
        {dt::Primitive::String, {str(""), str("a"), str("ab"), str("\xc3\xa9")}},
        {dt::Primitive::Identifier,
         {rt::MemoryIdentifier::make(lo), rt::MemoryIdentifier::make(hi)}},
    };
    for (const auto& c : cases) {
        auto type = mapping(c.key, u64t());
        auto m = *rt::NewMemoryRegister(type);
        // Inserts the keys from last to first, so the right order in the encoding cannot come from
        // the order of insertion.
        for (std::size_t i = c.keys.size(); i-- > 0;) {
            ASSERT_EQ(m->as_keyable()->SetKey(c.keys[i], u64(i)), nullptr);
        }
        // Writes the pairs by hand in the listed order, each key followed by its index, and so
        // does not rely on the map's own sorting.
        ulvo::runtime::zorn::Zornizer expected;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            (void)expected.ZornizeAny(
                ulvo::runtime::zorn::Any(c.keys[i]->as_encodable()->Encode()));
            expected.ZornizeUint(i);
        }
        EXPECT_EQ(enc(m), hexs(expected.Packed())) << dt::primitive_string(c.key);
    }
}

// A key's bytes, made in place for the primitives, are its value's own encoding: across the
// edges of each encoding, texts and byte strings past the size held in place, a byte string
// sliced out of a longer one, an absent byte string, and values that take the encoder's way.
TEST(Mappings, KeyBytesAreTheKeysEncoding) {
    const std::string long_text(60, 'x');
    // Has a nonzero byte at both ends, so that a dropped or reversed end would show.
    rt::Bytes32 id{};
    id[0] = 1;
    id[31] = 0xff;
    auto shared = std::make_shared<rt::Buffer>(rt::Buffer{1, 2, 3, 4, 5});
    // The numbers sit on both sides of a change in encoded length: 255 fits in one byte and 256
    // needs two. The same is done with the ends of the signed range and of u256.
    const rt::RegisterPtr keys[] = {
        rt::MemoryBool::make(false),
        rt::MemoryBool::make(true),
        u64(0),
        u64(255),
        u64(256),
        u64(~uint64_t{0}),
        rt::MemoryI64::make(0),
        rt::MemoryI64::make(-1),
        rt::MemoryI64::make(std::numeric_limits<int64_t>::min()),
        rt::MemoryI64::make(std::numeric_limits<int64_t>::max()),
        rt::MemoryU256::make(U256(0)),
        rt::MemoryU256::make(U256::max()),
        str(""),
        str("k7"),
        str(long_text),
        rt::MemoryBytes::make(hex("")),
        rt::MemoryBytes::make(hex("00ff")),
        rt::MemoryBytes::make(rt::Buffer(45, 0xab)),
        std::make_shared<rt::MemoryBytes>(shared, 1, 3),
        std::make_shared<rt::MemoryBytes>(),
        rt::MemoryIdentifier::make(id),
    };
    for (const rt::RegisterPtr& k : keys) {
        // The register's own encoder gives the reference. The KeyRef is a temporary, but it lives
        // to the end of the full expression, so its view is still valid while the hex text is
        // made.
        const auto want = k->as_encodable()->Encode();
        EXPECT_EQ(hexs(rt::KeyRef(k).bytes().view()), hexs(want)) << hexs(want);
    }
}

// Follows a stored map through writing, storing, deleting and sweeping, and pins which exception a
// key gives in each of these states.
TEST(Mappings, StorageLifecycle) {
    FakeSlot slot;
    auto type = mapping(dt::Primitive::U64, prim(dt::Primitive::String));
    auto m = *rt::NewStorageRegister(type, &slot, U256(1), false);
    EXPECT_EQ(hexs(slot.data.at(U256(1)).bytes), "03");
    auto* k = m->as_keyable();
    for (uint64_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(k->SetKey(u64(i), str("v" + std::to_string(i))), nullptr);
    }
    // The size already counts the entries that wait in the register; the count in the slot changes
    // only with Store.
    EXPECT_EQ(m->as_sizeable()->Size(), 3u);
    EXPECT_EQ(m->as_storable()->Store(), nullptr);
    EXPECT_EQ(hexs(slot.data.at(U256(1)).bytes), "0303");
    // An entry's cell is found by applying the hash of its key to the map's base key. The bytes
    // there are 06 and the text "v2".
    auto digest = rt::MemoryU64(2).Hash();
    EXPECT_EQ(hexs(slot.data.at(MapKey{digest}.ApplyOn(U256(1))).bytes), "067632");

    // Entries are stored in ascending order of their digests.
    std::vector<U256> expected;
    std::vector<rt::Bytes32> digests;
    for (uint64_t i = 1; i <= 3; ++i) {
        digests.push_back(rt::MemoryU64(i).Hash());
    }
    std::sort(digests.begin(), digests.end());
    for (const auto& d : digests) {
        expected.push_back(MapKey{d}.ApplyOn(U256(1)));
    }
    // The last three writes are the entries in that order, so the count was written before them.
    // Sorting by digest makes the writes independent of the order in which keys were set.
    EXPECT_EQ(std::vector<U256>(slot.writes.end() - 3, slot.writes.end()), expected);

    auto s = *rt::NewStorageRegister(type, &slot, U256(1), false);
    auto* sk = s->as_keyable();
    EXPECT_EQ(s->as_sizeable()->Size(), 3u);
    // Deleting key 2 lowers the size at once, from 3 to 2, but the map remembers that the key was
    // deleted.
    EXPECT_EQ(sk->DelKey(*u64(2)), nullptr);
    EXPECT_EQ(s->as_sizeable()->Size(), 2u);
    // A deleted key is condemned: deleting, reading, setting or generating it again all give this
    // exception and not the one for a key that never existed. HasKey is the exception among the
    // calls and simply answers false.
    for (auto e : {sk->DelKey(*u64(2)), sk->GetKey(*u64(2)).error(), sk->SetKey(u64(2), str("x")),
                   sk->GenKey(u64(2)).error}) {
        EXPECT_EQ(e, rt::ExceptMapKeyCondemned);
    }
    EXPECT_FALSE(*sk->HasKey(*u64(2)));
    // Two entries are still live, and a map can be swept only when it is empty.
    EXPECT_EQ(err(s->as_storable()->Sweep()), "builtin.ValueError map is not empty");
    EXPECT_EQ(sk->DelKey(*u64(1)), nullptr);
    EXPECT_EQ(sk->DelKey(*u64(3)), nullptr);
    EXPECT_EQ(s->as_storable()->Sweep(), nullptr);
    // Once the map is swept, a deleted key is no longer reported as condemned but as not existing,
    // and a write is refused because of the sweep.
    EXPECT_EQ(sk->GetKey(*u64(1)).error(), rt::ExceptMapKeyDoesNotExist);
    EXPECT_FALSE(*sk->HasKey(*u64(1)));
    EXPECT_EQ(sk->SetKey(u64(1), str("x")), rt::ExceptStorableSwept);
    // The sweep removed the cell of the deleted entry as well as the count at the base key.
    EXPECT_EQ(slot.data.count(MapKey{digest}.ApplyOn(U256(1))), 0u);
    EXPECT_EQ(slot.data.count(U256(1)), 0u);
    EXPECT_EQ(err(sk->GetKey(*rt::MemoryBool::make(true))),
              "builtin.AccessError map key does not exist"); // swept is tested first
}

// A key held as a word names the entry its register names, in both forms, for every word kind
// and across the edges of its encoding; a word of another kind is refused as its register is.
TEST(Mappings, WordKeysNameTheEntriesOfTheirRegisters) {
    // A word is the raw 64 bits of a value, so signed keys are listed as their two's complement
    // patterns.
    struct Case {
        dt::Primitive kind;
        std::vector<uint64_t> words;
    };
    // For I64, the top bit alone is the lowest value and that pattern minus one is the highest.
    // The pairs around 0, 255 and 256 cross a change in encoded length.
    const Case cases[] = {
        {dt::Primitive::Bool, {0, 1}},
        {dt::Primitive::U64, {0, 1, 255, 256, uint64_t{1} << 63, ~uint64_t{0}}},
        {dt::Primitive::I64,
         {0, 1, static_cast<uint64_t>(int64_t{-1}), static_cast<uint64_t>(int64_t{-256}),
          uint64_t{1} << 63, (uint64_t{1} << 63) - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(dt::primitive_string(c.kind));
        // Some word kind other than the map's, used for the key that must be refused.
        const auto other = c.kind == dt::Primitive::Bool ? dt::Primitive::U64 : dt::Primitive::Bool;
        FakeSlot slot;
        auto type = mapping(c.kind, u64t());
        auto memory = *rt::NewMemoryRegister(type);
        auto storage = *rt::NewStorageRegister(type, &slot, U256(1), false);
        // Runs the same checks on the memory and the storage map, which must agree on how a word
        // names an entry.
        for (const auto& m : {memory, storage}) {
            auto* k = m->as_keyable();
            for (std::size_t i = 0; i < c.words.size(); ++i) {
                const rt::KeyRef word(c.kind, c.words[i]);
                // The register for the same kind and the same bits, so that both keys should lead
                // to one entry.
                const rt::RegisterPtr boxed = rt::RegisterWords::box(c.kind, c.words[i]);
                // Written through the word, read through the register, and the other way.
                ASSERT_EQ(k->SetKey(word, u64(i)), nullptr);
                EXPECT_EQ((*k->GetKey(*boxed))->as_u64()->Value(), i);
                // Writes i + 100 over i, so the read through the word below cannot pass on the
                // value left by the first write.
                ASSERT_EQ(k->SetKey(boxed, u64(i + 100)), nullptr);
                EXPECT_EQ((*k->GetKey(word))->as_u64()->Value(), i + 100);
                EXPECT_FALSE(k->GenKey(word).created);
                EXPECT_TRUE(*k->HasKey(word));
                // The word 1 is a valid value of either kind, so only the kind can be the reason
                // for the refusal.
                EXPECT_EQ(k->SetKey(rt::KeyRef(other, 1), u64(0)), rt::ExceptMapKeyInvalidType);
            }
            // Each word was written twice, once in each way. A size equal to the number of words
            // shows that no second entry was made.
            EXPECT_EQ(m->as_sizeable()->Size(), c.words.size());
            // Deletes through the word and asks through the register, as the entry must be gone
            // for both.
            ASSERT_EQ(k->DelKey(rt::KeyRef(c.kind, c.words[0])), nullptr);
            EXPECT_FALSE(*k->HasKey(*rt::RegisterWords::box(c.kind, c.words[0])));
        }
        // The memory form encodes its keys as their registers do.
        auto by_register = *rt::NewMemoryRegister(type);
        // Starts at 1 because word 0 was deleted above, and uses i + 100 because that was the last
        // value written.
        for (std::size_t i = 1; i < c.words.size(); ++i) {
            by_register->as_keyable()->SetKey(rt::RegisterWords::box(c.kind, c.words[i]),
                                              u64(i + 100));
        }
        EXPECT_EQ(enc(memory), enc(by_register));
    }
}

// A memory map whose entries hold their keys and values as words answers every question as one
// whose entries hold registers: sizes, encodings, plain forms, copies, merges and disperses, for
// every word kind; a word value of another type is refused as its register is.
TEST(Mappings, WordEntriesAnswerAsRegisterEntries) {
    // Each kind gets one nonzero word. It serves as both key and value, next to an entry under 0.
    const std::pair<dt::Primitive, uint64_t> cases[] = {
        {dt::Primitive::Bool, 1},
        {dt::Primitive::U64, ~uint64_t{0}},
        {dt::Primitive::I64, static_cast<uint64_t>(int64_t{-5})},
    };
    for (const auto& [kind, w] : cases) {
        SCOPED_TRACE(dt::primitive_string(kind));
        auto type = mapping(kind, prim(kind));
        auto box = [kind = kind](uint64_t v) { return rt::RegisterWords::box(kind, v); };
        // Collects the answers of a map in one string: size, encodings of the map and of a copy,
        // counted size, the cells it stores after a disperse, and last its two entries read by
        // key.
        auto view = [&](const rt::RegisterPtr& m) {
            FakeSlot slot;
            auto target = *rt::NewStorageRegister(type, &slot, U256(1), false);
            std::string out = std::to_string(m->as_sizeable()->Size()) + " " + enc(m) + " " +
                              std::to_string(m->value_size().size) + " " +
                              enc(m->as_memorable()->Copy()) + " " +
                              err(m->as_dispersable()->Disperse(*target));
            (void)target->as_storable()->Store();
            for (const auto& [key, cell] : slot.data) {
                out += " " + hexs(cell.bytes);
            }
            for (uint64_t k : {uint64_t{0}, w}) {
                out += " " + enc(*m->as_keyable()->GetKey(*box(k)));
            }
            return out;
        };
        auto words = *rt::NewMemoryRegister(type);
        // Generate, SetWord and Find are called on the concrete class, so the register is cast to
        // the type it was made as.
        auto& held = static_cast<rt::MemoryMapping&>(*words);
        // Generating a missing entry through a word key must give a zero that is itself held as a
        // word, or the map would not have the entries this test is about.
        const rt::MemoryMapping::Generated g = held.Generate(rt::KeyRef(kind, 0));
        ASSERT_EQ(g.error, nullptr);
        EXPECT_TRUE(g.value->is_word());
        ASSERT_EQ(held.SetWord(rt::KeyRef(kind, w), kind, w), nullptr);
        // Builds the same two entries, 0 to zero and w to w, with registers only.
        auto registers = *rt::NewMemoryRegister(type);
        ASSERT_EQ(registers->as_keyable()->GenKey(box(0)).error, nullptr);
        ASSERT_EQ(registers->as_keyable()->SetKey(box(w), box(w)), nullptr);

        EXPECT_EQ(view(words), view(registers));
        EXPECT_EQ(words->as_memorable()->Norm(), registers->as_memorable()->Norm());
        // Both maps hold the same keys and values, so merging one into the other must change
        // nothing in the encoding, although each entry is taken over from the other
        // representation.
        auto merged = *registers->as_mergeable()->Merge(*words);
        EXPECT_EQ(enc(merged), enc(registers));
        const auto other = kind == dt::Primitive::Bool ? dt::Primitive::U64 : dt::Primitive::Bool;
        // Value and key kinds are checked apart. The first call has a good key with a wrong value,
        // the second a wrong key with a good value.
        EXPECT_EQ(held.SetWord(rt::KeyRef(kind, 0), other, 0), rt::ExceptMapValInvalidType);
        EXPECT_EQ(held.SetWord(rt::KeyRef(other, 0), kind, 0), rt::ExceptMapKeyInvalidType);
        // A Bool map has just the keys 0 and 1, and both are present here, so only the other kinds
        // have an absent key to look for.
        if (kind != dt::Primitive::Bool) {
            EXPECT_EQ(held.Find(rt::KeyRef(kind, 2)).error(), rt::ExceptMapKeyDoesNotExist);
        }
    }
}

// A stored map whose values are set as words answers as one whose values are set as registers,
// for every word kind: reads after writes, a key written twice, a key written while a generated
// entry is still held and after it is let go, an absent key, a deleted one, a value of another
// kind, the stored bytes in their order, and what a later borrow reads.
TEST(Mappings, StoredWordValuesAnswerAsRegisterValues) {
    struct Case {
        dt::Primitive kind;
        // Two different values, so that a second write to a key can be told from the first.
        uint64_t a, b;
    };
    const Case cases[] = {
        {dt::Primitive::Bool, 1, 0},
        {dt::Primitive::U64, 7, ~uint64_t{0}},
        {dt::Primitive::I64, static_cast<uint64_t>(int64_t{-5}), uint64_t{1} << 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(dt::primitive_string(c.kind));
        const auto other = c.kind == dt::Primitive::Bool ? dt::Primitive::U64 : dt::Primitive::Bool;
        auto type = mapping(dt::Primitive::U64, prim(c.kind));
        const auto box = [&](uint64_t w) { return rt::RegisterWords::box(c.kind, w); };
        const auto key = [](uint64_t k) { return rt::KeyRef(dt::Primitive::U64, k); };
        // The script on a map over a slot that holds key 1 already; every answer in a line.
        const auto script = [&](bool words) {
            FakeSlot slot;
            auto seed = *rt::NewStorageRegister(type, &slot, U256(1), false);
            EXPECT_EQ(seed->as_keyable()->SetKey(u64(1), box(c.b)), nullptr);
            EXPECT_EQ(seed->as_storable()->Store(), nullptr);
            // Forgets the traffic of the setup, so that the reads and writes noted later belong to
            // the map under test.
            slot.writes.clear();
            slot.reads = 0;

            auto m = *rt::NewStorageRegister(type, &slot, U256(1), false);
            auto& sm = static_cast<rt::StorageMapping&>(*m);
            // The only place where values go in differently: as a word with its kind, or as a
            // register made from the same word.
            const auto set = [&](uint64_t k, uint64_t w) {
                return err(words ? sm.SetWord(key(k), c.kind, w) : sm.SetKey(key(k), box(w)));
            };
            // Finding through the word interface may give a word or a register. A word is boxed
            // and a register is gathered, so both print as the same encoding.
            const auto read = [&](uint64_t k) -> std::string {
                if (!words) {
                    auto v = sm.GetKey(key(k));
                    return v ? enc(*(*v)->as_gatherable()->Gather()) : err(v);
                }
                auto v = sm.Find(key(k));
                if (!v) {
                    return err(v);
                }
                return (*v)->is_word() ? enc(box((*v)->word()))
                                       : enc(*(*v)->get()->as_gatherable()->Gather());
            };
            std::string out;
            const auto note = [&](const std::string& s) { out += s + " | "; };
            // Keeps the generated value in held while key 0 is written, so that the map has to
            // deal with a write to an entry that someone else still refers to.
            auto held = sm.GenKey(key(0));
            note(err(held.error) + (held.created ? " created" : ""));
            note(set(0, c.a));
            note(read(0));
            // Prints what the earlier reference shows after the write. Both ways of writing must
            // give the same answer.
            note(enc(held.value));
            note(set(0, c.b));
            note(read(0));
            // The entry generated from a word is the storage form of that word.
            auto again = sm.GenKey(key(0));
            note(enc(again.value) + (again.created ? " created" : ""));
            note(again.value->as_storable() != nullptr ? "storable" : "memory");
            // Once nothing else holds the entry's storage forms, a word set and generated again
            // is the new value, and a change through what is generated is the entry's.
            held.value.reset();
            again.value.reset();
            note(set(0, c.a));
            auto third = sm.GenKey(key(0));
            note(enc(third.value));
            // Changes the entry through the generated value and not through the map; the read that
            // follows must find that change in the map.
            note(rt::TakeWord(*third.value, c.kind, c.b) ? "taken" : "refused");
            note(read(0));
            // Key 1 comes from the slot, so it is read before and after a write. Key 2 was never
            // written.
            note(read(1));
            note(set(1, c.a));
            note(read(1));
            note(read(2));
            // Key 3 goes through its whole life before any Store: written, deleted, read and
            // written again.
            note(set(3, c.a));
            note(err(sm.DelKey(key(3))));
            note(read(3));
            note(set(3, c.b));
            note(words ? err(sm.SetWord(key(4), other, 0)) : err(sm.SetKey(key(4), rt::RegisterWords::box(other, 0))));
            note(std::to_string(sm.Size()) + " " + std::to_string(m->value_size().size) +
                 (sm.Dirty() ? " dirty" : ""));
            note(err(sm.Store()));
            // The number of slot reads is part of the answer, so holding words must not cost an
            // additional read.
            note(std::to_string(slot.reads));
            // Lists the written keys in order, each with the bytes its cell holds now, so both the
            // order and the final content are compared.
            for (const U256& at : slot.writes) {
                note(at.hex() + "=" + hexs(slot.data.at(at).bytes));
            }
            // Opens the map anew, so these answers come from the stored cells and not from values
            // kept in the first register.
            auto later = *rt::NewStorageRegister(type, &slot, U256(1), false);
            for (uint64_t k : {0, 1, 3}) {
                note(err(later->as_keyable()->GetKey(key(k))));
                if (auto v = later->as_keyable()->GetKey(key(k))) {
                    note(enc(*(*v)->as_gatherable()->Gather()));
                }
            }
            return out;
        };
        EXPECT_EQ(script(true), script(false));
    }
}

TEST(Mappings, StoreWithoutDeltaStillWritesEntries) {
    FakeSlot slot;
    auto type = mapping(dt::Primitive::U64, u64t());
    auto m = *rt::NewStorageRegister(type, &slot, U256(1), false);
    m->as_keyable()->SetKey(u64(1), u64(5));
    m->as_storable()->Store();
    auto again = *rt::NewStorageRegister(type, &slot, U256(1), false);
    // Counted after the register is opened, so only the writes of the coming Store are measured.
    auto before = slot.writes.size();
    // Replaces 5 by 6 under an existing key. The size stays 1, so the stored count needs no write,
    // but the entry still does.
    EXPECT_EQ(again->as_keyable()->SetKey(u64(1), u64(6)), nullptr);
    EXPECT_EQ(again->as_sizeable()->Size(), 1u);
    EXPECT_EQ(again->as_storable()->Store(), nullptr);
    ASSERT_EQ(slot.writes.size(), before + 1); // the entry, not the count
    EXPECT_EQ(slot.writes.back(), MapKey{rt::MemoryU64(1).Hash()}.ApplyOn(U256(1)));
}

// Moves an entry from a memory map to storage and checks its cell, where 030a is the number 10.
TEST(Mappings, DisperseIntoStorage) {
    FakeSlot slot;
    auto type = mapping(dt::Primitive::U64, u64t());
    auto mem = *rt::NewMemoryRegister(type);
    mem->as_keyable()->SetKey(u64(1), u64(10));
    auto target = *rt::NewStorageRegister(type, &slot, U256(1), false);
    EXPECT_EQ(mem->as_dispersable()->Disperse(*target), nullptr);
    EXPECT_EQ(target->as_sizeable()->Size(), 1u);
    target->as_storable()->Store();
    EXPECT_EQ(hexs(slot.data.at(MapKey{rt::MemoryU64(1).Hash()}.ApplyOn(U256(1))).bytes), "030a");
    // The keys have the same type and only the values differ. That is enough to refuse the
    // disperse.
    auto other = mapping(dt::Primitive::U64, prim(dt::Primitive::Bool));
    auto wrong = *rt::NewStorageRegister(other, &slot, U256(2), false);
    EXPECT_EQ(err(mem->as_dispersable()->Disperse(*wrong)),
              "builtin.TypeError storage map must have the same type");
}

// Entries stay found by their keys while others are erased around them, and a copy, a merge and
// a disperse name each entry by its key's digest: every remaining entry lands at its own storage
// key, with its own value, and no erased one does.
TEST(Mappings, EntriesStayFoundAcrossErasuresCopiesAndDisperse) {
    auto type = mapping(dt::Primitive::U64, u64t());
    auto m = *rt::NewMemoryRegister(type);
    auto* k = m->as_keyable();
    // Keys are i * 977 with i as the value, so an entry found under the wrong key shows a wrong
    // value.
    constexpr uint64_t n = 60;
    for (uint64_t i = 0; i < n; ++i) {
        ASSERT_EQ(k->SetKey(u64(i * 977), u64(i)), nullptr);
    }
    // Erased from both ends and the middle, so the last entry moves into many holes.
    auto erased = [](uint64_t i) { return i % 3 == 0 || i > 50 || (i > 20 && i < 26); };
    // Deletes seven of the chosen entries in a scattered order and asserts each one. The loop
    // after it covers the rest and ignores its results, as these seven are already gone.
    for (uint64_t i : {0u, 59u, 30u, 3u, 51u, 57u, 21u}) {
        ASSERT_EQ(k->DelKey(*u64(i * 977)), nullptr);
    }
    for (uint64_t i = 0; i < n; ++i) {
        if (erased(i)) {
            k->DelKey(*u64(i * 977));
        }
    }
    auto copy = m->as_memorable()->Copy();
    auto extra = *rt::NewMemoryRegister(type);
    // One key replaces an entry that was kept, that of i = 1. The other, 5 * 977 + 1 = 4886, is no
    // multiple of 977 and so is new.
    ASSERT_EQ(extra->as_keyable()->SetKey(u64(1 * 977), u64(1000)), nullptr);
    ASSERT_EQ(extra->as_keyable()->SetKey(u64(5 * 977 + 1), u64(1001)), nullptr);
    auto merged = *copy->as_mergeable()->Merge(*extra);
    uint64_t kept = 0;
    for (uint64_t i = 0; i < n; ++i) {
        // Asks both the source and its copy, which must agree on what was erased.
        for (const auto& map : {m, copy}) {
            EXPECT_EQ(*map->as_keyable()->HasKey(*u64(i * 977)), !erased(i)) << i;
        }
        if (!erased(i)) {
            ++kept;
            // Also covers i = 1, where the copy must still hold 1 although the merged map has
            // 1000.
            EXPECT_EQ((*copy->as_keyable()->GetKey(*u64(i * 977)))->as_u64()->Value(), i);
        }
    }
    EXPECT_EQ(m->as_sizeable()->Size(), kept);
    // Of the 60 entries 31 are kept. The merge replaces one and adds one, so the result has 32.
    EXPECT_EQ(merged->as_sizeable()->Size(), kept + 1);
    EXPECT_EQ((*merged->as_keyable()->GetKey(*u64(977)))->as_u64()->Value(), 1000u);

    FakeSlot slot;
    auto target = *rt::NewStorageRegister(type, &slot, U256(1), false);
    ASSERT_EQ(merged->as_dispersable()->Disperse(*target), nullptr);
    ASSERT_EQ(target->as_storable()->Store(), nullptr);
    // Works out an entry's storage key from the hash of its key, independently of any digest the
    // maps keep.
    auto at = [](uint64_t key) { return MapKey{rt::MemoryU64(key).Hash()}.ApplyOn(U256(1)); };
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t want = i == 1 ? 1000 : i;
        if (erased(i)) {
            // An erased entry must not reach the slot, not even through the copy and the merge
            // that came after the erasure.
            EXPECT_EQ(slot.data.count(at(i * 977)), 0u) << i;
        } else {
            EXPECT_EQ(hexs(slot.data.at(at(i * 977)).bytes), enc(u64(want))) << i;
        }
    }
    EXPECT_EQ(hexs(slot.data.at(at(5 * 977 + 1)).bytes), enc(u64(1001)));
    EXPECT_EQ(target->as_sizeable()->Size(), kept + 1);
}

// Keys looked up before a disperse writes their entries by digest, and keys first looked up
// after it, find what it wrote; a write by key then goes over it.
TEST(Mappings, KeysFindTheEntriesADisperseWrote) {
    FakeSlot slot;
    auto type = mapping(dt::Primitive::String, u64t());
    auto stored = *rt::NewStorageRegister(type, &slot, U256(1), false);
    ASSERT_EQ(stored->as_keyable()->SetKey(str("a"), u64(1)), nullptr);
    ASSERT_EQ(stored->as_storable()->Store(), nullptr);

    // A new register, so that the lookups below are the first ones it sees.
    auto target = *rt::NewStorageRegister(type, &slot, U256(1), false);
    auto* t = target->as_keyable();
    // Sets up three different histories before the disperse: "a" was looked up and found, "b" was
    // looked up and missing, and "c" was not asked for at all.
    EXPECT_EQ((*t->GetKey(*str("a")))->as_u64()->Value(), 1u);
    EXPECT_EQ(*t->HasKey(*str("b")), false);
    auto mem = *rt::NewMemoryRegister(type);
    for (auto [key, v] : {std::pair{"a", 7}, {"b", 8}, {"c", 9}}) {
        ASSERT_EQ(mem->as_keyable()->SetKey(str(key), u64(v)), nullptr);
    }
    ASSERT_EQ(mem->as_dispersable()->Disperse(*target), nullptr);
    // One stored entry plus the two new ones. "a" is overwritten, from 1 to 7, and not counted
    // again.
    EXPECT_EQ(target->as_sizeable()->Size(), 3u);
    for (auto [key, want] : {std::pair{"a", 7u}, {"b", 8u}, {"c", 9u}}) {
        EXPECT_EQ((*t->GetKey(*str(key)))->as_u64()->Value(), want) << key;
    }
    // Writes over one entry the disperse made and deletes another, by key, so both must reach the
    // same entries the digests named.
    ASSERT_EQ(t->SetKey(str("b"), u64(5)), nullptr);
    ASSERT_EQ(t->DelKey(*str("c")), nullptr);
    EXPECT_EQ(target->as_sizeable()->Size(), 2u);
    ASSERT_EQ(target->as_storable()->Store(), nullptr);

    // Reads back from the slot alone: 7 from the disperse, 5 from the later write, and no "c".
    auto reread = *rt::NewStorageRegister(type, &slot, U256(1), false);
    auto* r = reread->as_keyable();
    EXPECT_EQ(reread->as_sizeable()->Size(), 2u);
    EXPECT_EQ((*r->GetKey(*str("a")))->as_u64()->Value(), 7u);
    EXPECT_EQ((*r->GetKey(*str("b")))->as_u64()->Value(), 5u);
    EXPECT_EQ(*r->HasKey(*str("c")), false);
}

// Checks that a sweep which stops halfway leaves the map able to answer for each of its keys,
// whether that entry was already erased or not.
TEST(Mappings, KeysAskedAgainAfterASweepThatFailsPartway) {
    FakeSlot slot;
    // The values are maps themselves, and a map with entries refuses to be swept. That is what
    // lets the sweep of the outer map fail inside one entry.
    auto type = mapping(dt::Primitive::String, mapping(dt::Primitive::U64, u64t()));
    auto outer = *rt::NewStorageRegister(type, &slot, U256(1), false);
    auto* k = outer->as_keyable();
    const char* keys[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                          "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
    for (const char* key : keys) {
        auto g = k->GenKey(str(key));
        ASSERT_EQ(g.error, nullptr) << key;
        // Only the inner map under "x" gets an entry; the others stay empty and can be swept.
        if (std::string_view(key) == "x") {
            ASSERT_EQ(g.value->as_keyable()->SetKey(u64(1), u64(1)), nullptr);
        }
    }
    // Deletes all the keys first, since a map with live entries would refuse the sweep before
    // reaching any inner value.
    for (const char* key : keys) {
        ASSERT_EQ(k->DelKey(*str(key)), nullptr) << key;
    }
    // The inner map under "x" is not empty: the sweep stops there, after erasing the entries
    // before it in its order.
    EXPECT_EQ(err(outer->as_storable()->Sweep()), "builtin.ValueError map is not empty");
    for (const char* key : keys) {
        // The lookup must succeed and answer false. An error would mean that the lookup tripped
        // over the state left by the failed sweep.
        auto has = k->HasKey(*str(key));
        ASSERT_TRUE(has) << key;
        EXPECT_FALSE(*has) << key;
    }
}

// A class passes on the limits of its fields: with a filled mapping inside it can be neither swept
// nor gathered.
TEST(Mappings, ClassHoldingAMappingCannotBeSwept) {
    FakeSlot slot;
    auto type = std::make_shared<dt::ClassType>(
        "C", dt::NewFields({{"m", mapping(dt::Primitive::U64, u64t())}}), std::nullopt);
    auto c = *rt::NewStorageRegister(type, &slot, U256(1), false);
    auto m = *c->as_fieldable()->GetFld(0);
    m->as_keyable()->SetKey(u64(1), u64(1));
    EXPECT_EQ(err(c->as_storable()->Sweep()), "builtin.TypeError unable to sweep inner value");
    EXPECT_EQ(err(c->as_gatherable()->Gather()),
              "builtin.StorageError class has non-gatherable value");
    // Asks the field directly. The star takes the answer out of its result, so this is a plain no
    // and not an error.
    EXPECT_FALSE(*rt::sweepable(*m));
}

TEST(Arrays, SizeMemoryCannotHoldIsRefused) {
    // 2^62 elements, where even 8 bytes for each would make 2^65, more than 64 bits can hold. A
    // plain product would wrap round to 0, so the size must be refused before memory is asked for.
    auto huge = std::make_shared<dt::ArrayType>(u64t(), uint64_t{1} << 62);
    // The explicit zero fills every element, also of an array inside a class.
    auto holder = std::make_shared<dt::ClassType>("C", dt::NewFields({{"a", huge}}), std::nullopt);
    const std::pair<const char*, rt::Result<rt::RegisterPtr>> made[] = {
        {"memory", rt::NewMemoryRegister(huge)},
        {"explicit zero", rt::NewExplicitZeroRegister(huge)},
        {"explicit zero in a class", rt::NewExplicitZeroRegister(holder)},
    };
    // The message is the same in all three cases, so the array inside the class reports its own
    // size and not an error about the class.
    for (const auto& [name, r] : made) {
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message(), "array of size 4611686018427387904 is too large") << name;
    }
}

} // namespace v083_container_test_cases
} // namespace
