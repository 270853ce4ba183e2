#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "support/digest.h"
#include "ulvo/runtime/tests/map_form_cases.h"
#include "ulvo/runtime/tests/v032/machine.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v032/state/driver.h"
#include "ulvo/runtime/v032/values/access.h"
#include "ulvo/runtime/v032/values/storage.h"
#include "ulvo/runtime/zorn/older.h"

namespace {
namespace v032_storage_test_cases {

namespace v = ulvo::runtime::v032::values;
namespace dt = ulvo::runtime::v032::datatypes;
namespace st = ulvo::runtime::v032::state;
namespace dr = ulvo::runtime::v032::drivers;
using ulvo::runtime::U256;
using zorn_test::hex;
using zorn_test::hexs;

using P = dt::Primitive;

dt::DatatypePtr prim(P p) {
    return dt::primitive(p);
}
dt::DatatypePtr array_of(dt::DatatypePtr e, uint64_t n) {
    return std::make_shared<const dt::ArrayType>(std::move(e), n);
}
dt::DatatypePtr varray_of(dt::DatatypePtr e) {
    return std::make_shared<const dt::VarrayType>(std::move(e));
}
dt::DatatypePtr map_of(P k, dt::DatatypePtr val) {
    return std::make_shared<const dt::MappingType>(k, std::move(val));
}
dt::DatatypePtr class_of(std::vector<dt::TypeField> f, std::string name = "C") {
    return std::make_shared<const dt::ClassType>(std::move(name), dt::NewFields(std::move(f)),
                                                 std::nullopt);
}

// Keys as the layout places them, computed apart from the engine.
U256 digest(std::span<const uint8_t> b) {
    return U256::from_be32(velk::support::blake2b_256(b).data());
}
U256 at(const U256& base, uint64_t i) {
    return digest(base.to_be32()) + U256(i);
}
U256 entry(const U256& base, const v::Value& key) {
    auto h = velk::support::blake2b_256(v::Data(key));
    std::vector<uint8_t> b;
    auto k = base.to_be32();
    b.insert(b.end(), k.begin(), k.end());
    b.push_back('.');
    b.insert(b.end(), h.begin(), h.end());
    return digest(b);
}
std::string key_hex(const U256& k) {
    auto b = k.to_be32();
    return hexs(std::vector<uint8_t>(b.begin(), b.end()));
}

v::Value u64(uint64_t n) {
    return v::Value::U64(n);
}

// A state's entries, keys and bytes in hex.
std::map<std::string, std::string> entries_of(const st::DebugStateDriver& d) {
    std::map<std::string, std::string> out;
    for (const auto& [k, b] : d.entries()) {
        out[hexs(std::vector<uint8_t>(k.begin(), k.end()))] = hexs(b);
    }
    return out;
}

// One state with slot 0 borrowed; the value of slot 0 lives at key 0.
struct Slot {
    explicit Slot(uint8_t address = 0) {
        st::Bytes32 a{};
        a[31] = address;
        d = st::NewDebugStateDriver("l", a);
        slot = d->Borrow(0).value();
    }
    std::unique_ptr<st::DebugStateDriver> d;
    dr::InfiniteFuelTank tank;
    st::SlotDriver* slot = nullptr;

