// The direct paths of the number instructions against the generic ones: the same output,
// effort, exception and trace, over the boundaries of each number type and random operands,
// under meters that refuse at every step.

#include <algorithm>
#include <random>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/number_paths.h"
#include "ulvo/runtime/tests/common/number_edges.h"
#include "ulvo/runtime/tests/v083/fake_slot.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/tests/v083/interp/interp_fixture.h"
#include "ulvo/runtime/v083/container.h"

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

// The elements the word tests load: constants 3, true and -2 at 0, 2 and 3, the type of a
// varray of u64 at 1 and of a map of u64 to u64 at 4, and the u256 constant 2^192 + 3 at 5.
void add_elements(Machine& m) {
    const auto literal = [](const RegisterPtr& v) {
        return *NewLiteral(v->Type(), v->as_encodable()->Encode());
    };
    m.AddElement(0, literal(u64(3)));
    m.AddElement(1, DatatypePtr(std::make_shared<datatypes::VarrayType>(
                        datatypes::primitive(Primitive::U64))));
    m.AddElement(2, literal(boolean(true)));
    m.AddElement(3, literal(i64(-2)));
    m.AddElement(4, DatatypePtr(std::make_shared<datatypes::MappingType>(
                        Primitive::U64, datatypes::primitive(Primitive::U64))));
    m.AddElement(5, literal(u256(U256(3, 0, 0, 1))));
}

Seen run_with(bool direct, uint64_t limit, const Instructions& code,
              const std::vector<RegisterPtr>& in, bool fused = true) {
    Fixture f;
    f.quick = direct;
    add_elements(f.machine);
    f.meter.Reset({SetEffortLimit(limit)});
    // Fresh inputs each run, so that no run sees a value another one changed.
    std::vector<RegisterPtr> own;
    for (const auto& r : in) {
        own.push_back(r->as_memorable()->Copy());
    }
    Outcome o = f.run(code, own, fused);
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

// u256 results, constants and copies written over their destination: one that something else
// holds (an input), one the register alone holds, and an operand's own register; the same
// outputs, effort and exceptions (overflow, a zero divisor) as the generic path under every
// limit up to the full effort.
TEST(V083DirectPaths, U256DestinationsMatchTheGenericPath) {
    // $1 and $2 the inputs, shared with the call; $3 a copy of $1 that only it holds; $4 the
    // constant's pointer.
    const Instructions start = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::COPY, {3, 1}),
                                I(op::LDPTR1, {4, 5})};
    const struct {
        const char* name;
        Instructions tail;
    } cases[] = {
        {"into a shared register", {I(op::MUL, {1, 1, 2}), I(op::ADD, {1, 1, 2})}},
        {"into a sole register", {I(op::ADD, {3, 1, 2}), I(op::MUL, {3, 3, 2})}},
        {"into an operand", {I(op::ADD, {3, 3, 3}), I(op::SUB, {3, 3, 2}), I(op::DIV, {3, 3, 2})}},
        {"remainder over a sole register", {I(op::MOD, {3, 1, 2}), I(op::INCR, {3})}},
        {"one operand",
         {I(op::INCR, {3}), I(op::DECR, {3}), I(op::DECR, {1}), I(op::ADD, {3, 3, 1})}},
        {"constant over a sole register", {I(op::LMAKE, {3, 4}), I(op::MUL, {3, 1, 3})}},
        {"constant over a shared register", {I(op::LMAKE, {1, 4}), I(op::ADD, {1, 1, 2})}},
        {"constant over a word",
         {I(op::LMAKE, {4, 4}), I(op::MUL, {4, 4, 2}), I(op::COPY, {3, 4})}},
        {"copies",
         {I(op::COPY, {3, 2}), I(op::COPY, {3, 3}), I(op::COPY, {1, 3}), I(op::INCR, {3}),
          I(op::ADD, {3, 3, 1})}},
        {"copy over a word", {I(op::PMAKE, {5, 5}), I(op::COPY, {5, 2}), I(op::MUL, {3, 5, 3})}},
    };
    const U256 top = U256::max();
    const std::pair<U256, U256> operands[] = {
        {U256(7), U256(5)},
        {U256(0), U256(0)},
        {top, U256(1)},
        {U256(1), top},
        {U256(0, 0, 1, 0), U256(0, 0, 1, 0)},
        {U256(9, 0, 0, 1), U256(2)},
        {U256(~0ull, ~0ull, 0, 0), U256(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instructions code = start;
        code.insert(code.end(), c.tail.begin(), c.tail.end());
        code.push_back(I(op::YIELD, {3, 0}));
        for (const auto& [x, y] : operands) {
            SCOPED_TRACE(x.decimal() + " " + y.decimal());
            const std::vector<RegisterPtr> in = {u256(x), u256(y)};
            const Seen full = run_with(false, kMax, code, in);
            ASSERT_EQ(run_with(true, kMax, code, in), full);
            for (uint64_t limit = 0; limit < full.effort; ++limit) {
                SCOPED_TRACE(limit);
                EXPECT_EQ(run_with(true, limit, code, in), run_with(false, limit, code, in));
            }
        }
    }
}

// Values held as words in place (copies, results, constants, sizes, pointers) read by the
// word paths and by the generic ones, which box them: the same outputs, effort, exceptions
// and traces, over the edges of u64 and i64 and under meters that refuse at every step.
TEST(V083DirectPaths, WordsMatchTheGenericPath) {
    std::mt19937_64 rng(85);
    const auto kinds = operands(rng);
    // $3 and $4 copies of the inputs: words for a bool, u64 or i64.
    const Instructions copies = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::COPY, {3, 1}),
                                 I(op::COPY, {4, 2})};
    const auto with = [&](Instructions tail) {
        Instructions code = copies;
        code.insert(code.end(), tail.begin(), tail.end());
        return code;
    };
    for (uint8_t code : {op::ADD, op::SUB, op::MUL, op::DIV, op::MOD, op::LT, op::GT, op::EQ}) {
        SCOPED_TRACE(static_cast<int>(code));
        const std::vector<Instructions> progs = {
            // Two words; a word and a register; into an operand's own register.
            with({I(code, {5, 3, 4}), I(op::YIELD, {5, 0})}),
            with({I(code, {5, 3, 2}), I(op::YIELD, {5, 0})}),
            with({I(code, {3, 3, 4}), I(op::YIELD, {3, 0})}),
        };
        for (std::size_t k = 0; k < 2; ++k) {
            const auto& xs = kinds[k];
            for (std::size_t i = 0; i < xs.size(); ++i) {
                for (std::size_t j = 0; j < xs.size(); ++j) {
                    for (std::size_t p = 0; p < progs.size(); ++p) {
                        expect_same(progs[p], {xs[i], xs[j]}, (i + j + p) % 5 == 0);
                    }
                }
            }
        }
        // Words of two kinds, bools, and a number beside a constant.
        expect_same(progs[0], {kinds[0][1], kinds[1][1]}, true);
        expect_same(progs[0], {boolean(true), boolean(false)}, true);
        expect_same(with({I(op::LDPTR0, {5}), I(op::LMAKE, {5, 5}), I(code, {6, 3, 5}),
                          I(op::YIELD, {6, 0})}),
                    {u64(7), u64(0)}, true);
    }
    for (const auto& xs : {kinds[0], kinds[1]}) {
        for (const auto& x : xs) {
            SCOPED_TRACE(x->Type()->String());
            expect_same(with({I(op::INCR, {3}), I(op::DECR, {4}), I(op::DECR, {4}),
                              I(op::SUB, {5, 3, 4}), I(op::YIELD, {5, 0})}),
                        {x, x}, true);
        }
    }
}

