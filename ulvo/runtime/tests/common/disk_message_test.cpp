#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "support/hex.h"
#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/disk_journal.h"
#include "ulvo/runtime/common/message.h"
#include "ulvo/runtime/common/u256_zorn.h"

namespace {
namespace common_disk_message_test_cases {

namespace rt = ulvo::runtime;
namespace zorn = ulvo::runtime::zorn;

rt::Bytes32 id(uint8_t first, uint8_t last = 0) {
    rt::Bytes32 b{};
    b[0] = first;
    b[31] = last;
    return b;
}

std::string hex(const zorn::Buffer& b) {
    return velk::support::to_hex(b);
}

void put(rt::DiskEntries& entries, const rt::Bytes32& key, std::vector<uint8_t> value) {
    entries.set(key, value);
}

using Bytes = std::vector<uint8_t>;

// The entries in the order they are walked.
std::vector<std::pair<rt::Bytes32, Bytes>> walked(const rt::DiskEntries& entries) {
    std::vector<std::pair<rt::Bytes32, Bytes>> out;
    entries.for_each([&](const rt::Bytes32& k, rt::DiskEntries::Value v) {
        out.emplace_back(k, Bytes(v.begin(), v.end()));
    });
    return out;
}

TEST(DiskTable, ZornFormIsSortedAndRoundTrips) {
    rt::DiskTable disk;
    EXPECT_EQ(hex(*zorn::Zornize(disk)), "00"); // no scope: null
    put(disk.data[id(2)].persistent, id(0, 9), {1, 2});
    put(disk.data[id(2)].persistent, id(0, 1), {});
    put(disk.data[id(1)].transient, id(0, 5), {7});
    auto bytes = zorn::Zornize(disk);
    ASSERT_TRUE(bytes);

    // Scope 0x01.. (transient only, an empty pack) comes before 0x02..; keys ascend.
    std::string ids = "01" + std::string(62, '0');
    std::string id2 = "02" + std::string(62, '0');
    std::string k1 = std::string(62, '0') + "01", k9 = std::string(62, '0') + "09";
    rt::DiskTable back;
    ASSERT_TRUE(zorn::Dezornize(&back, *bytes));
    EXPECT_EQ(back.data.size(), 2u);
    EXPECT_TRUE(back.data[id(1)].persistent.empty());
    EXPECT_TRUE(back.data[id(1)].transient.empty());
    EXPECT_EQ(back.data[id(2)].persistent, disk.data[id(2)].persistent);
    EXPECT_NE(hex(*bytes).find(ids), std::string::npos);
    EXPECT_LT(hex(*bytes).find(ids), hex(*bytes).find(id2));
    EXPECT_LT(hex(*bytes).find(k1), hex(*bytes).find(k9));

    // Any insertion order gives the same bytes.
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::pair<rt::Bytes32, rt::Bytes32>> entries;
        for (uint8_t s = 1; s <= 4; ++s) {
            for (uint8_t k = 1; k <= 6; ++k) {
                entries.push_back({id(s), id(k, s)});
            }
        }
        std::shuffle(entries.begin(), entries.end(), rng);
        rt::DiskTable a, b;
        for (const auto& [s, k] : entries) {
            put(a.data[s].persistent, k, {k[0], s[0]});
        }
        std::reverse(entries.begin(), entries.end());
        for (const auto& [s, k] : entries) {
            put(b.data[s].persistent, k, {k[0], s[0]});
        }
        EXPECT_EQ(*zorn::Zornize(a), *zorn::Zornize(b));
    }
}

// Keys that differ only after their eighth byte, and keys that differ before it, are written in
// the order of their bytes.
TEST(DiskTable, KeysAscendByEveryByte) {
    std::mt19937 rng(7);
    std::vector<rt::Bytes32> keys;
    for (int i = 0; i < 200; ++i) {
        rt::Bytes32 k{};
        for (auto& b : k) {
            b = static_cast<uint8_t>(rng());
        }
        if (i % 3 == 0 && !keys.empty()) {
            // The leading bytes of an earlier key, the rest of its own.
            std::copy(keys.back().begin(), keys.back().begin() + 8 + i % 24, k.begin());
        }
        keys.push_back(k);
    }
    rt::DiskTable disk;
    for (const auto& k : keys) {
        put(disk.data[id(1)].persistent, k, {1});
    }
    const std::string text = hex(*zorn::Zornize(disk));
    std::sort(keys.begin(), keys.end());
    std::size_t at = 0;
    for (const auto& k : keys) {
        const std::size_t found = text.find(velk::support::to_hex(k), at);
        ASSERT_NE(found, std::string::npos);
        at = found + 64;
    }
}

// The entries against an ordered map under random writes, overwrites (shorter, longer, from a
// view of another entry) and erasures, past the point at which added keys are merged in and
// the value buffer is compacted: same lookups, same order, equal to the same entries read at
// once. Keys that end alike share a hash, so that every lookup walks past the others.
TEST(DiskBytes, CopyIsMemmoveAtEveryLengthAndOverlap) {
    // Every length around the sizes moved in registers, from places before, on and after the
    // destination in one buffer: the bytes are those memmove leaves.
    for (std::size_t n = 0; n <= 40; ++n) {
        for (int shift = -20; shift <= 20; ++shift) {
            Bytes buffer(100);
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                buffer[i] = static_cast<uint8_t>(i * 7 + 1);
            }
            Bytes expected = buffer;
            const std::size_t to = 30;
            const std::size_t from = static_cast<std::size_t>(static_cast<int>(to) + shift);
            std::memmove(expected.data() + to, expected.data() + from, n);
            rt::copy_bytes(buffer.data() + to, buffer.data() + from, n);
            EXPECT_EQ(buffer, expected) << n << " " << shift;
        }
    }
}

