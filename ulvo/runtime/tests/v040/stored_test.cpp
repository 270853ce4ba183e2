// Arrays, variable arrays, mappings and classes in their storage forms, and classes in memory.

#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/values/access.h"
#include "ulvo/runtime/v040/values/class.h"
#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/mapping.h"

namespace dt = ulvo::runtime::v040::datatypes;
namespace st = ulvo::runtime::v040::storage;
namespace vl = ulvo::runtime::v040::values;
using ulvo::runtime::Bytes32;
using ulvo::runtime::U256;
using vl::Value;
using zorn_test::hex;
using zorn_test::hexs;

namespace {
namespace v040_stored_test {

// The last byte is the lowest one, so b32(0) is the key U256(0) under which a slot looks.
Bytes32 b32(uint8_t last) {
    Bytes32 b{};
    b[31] = last;
    return b;
}

const dt::DatatypePtr& prim(dt::Primitive p) {
    return dt::primitive(p);
}
const dt::DatatypePtr& u64() {
    return prim(dt::Primitive::U64);
}

// A null exception means success and prints as ok, so that passing and failing calls can stand in
// one table of strings.
std::string text(const vl::Exception& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
// A load fails either with a runtime exception, printed with its kind, or with a plain error,
// printed as the bare message. That is why some expected texts for NewStorageRegister begin with
// builtin. and others do not.
std::string load_text(const vl::LoadError& e) {
    if (const auto* x = std::get_if<vl::Exception>(&e)) {
        return text(*x);
    }
    return std::get<ulvo::runtime::Error>(e).message();
}

// One borrowed slot of a fresh drive; `at` reads what the slot buffers under a key.
struct Slot {
    // The members build on one another in declaration order: disk, drive, accessor, then a slot
    // borrowed from that accessor. Moving one of them up would use a member before it is
    // initialised.
    std::shared_ptr<st::MemoryDisk> disk = *st::NewMemoryDisk(std::nullopt);
    std::shared_ptr<st::Drive> drive = st::NewDrive(disk, b32(1), b32(0xAA));
    st::Accessor access{drive, nullptr, true};
    st::Slot* slot = *access.Borrow(0, 0);

    // A dash stands for any failed read. The accessor has no meter, so a charge cannot be the
    // cause, and in these tests it means a missing or deleted key.
    std::string at(const U256& key) {
        auto b = slot->get(key);
        return b ? hexs(*b) : "-";
    }
    // Not a plain read: loading a list, mapping or class where nothing is stored buffers its
    // header record at the base key, so the order of make and at matters in a test.
    Value make(const dt::DatatypePtr& t, const U256& base = U256(0)) {
        auto v = vl::NewStorageRegister(t, slot, base);
        EXPECT_TRUE(v.has_value()) << load_text(v.error());
        return *v;
    }
};

// The key of element i is asked of ArrayIndex, the tests' one source for it, instead of being
// worked out here.
U256 elem(const U256& base, uint64_t i) {
    return st::ArrayIndex{i}.ApplyOn(base);
}

dt::DatatypePtr varray_of(const dt::DatatypePtr& e) {
    return std::make_shared<const dt::VarrayType>(e);
}
dt::DatatypePtr array_of(const dt::DatatypePtr& e, uint64_t n) {
    return std::make_shared<const dt::ArrayType>(e, n);
}
dt::DatatypePtr map_of(dt::Primitive k, const dt::DatatypePtr& v) {
    return std::make_shared<const dt::MappingType>(k, v);
}
// A class Point of the fields a (u64), b (string) and m (a mapping u64 to u64).
dt::DatatypePtr point() {
    // Built once and shared, so every caller gets the same type object.
    static const dt::DatatypePtr t = std::make_shared<const dt::ClassType>(
        "Point",
        dt::NewFields({{"a", u64()},
                       {"b", prim(dt::Primitive::String)},
                       {"m", map_of(dt::Primitive::U64, u64())}}),
        std::nullopt);
    return t;
}

TEST(V040Stored, VarrayLifecycle) {
    Slot s;
    Value v = s.make(varray_of(u64()));
    EXPECT_EQ(s.at(U256(0)), "03"); // a missing count is written at once
    EXPECT_EQ(vl::SizeOf(v), 0u);
    ASSERT_EQ(vl::Append(v, Value::U64(5)), nullptr);
    ASSERT_EQ(vl::Append(v, Value::U64(6)), nullptr);
    EXPECT_EQ(vl::SizeOf(v), 2u);
    EXPECT_EQ(s.at(U256(0)), "03");
    EXPECT_EQ(s.at(elem(U256(0), 0)), "-"); // nothing before Store
    ASSERT_EQ(vl::Store(v), nullptr);
    // The base key holds the count as an encoded u64, 0302 for two elements, and the elements have
    // keys of their own. Both reach the slot with Store; until then the appended values live in
    // the varray.
    EXPECT_EQ(s.at(U256(0)), "0302");
    EXPECT_EQ(s.at(elem(U256(0), 1)), "0306");

    // Shrinking sweeps the last element at once and again on Store.
    ASSERT_EQ(vl::Shrink(v), nullptr);
    EXPECT_EQ(s.at(elem(U256(0), 1)), "-");
    ASSERT_EQ(vl::Store(v), nullptr);
    EXPECT_EQ(s.at(U256(0)), "0301");

    struct Case {
        const char* what;
        std::string got, want;
    };
    // The calls run while the table is built, before the loop compares anything. The varray has
    // one element here, so index 1 is the first one out of bounds.
    const Case cases[] = {
        {"index past the count", text(vl::GetIdx(v, Value::U64(1)).error()),
         "builtin.AccessError: invalid varray index: out of bounds"},
        {"element of another type", text(vl::SetIdx(v, Value::U64(0), vl::NewString("x"))),
         "builtin.TypeError: invalid varray element: not a u64"},
        {"append a composite",
         text(vl::Append(s.make(varray_of(varray_of(u64())), U256(7)),
                         *vl::NewMemoryVarray(u64(), std::nullopt))),
         "builtin.ValueError: invalid varray element: not recordable"},
        {"storage value from elsewhere", text(vl::SetIdx(v, Value::U64(0), s.make(u64(), U256(9)))),
         "builtin.StorageError: storage domain mismatch"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
    // A storage u64 from elsewhere is recorded as a new element holding its value.
    ASSERT_EQ(vl::Append(v, s.make(u64(), U256(9))), nullptr);
    EXPECT_EQ(vl::SizeOf(v), 2u);

    // An empty varray refuses to shrink, so its count cannot fall below zero.
    Value empty = s.make(varray_of(u64()), U256(8));
    EXPECT_EQ(text(vl::Shrink(empty)), "builtin.ValueError: varray is empty");
}

TEST(V040Stored, CountRecords) {
    Slot s;
    // Key 1 gets a valid count of 3, and key 2 a record that is not a u64.
    ASSERT_TRUE(s.slot->set(U256(1), hex("0303")) == nullptr);
    ASSERT_TRUE(s.slot->set(U256(2), hex("0678")) == nullptr);
    // An array's length is part of its type, so a stored count of 3 does not load as an array of
    // 4. For a varray or a mapping the count is data, and only a record that does not decode is
    // refused. The texts below are matched to these rows by index.
    const std::pair<dt::DatatypePtr, U256> refused[] = {
        {array_of(u64(), 4), U256(1)},
        {varray_of(u64()), U256(2)},
        {map_of(dt::Primitive::U64, u64()), U256(2)},
    };
    const char* texts[] = {"array size does not match type", "data does not decode to a uint64",
                           "data does not decode to a uint64"};
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        auto v = vl::NewStorageRegister(refused[i].first, s.slot, refused[i].second);
        ASSERT_FALSE(v.has_value());
        EXPECT_EQ(load_text(v.error()), texts[i]);
    }
    // The record refused above for length 4 loads for length 3.
    Value a = s.make(array_of(u64(), 3), U256(1));
    EXPECT_EQ(vl::SizeOf(a), 3u);
    Value fresh = s.make(array_of(u64(), 4), U256(3));
    EXPECT_EQ(s.at(U256(3)), "0304");
    // No element was ever set, yet the gathered array has all four, each holding the default: the
    // last one reads as 0.
    Value gathered = vl::Gather(fresh).value();
    EXPECT_EQ(gathered.form(), vl::Form::MemoryArray);
    EXPECT_EQ(vl::SizeOf(gathered), 4u);
    EXPECT_EQ(gathered.ref<vl::ListRecord>().entries[3]->as_u64(), 0u);
}

// A presence test that fails (here the meter) is refused, never taken for a missing count:
// nothing is written over what is stored.
TEST(V040Stored, FailedPresenceTestIsNotAbsent) {
    Slot s;
    // Written through the drive and not through a slot, so the slot under test has to go to the
    // drive, and pay, to find it.
    ASSERT_TRUE(s.drive->WriteInternalStorage(0, b32(0), hex("0305")));
    // The two stored bytes cost 2 x 2 = 4 effort to read, one more than this limit. A separate
    // accessor is needed because the fixture's has no meter.
    auto m = ulvo::runtime::v040::metering::NewMeter({ulvo::runtime::SetEffortLimit(3)});
    st::Accessor a(s.drive, &m, true);
    st::Slot* slot = *a.Borrow(0, 0);
    for (const auto& t : {varray_of(u64()), map_of(dt::Primitive::U64, u64()), point()}) {
        auto v = vl::NewStorageRegister(t, slot, U256(0));
        ASSERT_FALSE(v.has_value()) << t->String();
        EXPECT_EQ(load_text(v.error()), "builtin.MeterExhausted: storage meter exhausted");
    }
    EXPECT_EQ(slot->buffered(), 0u);
}

TEST(V040Stored, MappingEntries) {
    Slot s;
    Value m = s.make(map_of(dt::Primitive::String, u64()));
    EXPECT_EQ(s.at(U256(0)), "03");
    const Value a = vl::NewString("a");
    const Value b = vl::NewString("b");
    // An entry's key comes from the hash of its map key applied to the mapping's base key, which
    // itself holds the count.
    const U256 at_a = st::MapKey{vl::Hash(a)}.ApplyOn(U256(0));
    struct Case {
        const char* what;
        std::string got, want;
    };
    auto has = [&](const Value& k) { return vl::HasKey(m, k).value() ? "yes" : "no"; };
    // Initialisers run in order, so each row works on what the rows above it did: "missing" has to
    // stand before "set a", and "store" before the two rows that read the slot.
    const Case first[] = {
        {"wrong key", text(vl::GetKey(m, Value::U64(1)).error()),
         "builtin.TypeError: invalid map key"},
        {"wrong value", text(vl::SetKey(m, a, b)), "builtin.TypeError: invalid map value"},
        {"missing", text(vl::GetKey(m, a).error()), "builtin.AccessError: map key does not exist"},
        {"set a", text(vl::SetKey(m, a, Value::U64(4))), "ok"},
        {"has a", has(a), "yes"},
        {"gen b", vl::GenKey(m, b).value().first ? "made" : "found", "made"},
        {"gen b again", vl::GenKey(m, b).value().first ? "made" : "found", "found"},
        {"set b", text(vl::SetKey(m, b, Value::U64(5))), "ok"},
        {"store", text(vl::Store(m)), "ok"},
        {"count", s.at(U256(0)), "0302"},
        {"entry a", s.at(at_a), "0304"},
    };
    for (const Case& c : first) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }

    // Loaded again: both entries go, and the count falls to 0 and is written so.
    Value again = s.make(map_of(dt::Primitive::String, u64()));
    EXPECT_EQ(vl::SizeOf(again), 2u);
    EXPECT_EQ(memory_of(vl::GetKey(again, a).value()).as_u64(), 4u);
    // A deleted key is condemned for as long as this loaded mapping lives: getting, setting and
    // generating it are all refused with a text of their own, while HasKey just answers no.
    ASSERT_EQ(vl::DelKey(again, a), nullptr);
    const Case condemned[] = {
        {"get", text(vl::GetKey(again, a).error()),
         "builtin.AccessError: map key has been condemned"},
        {"set", text(vl::SetKey(again, a, Value::U64(1))),
         "builtin.AccessError: map key has been condemned"},
        {"gen", text(vl::GenKey(again, a).error()),
         "builtin.AccessError: map key has been condemned"},
        {"sweep with entries", text(vl::Sweep(again)), "builtin.ValueError: map is not empty"},
    };
    for (const Case& c : condemned) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
    EXPECT_FALSE(vl::HasKey(again, a).value());
    ASSERT_EQ(vl::DelKey(again, b), nullptr);
    // Store removes the entries and writes the count as 0, which encodes as 03. The count record
    // itself goes only with the Sweep below, which is allowed now that the mapping is empty.
    ASSERT_EQ(vl::Store(again), nullptr);
    EXPECT_EQ(s.at(U256(0)), "03");
    EXPECT_EQ(s.at(at_a), "-");
    EXPECT_EQ(vl::SizeOf(s.make(map_of(dt::Primitive::String, u64()))), 0u);
    ASSERT_EQ(vl::Sweep(again), nullptr);
    EXPECT_EQ(s.at(U256(0)), "-");
}

// A storage form a value still holds never takes another's contents: a slot that loads again
// while its last load is held gives a form of its own. A form let go and filled again takes the
// new kind, key and value.
TEST(V040Stored, HeldLoadsKeepTheirValues) {
    Slot s;
    // The bytes are encoded u64 values, 7 and 9, written over one another at key 0 between the two
    // loads.
    const std::vector<uint8_t> seven{0x03, 0x07};
    const std::vector<uint8_t> nine{0x03, 0x09};
    ASSERT_EQ(s.slot->set(U256(0), seven), nullptr);
    Value held = s.make(u64());
    ASSERT_EQ(s.slot->set(U256(0), nine), nullptr);
    Value again = s.make(u64());
    EXPECT_EQ(memory_of(held).as_u64(), 7u);
    EXPECT_EQ(memory_of(again).as_u64(), 9u);
    // With both values let go, their forms are free to be filled again by the next load.
    held = Value();
    again = Value();
    Value other = s.make(prim(dt::Primitive::I64), U256(4));
    EXPECT_EQ(other.form(), vl::Form::StorageI64);
    // Nothing is stored at key 4, so the value has to be the default 0 and not the 9 that a reused
    // form last held.
    EXPECT_EQ(memory_of(other).as_i64(), 0);
    ASSERT_EQ(vl::Disperse(Value::I64(-2), other), nullptr);
    ASSERT_EQ(vl::Store(other), nullptr);
    EXPECT_EQ(s.at(U256(4)), hexs(vl::Encode(Value::I64(-2))));
    // Storing the new value must go to its own key 4; key 0 keeps the 9.
    EXPECT_EQ(s.at(U256(0)), "0309");
}

// The same for a map entry written again while a value holds what it held; the entry's form
// let go serves a later write, of another entry too, at that entry's key.
TEST(V040Stored, HeldEntriesKeepTheirValues) {
    Slot t;
    Value m = t.make(map_of(dt::Primitive::U64, u64()));
    const auto at = [&](uint64_t k) {
        return st::MapKey{vl::Hash(Value::U64(k))}.ApplyOn(U256(0));
    };
    const auto get = [&](uint64_t k) {
        return memory_of(vl::GetKey(m, Value::U64(k)).value()).as_u64();
    };
    ASSERT_EQ(vl::SetKey(m, Value::U64(1), Value::U64(10)), nullptr);
    // The entry exists already, so GenKey makes nothing and x takes the entry holding 10. The
    // writes below must leave that value alone.
    Value x = vl::GenKey(m, Value::U64(1)).value().second;
    // Key 1 is written while x holds its entry, then key 2 twice with nothing held, then key 1
    // again. After this the mapping has 12 and 21, and x still has 10.
    const std::pair<uint64_t, uint64_t> writes[] = {{1, 11}, {2, 20}, {2, 21}, {1, 12}};
    for (const auto& [k, n] : writes) {
        ASSERT_EQ(vl::SetKey(m, Value::U64(k), Value::U64(n)), nullptr);
    }
    EXPECT_EQ(memory_of(x).as_u64(), 10u);
    // The form put aside is x's, which x still holds.
    Value z = vl::GenKey(m, Value::U64(1)).value().second;
    ASSERT_EQ(vl::SetKey(m, Value::U64(1), Value::U64(13)), nullptr);
    EXPECT_EQ(memory_of(x).as_u64(), 10u);
    EXPECT_EQ(memory_of(z).as_u64(), 12u);
    // Emptying x and z frees the forms that held 10 and 12 before key 2 is written while y holds
    // its 21.
    x = Value();
    z = Value();
    // A form let go serves the next write of an entry a value holds.
    Value y = vl::GenKey(m, Value::U64(2)).value().second;
    ASSERT_EQ(vl::SetKey(m, Value::U64(2), Value::U64(22)), nullptr);
    EXPECT_EQ(memory_of(y).as_u64(), 21u);
    EXPECT_EQ(get(1), 13u);
    EXPECT_EQ(get(2), 22u);
    ASSERT_EQ(vl::Store(m), nullptr);
    // The stored entries are the last values written: 13 is 0d and 22 is 16 in hex.
    EXPECT_EQ(t.at(at(1)), "030d");
    EXPECT_EQ(t.at(at(2)), "0316");
}

// Two mappings of one slot against plain maps: an entry made and then written, as GENKEY and
// SETKEY of one key do, reads of other keys between, deletes, and the maps stored and loaded
// again. Each step's key is asked for again by the next, so the place found last serves some
// lookups and is stale for others.
TEST(V040Stored, TwoMappingsAgreeWithPlainMaps) {
    Slot s;
    const auto mt = map_of(dt::Primitive::U64, u64());
    const U256 bases[] = {U256(0), U256(1)};
    // For each mapping, the entries it should have and the keys deleted since it was last loaded.
    // Deleting moves a key from the first to the second, and a condemned key cannot be set, so no
    // key is in both.
    std::map<uint64_t, uint64_t> model[2];
    std::set<uint64_t> condemned[2];
    Value m[2] = {s.make(mt, bases[0]), s.make(mt, bases[1])};
    // A fixed seed with plain remainders gives the same steps on every run, so a step number in a
    // failure message can be reproduced.
    std::mt19937_64 rng(40);
    for (int step = 0; step < 800; ++step) {
        const int which = static_cast<int>(rng() % 2);
        Value& map = m[which];
        auto& want = model[which];
        // Six keys over 800 steps make repeated, deleted and regenerated keys common.
        const uint64_t k = rng() % 6;
        const std::string at = "step " + std::to_string(step);
        switch (rng() % 5) {
        case 0:
        case 1: {
            auto gen = vl::GenKey(map, Value::U64(k));
            // The break leaves only the switch; the comparison of both mappings at the end of the
            // step still runs.
            if (condemned[which].contains(k)) {
                EXPECT_EQ(text(gen.error()), "builtin.AccessError: map key has been condemned");
                break;
            }
            ASSERT_TRUE(gen.has_value()) << at;
            // GenKey reports an entry as made exactly when the model lacks the key.
            EXPECT_EQ(gen->first, !want.contains(k)) << at;
            ASSERT_EQ(vl::SetKey(map, Value::U64(k), Value::U64(step)), nullptr) << at;
            want[k] = step;
            break;
        }
        case 2: {
            const vl::Exception e = vl::DelKey(map, Value::U64(k));
            if (want.contains(k) && !condemned[which].contains(k)) {
                ASSERT_EQ(e, nullptr) << at;
                want.erase(k);
                condemned[which].insert(k);
            } else {
                // Deleting a key that is absent or already condemned is an error, not a silent
                // success.
                EXPECT_NE(e, nullptr) << at;
            }
            break;
        }
        case 3: {
            auto got = vl::GetKey(map, Value::U64(k));
            ASSERT_EQ(got.has_value(), want.contains(k)) << at;
            if (got) {
                EXPECT_EQ(memory_of(*got).as_u64(), want[k]) << at;
            }
            break;
        }
        default:
            // Both mappings are stored into the slot they share before it is saved, so that the
            // reload sees the changes of both. Loading again also ends the condemnation of deleted
            // keys, so that set is cleared.
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(vl::Store(m[i]), nullptr) << at;
            }
            ASSERT_EQ(s.slot->save(), nullptr) << at;
            for (int i = 0; i < 2; ++i) {
                m[i] = s.make(mt, bases[i]);
                condemned[i].clear();
            }
        }
        // Both mappings are compared after every step, not just the one that was changed, so a
        // write that landed in its neighbour would show at once.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(vl::SizeOf(m[i]), model[i].size()) << at;
            for (uint64_t q = 0; q < 6; ++q) {
                ASSERT_EQ(vl::HasKey(m[i], Value::U64(q)).value(), model[i].contains(q)) << at;
            }
        }
    }
}

TEST(V040Stored, Dispersing) {
    Slot s;
    // A stored varray of five elements, each holding 9.
    ASSERT_TRUE(s.slot->set(U256(1), hex("0305")) == nullptr);
    for (uint64_t i = 0; i < 5; ++i) {
        ASSERT_EQ(s.slot->set(elem(U256(1), i), hex("0309")), nullptr);
    }
    Value two = *vl::NewMemoryVarray(u64(), std::nullopt);
    ASSERT_EQ(vl::Append(two, Value::U64(1)), nullptr);
    ASSERT_EQ(vl::Append(two, Value::U64(2)), nullptr);
    Value five = s.make(varray_of(u64()), U256(1));
    // Dispersing two values into five overwrites the first two and keeps the rest: the count stays
    // 5, element 1 becomes 2 and element 2 is still 9.
    ASSERT_EQ(vl::Disperse(two, five), nullptr);
    ASSERT_EQ(vl::Store(five), nullptr);
    EXPECT_EQ(s.at(U256(1)), "0305");
    EXPECT_EQ(s.at(elem(U256(1), 1)), "0302");
    EXPECT_EQ(s.at(elem(U256(1), 2)), "0309");
    Value none = s.make(varray_of(u64()), U256(2));
    // An empty target grows to take both values.
    ASSERT_EQ(vl::Disperse(two, none), nullptr);
    EXPECT_EQ(vl::SizeOf(none), 2u);

    Value three = *vl::NewMemoryArray(u64(), 3, std::nullopt);
    // The length belongs to the type, so an array of 3 does not go into an array of 4, even with
    // equal element types.
    EXPECT_EQ(text(vl::Disperse(three, s.make(array_of(u64(), 4), U256(3)))),
              "builtin.TypeError: storable array must be the same type");
    EXPECT_EQ(text(vl::Disperse(three, none)),
              "builtin.ValueError: storable is not a storage array");

    Value mm = *vl::NewMemoryMapping(dt::Primitive::U64, u64(), std::nullopt);
    ASSERT_EQ(vl::MapSetKey(mm, Value::U64(1), Value::U64(2)), nullptr);
    Value sm = s.make(map_of(dt::Primitive::U64, u64()), U256(4));
    ASSERT_EQ(vl::Disperse(mm, sm), nullptr);
    EXPECT_EQ(vl::SizeOf(sm), 1u);
    // The key types agree here; the differing value types, u64 and bool, are enough for the
    // refusal.
    EXPECT_EQ(text(vl::Disperse(
                  mm, s.make(map_of(dt::Primitive::U64, prim(dt::Primitive::Bool)), U256(5)))),
              "builtin.TypeError: storage map must have the same type");
}

TEST(V040Stored, InnerMappingsBlockSweeping) {
    Slot s;
    const auto inner = map_of(dt::Primitive::U64, u64());
    Value arr = s.make(array_of(inner, 2), U256(1));
    Value vr = s.make(varray_of(inner), U256(2));
    // An array has its two inner mappings from the start, but a varray is empty until it grows by
    // one.
    ASSERT_EQ(vl::Grow(vr), nullptr);
    // One entry goes into the first inner mapping of each list, because a mapping with entries
    // refuses to be swept and so stops the sweep of the list around it.
    for (const Value& list : {arr, vr}) {
        Value first = vl::GetIdx(list, Value::U64(0)).value();
        ASSERT_EQ(vl::SetKey(first, Value::U64(1), Value::U64(1)), nullptr);
    }
    // The two lists report the same text under different kinds, TypeError for the array and
    // RuntimeFailure for the varray.
    EXPECT_EQ(text(vl::Sweep(arr)), "builtin.TypeError: unable to sweep inner value");
    EXPECT_EQ(text(vl::Sweep(vr)), "builtin.RuntimeFailure: unable to sweep inner value");
    // The refused sweep leaves the array's length record in place.
    EXPECT_EQ(s.at(U256(1)), "0302");
    EXPECT_EQ(text(vl::Gather(arr).error()),
              "builtin.StorageError: array has non-gatherable value");
}

TEST(V040Class, MemoryForm) {
    auto c = vl::NewMemoryClass(point(), std::nullopt);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(hexs(vl::Encode(*c)), "0d0f");
    // The size counts the declared fields, not those that have been set: no field is set yet.
    EXPECT_EQ(vl::SizeOf(*c), 3u);
    EXPECT_EQ(vl::GetFld(*c, 0)->as_u64(), 0u); // the default, not kept
    EXPECT_EQ(hexs(vl::Encode(*c)), "0d0f");
    // Field b is set before a, yet a comes first in the encoding, as the search for 61 and 62, the
    // hex of the two names, shows below. The bytes therefore do not depend on the order of
    // assignment.
    ASSERT_EQ(vl::SetFld(*c, 1, vl::NewString("x")), nullptr);
    ASSERT_EQ(vl::SetFld(*c, 0, Value::U64(7)), nullptr);
    const std::string enc = hexs(vl::Encode(*c));
    auto back = vl::NewMemoryClass(point(), zorn_test::hex(enc));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(hexs(vl::Encode(*back)), enc);
    EXPECT_LT(enc.find("61"), enc.find("62")); // a before b
    EXPECT_EQ(hexs(vl::Encode(vl::Copy(*c))), enc);

    // The slots are 0 for a, 1 for b and 2 for m, so 3 is the first invalid one.
    const std::pair<std::string, std::string> cases[] = {
        {text(vl::GetFld(*c, 3).error()), "builtin.AccessError: invalid class field: &3"},
        {text(vl::SetFld(*c, 3, Value::U64(1))), "builtin.AccessError: invalid class field: &3"},
        {text(vl::SetFld(*c, 0, vl::NewString("y"))),
         "builtin.TypeError: invalid field value: not a u64"},
    };
    for (const auto& [got, want] : cases) {
        EXPECT_EQ(got, want);
    }
    // A document with a field that Point does not declare is refused, and the message names the
    // field.
    ulvo::runtime::zorn::Document unknown;
    unknown.SetRaw("z", ulvo::runtime::zorn::Raw(hex("0301")));
    auto bad = vl::NewMemoryClass(point(), unknown.Bytes());
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "invalid data for field 'z': no such field");
}