// The other instructions that write or read words: NOT, SIZE, ISNULL, constants, pointers
// and jumps, appends of words to varrays that hold them unboxed and to ones that do not, and
// elements read out.
TEST(V083DirectPaths, WordInstructionsMatchTheGenericPath) {
    const auto varray = [](Primitive p) {
        return *NewMemoryRegister(std::make_shared<datatypes::VarrayType>(datatypes::primitive(p)));
    };
    const RegisterPtr u64s = varray(Primitive::U64);
    // The loop of `for i in range(n): s += 3`: builds the list, then walks it.
    // clang-format off
    const Instructions loop = {
        I(op::PMAKE, {0, 5}), I(op::OBTAIN, {1, 0}), I(op::COPY, {2, 1}), I(op::LDPTR1, {3, 1}),
        I(op::MAKE, {3, 3}), I(op::PMAKE, {4, 5}), I(op::PMAKE, {5, 5}),
        // 7: the list
        I(op::DEST), I(op::EQ, {6, 2, 5}), I(op::LDPTR1, {7, 16}), I(op::JUMPI, {7, 6}),
        I(op::APPEND, {3, 4}), I(op::INCR, {4}), I(op::DECR, {2}), I(op::LDPTR1, {7, 7}),
        I(op::JUMP, {7}),
        // 16
        I(op::DEST), I(op::PMAKE, {2, 5}), I(op::SIZE, {4, 3}),
        // 19: the walk
        I(op::DEST), I(op::LT, {5, 2, 4}), I(op::NOT, {5, 5}), I(op::LDPTR1, {6, 32}),
        I(op::JUMPI, {6, 5}), I(op::LDPTR1, {5, 0}), I(op::LMAKE, {5, 5}), I(op::ADD, {5, 0, 5}),
        I(op::COPY, {0, 5}), I(op::DEST), I(op::INCR, {2}), I(op::LDPTR1, {6, 19}),
        I(op::JUMP, {6}),
        // 32
        I(op::DEST), I(op::YIELD, {0, 0}), I(op::YIELD, {3, 1})};
    // clang-format on
    for (uint64_t n : {0, 1, 7}) {
        SCOPED_TRACE(n);
        expect_same(loop, {u64(n)}, true);
    }
    // Appends onto a copy of input 0 of the words of input 1, a comparison and a constant.
    const Instructions appends = {
        I(op::OBTAIN, {1, 0}), I(op::COPY, {2, 1}),      I(op::OBTAIN, {3, 1}),
        I(op::COPY, {4, 3}),   I(op::APPEND, {2, 4}),    I(op::APPEND, {2, 3}),
        I(op::EQ, {5, 4, 3}),  I(op::APPEND, {2, 5}),    I(op::LDPTR1, {6, 3}),
        I(op::LMAKE, {6, 6}),  I(op::APPEND, {2, 6}),    I(op::SIZE, {7, 2}),
        I(op::APPEND, {2, 7}), I(op::PMAKE, {8, 5}),     I(op::GETIDX, {9, 2, 8}),
        I(op::INCR, {8}),      I(op::GETIDX, {8, 2, 8}), I(op::APPEND, {2, 9}),
        I(op::APPEND, {2, 8}), I(op::YIELD, {2, 0})};
    for (const RegisterPtr& list :
         {u64s, varray(Primitive::Bool), varray(Primitive::I64), varray(Primitive::U256)}) {
        for (const RegisterPtr& v : {u64(5), boolean(true), i64(-5)}) {
            SCOPED_TRACE(list->Type()->String() + " " + v->Type()->String());
            expect_same(appends, {list, v}, true);
        }
    }
    // A pointer appended, copied or added is no value of those kinds.
    for (const Instructions& tail :
         {Instructions{I(op::LDPTR1, {4, 9}), I(op::APPEND, {2, 4})},
          Instructions{I(op::LDPTR1, {4, 9}), I(op::COPY, {5, 4})},
          Instructions{I(op::LDPTR1, {4, 9}), I(op::INCR, {4})},
          Instructions{I(op::LDPTR1, {4, 9}), I(op::ISNULL, {5, 4}), I(op::YIELD, {5, 0})},
          Instructions{I(op::LDPTR1, {4, 2}), I(op::LMAKE, {5, 4}), I(op::NOT, {5, 5}),
                       I(op::ISNULL, {6, 5}), I(op::NOT, {6, 6}), I(op::YIELD, {6, 0})},
          Instructions{I(op::LDPTR1, {4, 2}), I(op::LMAKE, {5, 4}), I(op::LDPTR1, {6, 9}),
                       I(op::JUMPI, {6, 5})},
          Instructions{I(op::LDPTR1, {4, 2}), I(op::LMAKE, {5, 4}), I(op::JUMPI, {5, 5})},
          // Constants in turn, and an element that is not one.
          Instructions{I(op::LDPTR1, {4, 3}), I(op::LDPTR0, {5}), I(op::LMAKE, {6, 4}),
                       I(op::LMAKE, {7, 5}), I(op::LMAKE, {8, 4}), I(op::ADD, {9, 6, 8}),
                       I(op::LDPTR1, {4, 1}), I(op::LMAKE, {5, 4})},
          Instructions{I(op::SIZE, {4, 2}), I(op::JUMP, {4})},
          Instructions{I(op::SIZE, {4, 2}), I(op::GETIDX, {5, 2, 4})},
          Instructions{I(op::LDPTR0, {4}), I(op::GETIDX, {5, 2, 4})},
          // Zeros of each primitive, and of no declarable one, then read and changed.
          Instructions{I(op::PMAKE, {4, 1}), I(op::PMAKE, {5, 5}), I(op::PMAKE, {6, 6}),
                       I(op::PMAKE, {7, 7}), I(op::PMAKE, {8, 3}), I(op::YIELD, {4, 0}),
                       I(op::YIELD, {5, 1}), I(op::YIELD, {6, 2}), I(op::YIELD, {7, 3}),
                       I(op::YIELD, {8, 4})},
          Instructions{I(op::PMAKE, {4, 1}), I(op::NOT, {4, 4}), I(op::PMAKE, {5, 6}),
                       I(op::DECR, {5}), I(op::PMAKE, {6, 5}), I(op::EQ, {7, 6, 6}),
                       I(op::APPEND, {2, 6}), I(op::YIELD, {2, 0}), I(op::YIELD, {5, 1}),
                       I(op::DECR, {6})},
          Instructions{I(op::PMAKE, {4, 0})}, Instructions{I(op::PMAKE, {4, 8})},
          // Words set in place at word indexes, then one past the end and one of another kind.
          Instructions{I(op::PMAKE, {4, 5}), I(op::SIZE, {5, 2}), I(op::APPEND, {2, 5}),
                       I(op::SETIDX, {2, 4, 5}), I(op::INCR, {5}), I(op::SETIDX, {2, 4, 5}),
                       I(op::GETIDX, {6, 2, 4}), I(op::YIELD, {2, 0}), I(op::SETIDX, {2, 5, 6})},
          Instructions{I(op::PMAKE, {4, 5}), I(op::APPEND, {2, 4}), I(op::EQ, {5, 4, 4}),
                       I(op::SETIDX, {2, 4, 5})},
          // A map's word entries made, set, read and changed; then a value and a key of
          // another kind.
          Instructions{I(op::LDPTR1, {4, 4}), I(op::MAKE, {4, 4}), I(op::PMAKE, {5, 5}),
                       I(op::GENKEY, {6, 4, 5}), I(op::INCR, {6}), I(op::SETKEY, {4, 5, 6}),
                       I(op::GETKEY, {7, 4, 5}), I(op::INCR, {5}), I(op::SETKEY, {4, 5, 7}),
                       I(op::GENKEY, {8, 4, 5}), I(op::ADD, {8, 8, 7}), I(op::HASKEY, {9, 4, 8}),
                       I(op::SIZE, {10, 4}), I(op::ADD, {8, 8, 10}), I(op::COPY, {11, 4}),
                       I(op::YIELD, {4, 0}), I(op::EQ, {12, 5, 5}), I(op::SETKEY, {4, 5, 12})},
          Instructions{I(op::LDPTR1, {4, 4}), I(op::MAKE, {4, 4}), I(op::PMAKE, {5, 1}),
                       I(op::GETKEY, {6, 4, 5})},
          // Entries made in turn, the first deleted (the last moves into its place), the last
          // made set and asked for; another found, then the last read; a copy changed apart.
          Instructions{
              I(op::LDPTR1, {4, 4}),     I(op::MAKE, {4, 4}),       I(op::PMAKE, {5, 5}),
              I(op::PMAKE, {7, 5}),      I(op::GENKEY, {6, 4, 5}),  I(op::INCR, {5}),
              I(op::GENKEY, {6, 4, 5}),  I(op::INCR, {5}),          I(op::GENKEY, {6, 4, 5}),
              I(op::COPY, {8, 4}),       I(op::SETKEY, {8, 5, 5}),  I(op::DELKEY, {4, 7}),
              I(op::SETKEY, {4, 5, 5}),  I(op::HASKEY, {10, 4, 7}), I(op::INCR, {7}),
              I(op::GENKEY, {13, 4, 7}), I(op::GETKEY, {9, 4, 5}),  I(op::SIZE, {11, 4}),
              I(op::ADD, {9, 9, 11}),    I(op::GETKEY, {12, 8, 5}), I(op::ADD, {9, 9, 12}),
              I(op::YIELD, {9, 0})}}) {
        Instructions code = {I(op::OBTAIN, {1, 0}), I(op::COPY, {2, 1})};
        code.insert(code.end(), tail.begin(), tail.end());
        expect_same(code, {u64s}, true);
    }
}

