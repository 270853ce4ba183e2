// Memory u256s held in place in a routine's registers, against the generic handlers, which
// hold each one in a register of its own: the same outputs, effort, exceptions and traces
// under every effort limit up to the full effort, where the value is shared with a copy, a
// list, a call-argument table or the outputs, and where generic paths read it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ulvo/runtime/tests/v083/interp/interp_fixture.h"
#include "ulvo/runtime/v083/container.h"

namespace ulvo::runtime::v083::interp_test {
namespace u256_slots {

// What a run shows: each output as type and plain form, or the exception with its trace.
struct Seen {
    std::vector<std::pair<std::string, Plain>> outputs;
    std::optional<Traced> error;
    uint64_t effort = 0;
    bool operator==(const Seen&) const = default;
};

// The constant 2^192 + 3 at 5 and the type of a varray of u256 at 6.
void add_elements(Machine& m) {
    const RegisterPtr c = u256(U256(3, 0, 0, 1));
    m.AddElement(5, *NewLiteral(c->Type(), c->as_encodable()->Encode()));
    m.AddElement(6, DatatypePtr(std::make_shared<datatypes::VarrayType>(
                        datatypes::primitive(Primitive::U256))));
}

Seen run_with(bool quick, bool fused, uint64_t limit, const Instructions& code,
              const std::vector<RegisterPtr>& in) {
    Fixture f;
    f.quick = quick;
    add_elements(f.machine);
    f.meter.Reset({SetEffortLimit(limit)});
    std::vector<RegisterPtr> own;
    for (const auto& r : in) {
        own.push_back(r->as_memorable()->Copy());
    }
    Outcome o = f.run(code, own, fused);
    Seen s;
    s.effort = o.effort;
    if (!o.out) {
        s.error = o.out.error();
    } else {
        for (std::size_t i = 0; i < o.out->slots(); ++i) {
            if (const RegisterPtr& v = o.out->get(static_cast<uint8_t>(i))) {
                s.outputs.emplace_back(v->Type()->String(), norm(v));
            } else {
                s.outputs.emplace_back("", Plain{});
            }
        }
    }
    // A value written in place is never one the caller's inputs hold.
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(norm(own[i]), norm(in[i])) << "input " << i << " changed";
    }
    return s;
}

TEST(V083U256Slots, HeldInPlaceMatchesTheGenericPath) {
    // $1 and $2 the inputs; $3 their sum and $4 a copy of it, both held in place; $9 the
    // constant's pointer.
    const Instructions start = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::ADD, {3, 1, 2}),
                                I(op::COPY, {4, 3}), I(op::LDPTR1, {9, 5})};
    const struct {
        const char* name;
        Instructions tail;
    } cases[] = {
        // a = b; b = b + 1: the copy keeps the old value.
        {"copy then change the source",
         {I(op::INCR, {3}), I(op::ADD, {3, 3, 2}), I(op::YIELD, {4, 0}), I(op::YIELD, {3, 1})}},
        {"copy then change the copy",
         {I(op::DECR, {4}), I(op::MUL, {4, 4, 2}), I(op::YIELD, {3, 0}), I(op::YIELD, {4, 1})}},
        // An input's register copied, then the copy changed: the input stays.
        {"copy of an input",
         {I(op::COPY, {5, 1}), I(op::INCR, {5}), I(op::COPY, {1, 5}), I(op::INCR, {1}),
          I(op::YIELD, {5, 0}), I(op::YIELD, {1, 1}), I(op::YIELD, {2, 2})}},
        {"onto itself",
         {I(op::COPY, {3, 3}), I(op::ADD, {3, 3, 3}), I(op::SUB, {4, 4, 4}), I(op::YIELD, {3, 0}),
          I(op::YIELD, {4, 1})}},
        // A list holds the value: a later change of the register is not the list's.
        {"held by a list",
         {I(op::LDPTR1, {6, 6}), I(op::MAKE, {6, 6}), I(op::APPEND, {6, 3}), I(op::APPEND, {6, 4}),
          I(op::INCR, {3}), I(op::MUL, {4, 4, 2}), I(op::PMAKE, {7, 5}), I(op::GETIDX, {8, 6, 7}),
          I(op::INCR, {7}), I(op::GETIDX, {5, 6, 7}), I(op::ADD, {8, 8, 5}), I(op::YIELD, {8, 0}),
          I(op::YIELD, {3, 1}), I(op::YIELD, {4, 2}), I(op::YIELD, {6, 3})}},
        // A call-argument table holds it, and a field read out of one is changed.
        {"held by a call-argument table",
         {I(op::CARGS, {6}), I(op::SETFLD, {6, 0, 3}), I(op::SETFLD, {6, 1, 3}), I(op::INCR, {3}),
          I(op::GETFLD, {7, 6, 0}), I(op::INCR, {7}), I(op::GETFLD, {8, 6, 1}),
          I(op::YIELD, {7, 0}), I(op::YIELD, {8, 1}), I(op::YIELD, {3, 2})}},
        // The outputs hold it: a change after YIELD is not the output's.
        {"yielded then changed",
         {I(op::YIELD, {3, 0}), I(op::INCR, {3}), I(op::YIELD, {3, 1}), I(op::COPY, {3, 4}),
          I(op::ADD, {3, 3, 2}), I(op::YIELD, {4, 2})}},
        {"comparisons",
         {I(op::LT, {5, 3, 4}), I(op::EQ, {6, 3, 4}), I(op::INCR, {4}), I(op::GT, {7, 4, 3}),
          I(op::LT, {8, 1, 4}), I(op::YIELD, {5, 0}), I(op::YIELD, {6, 1}), I(op::YIELD, {7, 2}),
          I(op::YIELD, {8, 3})}},
        {"constants",
         {I(op::LMAKE, {3, 9}), I(op::LMAKE, {5, 9}), I(op::MUL, {5, 5, 2}), I(op::ADD, {3, 3, 5}),
          I(op::LMAKE, {9, 9}), I(op::YIELD, {3, 0}), I(op::YIELD, {9, 1})}},
        // Words and other registers over a u256 in place and the other way round.
        {"words and registers over it",
         {I(op::PMAKE, {3, 5}), I(op::INCR, {3}), I(op::COPY, {3, 4}), I(op::CARGS, {4}),
          I(op::ADD, {4, 3, 2}), I(op::SWAP, {3, 4}), I(op::YIELD, {3, 0}), I(op::YIELD, {4, 1})}},
        {"mixed with a word", {I(op::PMAKE, {5, 5}), I(op::ADD, {6, 3, 5}), I(op::YIELD, {6, 0})}},
        {"division and remainder",
         {I(op::DIV, {5, 3, 2}), I(op::MOD, {6, 3, 1}), I(op::SUB, {3, 3, 2}), I(op::DIV, {7, 4, 3}),
          I(op::YIELD, {5, 0}), I(op::YIELD, {6, 1}), I(op::YIELD, {7, 2})}},
        {"into a used input",
         {I(op::ADD, {1, 3, 4}), I(op::COPY, {2, 1}), I(op::YIELD, {1, 0}), I(op::YIELD, {2, 1})}},
    };
    const U256 top = U256::max();
    const std::pair<U256, U256> operands[] = {
        {U256(7), U256(5)},
        {U256(0), U256(0)},
        {top, U256(0)},
        {top - U256(1), U256(1)},
        {U256(0, 0, 1, 0), U256(0, 0, 1, 0)},
        {U256(9, 0, 0, 1), U256(2)},
        {U256(~0ull, ~0ull, 0, 0), U256(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instructions code = start;
        code.insert(code.end(), c.tail.begin(), c.tail.end());
        for (const auto& [x, y] : operands) {
            SCOPED_TRACE(x.decimal() + " " + y.decimal());
            const std::vector<RegisterPtr> in = {u256(x), u256(y)};
            const Seen full = run_with(false, true, kMax, code, in);
            ASSERT_EQ(run_with(true, true, kMax, code, in), full);
            ASSERT_EQ(run_with(true, false, kMax, code, in), full);
            for (uint64_t limit = 0; limit < full.effort; ++limit) {
                SCOPED_TRACE(limit);
                const Seen generic = run_with(false, true, limit, code, in);
                EXPECT_EQ(run_with(true, true, limit, code, in), generic);
                EXPECT_EQ(run_with(true, false, limit, code, in), generic);
            }
        }
    }
}

} // namespace u256_slots
} // namespace ulvo::runtime::v083::interp_test