    v::Value load(const dt::DatatypePtr& t) {
        auto r = v::NewStorageRegister(t, *slot, U256(0), tank);
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : v::Value();
    }
    // Store, then return the slot and borrow it again.
    st::AccessReceipt save(const v::Value& val) {
        auto e = v::Store(val);
        EXPECT_FALSE(e) << e->error;
        auto r = d->Return(*slot, tank);
        EXPECT_TRUE(r.status);
        slot = d->Borrow(0).value();
        return r.receipt;
    }
    // The stored state as the drivers write it, read back into a new driver.
    void reopen() {
        auto bytes = d->Zornize().value().Packed();
        auto fresh = st::NewDebugStateDriver("x", st::Bytes32{});
        auto r = ulvo::runtime::zorn::older::NewDezornizer(bytes);
        ASSERT_TRUE(r);
        ASSERT_TRUE(fresh->Dezornize(*r));
        d = std::move(fresh);
        slot = d->Borrow(0).value();
    }
    std::map<std::string, std::string> entries() const { return entries_of(*d); }
};

std::string raised(const v::Raised& e) {
    return e ? e->kind + ": " + e->error : "none";
}
std::string raised(const v::ValueResult& r) {
    return r ? "none" : r.error().kind + ": " + r.error().error;
}

// A memory value of the type with `fill` applied to it.
v::Value memory(const dt::DatatypePtr& t, const std::function<void(const v::Value&)>& fill) {
    v::Value m = v::NewMemoryRegister(t, std::nullopt).value();
    fill(m);
    return m;
}

TEST(V032Storage, LayoutAndReload) {
    const U256 base(0);
    auto cls = class_of({{"x", prim(P::U64)}, {"y", prim(P::Bool)}});
    auto nested = varray_of(varray_of(prim(P::U64)));
    struct Case {
        const char* name;
        dt::DatatypePtr type;
        std::function<void(const v::Value&)> fill;
        std::map<std::string, std::string> layout;
        // What a gather gives back, when not the memory value itself.
        std::function<void(const v::Value&)> gathered = nullptr;
    };
    const Case cases[] = {
        {"varray",
         varray_of(prim(P::U64)),
         [](const v::Value& m) {
             ASSERT_FALSE(v::AppendTo(m, u64(7)));
             ASSERT_FALSE(v::AppendTo(m, u64(9)));
         },
         {{key_hex(base), "0302"}, {key_hex(at(base, 0)), "0307"}, {key_hex(at(base, 1)), "0309"}}},
        // An absent element is skipped; an array writes no count.
        {"array",
         array_of(prim(P::U64), 2),
         [](const v::Value& m) { ASSERT_FALSE(v::IndexSet(m, 1, u64(4))); },
         {{key_hex(at(base, 1)), "0304"}},
         [](const v::Value& m) {
             ASSERT_FALSE(v::IndexSet(m, 0, u64(0)));
             ASSERT_FALSE(v::IndexSet(m, 1, u64(4)));
         }},
        {"mapping",
         map_of(P::U64, prim(P::String)),
         [](const v::Value& m) { ASSERT_FALSE(v::KeySet(m, u64(5), v::NewString("a"))); },
         {{key_hex(base), "0301"}, {key_hex(entry(base, u64(5))), "0661"}}},
        // The field count is written; an unset field is not.
        {"class",
         cls,
         [](const v::Value& m) { ASSERT_FALSE(v::FieldSet(m, 0, u64(3))); },
         {{key_hex(base), "0302"}, {key_hex(at(base, 0)), "0303"}},
         [](const v::Value& m) {
             ASSERT_FALSE(v::FieldSet(m, 0, u64(3)));
             ASSERT_FALSE(v::FieldSet(m, 1, v::Value::Bool(false)));
         }},
        {"nested varray",
         nested,
         [](const v::Value& m) {
             v::Value inner = v::NewMemoryRegister(varray_of(prim(P::U64)), std::nullopt).value();
             ASSERT_FALSE(v::AppendTo(inner, u64(1)));
             ASSERT_FALSE(v::AppendTo(m, inner));
         },
         {{key_hex(base), "0301"},
          {key_hex(at(base, 0)), "0301"},
          {key_hex(at(at(base, 0), 0)), "0301"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slot s;
        v::Value m = memory(c.type, c.fill);
        v::Value stored = s.load(c.type);
        ASSERT_EQ(raised(v::DisperseInto(m, stored)), "none");
        s.save(stored);
        EXPECT_EQ(s.entries(), c.layout);

        s.reopen();
        v::Value again = s.load(c.type);
        if (again.has(v::Gatherable)) {
            auto g = v::GatherOf(again);
            ASSERT_TRUE(g) << g.error().error;
            auto want = c.gathered ? memory(c.type, c.gathered) : m;
            EXPECT_EQ(hexs(v::Data(*g)), hexs(v::Data(want)));
        } else {
            auto got = v::KeyGet(again, u64(5));
            ASSERT_TRUE(got);
            EXPECT_EQ(v::text_of(v::memory_of(*got)), "a");
            EXPECT_EQ(v::SizeOf(again), 1u);
        }
    }
}

TEST(V032Storage, Refusals) {
    auto vu = varray_of(prim(P::U64));
    auto au = array_of(prim(P::U64), 2);
    auto mu = map_of(P::U64, prim(P::U64));
    auto cls = class_of({{"x", prim(P::U64)}, {"y", prim(P::Bool)}});
    struct Case {
        const char* name;
        std::function<std::string(Slot&)> run;
        const char* want;
    };
    const Case cases[] = {
        {"array index at the bound", [&](Slot& s) { return raised(v::IndexGet(s.load(au), 2)); },
         "builtin.AccessError: invalid array index: out of bounds"},
        {"varray index 2^63",
         [&](Slot& s) { return raised(v::IndexSet(s.load(vu), uint64_t{1} << 63, u64(1))); },
         "builtin.AccessError: invalid varray index: out of bounds"},
        {"array element type",
         [&](Slot& s) { return raised(v::IndexSet(s.load(au), 0, v::NewString("x"))); },
         "builtin.TypeError: invalid array element: not a u64"},
        {"varray append type",
         [&](Slot& s) { return raised(v::AppendTo(s.load(vu), v::Value::Bool(true))); },
         "builtin.TypeError: invalid varray element: not a u64"},
        {"append of a compound",
         [&](Slot& s) {
             auto t = varray_of(vu);
             return raised(v::AppendTo(s.load(t), v::NewMemoryRegister(vu, std::nullopt).value()));
         },
         "builtin.ValueError: invalid varray element: not recordable"},
        {"shrink of an empty varray", [&](Slot& s) { return raised(v::ShrinkOf(s.load(vu))); },
         "builtin.ValueError: varray is empty"},
        {"element of another state",
         [&](Slot& s) {
             Slot other(1);
             auto elem = v::FitIntoStorable(u64(1), *other.slot, at(U256(0), 0), other.tank);
             return raised(v::IndexSet(s.load(au), 0, *elem));
         },
         "builtin.StorageError: slot address does not match driver"},
        {"element at another key",
         [&](Slot& s) {
             auto elem = v::FitIntoStorable(u64(1), *s.slot, at(U256(0), 1), s.tank);
             return raised(v::IndexSet(s.load(au), 0, *elem));
         },
         "builtin.StorageError: storage key does not match slot"},
        {"map key type", [&](Slot& s) { return raised(v::KeyGet(s.load(mu), v::NewString("k"))); },
         "builtin.TypeError: invalid map key"},
        {"map value type",
         [&](Slot& s) { return raised(v::KeySet(s.load(mu), u64(1), v::NewString("k"))); },
         "builtin.TypeError: invalid map value"},
        {"map get of a missing key", [&](Slot& s) { return raised(v::KeyGet(s.load(mu), u64(1))); },
         "builtin.AccessError: map key does not exist"},
        {"map del of a missing key", [&](Slot& s) { return raised(v::KeyDel(s.load(mu), u64(1))); },
         "builtin.AccessError: map key does not exist"},
        {"map set after del",
         [&](Slot& s) {
             auto m = s.load(mu);
             EXPECT_FALSE(v::KeySet(m, u64(1), u64(2)));
             EXPECT_FALSE(v::KeyDel(m, u64(1)));
             EXPECT_FALSE(*v::KeyHas(m, u64(1)));
             EXPECT_EQ(raised(v::KeyGen(m, u64(1)).map([](auto&& p) { return p.second; })),
                       "builtin.AccessError: map key has been condemned");
             return raised(v::KeySet(m, u64(1), u64(3)));
         },
         "builtin.AccessError: map key has been condemned"},
        {"disperse onto a condemned key",
         [&](Slot& s) {
             auto m = s.load(mu);
             EXPECT_FALSE(v::KeySet(m, u64(1), u64(2)));
             EXPECT_FALSE(v::KeyDel(m, u64(1)));
             auto mem =
                 memory(mu, [](const v::Value& x) { ASSERT_FALSE(v::KeySet(x, u64(1), u64(3))); });
             return raised(v::DisperseInto(mem, m));
         },
         "builtin.AccessError: map key has been condemned"},
        {"sweep of a mapping with entries",
         [&](Slot& s) {
             auto m = s.load(mu);
             EXPECT_FALSE(v::KeySet(m, u64(1), u64(2)));
             return raised(v::SweepOf(m));
         },
         "builtin.RuntimeFailure: map is not empty"},
        {"class get beyond the fields",
         [&](Slot& s) { return raised(v::FieldGet(s.load(cls), 2)); },
         "builtin.AccessError: invalid class field: &2"},
        {"class set beyond the fields",
         [&](Slot& s) { return raised(v::FieldSet(s.load(cls), 2, u64(1))); },
         "builtin.AccessError: invalid field slot: &2"},
        {"class field type", [&](Slot& s) { return raised(v::FieldSet(s.load(cls), 1, u64(1))); },
         "builtin.TypeError: invalid field value: not a bool"},
        {"memory mapping into a storage array",
         [&](Slot& s) {
             return raised(
                 v::DisperseInto(v::NewMemoryRegister(mu, std::nullopt).value(), s.load(au)));
         },
         "builtin.ValueError: storable is not a storage map"},
        {"memory mapping of another value type",
         [&](Slot& s) {
             auto other = map_of(P::U64, prim(P::String));
             return raised(
                 v::DisperseInto(v::NewMemoryRegister(other, std::nullopt).value(), s.load(mu)));
         },
         "builtin.TypeError: storage map must have the same type"},
        {"memory array into a storage varray",
         [&](Slot& s) {
             return raised(
                 v::DisperseInto(v::NewMemoryRegister(au, std::nullopt).value(), s.load(vu)));
         },
         "builtin.ValueError: storable is not a storage array"},
        {"memory array of another size",
         [&](Slot& s) {
             auto other = array_of(prim(P::U64), 3);
             return raised(
                 v::DisperseInto(v::NewMemoryRegister(other, std::nullopt).value(), s.load(au)));
         },
         "builtin.TypeError: storable array must be the same type"},
        {"memory class of another type",
         [&](Slot& s) {
             auto other = class_of({{"x", prim(P::U64)}, {"y", prim(P::Bool)}}, "D");
             return raised(
                 v::DisperseInto(v::NewMemoryRegister(other, std::nullopt).value(), s.load(cls)));
         },
         "builtin.TypeError: storable class must be the same type"},
        {"gather of an array of mappings",
         [&](Slot& s) { return raised(v::GatherOf(s.load(array_of(mu, 1)))); },
         "builtin.StorageError: array has non-gatherable value"},
        {"sweep of an array holding a mapping with entries",
         [&](Slot& s) {
             auto a = s.load(array_of(mu, 2));
             EXPECT_FALSE(v::KeySet(*v::IndexGet(a, 1), u64(1), u64(1)));
             return raised(v::SweepOf(a));
         },
         "builtin.TypeError: unable to sweep inner value"},
        {"sweep of a varray holding a mapping with entries",
         [&](Slot& s) {
             auto a = s.load(varray_of(mu));
             EXPECT_FALSE(v::GrowOf(a));
             EXPECT_FALSE(v::KeySet(*v::IndexGet(a, 0), u64(1), u64(1)));
             return raised(v::SweepOf(a));
         },
         "builtin.RuntimeFailure: unable to sweep inner value"},
        // A refusal below a field is not passed over as success.
        {"sweep of a class whose varray holds a mapping with entries",
         [&](Slot& s) {
             auto c = s.load(class_of({{"v", varray_of(mu)}}));
             auto inner = *v::FieldGet(c, 0);
             EXPECT_FALSE(v::GrowOf(inner));
             EXPECT_FALSE(v::KeySet(*v::IndexGet(inner, 0), u64(1), u64(1)));
             EXPECT_FALSE(v::FieldSet(c, 0, inner));
             return raised(v::SweepOf(c));
         },
         "builtin.RuntimeFailure: unable to sweep inner value"},
        {"sweep of a class whose mapping has entries",
         [&](Slot& s) {
             auto c = s.load(class_of({{"x", prim(P::U64)}, {"m", mu}}));
             EXPECT_FALSE(v::FieldSet(
                 c, 0, v::FitIntoStorable(u64(5), *s.slot, at(U256(0), 0), s.tank).value()));
             EXPECT_FALSE(v::Store(c));
             auto m = *v::FieldGet(c, 1);
             EXPECT_FALSE(v::KeySet(m, u64(1), u64(1)));
             EXPECT_FALSE(v::FieldSet(c, 1, m));
             auto e = raised(v::SweepOf(c));
             // Nothing was swept, not even the field before it.
             EXPECT_EQ(zorn_test::held(s.slot->Read(at(U256(0), 0))), hex("0305"));
             return e;
         },
         "builtin.TypeError: unable to sweep inner value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slot s;
        EXPECT_EQ(c.run(s), c.want);
    }
}

// A stored string caches its own text: moving a text into or out of storage copies it, and a
// change in place on either side stays there. Byte strings share their bytes instead.
TEST(V032Storage, StoredTextsKeepTheirOwnCopy) {
    struct Case {
        const char* name;
        P kind;
        // Gets the storage value (held at key 0) and the memory value it was moved with.
        std::function<std::pair<v::Value, v::Value>(Slot&, const v::Value& text)> move;
        bool shared;
    };
    auto text = [](P kind, std::string_view s) {
        return kind == P::String ? v::NewString(s) : v::NewBytes(v::Buffer(s.begin(), s.end()));
    };
    const std::function<std::pair<v::Value, v::Value>(Slot&, const v::Value&)> gathered =
        [](Slot& s, const v::Value& t) {
            EXPECT_TRUE(s.slot->Write(U256(0), v::Data(t)));
            auto stored = s.load(v::Type(t));
            return std::pair{stored, *v::GatherOf(stored)};
        };
    const std::function<std::pair<v::Value, v::Value>(Slot&, const v::Value&)> recorded =
        [](Slot& s, const v::Value& t) {
            return std::pair{*v::FitIntoStorable(t, *s.slot, U256(0), s.tank), t};
        };
    const std::function<std::pair<v::Value, v::Value>(Slot&, const v::Value&)> dispersed =
        [](Slot& s, const v::Value& t) {
            auto stored = s.load(v::Type(t));
            EXPECT_FALSE(v::DisperseInto(t, stored));
            return std::pair{stored, t};
        };
    const Case cases[] = {
        {"gathered string", P::String, gathered, false},
        {"recorded string", P::String, recorded, false},
        {"dispersed string", P::String, dispersed, false},
        {"gathered bytes", P::Bytes, gathered, true},
        {"recorded bytes", P::Bytes, recorded, true},
        {"dispersed bytes", P::Bytes, dispersed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slot s;
        auto [stored, memory] = c.move(s, text(c.kind, "abc"));
        // A change through the memory side.
        ASSERT_FALSE(v::IndexSet(memory, 1, text(c.kind, "X")));
        EXPECT_EQ(std::string(v::text_of(v::memory_of(stored))), c.shared ? "aXc" : "abc");
        // A change through the storage side, which Store then writes.
        ASSERT_FALSE(v::IndexSet(stored, 2, text(c.kind, "Y")));
        EXPECT_EQ(std::string(v::text_of(memory)), c.shared ? "aXY" : "aXc");
        s.save(stored);
        EXPECT_EQ(s.entries().at(key_hex(U256(0))), c.shared ? "06615859" : "06616259");
    }
}

// A stored primitive records like its memory value: appended to a stored varray, its value
// goes to the new element's key and the value it came from stays where it was.
TEST(V032Storage, StoredPrimitivesAppendTheirValue) {
    const std::pair<P, const char*> cases[] = {
        {P::U64, "0307"}, {P::String, "06616263"}, {P::Bool, "02"}, {P::U256, "030102"}};
    for (const auto& [p, bytes] : cases) {
        SCOPED_TRACE(dt::primitive_string(p));
        Slot s;
        ASSERT_TRUE(s.slot->Write(U256(5), hex(bytes)));
        auto from = v::NewStorageRegister(prim(p), *s.slot, U256(5), s.tank).value();
        auto a = s.load(varray_of(prim(p)));
        ASSERT_EQ(raised(v::AppendTo(a, from)), "none");
        EXPECT_EQ(v::SizeOf(a), 1u);
        s.save(a);
        EXPECT_EQ(s.entries(),
                  (std::map<std::string, std::string>{{key_hex(U256(0)), "0301"},
                                                      {key_hex(U256(5)), bytes},
                                                      {key_hex(at(U256(0), 0)), bytes}}));
    }
}

// A bool or 64-bit number stored as the store writes it is read without the codec; read so or
// not, every stored form reads as the codec reads the same bytes in memory: a table of
// encodings, canonical and not, and random ones, for each of the word types.
TEST(V032Storage, StoredWordsReadAsTheCodecReadsThem) {
    std::vector<std::vector<uint8_t>> cases = {
        {},
        {0x00},
        {0x01},
        {0x02},
        {0x01, 0x00},
        {0x02, 0x01},
        {0x03},
        {0x04},
        {0x03, 0x00},
        {0x04, 0x00},
        {0x03, 0x00, 0x05},
        {0x13, 0x05},
        {0x83, 0x00},
        {0x05, 0x01},
        {0x03, 0x80, 0, 0, 0, 0, 0, 0, 0},
        {0x04, 0x80, 0, 0, 0, 0, 0, 0, 0},
        {0x04, 0x80, 0, 0, 0, 0, 0, 0, 1},
        {0x03, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
        {0x03, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
        {0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x04, 0x01, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{255}, uint64_t{256}, uint64_t{1} << 63,
                       ~uint64_t{0}}) {
        cases.push_back(v::Data(v::Value::U64(n)));
        cases.push_back(v::Data(v::Value::I64(static_cast<int64_t>(n))));
        cases.push_back(v::Data(v::Value::I64(-static_cast<int64_t>(n >> 1))));
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> b(1 + rng() % 10);
        for (auto& x : b) {
            x = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
        }
        b[0] = static_cast<uint8_t>(1 + rng() % 5);
        cases.push_back(std::move(b));
    }
    for (P p : {P::Bool, P::U64, P::I64}) {
        for (const auto& b : cases) {
            SCOPED_TRACE(hexs(b));
            Slot s;
            s.d->SetState(U256(0).to_be32(), b);
            auto stored = v::NewStorageRegister(prim(p), *s.slot, U256(0), s.tank);
            // Nothing or a deletion is read as a null element.
            auto mem = v::NewMemoryRegister(prim(p), b.empty() ? std::vector<uint8_t>{0x00} : b);
            ASSERT_EQ(stored.has_value(), mem.has_value());
            if (mem) {
                const v::Value& held = v::memory_of(*stored);
                EXPECT_EQ(held.form(), mem->form());
                EXPECT_EQ(v::Data(held), v::Data(*mem));
            }
        }
    }
}

TEST(V032Storage, ConstructorRefusals) {
    const std::tuple<dt::DatatypePtr, const char*, const char*> cases[] = {
        {array_of(prim(P::U64), 2), "0303", "array size does not match type"},
        {array_of(prim(P::U64), 2), "0601", "data does not decode to a uint64"},
        {varray_of(prim(P::U64)), "0601", "data does not decode to a uint64"},
        {map_of(P::U64, prim(P::U64)), "0601", "data does not decode to a uint64"},
    };
    for (const auto& [t, stored, want] : cases) {
        Slot s;
        ASSERT_TRUE(s.slot->Write(U256(0), hex(stored)));
        auto r = v::NewStorageRegister(t, *s.slot, U256(0), s.tank);
        ASSERT_FALSE(r) << t->String();
        EXPECT_EQ(r.error().message(), want);
    }
    // A matching size, and a base slot that reads back empty, both load.
    Slot s;
    ASSERT_TRUE(s.slot->Write(U256(0), hex("0302")));
    EXPECT_TRUE(v::NewStorageRegister(array_of(prim(P::U64), 2), *s.slot, U256(0), s.tank));
    ASSERT_TRUE(s.slot->Write(U256(0), {}));
    auto emptied = v::NewStorageRegister(varray_of(prim(P::U64)), *s.slot, U256(0), s.tank);
    EXPECT_EQ(v::SizeOf(*emptied), 0u);
    // Builtin and event types still have no storage form.
    auto builtin = std::make_shared<dt::BuiltinType>("Environment", dt::NewFields({}));
    EXPECT_EQ(v::NewStorageRegister(builtin, *s.slot, U256(0), s.tank).error().message(),
              "unsupported datatype for storage register generation: datatypes.Kind(4)");
}

TEST(V032Storage, VarrayGrowShrinkAndCount) {
    const U256 base(0);
    auto vu = varray_of(prim(P::U64));
    Slot s;
    // A new, never stored, empty varray writes the length 0.
    s.save(s.load(vu));
    EXPECT_EQ(s.entries(), (std::map<std::string, std::string>{{key_hex(base), "03"}}));
    // An unchanged one whose base slot exists writes nothing.
    auto receipt = s.save(s.load(vu));
    EXPECT_EQ(receipt.Write, 0u);

    auto a = s.load(vu);
    for (uint64_t i : {4, 5, 6}) {
        ASSERT_FALSE(v::AppendTo(a, u64(i)));
    }
    EXPECT_EQ(v::SizeOf(a), 3u);
    s.save(a);
    a = s.load(vu);
    ASSERT_FALSE(v::ShrinkOf(a));
    EXPECT_EQ(v::SizeOf(a), 2u);
    EXPECT_EQ(raised(v::IndexGet(a, 2)),
              "builtin.AccessError: invalid varray index: out of bounds");
    receipt = s.save(a);
    EXPECT_EQ(receipt.Delete, 2u);
    EXPECT_EQ(s.entries(), (std::map<std::string, std::string>{{key_hex(base), "0302"},
                                                               {key_hex(at(base, 0)), "0304"},
                                                               {key_hex(at(base, 1)), "0305"}}));

    // Grow takes what the emptied key holds: a varray of varrays gets an empty one back.
    auto nested = varray_of(vu);
    Slot n;
    auto outer = n.load(nested);
    ASSERT_FALSE(v::GrowOf(outer));
    ASSERT_FALSE(v::AppendTo(*v::IndexGet(outer, 0), u64(1)));
    n.save(outer);
    outer = n.load(nested);
    ASSERT_FALSE(v::ShrinkOf(outer));
    ASSERT_FALSE(v::GrowOf(outer));
    EXPECT_EQ(v::SizeOf(*v::IndexGet(outer, 0)), 0u);

    // A shorter memory varray leaves the stored tail; a longer one extends the length.
    Slot d;
    auto stored = d.load(vu);
    for (uint64_t i : {1, 2, 3, 4, 5}) {
        ASSERT_FALSE(v::AppendTo(stored, u64(i)));
    }
    d.save(stored);
    auto two = memory(vu, [](const v::Value& m) {
        ASSERT_FALSE(v::AppendTo(m, u64(8)));
        ASSERT_FALSE(v::AppendTo(m, u64(9)));
    });
    stored = d.load(vu);
    ASSERT_FALSE(v::DisperseInto(two, stored));
    EXPECT_EQ(v::SizeOf(stored), 5u);
    EXPECT_EQ(hexs(v::Data(*v::GatherOf(stored))), hexs(v::Data(memory(vu, [](const v::Value& m) {
                  for (uint64_t i : {8, 9, 3, 4, 5}) {
                      ASSERT_FALSE(v::AppendTo(m, u64(i)));
                  }
              }))));
}

TEST(V032Storage, MappingGenAndCount) {
    const U256 base(0);
    auto mu = map_of(P::U64, prim(P::U64));
    Slot s;
    // A new, empty mapping writes no count.
    s.save(s.load(mu));
    EXPECT_TRUE(s.entries().empty());

    auto m = s.load(mu);
    auto gen = v::KeyGen(m, u64(1));
    ASSERT_TRUE(gen);
    EXPECT_TRUE(gen->first);
    EXPECT_EQ(v::SizeOf(m), 0u);
    EXPECT_FALSE(*v::KeyHas(m, u64(1)));
    ASSERT_FALSE(v::DisperseInto(u64(11), gen->second));
    ASSERT_FALSE(v::KeySet(m, u64(1), gen->second));
    ASSERT_FALSE(v::KeySet(m, u64(2), u64(22)));
    EXPECT_EQ(v::SizeOf(m), 2u);
    s.save(m);
    EXPECT_EQ(s.entries().at(key_hex(base)), "0302");
    EXPECT_EQ(s.entries().at(key_hex(entry(base, u64(1)))), "030b");

    // A stored key: Gen gives false and caches, so a later Get reads nothing more.
    m = s.load(mu);
    const uint64_t before = s.slot->Meter();
    gen = v::KeyGen(m, u64(2));
    EXPECT_FALSE(gen->first);
    EXPECT_EQ(s.slot->Meter(), before + 2);
    EXPECT_EQ(v::memory_of(*v::KeyGet(m, u64(2))).as_u64(), 22u);
    EXPECT_EQ(s.slot->Meter(), before + 2);

    // Set then Del of a new key leaves the count as it was and writes no count.
    ASSERT_FALSE(v::KeySet(m, u64(3), u64(33)));
    ASSERT_FALSE(v::KeyDel(m, u64(3)));
    EXPECT_EQ(v::SizeOf(m), 2u);
    auto receipt = s.save(m);
    EXPECT_EQ(receipt.Write, 0u);
    EXPECT_EQ(s.entries().size(), 3u);

    // Dispersing counts only the keys that had no entry.
    m = s.load(mu);
    auto mem = memory(mu, [](const v::Value& x) {
        ASSERT_FALSE(v::KeySet(x, u64(2), u64(5)));
        ASSERT_FALSE(v::KeySet(x, u64(9), u64(7)));
    });
    ASSERT_FALSE(v::DisperseInto(mem, m));
    EXPECT_EQ(v::SizeOf(m), 3u);
    s.save(m);
    m = s.load(mu);
    EXPECT_EQ(v::SizeOf(m), 3u);
    EXPECT_EQ(v::memory_of(*v::KeyGet(m, u64(2))).as_u64(), 5u);
    ASSERT_FALSE(v::KeyDel(m, u64(9)));
    s.save(m);

    // Deleting every entry writes the new count, so the old one does not come back.
    m = s.load(mu);
    ASSERT_FALSE(v::KeyDel(m, u64(1)));
    ASSERT_FALSE(v::KeyDel(m, u64(2)));
    s.save(m);
    EXPECT_EQ(s.entries(), (std::map<std::string, std::string>{{key_hex(base), "03"}}));
    s.reopen();
    m = s.load(mu);
    EXPECT_EQ(v::SizeOf(m), 0u);
    EXPECT_FALSE(v::SweepOf(m));
    s.save(m);
    EXPECT_TRUE(s.entries().empty());
}

std::string outcome(const v::Raised& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
std::string outcome(const v::ValueResult& r) {
    return r ? hexs(v::Data(v::memory_of(*r))) : outcome(r.error());
}

// A stored map tells the forms of its key and value types apart by form; keys and values of any
// other form, memory or stored, are refused as the type checks refuse them.
TEST(V032Storage, MappingKeysAndValuesOfOtherFormsAreRefused) {
    using v::Value;
    Slot s;
    const auto load = [&](P k, uint64_t at) {
        return v::NewStorageMapping(map_of(k, prim(P::U64)), *s.slot, U256(at), s.tank).value();
    };
    Value m = load(P::U64, 100);
    Value by_i64 = load(P::I64, 200);
    map_forms::expect_other_forms_refused(
        m, by_i64, [](Value& map, Value k, Value x) { return outcome(v::KeySet(map, k, x)); },
        [](Value& map, Value k) { return outcome(v::KeyGet(map, k)); },
        [](Value& map) { return v::SizeOf(map); }, [](const char* t) { return v::NewString(t); },
        // Stored, then loaded again from its place.
        [&](Value& map) {
            EXPECT_FALSE(v::Store(map));
            return load(P::I64, 200);
        });

    // Stored primitives as keys and values: of their own form's type, or refused.
    const auto stored = [&](P p, const Value& x, uint64_t at) {
        Value r = v::NewStorageRegister(prim(p), *s.slot, U256(at), s.tank).value();
        EXPECT_FALSE(v::DisperseInto(x, r));
        return r;
    };
    const Value su64 = stored(P::U64, u64(7), 300);
    const Value si64 = stored(P::I64, Value::I64(7), 301);
    struct Case {
        const char* what;
        std::string got, want;
    };
    const Case cases[] = {
        {"stored u64 key", outcome(v::KeySet(m, su64, u64(4))), "ok"},
        {"stored u64 key read", outcome(v::KeyGet(m, su64)), "0304"},
        {"its memory word read", outcome(v::KeyGet(m, u64(7))), "0304"},
        {"stored i64 key", outcome(v::KeySet(m, si64, u64(4))), "builtin.TypeError: invalid map key"},
        // Of the value type, but bound to a place of its own.
        {"stored u64 value", outcome(v::KeySet(m, u64(8), su64)),
         "builtin.StorageError: storage key does not match slot"},
        {"stored i64 value", outcome(v::KeySet(m, u64(8), si64)),
         "builtin.TypeError: invalid map value"},
        {"stored i64 key of the i64 map", outcome(v::KeyGen(by_i64, si64).transform([](auto g) {
             return g.second;
         })),
         "03"},
        {"a map as a key", outcome(v::KeyGet(m, by_i64)), "builtin.TypeError: invalid map key"},
        {"a map as a value", outcome(v::KeySet(m, u64(9), by_i64)),
         "builtin.TypeError: invalid map value"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
}

// A storage form a value still holds never takes another's contents: a slot that loads again
// while its last load is held gives a form of its own. A form let go and filled again takes the
// new kind, key and value.
TEST(V032Storage, HeldLoadsKeepTheirValues) {
    Slot s;
    const std::vector<uint8_t> seven{0x03, 0x07};
    const std::vector<uint8_t> nine{0x03, 0x09};
    ASSERT_TRUE(s.slot->Write(U256(0), seven));
    v::Value held = s.load(prim(P::U64));
    ASSERT_TRUE(s.slot->Write(U256(0), nine));
    v::Value again = s.load(prim(P::U64));
    EXPECT_EQ(v::memory_of(held).as_u64(), 7u);
    EXPECT_EQ(v::memory_of(again).as_u64(), 9u);
    held = v::Value();
    again = v::Value();
    v::Value other = v::NewStorageRegister(prim(P::I64), *s.slot, U256(4), s.tank).value();
    EXPECT_EQ(other.form(), v::Form::StorageI64);
    EXPECT_EQ(v::memory_of(other).as_i64(), 0);
    ASSERT_FALSE(v::DisperseInto(v::Value::I64(-2), other));
    s.save(other);
    EXPECT_EQ(s.entries().at(key_hex(U256(4))), hexs(v::Data(v::Value::I64(-2))));
    EXPECT_EQ(s.entries().at(key_hex(U256(0))), "0309");
}

// The same for a map entry written again while a value holds what it held; the entry's form
// let go serves a later write, of another entry too, at that entry's key.
TEST(V032Storage, HeldEntriesKeepTheirValues) {
    Slot t;
    const U256 base(0);
    v::Value m = t.load(map_of(P::U64, prim(P::U64)));
    const auto get = [&](uint64_t k) { return v::memory_of(*v::KeyGet(m, u64(k))).as_u64(); };
    ASSERT_FALSE(v::KeySet(m, u64(1), u64(10)));
    v::Value x = v::KeyGen(m, u64(1)).value().second;
    const std::pair<uint64_t, uint64_t> writes[] = {{1, 11}, {2, 20}, {2, 21}, {1, 12}};
    for (const auto& [k, n] : writes) {
        ASSERT_FALSE(v::KeySet(m, u64(k), u64(n)));
    }
    EXPECT_EQ(v::memory_of(x).as_u64(), 10u);
    // The form put aside is x's, which x still holds.
    v::Value z = v::KeyGen(m, u64(1)).value().second;
    ASSERT_FALSE(v::KeySet(m, u64(1), u64(13)));
    EXPECT_EQ(v::memory_of(x).as_u64(), 10u);
    EXPECT_EQ(v::memory_of(z).as_u64(), 12u);
    x = v::Value();
    z = v::Value();
    // A form let go serves the next write of an entry a value holds.
    v::Value y = v::KeyGen(m, u64(2)).value().second;
    ASSERT_FALSE(v::KeySet(m, u64(2), u64(22)));
    EXPECT_EQ(v::memory_of(y).as_u64(), 21u);
    EXPECT_EQ(get(1), 13u);
    EXPECT_EQ(get(2), 22u);
    t.save(m);
    EXPECT_EQ(t.entries().at(key_hex(entry(base, u64(1)))), "030d");
    EXPECT_EQ(t.entries().at(key_hex(entry(base, u64(2)))), "0316");
}

TEST(V032Storage, ClassFields) {
    const U256 base(0);
    auto cls = class_of({{"x", prim(P::U64)}, {"y", prim(P::String)}});
    Slot s;
    auto c = s.load(cls);
    // Nothing is read when the view is made; an unset field gathers its zero value.
    EXPECT_EQ(s.slot->Meter(), 0u);
    auto g = v::GatherOf(c);
    ASSERT_TRUE(g);
    EXPECT_EQ(v::memory_of(*v::FieldGet(*g, 0)).as_u64(), 0u);
    ASSERT_FALSE(v::FieldSet(c, 1, v::NewString("hi")));
    EXPECT_EQ(v::text_of(v::memory_of(*v::FieldGet(c, 1))), "hi");
    s.save(c);
    EXPECT_EQ(s.entries(), (std::map<std::string, std::string>{{key_hex(base), "0302"},
                                                               {key_hex(at(base, 1)), "066869"}}));
    // Reads of an uncached field each go to the state; a second Store rewrites no size.
    c = s.load(cls);
    ASSERT_TRUE(v::FieldGet(c, 1));
    ASSERT_TRUE(v::FieldGet(c, 1));
    // The size once as the register is made, the field twice.
    EXPECT_EQ(s.slot->Meter(), 2u + 3 + 3);
    auto sized = v::FitIntoStorable(u64(9), *s.slot, at(base, 0), s.tank);
    ASSERT_FALSE(v::FieldSet(c, 0, *sized));
    auto receipt = s.save(c);
    EXPECT_EQ(receipt.Write, 2u);
    // Sweep empties every field and the size.
    c = s.load(cls);
    ASSERT_FALSE(v::SweepOf(c));
    auto r = s.d->Return(*s.slot, s.tank);
    EXPECT_TRUE(r.status);
    EXPECT_TRUE(s.d->entries().empty());
}

TEST(V032Storage, FuelPerByte) {
    auto vu = varray_of(prim(P::U64));
    Slot s;
    auto a = s.load(vu);
    ASSERT_FALSE(v::AppendTo(a, u64(7)));
    ASSERT_FALSE(v::AppendTo(a, u64(300)));
    const uint64_t spent = s.tank.Consumed();
    auto receipt = s.save(a);
    // Length 0302, elements 0307 and 03012c.
    EXPECT_EQ(receipt, (st::AccessReceipt{0, 7, 0}));
    EXPECT_EQ(s.tank.Consumed() - spent, 7 * st::StorageWriteCost);

    // Loading reads the base slot twice (the register, then the length) and each element.
    a = s.load(vu);
    ASSERT_TRUE(v::GatherOf(a));
    receipt = s.save(a);
    EXPECT_EQ(receipt, (st::AccessReceipt{2 + 2 + 2 + 3, 0, 0}));
}

TEST(V032Storage, FreeAndClearBorrowsDropChanges) {
    auto vu = varray_of(prim(P::U64));
    auto mu = map_of(P::U64, prim(P::U64));
    auto cls = class_of({{"x", prim(P::U64)}});
    struct Case {
        const char* name;
        dt::DatatypePtr type;
        std::function<void(const v::Value&, Slot&)> change;
        std::function<uint64_t(const v::Value&)> probe;
    };
    const Case cases[] = {
        {"varray", vu, [](const v::Value& a, Slot&) { ASSERT_FALSE(v::AppendTo(a, u64(5))); },
         [](const v::Value& a) { return v::SizeOf(a); }},
        {"mapping", mu,
         [](const v::Value& m, Slot&) { ASSERT_FALSE(v::KeySet(m, u64(1), u64(5))); },
         [](const v::Value& m) { return v::SizeOf(m); }},
        {"class", cls,
         [](const v::Value& c, Slot& s) {
             ASSERT_FALSE(
                 v::FieldSet(c, 0, *v::FitIntoStorable(u64(5), *s.slot, at(U256(0), 0), s.tank)));
         },
         [](const v::Value& c) { return v::memory_of(*v::FieldGet(c, 0)).as_u64(); }},
    };
    for (const auto& c : cases) {
        for (bool clear : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (clear ? " clear" : " free"));
            Slot s;
            s.save(s.load(c.type));
            auto val = s.load(c.type);
            c.change(val, s);
            ASSERT_FALSE(v::Store(val));
            if (clear) {
                s.d->ClearBorrows();
            } else {
                v032_test::LimitedTank tank(100);
                const uint64_t read = s.slot->Meter();
                ASSERT_TRUE(s.d->Free(*s.slot, tank));
                // The reads were charged before they were dropped.
                EXPECT_EQ(tank.Consumed(), read * st::StorageReadCost);
            }
            EXPECT_EQ(s.slot->Meter(), 0u);
            s.slot = s.d->Borrow(0).value();
            auto again = s.load(c.type);
            EXPECT_EQ(c.probe(again), 0u);
            // A later return applies nothing of the dropped changes.
            s.save(again);
            s.reopen();
            EXPECT_EQ(c.probe(s.load(c.type)), 0u);
        }
    }
}

// A persistent mapping through the state handlers: saved entries survive from call to call,
// freed and unreturned changes do not.
TEST(V032Storage, MappingThroughStateHandlers) {
    using v032_test::Machine;
    constexpr uint8_t OBTAIN = 4, YIELD = 5, SIZEOF = 48, GETKEY = 86, SETKEY = 87, DELKEY = 88,
                      PLOAD = 128, PSAVE = 129, PFREE = 130;
    Machine m;
    m.persistent({{"m", map_of(P::U64, prim(P::U64))}});
    const std::vector<dt::TypeField> kv = {{"k", prim(P::U64)}, {"v", prim(P::U64)}};
    const std::vector<dt::TypeField> k = {{"k", prim(P::U64)}};
    m.routine(
        "put", kv, {},
        {{OBTAIN, {2, 0}}, {OBTAIN, {3, 1}}, {PLOAD, {1, 0}}, {SETKEY, {1, 2, 3}}, {PSAVE, {1}}});
    m.routine(
        "forget", kv, {},
        {{OBTAIN, {2, 0}}, {OBTAIN, {3, 1}}, {PLOAD, {1, 0}}, {SETKEY, {1, 2, 3}}, {PFREE, {1}}});
    m.routine("leave", kv, {},
              {{OBTAIN, {2, 0}}, {OBTAIN, {3, 1}}, {PLOAD, {1, 0}}, {SETKEY, {1, 2, 3}}});
    m.routine("del", k, {}, {{OBTAIN, {2, 0}}, {PLOAD, {1, 0}}, {DELKEY, {1, 2}}, {PSAVE, {1}}});
    m.routine("get", k, {{"v", prim(P::U64)}, {"n", prim(P::U64)}},
              {{OBTAIN, {2, 0}},
               {PLOAD, {1, 0}},
               {GETKEY, {3, 1, 2}},
               {SIZEOF, {4, 1}},
               {YIELD, {3, 0}},
               {YIELD, {4, 1}},
               {PFREE, {1}}});
    auto call = [&](const char* site, ulvo::runtime::zorn::Document d) {
        auto r = m.call(site, std::move(d));
        EXPECT_TRUE(r) << r.error().message();
        return r ? std::move(*r) : ulvo::runtime::v032::CallResult{};
    };
    auto ok = [&](const char* site, ulvo::runtime::zorn::Document d) {
        auto r = call(site, std::move(d));
        EXPECT_FALSE(r.ErrData) << site << ": " << r.ErrData->text();
        return r;
    };
    ok("put", v032_test::u64s({{"k", 1}, {"v", 10}}));
    ok("put", v032_test::u64s({{"k", 2}, {"v", 20}}));
    ok("forget", v032_test::u64s({{"k", 3}, {"v", 30}}));
    EXPECT_TRUE(call("leave", v032_test::u64s({{"k", 4}, {"v", 40}})).ErrData);
    auto got = ok("get", v032_test::u64s({{"k", 2}}));
    EXPECT_EQ(v032_test::out_u64(got, "v"), 20u);
    EXPECT_EQ(v032_test::out_u64(got, "n"), 2u);
    for (uint64_t gone : {3, 4}) {
        auto r = call("get", v032_test::u64s({{"k", gone}}));
        ASSERT_TRUE(r.ErrData);
        EXPECT_EQ(r.ErrData->Error, "map key does not exist");
    }
    // The count and two entries; deleting both leaves a count of zero behind.
    EXPECT_EQ(m.local.entries().size(), 3u);
    ok("del", v032_test::u64s({{"k", 1}}));
    ok("del", v032_test::u64s({{"k", 2}}));
    EXPECT_EQ(m.local.entries().size(), 1u);
    EXPECT_EQ(hexs(m.local.entries().begin()->second), "03");
}

// A persistent class through the state handlers: fields saved in one call are read in the
// next, and the class type's own method table serves the stored form.
TEST(V032Storage, ClassThroughStateHandlers) {
    using v032_test::Machine;
    constexpr uint8_t OBTAIN = 4, YIELD = 5, THROW = 7, CONST = 16, GETFLD = 82, SETFLD = 83,
                      PLOAD = 128, PSAVE = 129, PFREE = 130;
    Machine m;
    const uint64_t text = m.constant(P::String, {0x06, 'p', 't'});
    auto point = std::make_shared<dt::ClassType>("Point", dt::NewFields({{"x", prim(P::U64)}}),
                                                 dt::MethodTable{{8, 1}});
    ulvo::runtime::v032::RoutineMethod str;
    str.CallFields.Inputs = dt::NewFields({});
    str.CallFields.Outputs = dt::NewFields({{"s", prim(P::String)}});
    str.Name = "__str__";
    str.Point = 1;
    str.Code = 8;
    str.Datatype = point;
    str.Instructs = {v032_test::ldptr(0, text), {CONST, {1, 0}}, {YIELD, {1, 0}}};
    m.add(ulvo::runtime::v032::logic::ElementKind::Method, *str.Encode());
    m.persistent({{"p", point}});
    m.routine("set", {{"x", prim(P::U64)}}, {},
              {{PLOAD, {1, 0}}, {OBTAIN, {2, 0}}, {SETFLD, {1, 0, 2}}, {PSAVE, {1}}});
    m.routine("get", {}, {{"x", prim(P::U64)}},
              {{PLOAD, {1, 0}}, {GETFLD, {3, 1, 0}}, {YIELD, {3, 0}}, {PFREE, {1}}});
    m.routine("throw", {}, {}, {{PLOAD, {1, 0}}, {THROW, {1}}});
    auto set = m.call("set", v032_test::u64s({{"x", 42}}));
    ASSERT_TRUE(set && !set->ErrData) << (set ? set->ErrData->text() : set.error().message());
    auto got = m.call("get");
    ASSERT_TRUE(got && !got->ErrData);
    EXPECT_EQ(v032_test::out_u64(*got, "x"), 42u);
    const U256 base(0);
    EXPECT_EQ(entries_of(m.local), (std::map<std::string, std::string>{
                                       {key_hex(base), "0301"}, {key_hex(at(base, 0)), "032a"}}));
    auto thrown = m.call("throw");
    ASSERT_TRUE(thrown && thrown->ErrData);
    EXPECT_EQ(thrown->ErrData->Kind, "Point");
    EXPECT_EQ(thrown->ErrData->Error, "pt");
}

// Random sets, deletions and saves on a stored mapping agree with a plain map, across views.
TEST(V032Storage, MappingAgreesWithAPlainMap) {
    auto mu = map_of(P::U64, prim(P::U64));
    std::mt19937_64 rng(32);
    Slot s;
    std::map<uint64_t, uint64_t> model;
    std::set<uint64_t> condemned;
    v::Value m = s.load(mu);
    for (int step = 0; step < 600; ++step) {
        const uint64_t k = rng() % 8;
        switch (rng() % 4) {
        case 0:
        case 1: {
            auto e = v::KeySet(m, u64(k), u64(step));
            if (condemned.contains(k)) {
                EXPECT_EQ(raised(e), "builtin.AccessError: map key has been condemned");
            } else {
                ASSERT_FALSE(e) << e->error;
                model[k] = step;
            }
            break;
        }
        case 2: {
            auto e = v::KeyDel(m, u64(k));
            if (model.contains(k)) {
                ASSERT_FALSE(e) << e->error;
                model.erase(k);
                condemned.insert(k);
            } else {
                EXPECT_TRUE(e);
            }
            break;
        }
        default:
            s.save(m);
            if (rng() % 2) {
                s.reopen();
            }
            m = s.load(mu);
            condemned.clear();
        }
        ASSERT_EQ(v::SizeOf(m), model.size()) << "step " << step;
        for (uint64_t q = 0; q < 8; ++q) {
            ASSERT_EQ(*v::KeyHas(m, u64(q)), model.contains(q)) << "step " << step;
            if (model.contains(q)) {
                ASSERT_EQ(v::memory_of(*v::KeyGet(m, u64(q))).as_u64(), model[q]);
            }
        }
    }
}

// Two mappings of one slot against plain maps: an entry made and then written, as GENKEY and
// SETKEY of one key do, reads of other keys between, deletes, and the maps stored and loaded
// again. Each step's key is asked for again by the next, so the place found last serves some
// lookups and is stale for others.
TEST(V032Storage, TwoMappingsAgreeWithPlainMaps) {
    auto mu = map_of(P::U64, prim(P::U64));
    const U256 bases[] = {U256(0), U256(1)};
    Slot s;
    auto load = [&](int i) {
        auto r = v::NewStorageRegister(mu, *s.slot, bases[i], s.tank);
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : v::Value();
    };
    std::map<uint64_t, uint64_t> model[2];
    std::set<uint64_t> condemned[2];
    v::Value m[2] = {load(0), load(1)};
    std::mt19937_64 rng(33);
    for (int step = 0; step < 800; ++step) {
        const int which = static_cast<int>(rng() % 2);
        const v::Value& map = m[which];
        auto& want = model[which];
        const uint64_t k = rng() % 6;
        const std::string at = "step " + std::to_string(step);
        switch (rng() % 5) {
        case 0:
        case 1: {
            auto gen = v::KeyGen(map, u64(k));
            if (condemned[which].contains(k)) {
                EXPECT_EQ(raised(gen.map([](auto&& p) { return p.second; })),
                          "builtin.AccessError: map key has been condemned")
                    << at;
                break;
            }
            ASSERT_TRUE(gen) << at;
            EXPECT_EQ(gen->first, !want.contains(k)) << at;
            ASSERT_FALSE(v::KeySet(map, u64(k), u64(step))) << at;
            want[k] = step;
            break;
        }
        case 2: {
            auto e = v::KeyDel(map, u64(k));
            if (want.contains(k)) {
                ASSERT_FALSE(e) << at;
                want.erase(k);
                condemned[which].insert(k);
            } else {
                EXPECT_TRUE(e) << at;
            }
            break;
        }
        case 3: {
            auto got = v::KeyGet(map, u64(k));
            ASSERT_EQ(got.has_value(), want.contains(k)) << at;
            if (got) {
                EXPECT_EQ(v::memory_of(*got).as_u64(), want[k]) << at;
            }
            break;
        }
        default:
            for (int i = 0; i < 2; ++i) {
                auto e = v::Store(m[i]);
                ASSERT_FALSE(e) << at;
            }
            ASSERT_TRUE(s.d->Return(*s.slot, s.tank).status) << at;
            s.slot = s.d->Borrow(0).value();
            for (int i = 0; i < 2; ++i) {
                m[i] = load(i);
                condemned[i].clear();
            }
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(v::SizeOf(m[i]), model[i].size()) << at;
            for (uint64_t q = 0; q < 6; ++q) {
                ASSERT_EQ(*v::KeyHas(m[i], u64(q)), model[i].contains(q)) << at;
            }
        }
    }
}

// A tank that lets the next call spend `allow` more, refusing what exceeds that.
class StepTank final : public dr::FuelTank {
public:
    void allow(uint64_t n) { cap_ = n > ~uint64_t{0} - used_ ? ~uint64_t{0} : used_ + n; }
    uint64_t Capacity() const override { return cap_; }
    uint64_t Consumed() const override { return used_; }
    bool Exhaust(uint64_t n) override {
        if (n > cap_ - used_) {
            return false;
        }
        used_ += n;
        return true;
    }
    uint64_t Level() const override { return cap_ - used_; }

private:
    uint64_t cap_ = ~uint64_t{0};
    uint64_t used_ = 0;
};

// Calls on two stored maps and a stored count, one of them refused at each of its charges in
// turn, and the calls after it run in full on what it left: every call gives the same outcome
// and effort on the generic handlers, and the place of a key found last or a record kept by a
// slot serves no later call stale.
TEST(V032Storage, StoredCallsRefusedAtEveryChargeSameAsTheGenericPath) {
    using v032_test::Machine;
    constexpr uint8_t OBTAIN = 4, YIELD = 5, COPY = 36, DISPERSE = 54, GENKEY = 85, GETKEY = 86, SETKEY = 87, DELKEY = 88,
                      ADD = 101, PLOAD = 128, PSAVE = 129, PFREE = 130;
    const std::vector<dt::TypeField> kv = {{"k", prim(P::U64)}, {"v", prim(P::U64)}};
    const std::vector<dt::TypeField> k = {{"k", prim(P::U64)}};
    const std::vector<dt::TypeField> out = {{"out", prim(P::U64)}};
    struct Site {
        const char* name;
        std::vector<dt::TypeField> in, out;
        std::vector<ulvo::runtime::Instruction> code;
    };
    const std::vector<Site> sites = {
        {"put", kv, {}, {{OBTAIN, {2, 0}}, {OBTAIN, {3, 1}}, {PLOAD, {1, 0}}, {SETKEY, {1, 2, 3}},
                         {PSAVE, {1}}}},
        // A key made, written and read back in m, and its value written and read in n.
        {"gen", kv, out, {{PLOAD, {1, 0}},     {OBTAIN, {2, 0}},     {OBTAIN, {3, 1}},
                          {GENKEY, {4, 1, 2}}, {SETKEY, {1, 2, 3}},  {GETKEY, {5, 1, 2}},
                          {COPY, {8, 5}},      {PLOAD, {6, 1}},      {SETKEY, {6, 2, 8}},
                          {GETKEY, {7, 6, 2}}, {YIELD, {7, 0}},      {PSAVE, {1}},
                          {PSAVE, {6}}}},
        {"del", k, {}, {{OBTAIN, {2, 0}}, {PLOAD, {1, 0}}, {DELKEY, {1, 2}}, {PSAVE, {1}}}},
        // A key of m read, deleted and written again in one call.
        {"renew", kv, out, {{OBTAIN, {2, 0}},    {OBTAIN, {3, 1}},  {PLOAD, {1, 0}},
                            {GETKEY, {4, 1, 2}}, {COPY, {6, 4}},    {DELKEY, {1, 2}},
                            {SETKEY, {1, 2, 3}}, {GETKEY, {5, 1, 2}}, {ADD, {7, 5, 6}},
                            {YIELD, {7, 0}},     {PSAVE, {1}}}},
        // Two keys of m written and read in turn: m[k] = v, m[v] = k, then m[k] + m[v].
        {"two", kv, out, {{OBTAIN, {2, 0}},    {OBTAIN, {3, 1}},    {PLOAD, {1, 0}},
                          {SETKEY, {1, 2, 3}}, {SETKEY, {1, 3, 2}}, {GETKEY, {4, 1, 2}},
                          {GETKEY, {5, 1, 3}}, {ADD, {6, 4, 5}},    {YIELD, {6, 0}},
                          {PSAVE, {1}}}},
        {"get", k, out, {{OBTAIN, {2, 0}}, {PLOAD, {1, 0}}, {GETKEY, {3, 1, 2}}, {YIELD, {3, 0}},
                         {PFREE, {1}}}},
        {"getn", k, out, {{OBTAIN, {2, 0}}, {PLOAD, {1, 1}}, {GETKEY, {3, 1, 2}}, {YIELD, {3, 0}},
                          {PFREE, {1}}}},
        // The count read, added to, written back, given and saved.
        {"bump", {{"v", prim(P::U64)}}, out,
         {{PLOAD, {1, 2}}, {OBTAIN, {2, 0}}, {ADD, {3, 1, 2}}, {DISPERSE, {1, 3}}, {YIELD, {3, 0}},
          {PSAVE, {1}}}},
    };
    struct Call {
        const char* site;
        uint64_t k, v;
    };
    const std::vector<Call> calls = {
        {"put", 1, 10}, {"gen", 2, 20},  {"get", 1, 0},   {"bump", 5, 0},  {"del", 1, 0},
        {"get", 1, 0},  {"gen", 1, 30},  {"renew", 2, 9}, {"getn", 2, 0},  {"bump", 7, 0},
        {"del", 2, 0},  {"gen", 2, 40},  {"get", 2, 0},   {"getn", 1, 0},  {"two", 3, 1},
        {"get", 1, 0},  {"two", 1, 2},   {"get", 3, 0},   {"get", 2, 0},   {"bump", 0, 0},
    };
    const uint64_t max = ~uint64_t{0};
    // Each call's outcome and effort, the call `limited` given `fuel`,
    // then the stored entries.
    auto run = [&](bool quick, std::size_t limited, uint64_t fuel) {
        Machine m;
        if (!quick) {
            m.lib = &v032_test::generic_library();
        }
        auto tank = std::make_unique<StepTank>();
        StepTank* t = tank.get();
        m.tank = std::move(tank);
        m.persistent({{"m", map_of(P::U64, prim(P::U64))},
                      {"n", map_of(P::U64, prim(P::U64))},
                      {"c", prim(P::U64)}});
        for (const Site& s : sites) {
            m.routine(s.name, s.in, s.out, s.code);
        }
        std::vector<std::string> got;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const Call& c = calls[i];
            const std::string site = c.site;
            const bool kv = site == "put" || site == "gen" || site == "renew" || site == "two";
            t->allow(i == limited ? fuel : max);
            const uint64_t before = t->Consumed();
            auto r = m.call(site, site == "bump" ? v032_test::u64s({{"v", c.k}})
                                  : kv               ? v032_test::u64s({{"k", c.k}, {"v", c.v}})
                                                     : v032_test::u64s({{"k", c.k}}));
            std::string line;
            if (!r) {
                line = "error: " + r.error().message();
            } else if (r->ErrData) {
                line = r->ErrData->Kind + ": " + r->ErrData->Error;
            } else if (const auto* o = r->OutData ? r->OutData->GetRaw("out") : nullptr) {
                line = hexs(o->bytes());
            }
            got.push_back(line + " @" + std::to_string(t->Consumed() - before));
        }
        std::string entries;
        for (const auto& [key, bytes] : m.local.entries()) {
            entries += hexs(bytes) + ";";
        }
        got.push_back(entries);
        return got;
    };
    const auto full = run(false, calls.size(), 0);
    // Each call's value as a model of the maps and the count has it.
    const std::vector<std::string> want = {
        " @122",
        "0314 @318",
        "030a @106",
        "0305 @136",
        " @107",
        "builtin.AccessError: map key does not exist @55",
        "031e @322",
        "builtin.AccessError: map key has been condemned @105",
        "0314 @106",
        "030c @138",
        " @107",
        "0328 @316",
        "0328 @106",
        "031e @106",
        "0304 @227",
        "0303 @106",
        "0303 @221",
        "0301 @106",
        "0301 @106",
        "030c @138",
        "0303;0302;030c;0301;0301;031e;0328;0302;",
    };
    EXPECT_EQ(full, want);
    EXPECT_EQ(run(true, calls.size(), 0), full);
    for (std::size_t j = 0; j < calls.size(); ++j) {
        const uint64_t effort = std::stoull(full[j].substr(full[j].rfind('@') + 1));
        // Every limit up to a cheap call's effort; a sample of a dear call's, with 0, its
        // effort less one and its effort.
        const uint64_t stride = effort > 240 ? effort / 120 : 1;
        std::vector<uint64_t> fuels;
        for (uint64_t f = 0; f < effort; f += stride) {
            fuels.push_back(f);
        }
        if (effort > 0 && fuels.back() != effort - 1) {
            fuels.push_back(effort - 1);
        }
        fuels.push_back(effort);
        for (uint64_t f : fuels) {
            const std::string at = std::string(calls[j].site) + " (call " + std::to_string(j) +
                                   ") with fuel " + std::to_string(f);
            const auto generic = run(false, j, f);
            ASSERT_EQ(run(true, j, f), generic) << at;
            // Short of its effort the call is refused; given it, all runs as in full.
            if (f < effort) {
                EXPECT_NE(generic[j], full[j]) << at;
            } else {
                EXPECT_EQ(generic, full) << at;
            }
        }
    }
}

} // namespace v032_storage_test_cases
} // namespace
