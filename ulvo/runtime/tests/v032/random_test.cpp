// Random programs of defined opcodes end in outputs or an exception, never in a crash.

#include <random>

#include "ulvo/runtime/tests/v032/machine.h"
#include "ulvo/runtime/v032/opcode/opcode.h"

namespace {
namespace v032_random_test {

using namespace v032_test;

TEST(V032Random, ProgramsEndInAResultOrAnException) {
    // The fixed seed lets a failing program be met again by rerunning the test.
    std::mt19937_64 rng(20261216);
    const auto& ops = v032::opcode::op_table;
    int failed = 0;
    for (int program = 0; program < 300; ++program) {
        Machine m;
        // A finite tank is what stops a program whose random jumps form a loop.
        m.tank = std::make_unique<LimitedTank>(20000);
        // Primitives and every stored container kind.
        auto map = std::make_shared<dt::MappingType>(dt::Primitive::U64, u64());
        // The list type serves both as an element of its own and as a field of the class below, so
        // random code can meet it at the top level and nested.
        auto list = std::make_shared<dt::VarrayType>(u64());
        m.persistent({{"a", u64()},
                      {"b", prim(dt::Primitive::String)},
                      {"c", list},
                      {"d", map},
                      {"e", std::make_shared<dt::ArrayType>(map, 2)},
                      {"f", std::make_shared<dt::ClassType>(
                                "K", dt::NewFields({{"x", u64()}, {"v", list}}), std::nullopt)}});
        m.constant(dt::Primitive::U64, {0x03, 0x07});
        m.constant(dt::Primitive::String, {0x06, 'h', 'i'});
        m.add(v032::logic::ElementKind::Typedef,
              *dt::Encode(std::make_shared<dt::VarrayType>(u64()).get()));
        for (int routine = 0; routine < 2; ++routine) {
            std::vector<Instruction> code;
            // Draws 4 to 27 opcodes; the pointer loads slipped in below can make the routine
            // longer.
            const int n = 4 + static_cast<int>(rng() % 24);
            for (int i = 0; i < n; ++i) {
                const auto& op = ops[rng() % std::size(ops)];
                Instruction ins{op.code, {}};
                // The operand count comes from the table, so instructions are well formed and only
                // their values are random. The first operand stays below 6, the others below 8.
                for (int b = 0; b < op.args; ++b) {
                    // Few registers, so that instructions meet each other's values.
                    ins.Args.push_back(static_cast<uint8_t>(rng() % (b == 0 ? 6 : 8)));
                }
                // About one instruction in four gets a pointer load before it, with small values,
                // so that instructions taking a pointer sometimes find one.
                if (rng() % 4 == 0) {
                    code.push_back(ldptr(static_cast<uint8_t>(rng() % 6), rng() % 8));
                }
                code.push_back(std::move(ins));
            }
            // Only "run" is called from here; "aux" runs only if the random code reaches it.
            m.routine(routine == 0 ? "run" : "aux", {}, {{"out", u64()}}, std::move(code),
                      routine == 0);
        }
        auto r = m.call("run");
        // A program can fail in two ways, by an error from the call itself or by error data in its
        // result, and both count.
        if (!r || r->ErrData) {
            ++failed;
        }
    }
    // Most random programs fail; the point is that each one ends.
    EXPECT_GT(failed, 0);
}

} // namespace v032_random_test
} // namespace