TEST(DiskEntries, ActAsAnOrderedMap) {
    for (const bool clash : {false, true}) {
        SCOPED_TRACE(clash ? "one hash" : "spread");
        std::mt19937 rng(11);
        rt::DiskEntries entries;
        std::map<rt::Bytes32, Bytes> model;
        const auto key = [&](uint32_t n) {
            rt::Bytes32 k{};
            k[0] = static_cast<uint8_t>(n * 37);
            k[1] = static_cast<uint8_t>(n >> 8);
            k[31] = clash ? 0 : static_cast<uint8_t>(n);
            return k;
        };
        for (int round = 0; round < 6000; ++round) {
            const rt::Bytes32 k = key(rng() % 700);
            const uint8_t v = static_cast<uint8_t>(rng());
            switch (rng() % 5) {
            case 0: {
                const auto removed = entries.erase(k);
                ASSERT_EQ(removed.has_value(), model.contains(k));
                if (removed) {
                    EXPECT_EQ(*removed, model.at(k).size());
                }
                model.erase(k);
                break;
            }
            case 1: {
                // Between none and 150 bytes, so that overwrites both shrink and grow.
                const Bytes value(rng() % 151, v);
                const auto stored = entries.set(k, value);
                EXPECT_EQ(stored.fresh, !model.contains(k));
                EXPECT_EQ(stored.previous, model.contains(k) ? model.at(k).size() : 0u);
                model[k] = value;
                break;
            }
            case 2: {
                // Another entry's value, given as a view of the entries themselves.
                const rt::Bytes32 from = key(rng() % 700);
                if (auto view = entries.find(from)) {
                    entries.set(k, *view);
                    model[k] = model.at(from);
                }
                break;
            }
            default: {
                auto held = entries.find(k);
                Bytes longer = held ? Bytes(held->begin(), held->end()) : Bytes{};
                longer.push_back(v);
                entries.set(k, longer);
                model[k].push_back(v);
            }
            }
            // The key just changed, found again, then another key.
            const auto again = entries.find(k);
            ASSERT_EQ(again.has_value(), model.contains(k));
            if (again) {
                EXPECT_EQ(Bytes(again->begin(), again->end()), model.at(k));
            }
            const rt::Bytes32 probe = key(rng() % 700);
            const auto found = std::as_const(entries).find(probe);
            ASSERT_EQ(found.has_value(), model.contains(probe));
            ASSERT_EQ(entries.contains(probe), model.contains(probe));
            if (found) {
                EXPECT_EQ(Bytes(found->begin(), found->end()), model.at(probe));
            }
        }
        ASSERT_EQ(entries.size(), model.size());
        const auto seen = walked(entries);
        EXPECT_EQ(seen, (std::vector<std::pair<rt::Bytes32, Bytes>>(model.begin(), model.end())));

        // Read at once, out of order and with every key twice: the later of each stays.
        std::vector<std::pair<rt::Bytes32, Bytes>> sent(model.begin(), model.end());
        for (const auto& [k, v] : model) {
            sent.emplace_back(k, Bytes{0xee});
        }
        std::shuffle(sent.begin(), sent.end(), rng);
        std::stable_partition(sent.begin(), sent.end(),
                              [](const auto& e) { return e.second != Bytes{0xee}; });
        std::reverse(sent.begin(), sent.end());
        rt::DiskEntries read;
        read.clear();
        for (const auto& [k, v] : sent) {
            read.read(k, v);
        }
        read.end_read();
        EXPECT_EQ(read, entries);
        EXPECT_NE(read, rt::DiskEntries{});
        EXPECT_EQ(walked(read), seen);

        // Emptied, the entries hold nothing and take new values as before.
        for (const auto& [k, v] : model) {
            entries.erase(k);
        }
        EXPECT_TRUE(entries.empty());
        EXPECT_EQ(entries, rt::DiskEntries{});
        EXPECT_TRUE(entries.set(key(1), Bytes{5}).fresh);
        EXPECT_EQ(walked(entries), (std::vector<std::pair<rt::Bytes32, Bytes>>{{key(1), {5}}}));
    }
}