TEST(V040Class, StorageForm) {
    Slot s;
    Value c = s.make(point(), U256(1));
    // The header of a stored class is its field count, written on the first load when it is
    // missing.
    EXPECT_EQ(s.at(U256(1)), "0303");
    // The storage form words the two refusals differently, "field slot" for a set and "class
    // field" for a get, while the memory form uses the second text for both.
    EXPECT_EQ(text(vl::SetFld(c, 3, Value::U64(1))), "builtin.AccessError: invalid field slot: &3");
    EXPECT_EQ(text(vl::GetFld(c, 3).error()), "builtin.AccessError: invalid class field: &3");

    Value mem = *vl::NewMemoryClass(point(), std::nullopt);
    ASSERT_EQ(vl::SetFld(mem, 0, Value::U64(9)), nullptr);
    // Brings a = 9 over from the memory form. Field b is then set on the storage form directly,
    // and one Store writes both.
    ASSERT_EQ(vl::Disperse(mem, c), nullptr);
    ASSERT_EQ(vl::SetFld(c, 1, vl::NewString("hi")), nullptr);
    ASSERT_EQ(vl::Store(c), nullptr);
    EXPECT_EQ(s.at(st::ClassField{0}.ApplyOn(U256(1))), "0309");

    // Loaded again: the header is not rewritten, the fields read from the slot.
    ASSERT_EQ(s.slot->set(U256(1), hex("0309")), nullptr);
    Value again = s.make(point(), U256(1));
    EXPECT_EQ(s.at(U256(1)), "0309");
    // The mapping in field m is what cannot be gathered into memory.
    EXPECT_EQ(text(vl::Gather(again).error()),
              "builtin.StorageError: class has non-gatherable value");
    Value m = vl::GetFld(again, 2).value();
    // Field b comes back from the slot as "hi", two bytes long.
    EXPECT_EQ(vl::SizeOf(vl::GetFld(again, 1).value()), 2u);
    // An entry in m makes that mapping refuse to be swept, and the class with it; the header is
    // still there afterwards.
    ASSERT_EQ(vl::SetKey(m, Value::U64(1), Value::U64(1)), nullptr);
    ASSERT_EQ(vl::Store(m), nullptr);
    EXPECT_EQ(text(vl::Sweep(again)), "builtin.TypeError: unable to sweep inner value");
    EXPECT_EQ(s.at(U256(1)), "0309");
}

} // namespace v040_stored_test
} // namespace