// A stored map of u64 read and written by word and by register, and its entries gathered and
// dispersed into: the same outputs, effort, exceptions and traces under every limit, and the
// same bytes stored after the run, over a slot that holds key 1 already.
TEST(V083DirectPaths, StoredMapWordsMatchTheGenericPath) {
    // The run, and the stored bytes and the count of reads after it.
    struct Stored {
        Seen run;
        std::string slot;
        bool operator==(const Stored&) const = default;
    };
    const auto type = std::make_shared<datatypes::MappingType>(
        Primitive::U64, datatypes::primitive(Primitive::U64));
    const auto run = [&](bool direct, uint64_t limit, const Instructions& code) {
        v083_test::FakeSlot slot;
        auto seed = *NewStorageRegister(type, &slot, U256(1), false);
        EXPECT_EQ(seed->as_keyable()->SetKey(u64(1), u64(9)), nullptr);
        EXPECT_EQ(seed->as_storable()->Store(), nullptr);
        auto m = *NewStorageRegister(type, &slot, U256(1), false);
        // A second map of the same type in the slot, which holds none of the first's entries.
        auto other = *NewStorageRegister(type, &slot, U256(2), false);
        Fixture f;
        f.quick = direct;
        add_elements(f.machine);
        f.meter.Reset({SetEffortLimit(limit)});
        const Outcome o = f.run(code, {m, other});
        Stored seen;
        seen.run.effort = o.effort;
        if (!o.out) {
            seen.run.error = o.out.error();
        } else if (const RegisterPtr& v = o.out->get(0)) {
            seen.run.type = v->Type()->String();
            seen.run.value = norm(v);
        }
        const Exception e = m->as_storable()->Store();
        seen.slot = e ? e->error : "";
        if (const Exception x = other->as_storable()->Store()) {
            seen.slot += " " + x->error;
        }
        for (const auto& [at, cell] : slot.data) {
            seen.slot += " " + at.hex() + "=" + zorn_test::hexs(cell.bytes);
        }
        seen.slot += " " + std::to_string(slot.reads);
        return seen;
    };
    // $1 the map, $2 the key, $4 the constant 3; key 0 generated and held in $3 while it is
    // written twice, then read; key 1 read from storage, written and read; then the tails.
    // clang-format off
    const Instructions head = {
        I(op::OBTAIN, {1, 0}), I(op::PMAKE, {2, 5}), I(op::GENKEY, {3, 1, 2}),
        I(op::LDPTR1, {4, 0}), I(op::LMAKE, {4, 4}), I(op::SETKEY, {1, 2, 4}),
        I(op::ADD, {5, 4, 4}), I(op::SETKEY, {1, 2, 5}), I(op::GETKEY, {6, 1, 2}),
        I(op::ADD, {7, 6, 3}), I(op::INCR, {2}), I(op::GETKEY, {8, 1, 2}),
        I(op::SETKEY, {1, 2, 7}), I(op::GETKEY, {9, 1, 2}), I(op::ADD, {9, 9, 8}),
        I(op::GENKEY, {10, 1, 2}), I(op::ADD, {9, 9, 10}), I(op::HASKEY, {11, 1, 2}),
        I(op::SIZE, {12, 1}), I(op::ADD, {9, 9, 12}), I(op::YIELD, {9, 0})};
    // clang-format on
    for (const Instructions& tail : {
             Instructions{},
             // An absent key read.
             Instructions{I(op::INCR, {2}), I(op::GETKEY, {13, 1, 2})},
             // A word entry deleted, then read and written.
             Instructions{I(op::DELKEY, {1, 2}), I(op::HASKEY, {13, 1, 2}),
                          I(op::GETKEY, {13, 1, 2})},
             Instructions{I(op::DELKEY, {1, 2}), I(op::SETKEY, {1, 2, 4})},
             // A value of another kind, and a word written onto a generated entry again.
             Instructions{I(op::EQ, {13, 2, 2}), I(op::SETKEY, {1, 2, 13})},
             Instructions{I(op::LDPTR1, {13, 3}), I(op::LMAKE, {13, 13}),
                          I(op::SETKEY, {1, 2, 13})},
             Instructions{I(op::GENKEY, {13, 1, 2}), I(op::SETKEY, {1, 2, 4}),
                          I(op::GETKEY, {14, 1, 2}), I(op::ADD, {14, 14, 13}),
                          I(op::YIELD, {14, 0})},
             // A generated entry gathered, changed and dispersed into as a word, and a word of
             // another kind dispersed.
             Instructions{I(op::GENKEY, {13, 1, 2}), I(op::GATHER, {14, 13}), I(op::INCR, {14}),
                          I(op::DISPER, {13, 14}), I(op::GATHER, {15, 13}),
                          I(op::GETKEY, {16, 1, 2}), I(op::ADD, {15, 15, 16}),
                          I(op::YIELD, {15, 0})},
             Instructions{I(op::GENKEY, {13, 1, 2}), I(op::EQ, {14, 2, 2}),
                          I(op::DISPER, {13, 14})},
             // A key generated, deleted and generated again, then written and read.
             Instructions{I(op::GENKEY, {13, 1, 2}), I(op::DELKEY, {1, 2}),
                          I(op::GENKEY, {13, 1, 2})},
             Instructions{I(op::DELKEY, {1, 2}), I(op::GENKEY, {13, 1, 2})},
             // A key deleted between a write and a read, and a write after the read refused.
             Instructions{I(op::SETKEY, {1, 2, 4}), I(op::DELKEY, {1, 2}),
                          I(op::GETKEY, {13, 1, 2})},
             // The same keys in a second map, in turn with the first: each map's own entries.
             Instructions{I(op::OBTAIN, {13, 1}), I(op::GETKEY, {14, 13, 2}),
                          I(op::YIELD, {14, 0})},
             Instructions{
                 I(op::OBTAIN, {13, 1}), I(op::GENKEY, {14, 13, 2}), I(op::SETKEY, {13, 2, 4}),
                 I(op::GETKEY, {15, 1, 2}), I(op::SETKEY, {1, 2, 15}), I(op::GETKEY, {16, 13, 2}),
                 I(op::ADD, {16, 16, 15}), I(op::DELKEY, {13, 2}), I(op::GETKEY, {17, 1, 2}),
                 I(op::ADD, {16, 16, 17}), I(op::HASKEY, {18, 13, 2}), I(op::YIELD, {16, 0}),
                 I(op::GETKEY, {19, 13, 2})},
             // A key of another kind, and the map's key read as a register.
             Instructions{I(op::EQ, {13, 2, 2}), I(op::GENKEY, {14, 1, 13})},
             Instructions{I(op::EQ, {13, 2, 2}), I(op::GETKEY, {14, 1, 13})},
             Instructions{I(op::LDPTR1, {13, 3}), I(op::LMAKE, {13, 13}),
                          I(op::GETKEY, {14, 1, 13})},
             Instructions{I(op::LDPTR1, {13, 5}), I(op::LMAKE, {13, 13}),
                          I(op::SETKEY, {1, 13, 4})},
         }) {
        Instructions code = head;
        code.insert(code.end(), tail.begin(), tail.end());
        const Stored full = run(false, kMax, code);
        ASSERT_EQ(run(true, kMax, code), full);
        for (uint64_t limit = 0; limit < full.run.effort; ++limit) {
            SCOPED_TRACE(limit);
            EXPECT_EQ(run(true, limit, code), run(false, limit, code));
        }
    }
}