TEST(DiskTable, DecodingFailuresAndText) {
    rt::DiskTable d;
    auto null = zorn::Dezornize(&d, std::vector<uint8_t>{0x00});
    ASSERT_FALSE(null);
    EXPECT_EQ(null.error().text(), "cannot decode null object into storage.MemoryDisk");
    // A scope word longer than 32 bytes.
    zorn::Zornizer z = zorn::NewZornizer();
    std::vector<uint8_t> long_id(33, 1);
    z.ZornizeBytes(long_id);
    zorn::Zornizer empty = zorn::NewZornizer();
    z.ZornizePacked(&empty);
    auto bad = zorn::Dezornize(&d, z.Bytes());
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().text().find("excess data for 32-byte array"), std::string::npos);

    rt::DiskTable t;
    EXPECT_EQ(t.String(), "");
    put(t.data[id(0xab)].persistent, id(0, 1), {1, 200});
    put(t.data[id(0xab)].transient, id(0, 2), {});
    std::string z62(62, '0');
    EXPECT_EQ(t.String(), "[0xab" + z62 + "]:\n\tpersistent\n\t\t[0x" + z62 +
                              "01]: [1 200]\n\ttransient\n\t\t[0x" + z62 + "02]: []\n");
}

// The table as the typed reads alone read it: the key as 32 bytes, the value as bytes, one
// after the other.
tl::expected<void, zorn::Error> typed_read(rt::DiskTable& t, zorn::Dezornizer& d) {
    if (d.IsNull()) {
        return tl::unexpected(
            zorn::PlainError("cannot decode null object into storage.MemoryDisk"));
    }
    auto outer = d.DezornizePacked();
    if (!outer) {
        return tl::unexpected(outer.error());
    }
    t.data.clear();
    while (!outer->Done()) {
        auto scope = outer->DezornizeBytes32();
        if (!scope) {
            return tl::unexpected(scope.error());
        }
        auto inner = outer->DezornizePacked();
        if (!inner) {
            return tl::unexpected(inner.error());
        }
        rt::DiskScope& s = t.data[*scope];
        s = rt::DiskScope{};
        zorn::Buffer scratch;
        while (!inner->Done()) {
            auto key = inner->DezornizeBytes32();
            if (!key) {
                s.persistent.end_read();
                return tl::unexpected(key.error());
            }
            auto value = inner->DezornizeBytesView(scratch);
            if (!value) {
                s.persistent.end_read();
                return tl::unexpected(value.error());
            }
            s.persistent.read(*key, value->value_or(rt::DiskEntries::Value{}));
        }
        s.persistent.end_read();
    }
    return {};
}

