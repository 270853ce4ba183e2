#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v071/interp.h"
#include "ulvo/runtime/v071/opcode/opcode.h"

namespace {

using namespace v071_test;

// Random routines over a few registers, with now and then an undefined opcode or a short
// operand list: every call ends in a result or an exception, and leaves no frame behind.
TEST(V071RandomCode, EveryRoutineEndsInAnOrderlyWay) {
    std::mt19937 gen(71);
    const auto rows = rt::catalogue();
    auto byte = [&](int hi) { return static_cast<uint8_t>(gen() % static_cast<unsigned>(hi)); };
    int failed = 0;
    for (int round = 0; round < 300; ++round) {
        World w("R", 20000);
        Instructions code;
        const int n = 1 + byte(40);
        for (int i = 0; i < n; ++i) {
            Instruction ins;
            if (byte(20) == 0) {
                ins.Op = byte(255);
            } else {
                const auto& row = rows[byte(static_cast<int>(rows.size()))];
                ins.Op = row.code;
                int count = row.arg + (byte(10) == 0 ? -1 : 0);
                for (int k = 0; k < count; ++k) {
                    ins.Args.push_back(byte(k == 0 || byte(3) != 0 ? 8 : 256));
                }
            }
            code.push_back(std::move(ins));
        }
        w.add({.code = code, .inputs = {prim(Primitive::U64)}});
        auto r = w.call("Run", {rt::make_u64(gen() % 5)});
        failed += r.err ? 1 : 0;
        EXPECT_EQ(w.runtime().depth(), 0u);
        EXPECT_TRUE(w.runtime().machines()[0]->stack().empty());
    }
    // Most random code fails; some of it must still run to its end.
    EXPECT_GT(failed, 0);
    EXPECT_LT(failed, 300);
}

} // namespace
