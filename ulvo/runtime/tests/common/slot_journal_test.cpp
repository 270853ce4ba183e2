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
