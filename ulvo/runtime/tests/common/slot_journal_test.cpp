#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/disk_journal.h"
#include "ulvo/runtime/common/slot_buffer.h"

namespace {
namespace common_slot_journal_test_cases {

namespace rt = ulvo::runtime;
using Bytes = std::vector<uint8_t>;

// Keys that differ in their first and last bytes: the ones whose last eight bytes agree share
// a hash, so lookups walk past each other.
rt::Bytes32 key(uint32_t n, bool clash) {
    rt::Bytes32 k{};
    k[0] = static_cast<uint8_t>(n);
    k[1] = static_cast<uint8_t>(n >> 8);
    if (!clash) {
        k[31] = static_cast<uint8_t>(n * 7);
        k[30] = static_cast<uint8_t>(n >> 5);
    }
    return k;
}

// The buffer against a model under random touches, writes, deletions and emptyings, with keys
// that spread and keys that all share one hash: same lookups, entries in first-touch order, and
// nothing of an emptied buffer seen again.
TEST(SlotBuffer, ActsAsAMapInFirstTouchOrder) {
    for (const bool clash : {false, true}) {
        SCOPED_TRACE(clash ? "one hash" : "spread");
        std::mt19937 rng(5);
        rt::SlotBuffer<int> buffer;
        std::vector<std::pair<rt::Bytes32, std::optional<Bytes>>> model;
        const auto in_model = [&](const rt::Bytes32& k) {
            return std::find_if(model.begin(), model.end(),
                                [&](const auto& e) { return e.first == k; });
        };
        for (int round = 0; round < 3000; ++round) {
            // Now and then emptied, once after many keys, so that its room is both kept and cut.
            const uint32_t spread = round < 1500 ? 300 : 6;
            const rt::Bytes32 k = key(rng() % spread, clash);
            const auto op = rng() % 40;
            if (op == 0) {
                buffer.clear();
                model.clear();
            } else if (op < 15) {
                const Bytes v(rng() % 40, static_cast<uint8_t>(round));
                auto m = in_model(k);
                // A key known to be missing is added without a lookup.
                rt::SlotBuffer<int>::Entry& e =
                    m == model.end() && round % 2 == 0 ? buffer.add(k) : buffer.touch(k);
                e.put(v);
                e.extra = round;
                if (m == model.end()) {
                    model.emplace_back(k, v);
                } else {
                    m->second = v;
                }
            } else if (op < 22) {
                buffer.touch(k).remove();
                auto m = in_model(k);
                if (m == model.end()) {
                    model.emplace_back(k, std::nullopt);
                } else {
                    m->second.reset();
                }
            }
            // The key just touched, found again, then another key.
            for (const rt::Bytes32& probe : {k, key(rng() % spread, clash)}) {
                const auto* found = std::as_const(buffer).find(probe);
                const auto m = in_model(probe);
                ASSERT_EQ(found != nullptr, m != model.end());
                if (found != nullptr) {
                    ASSERT_EQ(found->present, m->second.has_value());
                    ASSERT_EQ(Bytes(found->value().begin(), found->value().end()),
                              m->second.value_or(Bytes{}));
                }
            }
        }
        ASSERT_EQ(buffer.size(), model.size());
        std::size_t at = 0;
        for (const auto& e : buffer) {
            EXPECT_EQ(e.key, model[at].first);
            EXPECT_EQ(e.present, model[at].second.has_value());
            ++at;
        }
        // A key touched again after emptying starts as a deletion with no extra.
        buffer.clear();
        EXPECT_TRUE(buffer.empty());
        EXPECT_EQ(buffer.find(key(1, clash)), nullptr);
        const auto& e = buffer.touch(key(1, clash));
        EXPECT_FALSE(e.present);
        EXPECT_TRUE(e.value().empty());
        EXPECT_EQ(e.extra, 0);
    }
}

rt::Bytes32 region(uint8_t n) {
    rt::Bytes32 r{};
    r[5] = n;
    return r;
}

// Random writes and deletes in a journal, many of them to the same keys, in both scopes of two
// regions and of a region made during the call: put back, the table is the one before; kept, it
// is the one the changes made. A second journal on the same object starts afresh.
TEST(DiskJournal, PutsBackWhatTheFirstChangeOfEachKeyReplaced) {
    for (const bool clash : {false, true}) {
        SCOPED_TRACE(clash ? "one hash" : "spread");
        std::mt19937 rng(9);
        rt::DiskTable table;
        for (uint8_t r : {1, 2}) {
            for (uint32_t n = 0; n < 20; n += 2) {
                table.data[region(r)].persistent.set(key(n, clash), Bytes(n % 5, 3));
            }
            table.data[region(r)].transient.set(key(1, clash), Bytes{9});
        }
        rt::DiskJournal journal;
        for (const bool keep : {false, true, false}) {
            const rt::DiskTable before = table;
            journal.begin();
            for (int round = 0; round < 400; ++round) {
                const rt::Bytes32 root = region(static_cast<uint8_t>(1 + rng() % 3));
                const int64_t scope = rng() % 2;
                const rt::Bytes32 k = key(rng() % 30, clash);
                journal.record(table, scope, root, k);
                rt::DiskScope& s = table.data[root];
                if (rng() % 4 == 0) {
                    s.internal(scope)->erase(k);
                } else {
                    s.internal(scope)->set(k, Bytes(rng() % 9, static_cast<uint8_t>(round)));
                }
            }
            const rt::DiskTable changed = table;
            ASSERT_NE(changed, before);
            journal.end(table, keep);
            EXPECT_FALSE(journal.active());
            EXPECT_EQ(table, keep ? changed : before);
        }
    }
}

// The same for the plain map one owner keeps.
TEST(DiskJournal, PutsBackAPlainMap) {
    std::mt19937 rng(3);
    std::map<rt::Bytes32, Bytes> entries;
    for (uint32_t n = 0; n < 10; ++n) {
        entries[key(n, false)] = Bytes(n, 1);
    }
    rt::DiskJournal journal;
    for (const bool keep : {false, true, false}) {
        const auto before = entries;
        journal.begin();
        for (int round = 0; round < 200; ++round) {
            const rt::Bytes32 k = key(rng() % 16, round % 2 == 0);
            journal.record(entries, k);
            if (rng() % 3 == 0) {
                entries.erase(k);
            } else {
                entries[k] = Bytes(rng() % 6, static_cast<uint8_t>(round));
            }
        }
        const auto changed = entries;
        journal.end(entries, keep);
        EXPECT_EQ(entries, keep ? changed : before);
    }
}

} // namespace common_slot_journal_test_cases
} // namespace
