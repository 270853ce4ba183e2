/*
 * Pins down how a meter counts effort and volume against its limits, and what a storage operation
 * costs. Effort is only spent, while volume is occupied and released, so released volume can be
 * used again. The tests drive a meter through Spend, Charge, Apply and meter_storage_op and then
 * read its state or the room left. Two of them run a pair of meters side by side, one through the
 * quicker path and one through the plain path, and expect equal answers and equal states after
 * each step.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ulvo/runtime/common/meter.h"

namespace {
namespace common_meter_test_cases {

namespace rt = ulvo::runtime;

constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();

TEST(Meter, EffortSpending) {
    rt::Meter unlimited = rt::NewMeter();
    EXPECT_EQ(unlimited.EffortAvailable(), MAX);
    EXPECT_EQ(unlimited.VolumeAvailable(), MAX);
    // A charge may use up the limit exactly. After it the spent count is MAX, so the next Spend(1)
    // must be refused: the sum would wrap to 0 and look affordable.
    EXPECT_TRUE(unlimited.Spend(MAX));
    EXPECT_EQ(unlimited.EffortAvailable(), 0u);
    EXPECT_FALSE(unlimited.Spend(1));
    EXPECT_TRUE(unlimited.Spend(0));

    rt::Meter m = rt::NewMeter({rt::SetEffortLimit(100)});
    EXPECT_TRUE(m.Spend(60));
    // 60 + 41 is over 100. The refusal leaves the spent count at 60, which is why 40 still fits
    // afterwards.
    EXPECT_FALSE(m.Spend(41));
    EXPECT_EQ(m.State().EffortSpent, 60u);
    EXPECT_TRUE(m.Spend(40));
    EXPECT_EQ(m.EffortAvailable(), 0u);
    EXPECT_TRUE(m.Spend(0));

    // Reset without options clears what was spent and keeps the limit of 100; with an option it
    // also sets the new limit.
    m.Reset();
    EXPECT_EQ(m.EffortAvailable(), 100u);
    m.Reset({rt::SetEffortLimit(7)});
    EXPECT_EQ(m.limits().effort, 7u);
    EXPECT_EQ(m.limits().volume, MAX);
}

TEST(Meter, VolumeAndApply) {
    rt::Meter m = rt::NewMeter({rt::SetVolumeLimit(100)});
    ASSERT_TRUE(m.Apply({rt::VolumeOccupy(m.limits(), 40)}));
    // Apply is all or nothing: 40 + 70 exceeds 100, so the effort of 10 listed before it is not
    // charged either. The state fields are effort spent, volume occupied and volume released, in
    // that order.
    EXPECT_FALSE(m.Apply({rt::EffortSpend(m.limits(), 10), rt::VolumeOccupy(m.limits(), 70)}));
    EXPECT_EQ(m.State(), (rt::MeterState{0, 40, 0}));
    EXPECT_TRUE(m.Apply({rt::EffortSpend(m.limits(), 10), rt::VolumeOccupy(m.limits(), 60)}));
    EXPECT_EQ(m.State().EffortSpent, 10u);
    EXPECT_EQ(m.VolumeAvailable(), 0u);
    EXPECT_TRUE(m.Apply({rt::VolumeRelease(30)}));
    EXPECT_EQ(m.VolumeAvailable(), 30u);
    EXPECT_TRUE(m.Apply({rt::VolumeOccupy(m.limits(), 30)}));
    EXPECT_TRUE(m.Apply({}));

    // Released volume is a credit: more than the limit becomes available.
    rt::Meter v = rt::NewMeter({rt::SetVolumeLimit(100)});
    ASSERT_TRUE(v.Apply({rt::VolumeOccupy(v.limits(), 100)}));
    EXPECT_FALSE(v.Apply({rt::VolumeOccupy(v.limits(), 1)}));
    ASSERT_TRUE(v.Apply({rt::VolumeRelease(40)}));
    EXPECT_EQ(v.VolumeAvailable(), 40u);
    ASSERT_TRUE(v.Apply({rt::VolumeRelease(110)}));
    EXPECT_EQ(v.VolumeAvailable(), 150u);

    // With the default limit the credit saturates instead of wrapping.
    rt::Meter d = rt::NewMeter();
    // The sum is MAX - 5 + 50, which does not fit in 64 bits. The reported room stops at MAX, and
    // occupying MAX more still succeeds.
    ASSERT_TRUE(d.Apply({rt::VolumeOccupy(d.limits(), 5), rt::VolumeRelease(50)}));
    EXPECT_EQ(d.VolumeAvailable(), MAX);
    EXPECT_TRUE(d.Apply({rt::VolumeOccupy(d.limits(), MAX)}));
}

// Charge answers as Spend does, whatever the meter did in between: a meter charged through
// Charge against one charged through Spend, over random operations and limits.
TEST(Meter, ChargeMatchesSpend) {
    // The fixed seed makes each run draw the same operations, so a step number in a failure
    // message can be reproduced.
    std::mt19937_64 rng(7);
    for (uint64_t limit : {uint64_t{0}, uint64_t{1}, uint64_t{500}, MAX}) {
        SCOPED_TRACE(limit);
        rt::Meter quick = rt::NewMeter({rt::SetEffortLimit(limit), rt::SetVolumeLimit(300)});
        rt::Meter plain = rt::NewMeter({rt::SetEffortLimit(limit), rt::SetVolumeLimit(300)});
        for (int i = 0; i < 3000; ++i) {
            // About one amount in eight lies within 2 of MAX, so adding it to the spent count can
            // overflow; the others are below 40, so a limit of 500 is reached in small steps.
            const uint64_t n = rng() % 8 == 0 ? MAX - rng() % 3 : rng() % 40;
            switch (rng() % 8) {
            case 0:
                EXPECT_EQ(quick.Spend(n), plain.Spend(n));
                break;
            case 1:
                EXPECT_EQ(quick.Apply({rt::EffortSpend(quick.limits(), n % 50),
                                       rt::VolumeOccupy(quick.limits(), n % 30)}),
                          plain.Apply({rt::EffortSpend(plain.limits(), n % 50),
                                       rt::VolumeOccupy(plain.limits(), n % 30)}));
                break;
            case 2:
                EXPECT_EQ(quick.EffortAvailable(), plain.EffortAvailable());
                break;
            case 3:
                // One draw decides for both meters, so they are always reset together. Resets are
                // rare enough to let charges pile up against the limit in between.
                if (rng() % 20 == 0) {
                    quick.Reset();
                    plain.Reset();
                }
                break;
            default:
                // Half of the draws land here. The other cases mix in operations that read or
                // change the same state, so the two meters must also agree when Charge follows
                // them.
                EXPECT_EQ(quick.Charge(n), plain.Spend(n)) << i;
                break;
            }
            ASSERT_EQ(quick.State(), plain.State()) << i;
        }
        // A copy carries the charges made so far.
        ASSERT_TRUE(quick.Charge(0));
        // Charge(0) adds nothing, so the state of plain is still the expected one, while the copy
        // is taken directly after a Charge.
        rt::Meter copy = quick;
        EXPECT_EQ(copy.State(), plain.State());
    }
}

TEST(Meter, ChargesFromSeveralThreadsStayWithinTheLimit) {
    // Two threads make 10000 attempts of 1 effort each, 20000 in all against a limit of 15000, so
    // some must be refused. Their results are ignored for that reason, and only the total is
    // checked.
    rt::Meter m = rt::NewMeter({rt::SetEffortLimit(15000)});
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                if (i % 2 == 0) {
                    m.Spend(1);
                } else {
                    // Odd steps go through Apply with a second change, so both ways of spending
                    // effort compete for the same limit.
                    m.Apply({rt::EffortSpend(m.limits(), 1), rt::VolumeRelease(1)});
                }
            }
        });
    }
    // Both threads must have finished before the final state is read.
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(m.State().EffortSpent, 15000u);
    EXPECT_EQ(m.EffortAvailable(), 0u);
}

TEST(Meter, StorageOperationCharges) {
    struct Row {
        rt::Op op;
        bool persistent;
        uint64_t size;
        rt::MeterState after;
    };
    // Effort is twice the size for all three operations. Persistent writes occupy size + 32 volume
    // and persistent deletes release it: size 10 gives 20 effort and 42 volume. Operations that
    // are not persistent, and reads, leave volume alone.
    const Row rows[] = {
        {rt::Op::Write, true, 10, {20, 42, 0}},  {rt::Op::Write, false, 10, {20, 0, 0}},
        {rt::Op::Delete, true, 10, {20, 0, 42}}, {rt::Op::Delete, true, 0, {0, 0, 32}},
        {rt::Op::Read, true, 10, {20, 0, 0}},    {rt::Op::Delete, false, 5, {10, 0, 0}},
    };
    for (const Row& r : rows) {
        rt::Meter m = rt::NewMeter();
        EXPECT_TRUE(rt::meter_storage_op(&m, r.op, r.persistent, r.size));
        EXPECT_EQ(m.State(), r.after) << rt::op_text(r.op);
    }

    // 100 bytes need 200 effort and 132 volume; with 131 volume nothing is charged.
    rt::Meter tight = rt::NewMeter({rt::SetVolumeLimit(131)});
    EXPECT_FALSE(rt::meter_storage_op(&tight, rt::Op::Write, true, 100));
    EXPECT_EQ(tight.State(), (rt::MeterState{}));
    // A read of nothing costs nothing, even on an exhausted meter.
    rt::Meter spent = rt::NewMeter({rt::SetEffortLimit(0)});
    EXPECT_TRUE(rt::meter_storage_op(&spent, rt::Op::Read, true, 0));
    EXPECT_FALSE(rt::meter_storage_op(&spent, rt::Op::Read, true, 1));
    // A null meter means nothing is metered, so the operation is allowed.
    EXPECT_TRUE(rt::meter_storage_op(nullptr, rt::Op::Write, true, 1000));

    EXPECT_EQ(rt::op_text(rt::Op::Read), "Read");
    EXPECT_EQ(rt::op_text(rt::Op::Delete), "Delete");
    // 3 is none of the operations; op_text ends the process with this message instead of returning
    // a text.
    EXPECT_DEATH(rt::op_text(static_cast<rt::Op>(3)), "invalid storage operation");
}

// A storage charge made on the state in place against the same charge as a list of changes,
// at every effort and volume limit around it, over a state that has spent, occupied and
// released before.
TEST(Meter, StorageOperationChargesAsTheirListOfChanges) {
    const rt::Op ops[] = {rt::Op::Read, rt::Op::Write, rt::Op::Delete};
    for (rt::Op op : ops) {
        for (bool persistent : {false, true}) {
            for (uint64_t size : {uint64_t{0}, uint64_t{5}}) {
                // The ranges run past the cost on both sides. Size 5 needs 10 effort, and the loop
                // leaves 0 to 14; a persistent write of it needs 37 volume, and the limits go from
                // 0 to 45.
                for (uint64_t effort = 0; effort <= 2 * size + 4; ++effort) {
                    for (uint64_t volume = 0; volume <= size + 40; ++volume) {
                        // Builds the same used meter twice. The limit is raised by the 3 already
                        // spent, so exactly `effort` remains.
                        const auto limited = [&] {
                            rt::Meter m = rt::NewMeter(
                                {rt::SetEffortLimit(effort + 3), rt::SetVolumeLimit(volume)});
                            EXPECT_TRUE(m.Spend(3));
                            // The result is not checked, because the smallest volume limits may
                            // not admit this. What matters is that both meters start from the same
                            // state.
                            m.Apply({rt::VolumeOccupy(m.limits(), 2), rt::VolumeRelease(4)});
                            return m;
                        };
                        rt::Meter direct = limited();
                        rt::Meter listed = limited();
                        const rt::Limits l = listed.limits();
                        std::vector<rt::MeterOp> list{rt::EffortSpend(l, 2 * size)};
                        if (persistent && op == rt::Op::Write) {
                            list.push_back(rt::VolumeOccupy(l, size + 32));
                        } else if (persistent && op == rt::Op::Delete) {
                            list.push_back(rt::VolumeRelease(size + 32));
                        }
                        // For example "Write persistent 5 at 10/35": the limit 35, less 2
                        // occupied, plus 4 released, leaves just the 37 needed.
                        const std::string what = std::string(rt::op_text(op)) +
                                                 (persistent ? " persistent " : " transient ") +
                                                 std::to_string(size) + " at " +
                                                 std::to_string(effort) + "/" +
                                                 std::to_string(volume);
                        EXPECT_EQ(rt::meter_storage_op(&direct, op, persistent, size),
                                  listed.Apply(list))
                            << what;
                        EXPECT_EQ(direct.State(), listed.State()) << what;
                        // The room left for quick charges is the same too.
                        EXPECT_EQ(direct.UnlockedRoom(), listed.UnlockedRoom()) << what;
                    }
                }
            }
        }
    }
}

} // namespace common_meter_test_cases
} // namespace
