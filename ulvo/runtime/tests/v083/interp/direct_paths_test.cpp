// The direct paths of the number instructions against the generic ones: the same output,
// effort, exception and trace, over the boundaries of each number type and random operands,
// under meters that refuse at every step.

#include <random>

#include "ulvo/runtime/common/number_paths.h"
#include "ulvo/runtime/tests/common/number_edges.h"
#include "ulvo/runtime/tests/v083/interp/interp_fixture.h"

namespace ulvo::runtime::v083::interp_test {
namespace {

// What a run shows: output 0 as type and plain form, or the exception with its trace.
struct Seen {
    std::string type;
    Plain value;
    std::optional<Traced> error;
    uint64_t effort = 0;
    bool operator==(const Seen&) const = default;
};

// Runs with the direct paths on or off, then turns them back on.
struct Paths {
    explicit Paths(bool on) { direct::enabled = on; }
    ~Paths() { direct::enabled = true; }
};

Seen run_with(bool direct, uint64_t limit, const Instructions& code,
              const std::vector<RegisterPtr>& in) {
    Paths paths(direct);
    Fixture f;
    f.meter.Reset({SetEffortLimit(limit)});
    // Fresh inputs each run, so that no run sees a value another one changed.
    std::vector<RegisterPtr> own;
    for (const auto& r : in) {
        own.push_back(r->as_memorable()->Copy());
    }
    Outcome o = f.run(code, own);
    Seen s;
    s.effort = o.effort;
    if (!o.out) {
        s.error = o.out.error();
    } else if (const RegisterPtr& v = o.out->get(0)) {
        s.type = v->Type()->String();
        s.value = norm(v);
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(norm(own[i]), norm(in[i])) << "input " << i << " changed";
    }
    return s;
}

// Both paths under no limit and, with `limits`, under limits that stop the run at the last
// charge, inside the instruction (its method's charge or its own) and at the first.
void expect_same(const Instructions& code, const std::vector<RegisterPtr>& in,
                 bool limits = false) {
    const Seen full = run_with(false, kMax, code, in);
    ASSERT_EQ(run_with(true, kMax, code, in), full);
    if (!limits) {
        return;
    }
    for (uint64_t limit : {full.effort - 1, full.effort / 2, full.effort / 4, uint64_t{0}}) {
        if (limit < full.effort) {
            SCOPED_TRACE(limit);
            EXPECT_EQ(run_with(true, limit, code, in), run_with(false, limit, code, in));
        }
    }
}

// The edges and two random values of each number type, by type.
std::vector<std::vector<RegisterPtr>> operands(std::mt19937_64& rng) {
    const auto e = number_edges::edges(rng, 2);
    std::vector<std::vector<RegisterPtr>> out(3);
    for (uint64_t v : e.u64) {
        out[0].push_back(u64(v));
    }
    for (int64_t v : e.i64) {
        out[1].push_back(i64(v));
    }
    for (const U256& v : e.u256) {
        out[2].push_back(u256(v));
    }
    return out;
}

// Every pair of one type, a sample of them under limits and into an operand's register, and
// one pair of each two types.
TEST(V083DirectPaths, TwoOperandInstructionsMatchTheGenericPath) {
    std::mt19937_64 rng(83);
    const auto kinds = operands(rng);
    for (uint8_t code : {op::ADD, op::SUB, op::MUL, op::DIV, op::MOD, op::LT, op::GT, op::EQ}) {
        SCOPED_TRACE(static_cast<int>(code));
        const Instructions prog = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(code, {3, 1, 2}),
                                   I(op::YIELD, {3, 0})};
        // The result into an operand's own register, which the direct path may reuse.
        const Instructions onto = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}),
                                   I(op::ADD, {1, 1, 2}), I(code, {1, 1, 2}), I(op::YIELD, {1, 0})};
        for (const auto& xs : kinds) {
            for (const auto& ys : kinds) {
                SCOPED_TRACE(xs[0]->Type()->String() + " " + ys[0]->Type()->String());
                if (&xs != &ys) {
                    expect_same(prog, {xs[0], ys[0]}, true);
                    continue;
                }
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    for (std::size_t j = 0; j < ys.size(); ++j) {
                        const bool sample = i % 3 == 0 && j % 3 == 0;
                        expect_same(prog, {xs[i], ys[j]}, sample);
                        if (sample) {
                            expect_same(onto, {xs[i], ys[j]});
                        }
                    }
                }
            }
        }
        // An operand that is no number, and an absent one.
        expect_same(prog, {str("a"), str("b")}, true);
        expect_same(prog, {boolean(true), boolean(false)}, true);
        expect_same({I(code, {3, 1, 2}), I(op::YIELD, {3, 0})}, {}, true);
    }
}