// What a read of the bytes gives: the error text, or "ok", and the table as far as it got.
std::pair<std::string, std::string> read_by(bool typed, const Bytes& bytes) {
    rt::DiskTable t;
    auto d = zorn::NewDezornizer(bytes);
    if (!d) {
        return {d.error().text(), ""};
    }
    auto r = typed ? typed_read(t, *d) : t.Dezornize(*d);
    return {r ? "ok" : r.error().text(), t.String()};
}

// Two scopes of entries, long enough for tags of two bytes.
Bytes sample_disk() {
    rt::DiskTable t;
    put(t.data[id(1)].persistent, id(0, 1), {1, 2, 3});
    put(t.data[id(1)].persistent, id(0, 2), {});
    put(t.data[id(1)].persistent, id(0, 3), Bytes(20, 7));
    put(t.data[id(1)].persistent, id(0, 4), {9});
    put(t.data[id(2)].persistent, id(5, 5), {4});
    return *zorn::Zornize(t);
}

// Entries written by hand, one element at a time, as the scope 0x01.. of a disk.
template <class Fill> Bytes disk_with(Fill fill) {
    zorn::Zornizer inner = zorn::NewZornizer();
    fill(inner);
    zorn::Zornizer z = zorn::NewZornizer();
    z.ZornizeBytes(id(1));
    z.ZornizePacked(&inner);
    return z.Bytes();
}

