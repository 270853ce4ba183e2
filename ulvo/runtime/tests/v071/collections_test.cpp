/*
 * Exercises v071 mappings, classes and storage registers through their own calls, comparing most
 * results as hex encodings or as error text. Memory values live on their own, while storage values
 * are loaded over a FakeSlot whose cells, counters and switches the tests read and set. A storage
 * register keeps its own view of its entries, so tests of what persists call Store and then load a
 * second register at the same key. Loading is itself a step with effects, since on a mutable slot
 * it can write a count.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <tuple>

#include "ulvo/runtime/tests/v071/fake_slot.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/v071/values/primitive.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace {
namespace v071_collections_test {

namespace rt = ulvo::runtime::v071;
namespace dt = rt::datatypes;
using rt::Primitive;
using rt::RegisterPtr;
using ulvo::runtime::U256;
using v071_test::FakeSlot;
using zorn_test::hex;
using zorn_test::hexs;

const dt::DatatypePtr& prim(Primitive p) {
    return dt::primitive(p);
}

// A null exception means success, so this reads as "ok" for calls that return a bare exception,
// just as the template below does for calls that return an expected.
std::string what(const rt::Exception& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
template <class T> std::string what(const tl::expected<T, rt::Exception>& r) {
    return r ? "ok" : what(r.error());
}

// The elements of a pack, each as hex.
std::vector<std::string> pack_elements(std::span<const uint8_t> bytes) {
    std::vector<std::string> out;
    auto d = ulvo::runtime::zorn::NewDezornizer(bytes);
    auto pack = d->DezornizePacked();
    // A mapping's pack alternates key and value, so in the callers the even indexes are keys and
    // the odd ones their values.
    while (!pack->Done()) {
        out.push_back(hexs(pack->DezornizeAny()->bytes()));
    }
    return out;
}

RegisterPtr u64(uint64_t v) {
    return rt::make_u64(v);
}

// --- mappings --------------------------------------------------------------------------

TEST(V071Mappings, MemoryEntriesAndSortedEncoding) {
    auto m = *rt::NewMemoryMapping(Primitive::U64, prim(Primitive::String), std::nullopt);
    for (uint64_t k : {10, 2, 7}) {
        ASSERT_FALSE(m->SetKey(u64(k), rt::make_string("v" + std::to_string(k))));
    }
    // Keys went in as 10, 2, 7 and come out as 2, 7, 10. Three entries make six elements, with
    // keys at 0, 2 and 4; a number's encoding here is 03 followed by its bytes, so 10 is 030a.
    auto elems = pack_elements(m->Encode());
    ASSERT_EQ(elems.size(), 6u);
    EXPECT_EQ(elems[0], "0302");
    EXPECT_EQ(elems[2], "0307");
    EXPECT_EQ(elems[4], "030a");
    auto back = rt::NewMemoryRegister(m->Type(), m->Encode());
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)->Encode(), m->Encode());

    // The number 1 would fit a u64, but the key's kind is checked and not its range, so a signed
    // key is refused before any lookup.
    auto wrong = rt::MemoryI64(1);
    EXPECT_EQ(what(m->GetKey(wrong)), "builtin.TypeError: invalid map key");
    EXPECT_EQ(what(m->HasKey(wrong)), "builtin.TypeError: invalid map key");
    EXPECT_EQ(what(m->GetKey(*u64(3))), "builtin.AccessError: map key does not exist");
    EXPECT_EQ(what(m->DelKey(*u64(3))), "builtin.AccessError: map key does not exist");
    EXPECT_EQ(m->Size(), 3u);
    // A refused write must leave no entry behind. The GenKey below relies on this: it finds key 3
    // still absent and reports that it made it.
    EXPECT_EQ(what(m->SetKey(u64(3), u64(3))), "builtin.TypeError: invalid map value");

    // GenKey makes a missing entry with the empty value of its type, here the empty string 06.
    // generated() speaks of the latest call only, so it turns false when the second call finds the
    // entry and returns the same pointer.
    auto made = m->GenKey(u64(3));
    ASSERT_TRUE(made);
    EXPECT_TRUE(static_cast<rt::MemoryMapping&>(*m).generated());
    EXPECT_EQ(hexs((*made)->Encode()), "06");
    auto again = m->GenKey(u64(3));
    EXPECT_FALSE(static_cast<rt::MemoryMapping&>(*m).generated());
    EXPECT_EQ(*again, *made);

    // Merge: the other's value wins, both operands stay.
    auto other = *rt::NewMemoryMapping(Primitive::U64, prim(Primitive::String), std::nullopt);
    ASSERT_FALSE(other->SetKey(u64(2), rt::make_string("new")));
    // The result is a separate map: key 2 reads "new" (066e6577) there and still "v2" (067632) in
    // m.
    auto merged = m->Merge(*other);
    ASSERT_TRUE(merged);
    EXPECT_EQ(hexs((*(*merged)->GetKey(*u64(2)))->Encode()), "066e6577");
    EXPECT_EQ(hexs((*m->GetKey(*u64(2)))->Encode()), "067632");
    EXPECT_EQ(other->Size(), 1u);
    EXPECT_EQ(what(m->Merge(*u64(1))), "builtin.ValueError: merge insert must be a memory map");
}

// Two or more bytes or u256 keys still have one encoding: bytewise and numeric order.
TEST(V071Mappings, BytesAndU256KeysEncode) {
    auto b = *rt::NewMemoryMapping(Primitive::Bytes, prim(Primitive::U64), std::nullopt);
    for (const char* k : {"0203", "01", "0201"}) {
        ASSERT_FALSE(b->SetKey(rt::make_bytes(hex(k)), u64(1)));
    }
    auto be = pack_elements(b->Encode());
    // Bytewise order puts 01 before 0201 although it is shorter, and 0201 before 0203; insertion
    // order was 0203, 01, 0201.
    EXPECT_EQ((std::vector<std::string>{be[0], be[2], be[4]}),
              (std::vector<std::string>{"0601", "060201", "060203"}));
    auto n = *rt::NewMemoryMapping(Primitive::U256, prim(Primitive::U64), std::nullopt);
    // Sorted by number these are 5, 300 and 2^70. 300 is 1 * 256 + 44, hence 012c in the second
    // key.
    for (U256 k : {U256(1) << 70, U256(5), U256(300)}) {
        ASSERT_FALSE(n->SetKey(rt::MemoryU256::make(k), u64(1)));
    }
    auto ne = pack_elements(n->Encode());
    EXPECT_EQ(ne[0], "0305");
    EXPECT_EQ(ne[2], "03012c");
}

// A key's bytes, made in place for the primitives, are its value's own encoding: across the
// edges of each encoding, texts and byte strings past the size held in place, an absent byte
// string, and values that take the encoder's way.
TEST(V071Mappings, KeyBytesAreTheKeysEncoding) {
    const std::string long_text(60, 'x');
    const std::vector<uint8_t> long_bytes(45, 0xab);
    ulvo::runtime::Bytes32 id{};
    id[0] = 1;
    id[31] = 0xff;
    // The numbers straddle changes in encoded length: 255 takes one byte and 256 takes two, with
    // the signed and unsigned extremes at the ends. An empty byte string and one made from a
    // default view are listed apart because they are different values.
    const RegisterPtr keys[] = {
        rt::make_bool(false),
        rt::make_bool(true),
        u64(0),
        u64(255),
        u64(256),
        u64(~uint64_t{0}),
        rt::MemoryI64::make(0),
        rt::MemoryI64::make(-1),
        rt::MemoryI64::make(std::numeric_limits<int64_t>::min()),
        rt::MemoryI64::make(std::numeric_limits<int64_t>::max()),
        rt::MemoryU256::make(U256(0)),
        rt::MemoryU256::make(U256(1) << 200),
        rt::make_string(""),
        rt::make_string("k7"),
        rt::make_string(long_text),
        rt::make_bytes({}),
        rt::make_bytes(hex("00ff")),
        rt::make_bytes(long_bytes),
        std::make_shared<rt::MemoryBytes>(rt::BytesView{}),
        std::make_shared<rt::MemoryIdentifier>(id),
    };
    for (const RegisterPtr& k : keys) {
        const auto want = k->Encode();
        const ulvo::runtime::KeyBytes got = rt::KeyRef(k).bytes();
        EXPECT_EQ(hexs(got.view()), hexs(want));
    }
}

TEST(V071Mappings, StorageKeyStatuses) {
    auto type = std::make_shared<dt::MappingType>(Primitive::U64, prim(Primitive::U64));
    FakeSlot slot;
    auto m = *rt::NewStorageRegister(type, &slot, U256(1));
    // Loading over an unwritten key writes the entry count at once; 03 is the encoding of zero.
    EXPECT_EQ(hexs(slot.data.at(U256(1))), "03");
    ASSERT_FALSE(m->SetKey(u64(4), u64(40)));
    EXPECT_EQ(m->Size(), 1u);
    // Overwriting an entry must not raise the count, so it stays 1 and is stored as 0301.
    ASSERT_FALSE(m->SetKey(u64(4), u64(41)));
    EXPECT_EQ(m->Size(), 1u);
    ASSERT_FALSE(m->Store());
    EXPECT_EQ(hexs(slot.data.at(U256(1))), "0301");

    // Reloaded: the key is stored; deleting condemns it.
    auto s = *rt::NewStorageRegister(type, &slot, U256(1));
    EXPECT_EQ(*s->HasKey(*u64(4)), true);
    // A map that still holds entries refuses its sweep; the later Sweep passes only because key 4
    // was deleted first.
    EXPECT_EQ(what(s->Sweep()), "builtin.ValueError: map is not empty");
    ASSERT_FALSE(s->DelKey(*u64(4)));
    // A deleted stored key is not the same as an absent one. For the rest of this register's life,
    // reading, generating and writing it are all refused with their own error, while HasKey simply
    // answers false and the size drops to 0.
    EXPECT_EQ(what(s->GetKey(*u64(4))), "builtin.AccessError: map key has been condemned");
    EXPECT_EQ(what(s->GenKey(u64(4))), "builtin.AccessError: map key has been condemned");
    EXPECT_EQ(what(s->SetKey(u64(4), u64(1))), "builtin.AccessError: map key has been condemned");
    EXPECT_EQ(*s->HasKey(*u64(4)), false);
    EXPECT_EQ(s->Size(), 0u);
    // Taken after DelKey and before Store, so the drop by one below shows that the cell is removed
    // by Store.
    std::size_t entries = slot.data.size();
    ASSERT_FALSE(s->Store());
    EXPECT_EQ(hexs(slot.data.at(U256(1))), "03");
    EXPECT_EQ(slot.data.size(), entries - 1); // the entry is swept
    // With the size at 0 the sweep also removes the count cell, so nothing is left at the map's
    // own key.
    ASSERT_FALSE(s->Sweep());
    EXPECT_EQ(slot.data.count(U256(1)), 0u);
    EXPECT_EQ(what(s->GetKey(*u64(9))), "builtin.AccessError: map key does not exist");

    // A presence test that fails is no absent key.
    auto t = *rt::NewStorageRegister(type, &slot, U256(2));
    // Set after the load, which itself reads the slot. The failed read must surface as a storage
    // error: taking it for "no such key" would add an entry and raise the count to 1.
    slot.fail_read = true;
    EXPECT_EQ(what(t->SetKey(u64(1), u64(1))), "builtin.StorageError: storage meter exhausted");
    EXPECT_EQ(t->Size(), 0u);
}

// A key held as a word names the entry its value names, in both forms, for every word kind and
// across the edges of its encoding; a word of another kind is refused as its value is.
TEST(V071Mappings, WordKeysNameTheEntriesOfTheirValues) {
    using rt::Word;
    struct Case {
        Word kind;
        Primitive primitive;
        std::vector<uint64_t> words;
    };
    // Signed words are held as their two's complement bits, so 1 << 63 is the smallest i64 and (1
    // << 63) - 1 the largest.
    const Case cases[] = {
        {Word::Bool, Primitive::Bool, {0, 1}},
        {Word::U64, Primitive::U64, {0, 1, 255, 256, uint64_t{1} << 63, ~uint64_t{0}}},
        {Word::I64,
         Primitive::I64,
         {0, 1, static_cast<uint64_t>(int64_t{-1}), static_cast<uint64_t>(int64_t{-256}),
          uint64_t{1} << 63, (uint64_t{1} << 63) - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Any kind that differs from the case's own will do: Bool, except for the Bool case, which
        // takes U64.
        const Word other = c.kind == Word::Bool ? Word::U64 : Word::Bool;
        // Builds the full value that a word stands for, so that the same key can be given in both
        // ways.
        const auto shared = [&](uint64_t w) {
            RegisterPtr v;
            rt::RegisterWords::fill(v, c.kind, w);
            return v;
        };
        FakeSlot slot;
        auto type = std::make_shared<dt::MappingType>(c.primitive, prim(Primitive::U64));
        auto memory = *rt::NewMemoryRegister(type);
        auto storage = *rt::NewStorageRegister(type, &slot, U256(1));
        // The same steps run against the memory and the storage form, which must agree on what a
        // word key names.
        for (const auto& m : {memory, storage}) {
            for (std::size_t i = 0; i < c.words.size(); ++i) {
                const rt::KeyRef word(c.kind, c.words[i]);
                const RegisterPtr value = shared(c.words[i]);
                // Written through the word, read through the value, and the other way.
                ASSERT_FALSE(m->SetKey(word, u64(i)));
                EXPECT_EQ(static_cast<const rt::MemoryU64&>(**m->GetKey(*value)).Value(), i);
                // The offset of 100 tells the second write from the first: word number 2 reads 2
                // after the write by word and 102 after the write by value.
                ASSERT_FALSE(m->SetKey(value, u64(i + 100)));
                EXPECT_EQ(static_cast<const rt::MemoryU64&>(**m->GetKey(word)).Value(), i + 100);
                EXPECT_TRUE(*m->HasKey(word));
                EXPECT_EQ(what(m->SetKey(rt::KeyRef(other, 1), u64(0))),
                          "builtin.TypeError: invalid map key");
            }
            // Two writes went to each key and one more was refused, so a larger size would mean
            // that a word and its value had made separate entries.
            EXPECT_EQ(m->Size(), c.words.size());
            ASSERT_FALSE(m->DelKey(rt::KeyRef(c.kind, c.words[0])));
            EXPECT_FALSE(*m->HasKey(*shared(c.words[0])));
        }
        // The memory form encodes its keys as their values do.
        auto by_value = *rt::NewMemoryRegister(type);
        // Starts at 1 because the first word was deleted above, and uses i + 100 because that was
        // the last value written to each key.
        for (std::size_t i = 1; i < c.words.size(); ++i) {
            ASSERT_FALSE(by_value->SetKey(shared(c.words[i]), u64(i + 100)));
        }
        EXPECT_EQ(memory->Encode(), by_value->Encode());
    }
}

// A memory map whose entries hold their keys and values as words answers every question as one
// whose entries hold values: sizes, encodings, plain forms, copies, merges and disperses, for
// every word kind; a word value of another type is refused as its value is.
TEST(V071Mappings, WordEntriesAnswerAsValueEntries) {
    using rt::Word;
    // The word beside each kind is the second key and its value; the first key is zero. For Bool
    // these two are all the keys there are.
    const std::tuple<Word, Primitive, uint64_t> cases[] = {
        {Word::Bool, Primitive::Bool, 1},
        {Word::U64, Primitive::U64, ~uint64_t{0}},
        {Word::I64, Primitive::I64, static_cast<uint64_t>(int64_t{-5})},
    };
    for (const auto& [kind, primitive, w] : cases) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto shared = [kind = kind](uint64_t v) {
            RegisterPtr r;
            rt::RegisterWords::fill(r, kind, v);
            return r;
        };
        auto type = std::make_shared<dt::MappingType>(primitive, prim(primitive));
        // Gathers the answers of one map into a single text, so two maps can be compared at once.
        // Each call disperses into a fresh slot, so the cells listed come from that map alone.
        const auto view = [&](const RegisterPtr& m) {
            FakeSlot slot;
            auto target = *rt::NewStorageRegister(type, &slot, U256(1));
            std::string out = std::to_string(m->Size()) + " " + hexs(m->Encode()) + " " +
                              std::to_string(m->value_size().size) + " " +
                              hexs(m->Copy()->Encode()) + " " + what(m->Disperse(*target)) + " " +
                              what(target->Store());
            for (const auto& [key, cell] : slot.data) {
                out += " " + hexs(cell);
            }
            for (uint64_t k : {uint64_t{0}, w}) {
                out += " " + hexs((*m->GetKey(*shared(k)))->Encode());
            }
            return out;
        };
        auto words = *rt::NewMemoryRegister(type);
        auto& held = static_cast<rt::MemoryMapping&>(*words);
        // Generate on the absent key 0 makes a zero entry and holds it as a word, which is_word
        // confirms; without that check the test could pass while comparing two maps of full
        // values.
        auto g = held.Generate(rt::KeyRef(kind, 0));
        ASSERT_TRUE(g.has_value());
        EXPECT_TRUE((*g)->is_word());
        EXPECT_TRUE(held.generated());
        ASSERT_FALSE(held.SetWord(rt::KeyRef(kind, w), kind, w));
        // The same two entries, zero to zero and w to w, made through the calls that take full
        // values.
        auto values = *rt::NewMemoryRegister(type);
        ASSERT_TRUE(values->GenKey(shared(0)).has_value());
        ASSERT_FALSE(values->SetKey(shared(w), shared(w)));

        EXPECT_EQ(view(words), view(values));
        EXPECT_EQ(words->Norm(), values->Norm());
        // Both maps hold equal entries, so merging one into the other must change nothing.
        EXPECT_EQ((*values->Merge(*words))->Encode(), values->Encode());
        const Word other = kind == Word::Bool ? Word::U64 : Word::Bool;
        // The key is of the right kind here and only the value is wrong; the next check swaps
        // this, so each error names the operand at fault.
        EXPECT_EQ(what(held.SetWord(rt::KeyRef(kind, 0), other, 0)),
                  "builtin.TypeError: invalid map value");
        EXPECT_EQ(what(held.SetWord(rt::KeyRef(other, 0), kind, 0)),
                  "builtin.TypeError: invalid map key");
        // A Bool map with both keys present has no absent key to look for. For the other kinds 2
        // is absent, since only 0 and w were written.
        if (kind != Word::Bool) {
            EXPECT_EQ(what(held.Find(rt::KeyRef(kind, 2))),
                      "builtin.AccessError: map key does not exist");
        }
    }
}

// The plain form walks the entries in the order of their keys' digests, through erases that
// move entries in the table, copies and merges, for short keys and for keys longer than a word.
TEST(V071Mappings, PlainFormWalksInDigestOrder) {
    // With no padding the keys are one or two characters long; with 40 they are 41 or 42.
    for (const std::size_t pad : {std::size_t{0}, std::size_t{40}}) {
        SCOPED_TRACE(pad);
        const auto key = [&](int i) {
            return rt::make_string(std::string(pad, 'k') + std::to_string(i));
        };
        auto type = std::make_shared<dt::MappingType>(Primitive::String, prim(Primitive::U64));
        auto m = *rt::NewMemoryRegister(type);
        for (int i = 0; i < 30; ++i) {
            ASSERT_FALSE(m->SetKey(key(i), u64(i)));
        }
        // The ordered map sorts by digest, so walking it gives the expected order independently of
        // how the table places its entries.
        std::map<rt::Bytes32, int> want;
        for (int i = 0; i < 30; ++i) {
            // Removes 0, 3, 6 and so on up to 27, ten of the thirty keys, which leaves twenty.
            if (i % 3 == 0) {
                ASSERT_FALSE(m->DelKey(*key(i)));
            } else {
                want.emplace(key(i)->Hash(), i);
            }
        }
        const auto plain_of = [&](const std::map<rt::Bytes32, int>& entries) {
            rt::PlainEntries out;
            for (const auto& [hash, i] : entries) {
                out.emplace_back(key(i)->Norm(), u64(i)->Norm());
            }
            return rt::Plain{std::move(out)};
        };
        EXPECT_EQ(m->Norm(), plain_of(want));
        EXPECT_EQ(m->Copy()->Norm(), plain_of(want));
        auto other = *rt::NewMemoryRegister(type);
        // Key 0 was erased above and comes back, while key 30 was never there, so the merge covers
        // both and ends with twenty-two entries.
        for (int i : {0, 30}) {
            ASSERT_FALSE(other->SetKey(key(i), u64(i)));
            want.emplace(key(i)->Hash(), i);
        }
        EXPECT_EQ((*m->Merge(*other))->Norm(), plain_of(want));
    }
}

TEST(V071Mappings, DisperseMergesIntoStorage) {
    auto type = std::make_shared<dt::MappingType>(Primitive::String, prim(Primitive::U64));
    FakeSlot slot;
    auto stored = *rt::NewStorageRegister(type, &slot, U256(1));
    ASSERT_FALSE(stored->SetKey(rt::make_string("a"), u64(1)));
    ASSERT_FALSE(stored->Store());

    auto mem = *rt::NewMemoryRegister(type);
    ASSERT_FALSE(mem->SetKey(rt::make_string("b"), u64(2)));
    // A second register over the same cells: it must take "a" from the slot and "b" from the
    // memory map, and hold both once stored.
    auto target = *rt::NewStorageRegister(type, &slot, U256(1));
    ASSERT_FALSE(mem->Disperse(*target));
    ASSERT_FALSE(target->Store());
    auto reread = *rt::NewStorageRegister(type, &slot, U256(1));
    EXPECT_EQ(reread->Size(), 2u);
    EXPECT_EQ(hexs((*reread->GetKey(*rt::make_string("b")))->Encode()), "0302");

    // The key types match and only the value types differ, which is enough for the disperse to be
    // refused.
    auto other = std::make_shared<dt::MappingType>(Primitive::String, prim(Primitive::String));
    EXPECT_EQ(what(mem->Disperse(**rt::NewStorageRegister(other, &slot, U256(5)))),
              "builtin.TypeError: storage map must have the same type");

    // Arrays refuse to sweep a mapping that holds entries, before deleting anything.
    auto arr_type = std::make_shared<dt::ArrayType>(type, 1);
    auto arr = *rt::NewStorageRegister(arr_type, &slot, U256(7));
    auto inner = *arr->GetIdx(0);
    // The entry is set on the inner map but not stored, and the array must refuse its sweep all
    // the same.
    ASSERT_FALSE(inner->SetKey(rt::make_string("x"), u64(1)));
    int deletes = slot.deletes;
    EXPECT_EQ(what(arr->Sweep()), "builtin.TypeError: unable to sweep inner value");
    EXPECT_EQ(slot.deletes, deletes);
}

// Keys looked up before a disperse writes their entries by digest, and keys first looked up
// after it, find what it wrote; a write by key then goes over it.
TEST(V071Mappings, KeysFindTheEntriesADisperseWrote) {
    auto type = std::make_shared<dt::MappingType>(Primitive::String, prim(Primitive::U64));
    FakeSlot slot;
    auto stored = *rt::NewStorageRegister(type, &slot, U256(1));
    ASSERT_FALSE(stored->SetKey(rt::make_string("a"), u64(1)));
    ASSERT_FALSE(stored->Store());

    auto target = *rt::NewStorageRegister(type, &slot, U256(1));
    // The target has now seen "a" as present and "b" as absent, and has not been asked about "c".
    // What it remembers from these lookups must not hide what the disperse writes next.
    EXPECT_EQ(hexs((*target->GetKey(*rt::make_string("a")))->Encode()), "0301");
    EXPECT_EQ(*target->HasKey(*rt::make_string("b")), false);
    auto mem = *rt::NewMemoryRegister(type);
    for (auto [key, v] : {std::pair{"a", 7}, {"b", 8}, {"c", 9}}) {
        ASSERT_FALSE(mem->SetKey(rt::make_string(key), u64(v)));
    }
    ASSERT_FALSE(mem->Disperse(*target));
    // "a" was overwritten and "b" and "c" were added, so the count goes from 1 to 3 and not to 4.
    EXPECT_EQ(target->Size(), 3u);
    for (auto [key, want] : {std::pair{"a", "0307"}, {"b", "0308"}, {"c", "0309"}}) {
        EXPECT_EQ(hexs((*target->GetKey(*rt::make_string(key)))->Encode()), want) << key;
    }
    ASSERT_FALSE(target->SetKey(rt::make_string("b"), u64(5)));
    // "c" came from the disperse and was not yet stored, so deleting it must keep it out of the
    // slot; the reread below finds only "a" and "b".
    ASSERT_FALSE(target->DelKey(*rt::make_string("c")));
    EXPECT_EQ(target->Size(), 2u);
    ASSERT_FALSE(target->Store());

    auto reread = *rt::NewStorageRegister(type, &slot, U256(1));
    EXPECT_EQ(reread->Size(), 2u);
    EXPECT_EQ(hexs((*reread->GetKey(*rt::make_string("a")))->Encode()), "0307");
    EXPECT_EQ(hexs((*reread->GetKey(*rt::make_string("b")))->Encode()), "0305");
    EXPECT_EQ(*reread->HasKey(*rt::make_string("c")), false);
}

// --- classes ---------------------------------------------------------------------------

std::shared_ptr<const dt::ClassType> point() {
    // The static makes all callers share one type object. The field order matters to the tests,
    // which use 0 for x, 1 for name and 2 for tags; the mapping in tags is what makes the class
    // refuse to be gathered or swept.
    static const auto type = std::make_shared<const dt::ClassType>(
        "Point",
        dt::NewFields(
            {{"x", prim(Primitive::U64)},
             {"name", prim(Primitive::String)},
             {"tags", std::make_shared<dt::MappingType>(Primitive::U64, prim(Primitive::U64))}}),
        std::nullopt);
    return type;
}

TEST(V071Classes, MemoryFields) {
    auto c = *rt::NewMemoryClass(point(), std::nullopt);
    EXPECT_EQ(c->Size(), 3u);
    // A field that was not set reads as the empty value of its type, here the empty string.
    EXPECT_EQ(hexs((*c->GetFld(1))->Encode()), "06");
    EXPECT_EQ(what(c->GetFld(3)), "builtin.AccessError: invalid class field: &3");
    EXPECT_EQ(what(c->SetFld(0, rt::make_string("x"))),
              "builtin.TypeError: invalid field value: not a u64");
    ASSERT_FALSE(c->SetFld(1, rt::make_string("p")));
    auto doc = c->Encode();
    // Only name was set, so this also checks that a document made with unset fields loads and
    // encodes back to the same bytes.
    auto back = *rt::NewMemoryClass(point(), doc);
    EXPECT_EQ(back->Encode(), doc);
    // The sum is 8 for the u64 x and 1 for the text "p"; the empty tags add nothing.
    EXPECT_EQ(back->value_size().size, 8 + 1); // x absent: its fixed size; name present

    // A field name that the class does not have is an error, not data to be ignored.
    ulvo::runtime::zorn::Document bad;
    bad.SetRaw("y", ulvo::runtime::zorn::Raw(hex("0301")));
    EXPECT_EQ(rt::NewMemoryClass(point(), bad.Bytes()).error().message(),
              "invalid data for field 'y': no such field");
    EXPECT_TRUE(c->BuiltinMethods()[0] == nullptr);
}

TEST(V071Classes, StorageFields) {
    FakeSlot slot;
    auto c = *rt::NewStorageRegister(point(), &slot, U256(1));
    // The cell at the class's own key holds its field count, 3, written by the first load.
    EXPECT_EQ(hexs(slot.data.at(U256(1))), "0303");
    int writes = slot.writes;
    auto again = *rt::NewStorageRegister(point(), &slot, U256(1));
    EXPECT_EQ(slot.writes, writes); // a present count is left alone

    // Fields run from 0 to 2, so 3 is the first index past the end. The text says "field slot"
    // here, while the memory class says "class field".
    EXPECT_EQ(what(c->SetFld(3, u64(1))), "builtin.AccessError: invalid field slot: &3");
    auto a = *c->GetFld(0);
    auto b = *c->GetFld(0);
    EXPECT_NE(a, b); // reads are not cached
    ASSERT_FALSE(c->SetFld(0, u64(9)));
    // The write shows through the same register before Store is called.
    EXPECT_EQ(hexs((*c->GetFld(0))->Encode()), "0309");
    ASSERT_FALSE(c->Store());

    // A storage mapping cannot be gathered, so neither can a class that holds one.
    EXPECT_EQ(what(again->Gather()), "builtin.StorageError: class has non-gatherable value");
    // Flat repeats the first two fields of Point in the same order and is loaded at the same key,
    // so its x is the 9 stored above. Without a mapping field it can be gathered.
    auto flat = std::make_shared<const dt::ClassType>(
        "Flat", dt::NewFields({{"x", prim(Primitive::U64)}, {"name", prim(Primitive::String)}}),
        std::nullopt);
    auto stored_flat = *rt::NewStorageRegister(flat, &slot, U256(1));
    auto gathered = stored_flat->Gather();
    ASSERT_TRUE(gathered) << what(gathered);
    // Every field is present: both names are in the document.
    auto doc = hexs((*gathered)->Encode());
    // The hex is the text "name". That field was never set, so finding it shows that gathering
    // writes out unset fields too.
    EXPECT_NE(doc.find(hexs(hex("6e616d65"))), std::string::npos);
    EXPECT_EQ(hexs((*(*gathered)->GetFld(0))->Encode()), "0309");

    // A mapping field with entries stops the sweep before anything is deleted.
    auto tags = *again->GetFld(2);
    ASSERT_FALSE(tags->SetKey(u64(1), u64(1)));
    ASSERT_FALSE(tags->Store());
    // Loaded after the tags were stored, so it learns of the entry from the slot; the unchanged
    // delete count shows that the check comes before any removal.
    auto fresh = *rt::NewStorageRegister(point(), &slot, U256(1));
    int deletes = slot.deletes;
    EXPECT_EQ(what(fresh->Sweep()), "builtin.TypeError: unable to sweep inner value");
    EXPECT_EQ(slot.deletes, deletes);
}

// A never-written class reads through a read-only slot: nothing is written there.
TEST(V071Classes, ReadOnlyLoadWritesNothing) {
    // On a mutable slot this load would write the field count, so the empty data is what proves
    // that the read-only path skips it.
    FakeSlot readonly(false);
    auto c = rt::NewStorageRegister(point(), &readonly, U256(1));
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_TRUE(readonly.data.empty());
    EXPECT_EQ(hexs((*(*c)->GetFld(0))->Encode()), "03");
}

// A disk that holds no area of the logic yet holds nothing: every kind loads empty, and the
// first load of a mutable slot writes the lengths and counts as for an unwritten key.
TEST(V071Storage, AnAreaNotHeldYetReadsAsNothingStored) {
    struct Case {
        dt::DatatypePtr type;
        std::size_t size;
    };
    // The sizes follow from the types alone: an array has its declared length 2 and a class its 3
    // fields, while a list and a map start at 0.
    for (const auto& c : std::vector<Case>{
             {std::make_shared<dt::ArrayType>(prim(Primitive::U64), 2), 2},
             {std::make_shared<dt::VarrayType>(prim(Primitive::U64)), 0},
             {std::make_shared<dt::MappingType>(Primitive::U64, prim(Primitive::U64)), 0},
             {point(), 3},
         }) {
        SCOPED_TRACE(c.type->String());
        FakeSlot slot;
        slot.area_held = false;
        auto v = rt::NewStorageRegister(c.type, &slot, U256(1));
        ASSERT_TRUE(v) << v.error().message();
        EXPECT_EQ((*v)->Size(), c.size);
    }

    FakeSlot fresh;
    fresh.area_held = false;
    auto n = *rt::NewStorageRegister(prim(Primitive::U64), &fresh, U256(1));
    // An unwritten u64 reads as zero, the same as if the area existed without the key.
    EXPECT_EQ(hexs(n->Encode()), "03");
    auto c = *rt::NewStorageRegister(point(), &fresh, U256(2));
    EXPECT_EQ(hexs((*c->GetFld(0))->Encode()), "03");
    FakeSlot map_slot;
    map_slot.area_held = false;
    auto m = *rt::NewStorageRegister(
        std::make_shared<dt::MappingType>(Primitive::U64, prim(Primitive::U64)), &map_slot,
        U256(1));
    map_slot.area_held = false; // the count written at load made the area; drop it again
    // A missing area must count as an absent key and not as a failed read, which would be an
    // error; that is why the SetKey below succeeds and raises the size to 1.
    EXPECT_EQ(*m->HasKey(*u64(4)), false);
    EXPECT_EQ(what(m->GetKey(*u64(4))), "builtin.AccessError: map key does not exist");
    ASSERT_FALSE(m->SetKey(u64(4), u64(7)));
    EXPECT_EQ(m->Size(), 1u);
}

} // namespace v071_collections_test
} // namespace