TEST(V083DirectPaths, OneOperandInstructionsMatchTheGenericPath) {
    std::mt19937_64 rng(84);
    for (uint8_t code : {op::INCR, op::DECR}) {
        SCOPED_TRACE(static_cast<int>(code));
        // Twice in place, then once more on a copy that the inputs still hold.
        const Instructions prog = {I(op::OBTAIN, {1, 0}), I(op::ADD, {1, 1, 1}), I(code, {1}),
                                   I(code, {1}),          I(op::OBTAIN, {2, 0}), I(code, {2}),
                                   I(op::YIELD, {1, 0})};
        for (const auto& xs : operands(rng)) {
            for (const auto& x : xs) {
                SCOPED_TRACE(x->Type()->String());
                expect_same(prog, {x}, true);
                expect_same({I(op::OBTAIN, {1, 0}), I(code, {1}), I(op::YIELD, {1, 0})}, {x}, true);
            }
        }
        expect_same({I(code, {1}), I(op::YIELD, {1, 0})}, {}, true);
    }
}

// A call-argument table that another table holds is never refilled in place: CARGS, and the
// outputs of a call, give the register a new one.
TEST(V083DirectPaths, SharedCallArgumentsStayAsTheyAre) {
    Fixture f;
    f.machine.AddCallable(1, NewDefinedCallable({}, "G", 1, {}, {I(op::TERM)}));
    const Instructions share = {I(op::OBTAIN, {1, 0}), I(op::CARGS, {5}), I(op::CARGS, {6}),
                                I(op::SETFLD, {6, 0, 1}), I(op::SETFLD, {5, 0, 6})};
    const Instructions tail = {I(op::GETFLD, {7, 5, 0}), I(op::SIZE, {8, 7}), I(op::SIZE, {9, 6}),
                               I(op::YIELD, {8, 0}), I(op::YIELD, {9, 1})};
    for (const Instructions& again :
         {Instructions{I(op::CARGS, {6})},
          Instructions{I(op::LDPTR1, {4, 1}), I(op::CARGS, {3}), I(op::CALLC, {6, 4, 3})}}) {
        Instructions code = share;
        code.insert(code.end(), again.begin(), again.end());
        code.insert(code.end(), tail.begin(), tail.end());
        Outcome o = f.run(code, {u64(7)});
        ASSERT_TRUE(o.out) << o.out.error().error;
        EXPECT_EQ(norm(o.out->get(0)), norm(u64(1)));
        EXPECT_EQ(norm(o.out->get(1)), norm(u64(0)));
    }
}

// A comparison at the depth limit cannot push its method's frame, on either path.
TEST(V083DirectPaths, ComparisonAtTheCallDepthLimit) {
    std::vector<Seen> seen;
    for (bool direct : {false, true}) {
        Paths paths(direct);
        Meter meter = NewMeter();
        Machine m("N", &meter);
        for (std::size_t i = 0; i + 1 < CallStack::kMaxDepth; ++i) {
            ASSERT_TRUE(m.stack().push(CallFrame::root()));
        }
        auto c = NewDefinedCallable(
            {}, "F", 5, {}, {I(op::OBTAIN, {1, 0}), I(op::LT, {3, 1, 1}), I(op::YIELD, {3, 0})});
        RegisterSet in;
        in.set(0, u64(1));
        auto out = m.invoke(*c, in);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().error, "max call depth reached");
        EXPECT_EQ(out.error().trace.size(), CallStack::kMaxDepth);
        seen.push_back({"", {}, out.error(), meter.State().EffortSpent});
    }
    EXPECT_EQ(seen[0], seen[1]);
}

} // namespace
} // namespace ulvo::runtime::v083::interp_test