// Reading a disk's entries from their framing reads what the typed reads read, and fails where
// they fail with their errors, keeping what was read before: for entries of odd shapes, for
// every cut of a disk and for every byte of it overwritten.
TEST(DiskTable, FramingReadsAsTheTypedReads) {
    const Bytes value(3, 1);
    const Bytes short_key(31, 2);
    const Bytes long_key(33, 2);
    std::vector<std::pair<std::string, Bytes>> cases{
        {"plain", sample_disk()},
        {"short key", disk_with([&](zorn::Zornizer& z) {
             z.ZornizeBytes(id(0, 1));
             z.ZornizeBytes(value);
             z.ZornizeBytes(short_key);
             z.ZornizeBytes(value);
         })},
        {"long key", disk_with([&](zorn::Zornizer& z) {
             z.ZornizeBytes(id(0, 1));
             z.ZornizeBytes(value);
             z.ZornizeBytes(long_key);
             z.ZornizeBytes(value);
         })},
        {"null key and value", disk_with([&](zorn::Zornizer& z) {
             z.ZornizeBytes(id(0, 1));
             z.ZornizeNull();
             z.ZornizeNull();
             z.ZornizeBytes(value);
         })},
        {"number value", disk_with([&](zorn::Zornizer& z) {
             z.ZornizeBytes(id(0, 1));
             z.ZornizeBytes(value);
             z.ZornizeBytes(id(0, 2));
             z.ZornizeUint(5);
         })},
        {"text key", disk_with([&](zorn::Zornizer& z) {
             z.ZornizeString(std::string(32, 'k'));
             z.ZornizeBytes(value);
         })},
        {"pack value", disk_with([&](zorn::Zornizer& z) {
             z.ZornizeBytes(id(0, 1));
             zorn::Zornizer bytes = zorn::NewZornizer();
             bytes.ZornizeUint(1);
             z.ZornizePacked(&bytes);
         })},
        {"key without value", disk_with([&](zorn::Zornizer& z) {
             z.ZornizeBytes(id(0, 1));
             z.ZornizeBytes(value);
             z.ZornizeBytes(id(0, 2));
         })},
        {"tags of four bytes", disk_with([&](zorn::Zornizer& z) {
             for (uint8_t k = 1; k <= 3; ++k) {
                 z.ZornizeBytes(id(0, k));
                 z.ZornizeBytes(Bytes(70000, k));
             }
         })},
        {"many entries, then a null value among them", disk_with([&](zorn::Zornizer& z) {
             for (uint8_t k = 1; k <= 200; ++k) {
                 z.ZornizeBytes(id(k / 16, k));
                 if (k == 150) {
                     z.ZornizeNull();
                 } else {
                     z.ZornizeBytes(Bytes(k % 19, k));
                 }
             }
         })},
        {"entries out of order and repeated", disk_with([&](zorn::Zornizer& z) {
             for (uint8_t k : {3, 1, 3, 2}) {
                 z.ZornizeBytes(id(0, k));
                 z.ZornizeBytes(Bytes{k});
             }
         })},
    };
    const Bytes disk = sample_disk();
    for (std::size_t n = 0; n < disk.size(); ++n) {
        cases.emplace_back("cut at " + std::to_string(n), Bytes(disk.begin(), disk.begin() + n));
        for (uint8_t b : {0x00, 0x0f, 0x7f, 0x80, 0xff}) {
            Bytes changed = disk;
            changed[n] = b;
            cases.emplace_back("byte " + std::to_string(n) + " as " + std::to_string(b), changed);
        }
    }
    std::size_t failures = 0;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto want = read_by(true, bytes);
        EXPECT_EQ(read_by(false, bytes), want);
        failures += want.first != "ok";
    }
    // The cases reach the faults as well as the readings.
    EXPECT_GT(failures, cases.size() / 5);
    EXPECT_LT(failures, cases.size() - cases.size() / 5);
}

// The form written straight from the held bytes is the encoder's, byte for byte: without
// scopes, with empty scopes, values of every length class, keys added since the read and not
// yet merged, erased keys, and transient entries (never written).
TEST(DiskTable, StraightFormIsTheEncoders) {
    std::vector<std::pair<std::string, rt::DiskTable>> cases;
    cases.emplace_back("no scope", rt::DiskTable{});
    {
        rt::DiskTable t;
        t.data[id(3)];
        t.data[id(1)].transient.set(id(0, 1), Bytes{1});
        cases.emplace_back("empty scopes", std::move(t));
    }
    {
        rt::DiskTable t;
        for (std::size_t n : {0, 1, 127, 128, 3000, 70000}) {
            put(t.data[id(2)].persistent, id(static_cast<uint8_t>(n % 251), 1), Bytes(n, 3));
        }
        cases.emplace_back("value lengths", std::move(t));
    }
    {
        rt::DiskTable t;
        auto d = zorn::NewDezornizer(sample_disk());
        ASSERT_TRUE(d);
        ASSERT_TRUE(t.Dezornize(*d));
        put(t.data[id(1)].persistent, id(0, 9), {8, 8});
        put(t.data[id(1)].persistent, id(0, 0), {});
        put(t.data[id(1)].persistent, id(0, 1), Bytes(200, 5));
        t.data[id(1)].persistent.erase(id(0, 2));
        t.data[id(2)].persistent.erase(id(5, 5));
        cases.emplace_back("changed after a read", std::move(t));
    }
    for (const auto& [name, table] : cases) {
        SCOPED_TRACE(name);
        const Bytes want = std::move(*table.Zornize()).take();
        const rt::DiskZornForm form(&table);
        Bytes got(1 + form.size());
        got[0] = static_cast<uint8_t>(form.wire());
        EXPECT_EQ(form.write(got.data() + 1), got.data() + got.size());
        EXPECT_EQ(hex(got), hex(want));
    }
}

