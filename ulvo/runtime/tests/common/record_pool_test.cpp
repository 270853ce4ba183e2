// Call-argument records kept for reuse: a record let go comes back emptied with its storage, a
// record that holds another lets both go, and more records than the pool keeps are all freed
// (the sanitized build finds a leak or a use after free).

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/common/record_pool.h"
#include "ulvo/runtime/v040/values/value.h"

namespace {
namespace record_pool_test {

namespace vals = ulvo::runtime::v040::values;
using Pool = ulvo::runtime::RecordPool<vals::CallargsRecord>;

TEST(RecordPool, ARecordLetGoComesBackEmptied) {
    Pool pool;
    const vals::CallargsRecord* first = nullptr;
    {
        std::shared_ptr<vals::CallargsRecord> r = pool.take();
        first = r.get();
        r->args.Set(3, vals::NewString("held"));
        r->args.Set(0, vals::Value::U64(1));
        EXPECT_EQ(r->args.Size(), 2u);
    }
    std::shared_ptr<vals::CallargsRecord> again = pool.take();
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(again->args.Size(), 0u);
    EXPECT_EQ(again->args.Find(3), nullptr);
    EXPECT_EQ(again->args.Get(3).form(), vals::Form::Null);
    // Another holder keeps it from coming back.
    std::shared_ptr<vals::CallargsRecord> other = again;
    again.reset();
    EXPECT_NE(pool.take().get(), first);
}

TEST(RecordPool, ARecordHeldByAnotherComesBackWithIt) {
    Pool pool;
    const vals::CallargsRecord* inner = nullptr;
    const vals::CallargsRecord* outer = nullptr;
    {
        std::shared_ptr<vals::CallargsRecord> a = pool.take();
        std::shared_ptr<vals::CallargsRecord> b = pool.take();
        outer = a.get();
        inner = b.get();
        a->args.Set(1, vals::Value::Ref(vals::Form::Callargs, std::move(b)));
    }
    std::vector<std::shared_ptr<vals::CallargsRecord>> back{pool.take(), pool.take()};
    EXPECT_TRUE((back[0].get() == inner && back[1].get() == outer) ||
                (back[0].get() == outer && back[1].get() == inner));
    EXPECT_EQ(back[0]->args.Size(), 0u);
    EXPECT_EQ(back[1]->args.Size(), 0u);
}

TEST(RecordPool, MoreRecordsThanItKeepsAreAllFreed) {
    Pool pool;
    std::vector<std::shared_ptr<vals::CallargsRecord>> live;
    for (int i = 0; i < 600; ++i) {
        live.push_back(pool.take());
        live.back()->args.Set(static_cast<uint8_t>(i % 7), vals::Value::U64(i));
    }
    live.clear();
    for (int i = 0; i < 600; ++i) {
        live.push_back(pool.take());
        EXPECT_EQ(live.back()->args.Size(), 0u);
    }
}

} // namespace record_pool_test
} // namespace