// Words appended to a list past the call's memory bound: both paths refuse the same append,
// with the same exception, trace and effort.
TEST(V083DirectPaths, WordAppendsStopAtTheCallMemoryBound) {
    const RegisterPtr u64s = *NewMemoryRegister(
        std::make_shared<datatypes::VarrayType>(datatypes::primitive(Primitive::U64)));
    // Onto a copy of the input, which the run is not to change.
    const Instructions code = {I(op::OBTAIN, {1, 0}), I(op::COPY, {3, 1}), I(op::PMAKE, {2, 5}),
                               I(op::APPEND, {3, 2}), I(op::INCR, {2}),    I(op::APPEND, {3, 2}),
                               I(op::APPEND, {3, 2}), I(op::YIELD, {3, 0})};
    for (uint64_t entries : {0, 1, 2, 3}) {
        SCOPED_TRACE(entries);
        std::vector<Seen> seen;
        for (bool direct : {false, true}) {
            const ScopedCallMemoryBound bound(entries * kEntryBytes);
            const CallMemoryScope call;
            seen.push_back(run_with(direct, kMax, code, {u64s}));
        }
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(seen[0].error.has_value(), entries < 3);
    }
}

// Pointer loads of every width, and of more bytes than the width names, read as the general
// decoding reads them: the constant found, or the pointer named in the exception.
TEST(V083DirectPaths, PointerLoadsMatchTheGenericPath) {
    for (uint8_t width = 1; width <= 8; ++width) {
        SCOPED_TRACE(static_cast<int>(width));
        const auto code = static_cast<uint8_t>(op::LDPTR1 + width - 1);
        std::vector<std::vector<uint8_t>> patterns(4, std::vector<uint8_t>(width, 0));
        // Zero and two (constants), all ones, a high bit and a low one.
        patterns[1].back() = 2;
        std::fill(patterns[2].begin(), patterns[2].end(), uint8_t{0xff});
        patterns[3].front() = 0x80;
        patterns[3].back() |= 1;
        // One byte more than the width: the general way, or too wide at eight.
        patterns.push_back(patterns[1]);
        patterns.back().push_back(3);
        for (const auto& bytes : patterns) {
            std::vector<uint8_t> args = {1};
            args.insert(args.end(), bytes.begin(), bytes.end());
            expect_same({I(code, args), I(op::LMAKE, {2, 1}), I(op::YIELD, {2, 0})}, {}, true);
        }
    }
}