// A table keeps the scope it found last; each way a scope leaves the table, or the table is
// replaced, must forget it, else the next read finds a scope that is gone.
TEST(DiskTable, ScopeFoundLastGoesWithTheScope) {
    const rt::Bytes32 a = id(1);
    const rt::Bytes32 b = id(2);
    const rt::Bytes32 key = id(0, 9);
    auto value_of = [&](const rt::DiskTable& t, const rt::Bytes32& scope) -> std::string {
        auto v = t.get(scope, 0, key);
        if (!v) {
            return std::string(v.error().text());
        }
        return velk::support::to_hex(*v);
    };
    auto with = [&](uint8_t held) {
        rt::DiskTable t;
        put(t.data.made(a).persistent, key, {held});
        return t;
    };
    struct Case {
        const char* name;
        std::function<void(rt::DiskTable&)> change;
        std::string after; // what scope a then reads
    };
    const std::vector<Case> cases = {
        {"erase", [&](rt::DiskTable& t) { t.data.erase(a); }, "external scope not found"},
        {"clear", [&](rt::DiskTable& t) { t.data.clear(); }, "external scope not found"},
        {"copy", [&](rt::DiskTable& t) {
             const rt::DiskTable other = with(7);
             t = other;
         }, "07"},
        {"move", [&](rt::DiskTable& t) {
             rt::DiskTable other = with(8);
             t = std::move(other);
             EXPECT_EQ(value_of(other, a), "external scope not found");
         }, "08"},
        {"rollback", [&](rt::DiskTable& t) {
             // A scope the journal saw made goes again when the changes are put back.
             t.data.erase(a);
             rt::DiskJournal j;
             j.begin();
             j.record(t, 0, a, key);
             put(t.data.made(a).persistent, key, {5});
             EXPECT_EQ(value_of(t, a), "05");
             j.end(t, false);
         }, "external scope not found"},
        {"more scopes", [&](rt::DiskTable& t) {
             for (uint8_t i = 10; i < 200; ++i) {
                 t.data.made(id(i));
             }
         }, "03"},
        {"decode", [&](rt::DiskTable& t) {
             const Bytes bytes = *zorn::Zornize(with(6));
             auto d = zorn::NewDezornizer(bytes);
             ASSERT_TRUE(d.has_value());
             ASSERT_TRUE(t.Dezornize(*d).has_value());
         }, "06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::DiskTable t = with(3);
        put(t.data.made(b).persistent, key, {4});
        EXPECT_EQ(value_of(t, a), "03");
        c.change(t);
        EXPECT_EQ(value_of(t, a), c.after);
        // A copy finds its own scopes, whatever happens to the table it was made of.
        rt::DiskTable copy = t;
        EXPECT_EQ(value_of(copy, a), c.after);
        t.data.clear();
        EXPECT_EQ(value_of(copy, a), c.after);
    }
}

TEST(MessageBody, EncodingsAndReader) {
    rt::MessageBody empty{{}, zorn::Document{}};
    EXPECT_EQ(hex(empty.Encode()), "0d0f");
    EXPECT_EQ(hex(*zorn::Zornize(empty)), "0e2f0e1d0f0f"); // a pack of an empty pack, empty doc
    rt::MessageBody absent{{}, std::nullopt};
    EXPECT_EQ(hex(absent.Encode()), "00");

    rt::MessageBody log{{}, rt::log_document("hi")};
    ASSERT_EQ(log.Values->Size(), 1u);
    EXPECT_EQ(hex(zorn::Buffer(log.Values->GetRaw("value")->bytes().begin(),
                               log.Values->GetRaw("value")->bytes().end())),
              "066869");

    rt::MessageBody two{{id(1), id(2, 3)}, rt::log_document("x")};
    zorn::Buffer flat = two.Encode();
    EXPECT_EQ(flat[0], 0x0e); // topics and the document in one pack
    auto bytes = zorn::Zornize(two);
    ASSERT_TRUE(bytes);
    rt::MessageBody back;
    ASSERT_TRUE(zorn::Dezornize(&back, *bytes));
    EXPECT_EQ(back, two);

    auto null = zorn::Dezornize(&back, std::vector<uint8_t>{0x00});
    ASSERT_FALSE(null);
    EXPECT_EQ(null.error().text(), "cannot decode null object into events.Message");
    EXPECT_EQ(back, two);
}

// A stand-in generation: fields of a name and a type text, values of a type and a number.
struct Field {
    std::string name, type;
};
struct Value {
    std::string type;
    uint8_t n;
};
struct Ops {
    std::string_view name(const Field& f) const { return f.name; }
    rt::Bytes32 hash(const Value& v) const { return id(v.n); }
    bool same_type(const Value& v, const Field& f) const { return v.type == f.type; }
    const std::string& field_type_text(const Field& f) const { return f.type; }
    const std::string& value_type_text(const Value& v) const { return v.type; }
    zorn::Buffer encode(const Value& v) const { return {0x03, v.n}; }
};

TEST(MessageBody, EventMessageFromValues) {
    const std::vector<Field> fields{{"a", "u64"}, {"b", "u64"}, {"c", "string"}};
    const rt::Bytes32 sig = id(0xee);
    std::vector<std::optional<Value>> vals{Value{"u64", 5}, Value{"u64", 6}, std::nullopt};
    auto at = [&](uint8_t p) -> const Value* {
        return p < vals.size() && vals[p] ? &*vals[p] : nullptr;
    };
    auto m = rt::NewEventMessage(sig, 2, fields, at, Ops{});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Topics, (std::vector<rt::Bytes32>{sig, id(5), id(6)}));
    EXPECT_EQ(m->Values->Size(), 2u); // the field without a value is left out
    EXPECT_NE(m->Values->GetRaw("b"), nullptr);

    auto missing = rt::NewEventMessage(sig, 3, fields, at, Ops{});
    EXPECT_EQ(missing.error().message(), "value not found for position 2");
    vals[2] = Value{"u64", 1};
    auto mismatch = rt::NewEventMessage(sig, 0, fields, at, Ops{});
    EXPECT_EQ(mismatch.error().message(),
              "type mismatch for field &2 'c'. expected: string. got: u64");
    EXPECT_EQ(rt::NewEventMessage(sig, 0, std::vector<Field>{}, at, Ops{})->Topics.size(), 1u);
    // Sizes: three topics and two entries of a one-letter key and two bytes.
    EXPECT_EQ(m->value_size(), 3u * 32 + 2 * (1 + 2));
}

// Every reader on random bytes: an error or a value, never a fault; what reads back encodes.
TEST(Readers, RandomInput) {
    std::mt19937 rng(11);
    const uint8_t pieces[] = {0x00, 0x0e, 0x0d, 0x0f, 0x1f, 0x2f, 0x06, 0x16, 0x26, 0x03,
                              0x04, 0x13, 0x05, 0x20, 0x01, 0x02, 0xff, 0x80, 0x4f};
    for (int n = 0; n < 4000; ++n) {
        std::vector<uint8_t> bytes(rng() % 40);
        for (uint8_t& b : bytes) {
            b = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : pieces[rng() % sizeof pieces];
        }
        rt::DiskTable disk;
        if (zorn::Dezornize(&disk, bytes)) {
            EXPECT_TRUE(zorn::Zornize(disk));
        }
        rt::MessageBody msg;
        if (zorn::Dezornize(&msg, bytes)) {
            EXPECT_TRUE(zorn::Zornize(msg));
        }
        if (auto d = zorn::NewDezornizer(bytes)) {
            (void)rt::dezornize_u256(*d);
        }
    }
}

} // namespace common_disk_message_test_cases
} // namespace
