#include <gtest/gtest.h>

#include <random>

#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/opcode/opcode.h"

using namespace v040_test;
namespace op = ulvo::runtime::v040::opcode;

namespace {

// Random programs over every defined opcode, with operands on a few registers so that values
// meet, and now and then too few or too many operand bytes: each call ends in outputs or in
// an exception, within the meter.
TEST(V040Random, BytecodeEndsInAResultOrAnException) {
    zorn_test::on_big_stack([] {
        std::mt19937 rng(40);
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        const auto& table = op::op_table;
        int failed = 0;
        for (int run = 0; run < 400; ++run) {
            Logic l;
            l.meter =
                ulvo::runtime::v040::metering::NewMeter({ulvo::runtime::SetEffortLimit(20000)});
            ulvo::runtime::Instructions code;
            const uint32_t n = 1 + pick(24);
            for (uint32_t i = 0; i < n; ++i) {
                const auto& row = table[pick(std::size(table))];
                std::vector<uint8_t> args(row.args);
                if (pick(16) == 0) {
                    args.resize(pick(row.args + 2));
                }
                for (auto& b : args) {
                    b = static_cast<uint8_t>(pick(8) == 0 ? rng() : pick(6));
                }
                code.push_back({row.code, std::move(args)});
            }
            v040::CallFields f{one("a", dt::Primitive::U64), one("x", dt::Primitive::U64)};
            l.site("Run", callable("Run", 0, f, code));
            zn::Document in;
            in.SetRaw("a", zn::Raw(zorn_test::hex("0305")));
            auto r = l.call("Run", in);
            EXPECT_NE(r.out.has_value(), r.err.has_value());
            failed += r.err.has_value();
            EXPECT_LE(l.meter.State().EffortSpent, 20000u);
        }
        EXPECT_GT(failed, 0);
    });
}

} // namespace