// A word is priced by what its register's size record adds, for every opcode and kind.
TEST(V083DirectPaths, WordsArePricedAsTheirRegisters) {
    Fixture f;
    RegisterSet in;
    Callscope s(f.machine, in, nullptr, nullptr);
    for (Primitive k : {Primitive::Bool, Primitive::U64, Primitive::I64, Primitive::Ptr}) {
        s.memory.set_word(1, k, 1);
        const datatypes::ValueSize size = RegisterWords::box(k, 1)->value_size();
        for (unsigned code = 0; code < 256; ++code) {
            const auto c = static_cast<uint8_t>(code);
            ASSERT_EQ(s.sized_effort(c, 1), InstructionEffort(c, std::span(&size, 1)))
                << code << " " << static_cast<int>(k);
        }
    }
}

// A register is priced by its own size record, for every opcode: the memory u256s, whose record
// is the same for every value, and the values around them that read theirs.
TEST(V083DirectPaths, RegistersArePricedByTheirSizeRecords) {
    Fixture f;
    RegisterSet in;
    Callscope s(f.machine, in, nullptr, nullptr);
    const std::vector<RegisterPtr> values = {u256(U256(0)),
                                             u256(U256(3, 0, 0, 1)),
                                             u256(U256(~0ULL, ~0ULL, ~0ULL, ~0ULL)),
                                             u64(7),
                                             i64(-7),
                                             boolean(true),
                                             str(""),
                                             str(std::string(100, 'x'))};
    for (const RegisterPtr& v : values) {
        s.set(1, v);
        const datatypes::ValueSize size = v->value_size();
        for (unsigned code = 0; code < 256; ++code) {
            const auto c = static_cast<uint8_t>(code);
            ASSERT_EQ(s.sized_effort(c, 1), InstructionEffort(c, std::span(&size, 1)))
                << code << " " << v->Type()->String();
        }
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

// Built-in methods called on a receiver held as a word, with no argument and with the
// receiver as one: found by the word's kind, against the receiver's register on the generic
// path. Codes that fail (an i64 out of range, a sum past the top, an argument too many), that
// change their receiver, or that name no method, give the same exception, trace and effort.
TEST(V083DirectPaths, MethodsOfWordsMatchTheGenericPath) {
    std::mt19937_64 rng(86);
    const auto xs = operands(rng);
    for (uint8_t code : {0, 3, 7, 8, 16, 17, 18, 19, 99}) {
        SCOPED_TRACE(static_cast<int>(code));
        for (const bool with_arg : {false, true}) {
            Instructions prog = {I(op::OBTAIN, {1, 0}), I(op::CARGS, {2})};
            if (with_arg) {
                prog.push_back(I(op::SETFLD, {2, 0, 1}));
            }
            // The receiver again after the call: a method that may change it writes it back.
            const Instructions call = {I(op::CALLM, {3, 1, code, 2}), I(op::GETFLD, {4, 3, 0}),
                                       I(op::YIELD, {4, 0}), I(op::YIELD, {1, 1})};
            prog.insert(prog.end(), call.begin(), call.end());
            for (const auto& x : {xs[0].front(), xs[0].back(), xs[1].front(), xs[1].back(),
                                  boolean(true)}) {
                SCOPED_TRACE(x->Type()->String());
                expect_same(prog, {x}, true);
            }
        }
    }
}

// The same calls with the result going where the general way swaps a table in: over the
// receiver's register, over the argument table's, over a table of more slots than the result
// (which keep nothing), and twice into a register whose table another register shares by then,
// so that the first result must stay as it was. Every limit from 0 to the whole effort.
TEST(V083DirectPaths, MethodResultsIntoTheirTablesMatchTheGenericPath) {
    std::mt19937_64 rng(87);
    const auto xs = operands(rng);
    struct Case {
        const char* name;
        Instructions call;
    };
    const auto cases = [](uint8_t code) {
        return std::vector<Case>{
            {"over the receiver",
             {I(op::CALLM, {1, 1, code, 2}), I(op::GETFLD, {4, 1, 0}), I(op::YIELD, {4, 0})}},
            {"over the arguments",
             {I(op::CALLM, {2, 1, code, 2}), I(op::GETFLD, {4, 2, 0}), I(op::YIELD, {4, 0}),
              I(op::YIELD, {1, 1})}},
            {"into a table of more slots",
             {I(op::CARGS, {3}), I(op::SETFLD, {3, 0, 1}), I(op::SETFLD, {3, 1, 1}),
              I(op::CALLM, {3, 1, code, 2}), I(op::SIZE, {4, 3}), I(op::YIELD, {4, 0})}},
            {"into a shared table",
             {I(op::CALLM, {3, 1, code, 2}), I(op::COPY, {5, 3}), I(op::CARGS, {7}),
              I(op::CALLM, {3, 1, 7, 7}),
              I(op::GETFLD, {4, 5, 0}), I(op::YIELD, {4, 0}), I(op::GETFLD, {6, 3, 0}),
              I(op::YIELD, {6, 1})}},
        };
    };
    for (uint8_t code : {3, 4, 5, 6, 7, 8, 16, 17, 18, 19}) {
        SCOPED_TRACE(static_cast<int>(code));
        for (const bool with_arg : {false, true}) {
            for (const Case& c : cases(code)) {
                SCOPED_TRACE(c.name);
                Instructions prog = {I(op::OBTAIN, {1, 0}), I(op::CARGS, {2})};
                if (with_arg) {
                    prog.push_back(I(op::SETFLD, {2, 0, 1}));
                }
                prog.insert(prog.end(), c.call.begin(), c.call.end());
                for (const auto& x : {xs[0].back(), xs[1].front(), boolean(false)}) {
                    SCOPED_TRACE(x->Type()->String());
                    const Seen full = run_with(false, kMax, prog, {x});
                    ASSERT_EQ(run_with(true, kMax, prog, {x}), full);
                    for (uint64_t limit = 0; limit < full.effort; ++limit) {
                        SCOPED_TRACE(limit);
                        ASSERT_EQ(run_with(true, limit, prog, {x}),
                                  run_with(false, limit, prog, {x}));
                    }
                }
            }
        }
    }
}

// The instructions of the special methods on a receiver held as a word, and JOIN of two words:
// output 0 made from the body's result as the general way makes it from the method's set, or
// the same exception where the word's kind has no such method, the sum passes the top, or the
// output is of another kind; under every limit from 0 to the whole effort.
TEST(V083DirectPaths, SpecialMethodsOfWordsMatchTheGenericPath) {
    std::mt19937_64 rng(88);
    const auto xs = operands(rng);
    const std::vector<RegisterPtr> receivers = {xs[0].front(), xs[0].back(), xs[1].front(),
                                                xs[1].back(), boolean(true)};
    const auto expect_every_limit = [](const Instructions& prog, const std::vector<RegisterPtr>& in) {
        const Seen full = run_with(false, kMax, prog, in);
        ASSERT_EQ(run_with(true, kMax, prog, in), full);
        for (uint64_t limit = 0; limit < full.effort; ++limit) {
            SCOPED_TRACE(limit);
            ASSERT_EQ(run_with(true, limit, prog, in), run_with(false, limit, prog, in));
        }
    };
    for (uint8_t code : {op::STR, op::BOOL, op::ID, op::LEN, op::EXCEPT, op::EVENT}) {
        SCOPED_TRACE(static_cast<int>(code));
        for (const RegisterPtr& x : receivers) {
            SCOPED_TRACE(x->Type()->String());
            expect_every_limit({I(op::OBTAIN, {1, 0}), I(code, {2, 1}), I(op::YIELD, {2, 0})},
                               {x});
            // Into the receiver's own register.
            expect_every_limit({I(op::OBTAIN, {1, 0}), I(code, {1, 1}), I(op::YIELD, {1, 0})},
                               {x});
        }
    }
    for (const RegisterPtr& x : receivers) {
        for (const RegisterPtr& y : {xs[0].back(), xs[1].back(), boolean(false)}) {
            SCOPED_TRACE(x->Type()->String() + " " + y->Type()->String());
            expect_every_limit({I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}),
                                I(op::JOIN, {3, 1, 2}), I(op::YIELD, {3, 0})},
                               {x, y});
        }
    }
}

// Words set into a class's fields: in place where the field's register is the class's alone,
// and the general way where the field is empty, is held by a register too, or is of another
// kind. The class and the word it was first set from stay as the generic path leaves them.
TEST(V083DirectPaths, ClassFieldWordsMatchTheGenericPath) {
    const auto cls = [](const DatatypePtr& field, std::vector<RegisterPtr> values) {
        auto t = std::make_shared<datatypes::ClassType>("C", datatypes::NewFields({{"v", field}}),
                                                        std::nullopt);
        return RegisterPtr(std::make_shared<MemoryClass>(std::move(t), std::move(values)));
    };
    const DatatypePtr u64t = datatypes::primitive(Primitive::U64);
    const DatatypePtr i64t = datatypes::primitive(Primitive::I64);
    // On a copy of the class: $2 set first (a field left empty takes it the general way, which
    // shares its register), then twice a sum, the last one only the class holds.
    const auto prog = [](uint8_t out) {
        return Instructions{I(op::OBTAIN, {5, 0}),    I(op::COPY, {1, 5}),
                            I(op::OBTAIN, {2, 1}),
                            I(op::SETFLD, {1, 0, 2}), I(op::ADD, {3, 2, 2}),
                            I(op::SETFLD, {1, 0, 3}), I(op::INCR, {3}),
                            I(op::SETFLD, {1, 0, 3}), I(op::GETFLD, {4, 1, 0}),
                            I(op::ADD, {4, 4, 2}),    I(op::SETFLD, {1, 0, 4}),
                            I(op::YIELD, {out, 0})};
    };
    for (uint64_t x : {uint64_t{0}, uint64_t{7}, uint64_t{1} << 62, ~uint64_t{0}}) {
        SCOPED_TRACE(x);
        for (const RegisterPtr& c :
             {cls(u64t, {}), cls(u64t, {u64(5)}), cls(i64t, {i64(-5)})}) {
            SCOPED_TRACE(c->Type()->String());
            for (const uint8_t out : {uint8_t{1}, uint8_t{2}}) {
                expect_same(prog(out), {c, u64(x)}, true);
            }
        }
    }
}

// A comparison at the depth limit cannot push its method's frame, on either path.
TEST(V083DirectPaths, ComparisonAtTheCallDepthLimit) {
    std::vector<Seen> seen;
    for (bool direct : {false, true}) {
        Meter meter = NewMeter();
        Machine m("N", &meter);
        m.SetQuickPaths(direct);
        for (std::size_t i = 0; i + 1 < CallStack::kMaxDepth; ++i) {
            ASSERT_TRUE(m.stack().push(CallFrame::root()));
        }
        const Instructions code = {I(op::OBTAIN, {1, 0}), I(op::LT, {3, 1, 1}),
                                   I(op::YIELD, {3, 0})};
        auto c = NewDefinedCallable({}, "F", 5, {}, code);
        c->Instructs = BindRoutine(code, direct);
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

// Instruction pairs and runs run as one step (a pointer loaded for the JUMP, JUMPI or LMAKE
// that reads it, a comparison and its NOT or COPY, a sum and its COPY, a count and another, a
// loop's test, sum and JUMP back) against the same instructions run one by one and against the
// generic path: under every limit from none to the whole run, with the pair's first or second
// failing, taking the generic path or jumping wrong; and steps among them that fuse with none.
TEST(V083DirectPaths, FusedPairsMatchTheUnfusedPath) {
    struct Case {
        const char* name;
        Instructions code;
        std::vector<std::vector<RegisterPtr>> inputs;
    };
    const uint64_t kTop = std::numeric_limits<uint64_t>::max();
    // The elements: the u64 constant 3 at 0, a type at 1, true at 2 and the i64 -2 at 3.
    std::vector<Case> cases = {
        // $1 counted down to 3 and yielded: from below 3 it underflows; an i64 is no match
        // for the constant.
        {"count down",
         {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, 0}), I(op::LMAKE, {2, 2}), I(op::DEST),
          I(op::EQ, {3, 1, 2}), I(op::NOT, {3, 3}), I(op::NOT, {3, 3}), I(op::LDPTR1, {4, 12}),
          I(op::JUMPI, {4, 3}), I(op::DECR, {1}), I(op::LDPTR1, {4, 3}), I(op::JUMP, {4}),
          I(op::DEST), I(op::YIELD, {1, 0})},
         {{u64(5)}, {u64(3)}, {u64(1)}, {i64(4)}}},
        {"branch",
         {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, 5}), I(op::JUMPI, {2, 1}), I(op::NOT, {1, 1}),
          I(op::TERM), I(op::DEST), I(op::YIELD, {1, 0})},
         {{boolean(true)}, {boolean(false)}}},
        // A flag that is no bool word: the loaded pointer itself, a number, a text.
        {"branch on its pointer",
         {I(op::LDPTR1, {1, 3}), I(op::JUMPI, {1, 1}), I(op::TERM), I(op::DEST),
          I(op::YIELD, {1, 0})},
         {{}}},
        {"branch on a value",
         {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, 4}), I(op::JUMPI, {2, 1}), I(op::TERM),
          I(op::DEST), I(op::YIELD, {1, 0})},
         {{u64(0)}, {u64(2)}, {str("")}, {str("a")}}},
        {"jump to no destination",
         {I(op::LDPTR1, {1, 3}), I(op::JUMP, {1}), I(op::TERM), I(op::TERM)},
         {{}}},
        // JUMPs through the pointer loaded before them, as a pair and at a run's end, each to
        // the DEST of a run, and one through a register other than the one loaded: $1 counted
        // down to $2, then yielded from past the last jump.
        {"loaded jumps",
         {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::LDPTR1, {5, 22}), I(op::DEST),
          I(op::EQ, {3, 1, 2}), I(op::LDPTR1, {4, 15}), I(op::JUMPI, {4, 3}),
          I(op::LDPTR1, {4, 10}), I(op::JUMP, {4}), I(op::TERM), I(op::DEST), I(op::DECR, {1}),
          I(op::LDPTR1, {4, 3}), I(op::JUMP, {4}), I(op::TERM), I(op::DEST), I(op::YIELD, {2, 0}),
          I(op::LDPTR1, {4, 19}), I(op::JUMP, {5}), I(op::DEST), I(op::YIELD, {3, 0}),
          I(op::TERM), I(op::DEST), I(op::YIELD, {1, 0})},
         {{u64(2), u64(0)}, {u64(0), u64(0)}, {u64(0), u64(1)}, {i64(1), i64(0)}}},
        {"jump out of bounds",
         {I(op::OBTAIN, {2, 0}), I(op::LDPTR1, {1, 200}), I(op::JUMPI, {1, 2}), I(op::TERM),
          I(op::LDPTR1, {1, 201}), I(op::JUMP, {1})},
         {{boolean(true)}, {boolean(false)}}},
        // The constant's first make, then the one kept, into the pointer's register; a bool
        // and an i64 constant; then an element that is no constant.
        {"constants",
         {I(op::LDPTR1, {1, 0}), I(op::LMAKE, {2, 1}), I(op::LDPTR1, {1, 0}), I(op::LMAKE, {1, 1}),
          I(op::ADD, {3, 1, 2}), I(op::LDPTR1, {4, 2}), I(op::LMAKE, {5, 4}), I(op::LDPTR1, {4, 3}),
          I(op::LMAKE, {6, 4}), I(op::LDPTR1, {4, 1}), I(op::LMAKE, {5, 4}), I(op::YIELD, {3, 0})},
         {{}}},
        // Overflow in the first, then in the second; a count of a text.
        {"counts",
         {I(op::OBTAIN, {1, 0}), I(op::DEST), I(op::INCR, {1}), I(op::INCR, {1}), I(op::DECR, {1}),
          I(op::YIELD, {1, 0})},
         {{u64(0)}, {u64(kTop - 1)}, {u64(kTop)}, {i64(-1)}, {str("a")}}},
        {"compare and not",
         {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::LT, {3, 1, 2}), I(op::NOT, {3, 3}),
          I(op::EQ, {4, 1, 2}), I(op::NOT, {5, 4}), I(op::GT, {6, 1, 2}), I(op::COPY, {7, 6}),
          I(op::YIELD, {3, 0})},
         {{u64(1), u64(2)},
          {u64(2), u64(2)},
          {i64(-1), i64(2)},
          {u64(1), i64(1)},
          {str("a"), str("b")}}},
        // Overflow in the sum before its copy; the copy of a word and of a register.
        {"sum and copy",
         {I(op::OBTAIN, {1, 0}), I(op::ADD, {2, 1, 1}), I(op::COPY, {3, 2}), I(op::INCR, {3}),
          I(op::DECR, {3}), I(op::SUB, {4, 3, 1}), I(op::COPY, {5, 1}), I(op::SUB, {6, 5, 3}),
          I(op::COPY, {7, 6}), I(op::YIELD, {3, 0})},
         {{u64(0)}, {u64(kTop / 2)}, {u64(kTop / 2 + 1)}, {i64(5)}, {u256(U256(7))}}},
        // Runs: a loop's test (a comparison, its NOT and the JUMPI out), a constant added and
        // copied, and a DEST with a count and the JUMP back: $0 += 3 while $2 < $1, counting
        // $2 up. The sum overflows inside its run; an i64 count is no match for the runs.
        {"walk",
         {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::OBTAIN, {0, 2}), I(op::DEST),
          I(op::LT, {4, 2, 1}), I(op::NOT, {4, 4}), I(op::LDPTR1, {5, 16}), I(op::JUMPI, {5, 4}),
          I(op::LDPTR1, {6, 0}), I(op::LMAKE, {6, 6}), I(op::ADD, {6, 0, 6}), I(op::COPY, {0, 6}),
          I(op::DEST), I(op::INCR, {2}), I(op::LDPTR1, {5, 3}), I(op::JUMP, {5}), I(op::DEST),
          I(op::YIELD, {0, 0})},
         {{u64(3), u64(0), u64(0)},
          {u64(3), u64(0), u64(kTop - 4)},
          {u64(2), u64(kTop - 1), u64(1)},
          {i64(2), i64(0), u64(0)}}},
        // A list built: an EQ tested by a JUMPI, an APPEND, then two counts and the JUMP back.
        // The count up overflows at the first of its run; an i64 is no element of the list.
        {"build",
         {I(op::OBTAIN, {2, 0}), I(op::LDPTR1, {3, 1}), I(op::MAKE, {3, 3}), I(op::OBTAIN, {4, 1}),
          I(op::OBTAIN, {5, 2}), I(op::DEST), I(op::EQ, {6, 2, 5}), I(op::LDPTR1, {7, 14}),
          I(op::JUMPI, {7, 6}), I(op::APPEND, {3, 4}), I(op::INCR, {4}), I(op::DECR, {2}),
          I(op::LDPTR1, {7, 5}), I(op::JUMP, {7}), I(op::DEST), I(op::YIELD, {3, 0})},
         {{u64(3), u64(5), u64(0)},
          {u64(2), u64(kTop), u64(0)},
          {u64(1), i64(3), u64(0)},
          {u64(2), u64(1), u64(kTop)}}},
        // A DEST and its test alone, each followed by a count and the JUMP back: $1 counted
        // down to $2, then up to it. Its GT of a u64 and an i64 takes the generic path.
        {"tests from a dest",
         {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::DEST), I(op::GT, {3, 1, 2}),
          I(op::NOT, {3, 3}), I(op::LDPTR1, {4, 10}), I(op::JUMPI, {4, 3}), I(op::DECR, {1}),
          I(op::LDPTR1, {4, 2}), I(op::JUMP, {4}), I(op::DEST), I(op::EQ, {3, 1, 2}),
          I(op::LDPTR1, {4, 17}), I(op::JUMPI, {4, 3}), I(op::INCR, {1}), I(op::LDPTR1, {4, 10}),
          I(op::JUMP, {4}), I(op::DEST), I(op::YIELD, {1, 0})},
         {{u64(5), u64(2)}, {u64(1), u64(3)}, {i64(4), i64(1)}, {u64(2), i64(2)}}},
        // Words written where a slot is not there yet or holds a register (the input's text):
        // a pair's first, then its second, finds its destination so, then a run's first and
        // second. A number input makes every slot a word.
        {"into registers",
         {I(op::OBTAIN, {1, 0}),   I(op::OBTAIN, {3, 0}),  I(op::OBTAIN, {5, 0}),
          I(op::OBTAIN, {6, 0}),   I(op::OBTAIN, {7, 0}),  I(op::OBTAIN, {8, 0}),
          I(op::OBTAIN, {9, 0}),   I(op::LDPTR1, {2, 0}),  I(op::LMAKE, {2, 2}),
          I(op::ADD, {10, 2, 2}),  I(op::COPY, {1, 10}),   I(op::ADD, {10, 10, 2}),
          I(op::COPY, {3, 10}),    I(op::LT, {11, 2, 10}), I(op::NOT, {5, 11}),
          I(op::LT, {11, 2, 10}),  I(op::NOT, {6, 11}),    I(op::LDPTR1, {7, 0}),
          I(op::LMAKE, {8, 7}),    I(op::LDPTR1, {7, 0}),  I(op::LMAKE, {9, 7}),
          I(op::ADD, {12, 10, 9}), I(op::YIELD, {12, 0})},
         {{str("a")}, {u64(1)}}},
        // A DEST before a run that it leads: a constant added and copied, the sum overflowing
        // inside the run; an i64 is no match for it.
        {"sum from a dest",
         {I(op::OBTAIN, {1, 0}), I(op::DEST), I(op::LDPTR1, {2, 0}), I(op::LMAKE, {2, 2}),
          I(op::ADD, {3, 1, 2}), I(op::COPY, {1, 3}), I(op::YIELD, {1, 0})},
         {{u64(4)}, {u64(kTop - 2)}, {i64(1)}}},
        // The same counts down, and up by a DEST and its count.
        {"counts and jumps",
         {I(op::OBTAIN, {1, 0}), I(op::DEST), I(op::DECR, {1}), I(op::INCR, {1}),
          I(op::LDPTR1, {2, 6}), I(op::JUMP, {2}), I(op::DEST), I(op::INCR, {1}),
          I(op::LDPTR1, {2, 10}), I(op::JUMP, {2}), I(op::DEST), I(op::DECR, {1}),
          I(op::LDPTR1, {2, 14}), I(op::JUMP, {2}), I(op::DEST), I(op::YIELD, {1, 0})},
         {{u64(5)}, {u64(0)}, {u64(kTop)}, {i64(1)}}},
    };
    // Zeros and remainders among the steps they pair with: zeros made in a row, a remainder
    // summed, a constant's remainder copied, a DEST after a DEST, and a product before the
    // constant summed and copied, which runs alone so that the constant's run is taken. The
    // divisor is zero, the product overflows, the numbers are no u64s, a zero is made over a
    // text.
    cases.push_back({"zeros and remainders",
                     {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::OBTAIN, {15, 2}),
                      I(op::PMAKE, {3, 5}), I(op::PMAKE, {4, 1}), I(op::PMAKE, {10, 6}),
                      I(op::MOD, {5, 1, 2}), I(op::ADD, {5, 5, 3}), I(op::LDPTR1, {6, 0}),
                      I(op::LMAKE, {6, 6}), I(op::MOD, {7, 5, 6}), I(op::COPY, {8, 7}),
                      I(op::DEST), I(op::DEST), I(op::SUB, {9, 8, 3}), I(op::PMAKE, {15, 5}),
                      I(op::INCR, {15}), I(op::MUL, {11, 2, 9}), I(op::LDPTR1, {12, 0}),
                      I(op::LMAKE, {12, 12}), I(op::ADD, {13, 11, 12}), I(op::COPY, {14, 13}),
                      I(op::ADD, {14, 14, 15}), I(op::PMAKE, {2, 5}), I(op::YIELD, {14, 0})},
                     {{u64(7), u64(3), u64(9)},
                      {u64(7), u64(0), u64(9)},
                      {u64(5), u64(kTop - 1), u64(9)},
                      {i64(7), i64(3), u64(9)},
                      {u64(7), u64(3), str("a")}}});
    // Products, quotients and remainders with a pointer of two bytes among them: the product
    // overflows, the divisor is zero, the numbers are no u64s.
    cases.push_back({"products",
                     {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::MUL, {3, 1, 2}),
                      I(static_cast<uint8_t>(op::LDPTR1 + 1), {6, 1, 2}), I(op::DIV, {4, 3, 2}),
                      I(op::MOD, {5, 3, 2}), I(op::ADD, {7, 4, 5}), I(op::SUB, {7, 7, 2}),
                      I(op::YIELD, {7, 0})},
                     {{u64(6), u64(4)}, {u64(kTop), u64(2)}, {u64(5), u64(0)}, {i64(6), i64(4)}}});
    // Forty counts up in a row: the count overflows halfway, then near their end.
    Instructions counts = {I(op::OBTAIN, {1, 0})};
    for (int k = 0; k < 40; ++k) {
        counts.push_back(I(op::INCR, {1}));
    }
    counts.push_back(I(op::YIELD, {1, 0}));
    cases.push_back({"many counts", counts, {{u64(0)}, {u64(kTop - 20)}, {u64(kTop - 36)}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& in : c.inputs) {
            const Seen full = run_with(true, kMax, c.code, in, false);
            ASSERT_EQ(run_with(true, kMax, c.code, in), full);
            ASSERT_EQ(run_with(false, kMax, c.code, in), full);
            for (uint64_t limit = 0; limit < full.effort; ++limit) {
                SCOPED_TRACE(limit);
                const Seen apart = run_with(true, limit, c.code, in, false);
                ASSERT_EQ(run_with(true, limit, c.code, in), apart);
                ASSERT_EQ(run_with(false, limit, c.code, in), apart);
            }
        }
    }
}

} // namespace
} // namespace ulvo::runtime::v083::interp_test
