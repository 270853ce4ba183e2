// The direct paths of the number instructions against the generic ones, through whole calls:
// the same outputs, effort, exceptions and traces over the boundaries of each number type and
// random operands, under meters that refuse at every step.

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/tests/common/number_edges.h"
#include "ulvo/runtime/tests/v071/interp.h"
#include "ulvo/runtime/v071/effort/effort.h"

namespace {
namespace v071_direct_paths_test {

using namespace v071_test;
namespace op = rt::opcode;
using ulvo::runtime::U256;

Instruction I(uint8_t code, std::vector<uint8_t> args = {}) {
    return Instruction{code, std::move(args)};
}

enum class Limits { None, Sample, Every };

// Both paths under no limit and, with `limits`, under limits that stop the call at the last
// charge, inside the instruction (its method's charge or its own) and at the first, or at every
// point from none to the last charge.
void expect_same(World& w, const std::vector<rt::RegisterPtr>& in, Limits limits) {
    const Seen full = call(w, false, 1'000'000, in);
    ASSERT_EQ(call(w, true, 1'000'000, in), full);
    const uint64_t spent = full.meter.EffortSpent;
    std::vector<uint64_t> points;
    if (limits == Limits::Sample) {
        points = {spent - 1, spent / 2, spent / 4, uint64_t{0}};
    } else if (limits == Limits::Every) {
        for (uint64_t limit = 0; limit < spent; ++limit) {
            points.push_back(limit);
        }
    }
    for (uint64_t limit : points) {
        if (limit < spent) {
            SCOPED_TRACE(limit);
            EXPECT_EQ(call(w, true, limit, in), call(w, false, limit, in));
        }
    }
}

void expect_same(World& w, const std::vector<rt::RegisterPtr>& in, bool limits = false) {
    expect_same(w, in, limits ? Limits::Sample : Limits::None);
}

using Values = std::vector<rt::RegisterPtr>;

// The edges and one random value of each number type, by type.
std::vector<Values> numbers(std::mt19937_64& rng) {
    const auto e = ulvo::runtime::number_edges::edges(rng, 1);
    Values u64s, i64s, u256s;
    for (uint64_t v : e.u64) {
        u64s.push_back(rt::make_u64(v));
    }
    for (int64_t v : e.i64) {
        i64s.push_back(rt::MemoryI64::make(v));
    }
    for (const U256& v : e.u256) {
        u256s.push_back(rt::MemoryU256::make(v));
    }
    return {u64s, i64s, u256s};
}

World routine(Instructions code, std::vector<dt::DatatypePtr> in, dt::DatatypePtr out) {
    World w;
    w.add({.code = std::move(code), .inputs = std::move(in), .outputs = {std::move(out)}});
    w.load();
    return w;
}

// Every pair of one type, a sample of them under limits and into an operand's register, and
// one pair of each two types.
TEST(V071DirectPaths, TwoOperandInstructionsMatchTheGenericPath) {
    std::mt19937_64 rng(71);
    const auto kinds = numbers(rng);
    for (uint8_t code : {op::ADD, op::SUB, op::MUL, op::DIV, op::MOD, op::LT, op::GT, op::EQ}) {
        SCOPED_TRACE(static_cast<int>(code));
        const bool compares = code == op::LT || code == op::GT || code == op::EQ;
        for (const Values& xs : kinds) {
            for (const Values& ys : kinds) {
                const auto tx = xs[0]->Type();
                const auto ty = ys[0]->Type();
                SCOPED_TRACE(tx->String() + " " + ty->String());
                const auto result = compares ? prim(Primitive::Bool) : tx;
                World apart = routine({I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}),
                                       I(code, {3, 1, 2}), I(op::YIELD, {3, 0})},
                                      {tx, ty}, result);
                if (&xs != &ys) {
                    expect_same(apart, {xs[0], ys[0]}, true);
                    continue;
                }
                // Into an operand's own register after a first result there.
                World onto =
                    routine({I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::ADD, {1, 1, 2}),
                             I(code, {1, 1, 2}), I(op::YIELD, {1, 0})},
                            {tx, ty}, result);
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    for (std::size_t j = 0; j < ys.size(); ++j) {
                        const bool sample = i % 3 == 0 && j % 3 == 0;
                        expect_same(apart, {xs[i], ys[j]}, sample);
                        if (sample) {
                            expect_same(onto, {xs[i], ys[j]});
                        }
                    }
                }
            }
        }
    }
}

TEST(V071DirectPaths, OneOperandInstructionsMatchTheGenericPath) {
    std::mt19937_64 rng(72);
    for (uint8_t code : {op::INCR, op::DECR}) {
        SCOPED_TRACE(static_cast<int>(code));
        for (const Values& xs : numbers(rng)) {
            const auto t = xs[0]->Type();
            // Twice in place, then once on the value the inputs still hold.
            World w =
                routine({I(op::OBTAIN, {1, 0}), I(op::ADD, {1, 1, 1}), I(code, {1}), I(code, {1}),
                         I(op::OBTAIN, {2, 0}), I(code, {2}), I(op::YIELD, {2, 0})},
                        {t}, t);
            for (const auto& x : xs) {
                expect_same(w, {x}, true);
            }
        }
    }
}

// Each built-in method of a bool, u64 or i64 held as a word, called on the edges of its type with
// the results into their own register, the table's or the receiver's, against the generic
// path: the same results, refusals (an overflow, a mutable method, a missing one, a table that
// is no table) and charges, under meters that stop the call anywhere.
TEST(V071DirectPaths, MethodsOfWordsMatchTheGenericPath) {
    std::mt19937_64 rng(73);
    const auto kinds = numbers(rng);
    const std::vector<std::pair<Primitive, Values>> receivers = {
        {Primitive::Bool, {rt::make_bool(false), rt::make_bool(true)}},
        {Primitive::U64, kinds[0]},
        {Primitive::I64, kinds[1]},
    };
    for (const auto& [p, values] : receivers) {
        const auto own = prim(p);
        const rt::MethodTable table = rt::builtin_methods(p);
        std::vector<uint8_t> codes = {200};
        for (std::size_t code = 0; code < table.size(); ++code) {
            if (table[code]) {
                codes.push_back(static_cast<uint8_t>(code));
            }
        }
        for (uint8_t code : codes) {
            SCOPED_TRACE(own->String() + " method " + std::to_string(code));
            const rt::Method* m = table[code].get();
            const bool input = m != nullptr && !m->Inputs->empty();
            const auto out = m != nullptr && !m->Outputs->empty() ? m->Outputs->fields()[0]->Type
                                                                  : prim(Primitive::Bool);
            // The receiver at 1, another value of its type at 2, the table at 3; the result read
            // into 5, or into the register that holds the table it is in.
            const std::pair<uint8_t, uint8_t> places[] = {{4, 5}, {3, 5}, {1, 5}, {3, 3}};
            for (const auto& [into, read] : places) {
                SCOPED_TRACE(std::to_string(into) + " " + std::to_string(read));
                Instructions code_of = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}),
                                        I(op::CARGS, {3})};
                if (input) {
                    code_of.push_back(I(op::SETFLD, {3, 0, 2}));
                }
                code_of.insert(code_of.end(), {I(op::CALLM, {into, 1, code, 3})});
                if (m != nullptr && !m->Outputs->empty()) {
                    code_of.insert(code_of.end(),
                                   {I(op::GETFLD, {read, into, 0}), I(op::YIELD, {read, 0})});
                }
                World w = routine(code_of, {own, own}, out);
                for (std::size_t i = 0; i < values.size(); ++i) {
                    expect_same(w, {values[i], values[(i + 1) % values.size()]},
                                i % 4 == 0 ? Limits::Every : Limits::None);
                }
            }
        }
        // A word where the table should be.
        World no_table = routine({I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}),
                                  I(op::CALLM, {4, 1, 7, 2}), I(op::YIELD, {1, 0})},
                                 {own, own}, own);
        expect_same(no_table, {values[0], values[0]}, true);
    }
}

// A word's method at each depth of a recursion that stops at the frame limit, the deepest
// one's frame refused, or that stops at the first, whose method raises: the same charges,
// exception and trace as the generic path.
TEST(V071DirectPaths, MethodsOfWordsAtTheFrameLimitMatchTheGenericPath) {
    const auto u64t = prim(Primitive::U64);
    World w = routine({I(op::OBTAIN, {1, 0}), I(op::CARGS, {3}), I(op::CALLM, {4, 1, 18, 3}),
                       I(op::LDPTR1, {5, 0}), I(op::CARGS, {2}), I(op::SETFLD, {2, 0, 1}),
                       I(op::CALLC, {0, 5, 2})},
                      {u64t}, u64t);
    for (uint64_t v : {uint64_t{5}, uint64_t{1} << 63}) {
        SCOPED_TRACE(v);
        expect_same(w, {rt::make_u64(v)}, true);
    }
}

// The protocol instructions on a receiver of each primitive, a word or a shared value, with
// and without a method of the code: the same results, charges, exceptions and traces as the
// generic path, under meters that stop the call at every point.
TEST(V071DirectPaths, ProtocolMethodsMatchTheGenericPath) {
    std::mt19937_64 rng(29);
    const auto kinds = numbers(rng);
    const std::vector<std::pair<Primitive, Values>> receivers = {
        {Primitive::Bool, {rt::make_bool(false), rt::make_bool(true)}},
        {Primitive::U64, {kinds[0].front(), kinds[0].back()}},
        {Primitive::I64, {kinds[1].front(), kinds[1].back()}},
        {Primitive::U256, {kinds[2].front(), kinds[2].back()}},
        {Primitive::String, {rt::make_string(""), rt::make_string("k7")}},
        {Primitive::Bytes, {rt::make_bytes(std::vector<uint8_t>{}),
                            rt::make_bytes(std::vector<uint8_t>{1, 2, 3})}},
    };
    // The opcode, whether it reads a second operand, and the kind it gives (none: the
    // receiver's own).
    struct Row {
        uint8_t code;
        bool pair;
        std::optional<Primitive> out;
    };
    const Row rows[] = {
        {op::STR, false, Primitive::String},  {op::BOOL, false, Primitive::Bool},
        {op::LEN, false, Primitive::U64},     {op::ID, false, Primitive::Identifier},
        {op::JOIN, true, std::nullopt},
    };
    for (const auto& [p, values] : receivers) {
        for (const Row& row : rows) {
            SCOPED_TRACE(prim(p)->String() + " " + std::to_string(row.code));
            Instructions code_of = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1})};
            code_of.push_back(row.pair ? I(row.code, {3, 1, 2}) : I(row.code, {3, 1}));
            // The result read again, over the receiver's register.
            code_of.insert(code_of.end(), {I(row.code == op::JOIN ? op::COPY : op::STR, {1, 3}),
                                           I(op::YIELD, {3, 0})});
            World w = routine(code_of, {prim(p), prim(p)}, prim(row.out.value_or(p)));
            for (std::size_t i = 0; i < values.size(); ++i) {
                expect_same(w, {values[i], values[(i + 1) % values.size()]}, Limits::Every);
            }
        }
    }
}

// STR of a word at each depth of a recursion that stops at the frame limit: the same charges,
// exception and trace as the generic path.
TEST(V071DirectPaths, ProtocolMethodsAtTheFrameLimitMatchTheGenericPath) {
    const auto u64t = prim(Primitive::U64);
    World w = routine({I(op::OBTAIN, {1, 0}), I(op::STR, {4, 1}), I(op::LDPTR1, {5, 0}),
                       I(op::CARGS, {2}), I(op::SETFLD, {2, 0, 1}), I(op::CALLC, {0, 5, 2})},
                      {u64t}, u64t);
    expect_same(w, {rt::make_u64(5)}, true);
}

// A text or u256 copied over a register that holds one already, alone, shared with a table, or
// as the source itself, against the generic path: the same values, each register's own, and
// the same charges and call memory, under meters that stop the call anywhere.
TEST(V071DirectPaths, CopiesOverValuesMatchTheGenericPath) {
    const std::vector<std::pair<dt::DatatypePtr, Values>> kinds = {
        {prim(Primitive::String),
         {rt::make_string(""), rt::make_string("short"), rt::make_string(std::string(40, 'x'))}},
        {prim(Primitive::U256),
         {rt::MemoryU256::make(U256(0)), rt::MemoryU256::make(U256(7)),
          rt::MemoryU256::make(~U256(0))}},
    };
    struct Layout {
        std::string name;
        Instructions between;
        uint8_t from;
        // Output 1 into register 5.
        Instruction second;
    };
    // Register 3 holds a copy of input 0 first; the table at 4 holds it too where shared, and
    // gives it back as output 1.
    const Instruction sum = I(op::ADD, {5, 3, 1});
    const std::vector<Layout> layouts = {
        {"alone", {}, 2, sum},
        {"shared", {I(op::CARGS, {4}), I(op::SETFLD, {4, 0, 3})}, 2, I(op::GETFLD, {5, 4, 0})},
        {"itself", {}, 3, sum},
        {"twice", {I(op::COPY, {3, 1})}, 2, sum},
    };
    for (const auto& [t, values] : kinds) {
        for (const auto& l : layouts) {
            SCOPED_TRACE(t->String() + " " + l.name);
            Instructions code = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::COPY, {3, 1})};
            code.insert(code.end(), l.between.begin(), l.between.end());
            code.insert(code.end(), {I(op::COPY, {3, l.from}), l.second, I(op::YIELD, {3, 0}),
                                     I(op::YIELD, {5, 1})});
            World w;
            w.add({.code = code, .inputs = {t, t}, .outputs = {t, t}});
            w.load();
            for (const auto& x : values) {
                for (const auto& y : values) {
                    expect_same(w, {x, y}, true);
                }
            }
        }
    }
}

// Each copy and zero of a value costs what its size record gives, on both paths: a memory
// u256's, the same for every value, and a text's, which grows with it.
TEST(V071DirectPaths, CopiesAndZerosArePricedByTheirValuesSizeRecords) {
    const std::vector<std::pair<dt::DatatypePtr, Values>> kinds = {
        {prim(Primitive::U256),
         {rt::MemoryU256::make(U256(0)), rt::MemoryU256::make(U256(7)),
          rt::MemoryU256::make(~U256(0))}},
        {prim(Primitive::String), {rt::make_string(""), rt::make_string(std::string(300, 'x'))}},
    };
    const Instructions copies = {I(op::COPY, {2, 1}), I(op::COPY, {3, 2}), I(op::COPY, {2, 3}),
                                 I(op::ZERO, {3})};
    for (const auto& [t, values] : kinds) {
        World none = routine({I(op::OBTAIN, {1, 0}), I(op::YIELD, {1, 0})}, {t}, t);
        Instructions code = {I(op::OBTAIN, {1, 0})};
        code.insert(code.end(), copies.begin(), copies.end());
        code.push_back(I(op::YIELD, {1, 0}));
        World more = routine(code, {t}, t);
        for (const auto& v : values) {
            const rt::ValueSize size = v->value_size();
            for (bool on : {false, true}) {
                SCOPED_TRACE(t->String() + (on ? " quick" : " generic"));
                const Seen a = call(none, on, 1'000'000, {v});
                const Seen b = call(more, on, 1'000'000, {v});
                ASSERT_FALSE(a.err || b.err);
                EXPECT_EQ(b.meter.EffortSpent - a.meter.EffortSpent,
                          3 * rt::InstructionEffort(op::COPY, std::span(&size, 1)) +
                              rt::InstructionEffort(op::ZERO, std::span(&size, 1)));
            }
        }
    }
}

// A call-argument table that another table holds is never refilled in place: CARGS, and the
// outputs of a call, give the register a new one.
TEST(V071DirectPaths, SharedCallArgumentsStayAsTheyAre) {
    const auto u64 = prim(Primitive::U64);
    const Instructions share = {I(op::OBTAIN, {1, 0}), I(op::CARGS, {5}), I(op::CARGS, {6}),
                                I(op::SETFLD, {6, 0, 1}), I(op::SETFLD, {5, 0, 6})};
    const Instructions tail = {I(op::GETFLD, {7, 5, 0}), I(op::SIZE, {8, 7}), I(op::SIZE, {9, 6}),
                               I(op::YIELD, {8, 0}), I(op::YIELD, {9, 1})};
    for (bool call : {false, true}) {
        World w;
        const uint64_t callee = w.add({.name = "G", .code = {I(op::TERM)}, .callsite = false});
        Instructions code = share;
        if (call) {
            code.insert(code.end(), {I(op::LDPTR1, {4, static_cast<uint8_t>(callee)}),
                                     I(op::CARGS, {3}), I(op::CALLC, {6, 4, 3})});
        } else {
            code.push_back(I(op::CARGS, {6}));
        }
        code.insert(code.end(), tail.begin(), tail.end());
        w.add({.code = code, .inputs = {u64}, .outputs = {u64, u64}});
        auto r = w.call("Run", {rt::make_u64(7)});
        ASSERT_FALSE(r.err) << r.err->Error;
        EXPECT_EQ(World::output(r, "a", u64), rt::Plain{uint64_t{1}});
        EXPECT_EQ(World::output(r, "b", u64), rt::Plain{uint64_t{0}});
    }
}

// A table that its register alone holds is emptied in place for the next use: by CARGS, and by
// the outputs of a call, none or some, written over what it held.
TEST(V071DirectPaths, SoleCallArgumentsAreEmptiedForReuse) {
    const auto u64 = prim(Primitive::U64);
    struct Case {
        std::string name;
        // After register 6 holds a table of one entry.
        Instructions then;
        uint64_t size;
    };
    const std::vector<Case> cases = {
        {"cargs", {I(op::CARGS, {6})}, 0},
        {"call giving nothing", {I(op::CARGS, {2}), I(op::CALLC, {6, 8, 2})}, 0},
        {"call giving one", {I(op::CALLC, {6, 4, 3})}, 1},
        {"nothing, then one",
         {I(op::CARGS, {2}), I(op::CALLC, {6, 8, 2}), I(op::CALLC, {6, 4, 3})},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        const uint64_t echo = w.add({.name = "Echo",
                                     .code = {I(op::OBTAIN, {1, 0}), I(op::YIELD, {1, 0})},
                                     .inputs = {u64},
                                     .outputs = {u64},
                                     .callsite = false});
        const uint64_t none = w.add({.name = "None", .code = {I(op::TERM)}, .callsite = false});
        Instructions code = {I(op::OBTAIN, {1, 0}),
                             I(op::LDPTR1, {4, static_cast<uint8_t>(echo)}),
                             I(op::LDPTR1, {8, static_cast<uint8_t>(none)}),
                             I(op::CARGS, {3}),
                             I(op::SETFLD, {3, 0, 1}),
                             I(op::CALLC, {6, 4, 3})};
        code.insert(code.end(), c.then.begin(), c.then.end());
        code.insert(code.end(), {I(op::SIZE, {9, 6}), I(op::YIELD, {9, 0})});
        w.add({.code = code, .inputs = {u64}, .outputs = {u64}});
        auto r = w.call("Run", {rt::make_u64(7)});
        ASSERT_FALSE(r.err) << r.err->Error;
        EXPECT_EQ(World::output(r, "a", u64), rt::Plain{c.size});
    }
}

// Values that are no numbers, and an absent one, go the generic way alike.
TEST(V071DirectPaths, OtherOperandsMatchTheGenericPath) {
    World strings =
        routine({I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::LT, {3, 1, 2}),
                 I(op::ADD, {4, 1, 2}), I(op::YIELD, {3, 0})},
                {prim(Primitive::String), prim(Primitive::String)}, prim(Primitive::Bool));
    expect_same(strings, {rt::make_string("a"), rt::make_string("b")}, true);
    World absent = routine({I(op::INCR, {1}), I(op::YIELD, {1, 0})}, {}, prim(Primitive::U64));
    expect_same(absent, {}, true);
}

// A routine with its input and output types and the inputs it is called with.
struct Case {
    std::string name;
    Instructions code;
    std::vector<dt::DatatypePtr> in;
    dt::DatatypePtr out;
    std::vector<Values> inputs;
};

// The case's routine, then the elements its code names: a list type at 1, the u64 literal 3
// at 2, the i64 literal -2 at 3, a u256 literal at 4 and the type of a map of u64 to u64 at 5;
// loaded.
void with_elements(World& w, const Case& c) {
    w.add({.code = c.code, .inputs = c.in, .outputs = {c.out}});
    const dt::DatatypePtr list = std::make_shared<const dt::VarrayType>(prim(Primitive::U64));
    w.assembler().element(rt::element::Typedef, *dt::Encode(list.get()));
    for (const rt::RegisterPtr& v :
         {rt::make_u64(3), rt::MemoryI64::make(-2), rt::MemoryU256::make(U256(5))}) {
        auto literal = rt::NewLiteral(v->Type(), v->Encode());
        ASSERT_TRUE(literal);
        w.assembler().element(rt::element::Literal, *rt::EncodeLiteral(*literal));
    }
    const dt::DatatypePtr map =
        std::make_shared<const dt::MappingType>(Primitive::U64, prim(Primitive::U64));
    w.assembler().element(rt::element::Typedef, *dt::Encode(map.get()));
    w.load();
}

// The lowering of `for i in range(n): s += 3`, for a list type and the literal 3 at the
// elements given: the range's list built, then walked.
Instructions range_sum(uint8_t list, uint8_t three) {
    return {I(op::PMAKE, {0, 5}),
            I(op::OBTAIN, {1, 0}),
            I(op::COPY, {2, 1}),
            I(op::LDPTR1, {3, list}),
            I(op::MAKE, {3, 3}),
            I(op::PMAKE, {4, 5}),
            I(op::PMAKE, {5, 5}),
            I(op::DEST),
            I(op::EQ, {6, 2, 5}),
            I(op::LDPTR1, {7, 0x10}),
            I(op::JUMPI, {7, 6}),
            I(op::APPEND, {3, 4}),
            I(op::INCR, {4}),
            I(op::DECR, {2}),
            I(op::LDPTR1, {7, 0x7}),
            I(op::JUMP, {7}),
            I(op::DEST),
            I(op::PMAKE, {2, 5}),
            I(op::SIZE, {4, 3}),
            I(op::DEST),
            I(op::LT, {5, 2, 4}),
            I(op::NOT, {5, 5}),
            I(op::LDPTR1, {6, 0x20}),
            I(op::JUMPI, {6, 5}),
            I(op::LDPTR1, {5, three}),
            I(op::LMAKE, {5, 5}),
            I(op::ADD, {5, 0, 5}),
            I(op::COPY, {0, 5}),
            I(op::DEST),
            I(op::INCR, {2}),
            I(op::LDPTR1, {6, 0x13}),
            I(op::JUMP, {6}),
            I(op::DEST),
            I(op::YIELD, {0, 0})};
}

// Literals made in turn, each found again after another, give their own values: u64 3 + 3,
// i64 -2 - -2 and u256 5 + 5, each yielded in its turn.
TEST(V071DirectPaths, LiteralsInTurnKeepTheirValues) {
    const Instructions made = {I(op::LDPTR1, {1, 2}), I(op::LMAKE, {2, 1}),  I(op::LDPTR1, {3, 3}),
                               I(op::LMAKE, {4, 3}),  I(op::LDPTR1, {5, 4}), I(op::LMAKE, {6, 5}),
                               I(op::LMAKE, {7, 1}),  I(op::LMAKE, {8, 3}),  I(op::LMAKE, {9, 5}),
                               I(op::ADD, {2, 2, 7}), I(op::SUB, {4, 4, 8}), I(op::ADD, {6, 6, 9})};
    const struct {
        uint8_t reg;
        dt::DatatypePtr type;
        rt::RegisterPtr want;
    } outs[] = {{2, prim(Primitive::U64), rt::make_u64(6)},
                {4, prim(Primitive::I64), rt::MemoryI64::make(0)},
                {6, prim(Primitive::U256), rt::MemoryU256::make(U256(10))}};
    for (const auto& o : outs) {
        SCOPED_TRACE(o.type->String());
        Instructions code = made;
        code.push_back(I(op::YIELD, {o.reg, 0}));
        World w;
        with_elements(w, {"", code, {}, o.type, {}});
        auto r = w.call("Run");
        ASSERT_FALSE(r.err) << r.err->Error;
        EXPECT_EQ(World::output(r, "a", o.type), o.want->Norm());
    }
}

// Texts made from constants and numbers as map keys: a map of text to u64 at 1 and the
// literals "k" at 2, 3 at 3 and "k1" at 4. Each routine against the generic path under meters
// that stop it at every point.
TEST(V071DirectPaths, TextKeysMatchTheGenericPath) {
    const auto u64t = prim(Primitive::U64);
    const struct {
        std::string name;
        Instructions code;
        dt::DatatypePtr out;
        uint64_t n;
        rt::RegisterPtr want;
    } cases[] = {
        // m[f"k{i % 3}"] += i, or = i where it is not there yet, for i below n; then m["k1"].
        {"count",
         {I(op::LDPTR1, {0, 1}),    I(op::MAKE, {0, 0}),      I(op::OBTAIN, {1, 0}),
          I(op::PMAKE, {2, 5}),     I(op::DEST),              I(op::LT, {5, 2, 1}),
          I(op::NOT, {5, 5}),       I(op::LDPTR1, {6, 33}),   I(op::JUMPI, {6, 5}),
          I(op::LDPTR1, {5, 2}),    I(op::LMAKE, {5, 5}),     I(op::LDPTR1, {7, 3}),
          I(op::LMAKE, {7, 7}),     I(op::MOD, {7, 2, 7}),    I(op::STR, {7, 7}),
          I(op::JOIN, {5, 5, 7}),   I(op::HASKEY, {7, 0, 5}), I(op::NOT, {7, 7}),
          I(op::LDPTR1, {8, 26}),   I(op::JUMPI, {8, 7}),     I(op::GETKEY, {7, 0, 5}),
          I(op::ADD, {7, 7, 2}),    I(op::GENKEY, {9, 0, 5}), I(op::SETKEY, {0, 5, 7}),
          I(op::LDPTR1, {8, 29}),   I(op::JUMP, {8}),         I(op::DEST),
          I(op::GENKEY, {7, 0, 5}), I(op::SETKEY, {0, 5, 2}), I(op::DEST),
          I(op::INCR, {2}),         I(op::LDPTR1, {6, 4}),    I(op::JUMP, {6}),
          I(op::DEST),              I(op::LDPTR1, {1, 4}),    I(op::LMAKE, {1, 1}),
          I(op::GETKEY, {1, 0, 1}), I(op::YIELD, {1, 0})},
         u64t,
         5,
         rt::make_u64(1 + 4)},
        // Whether a key is there, yielded as it is.
        {"has",
         {I(op::LDPTR1, {0, 1}), I(op::MAKE, {0, 0}), I(op::LDPTR1, {1, 4}), I(op::LMAKE, {2, 1}),
          I(op::HASKEY, {3, 0, 2}), I(op::GENKEY, {4, 0, 2}), I(op::HASKEY, {5, 0, 2}),
          I(op::EQ, {6, 3, 5}), I(op::YIELD, {6, 0})},
         prim(Primitive::Bool),
         0,
         rt::make_bool(false)},
        // A constant text made over a text that only its register holds, then over one that a
        // map holds as its key.
        {"over",
         {I(op::LDPTR1, {0, 1}), I(op::MAKE, {0, 0}), I(op::LDPTR1, {1, 2}), I(op::LMAKE, {2, 1}),
          I(op::JOIN, {2, 2, 2}), I(op::LMAKE, {2, 1}), I(op::JOIN, {2, 2, 2}),
          I(op::GENKEY, {4, 0, 2}), I(op::LMAKE, {2, 1}), I(op::GENKEY, {4, 0, 2}),
          I(op::YIELD, {0, 0})},
         std::make_shared<const dt::MappingType>(Primitive::String, u64t),
         0,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.add({.code = c.code, .inputs = {u64t}, .outputs = {c.out}});
        const dt::DatatypePtr map = std::make_shared<const dt::MappingType>(Primitive::String, u64t);
        w.assembler().element(rt::element::Typedef, *dt::Encode(map.get()));
        for (const rt::RegisterPtr& v :
             {rt::make_string("k"), rt::make_u64(3), rt::make_string("k1")}) {
            auto literal = rt::NewLiteral(v->Type(), v->Encode());
            ASSERT_TRUE(literal);
            w.assembler().element(rt::element::Literal, *rt::EncodeLiteral(*literal));
        }
        w.load();
        const rt::Buffer n = rt::make_u64(c.n)->Encode();
        auto r = w.runtime().Call(World::kLogic, World::action("Run", {n}), nullptr, {});
        ASSERT_FALSE(r.err) << r.err->Error;
        const auto out = World::output(r, "a", c.out);
        ASSERT_TRUE(out);
        if (c.want) {
            EXPECT_EQ(out, c.want->Norm());
        }
        expect_same(w, {rt::make_u64(c.n)}, Limits::Every);
    }
}

// Registers that hold bare words, read back by the instructions that take them as words and by
// those that need the shared value: each routine against the generic path, under limits.
TEST(V071DirectPaths, WordRegistersMatchTheGenericPath) {
    const auto u64 = prim(Primitive::U64);
    const auto i64 = prim(Primitive::I64);
    const auto boolean = prim(Primitive::Bool);
    const uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const int64_t kMin = std::numeric_limits<int64_t>::min();
    // The elements after the routine: a list type at 1 and the u64 literal 3 at 2.
    const uint8_t kList = 1;
    const uint8_t kThree = 2;
    const std::vector<Case> cases = {
        {"loop",
         range_sum(kList, kThree),
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(1)}, {rt::make_u64(4)}}},
        // A literal word added up to the bound.
        {"literal",
         {I(op::OBTAIN, {0, 0}), I(op::LDPTR1, {1, kThree}), I(op::LMAKE, {1, 1}),
          I(op::ADD, {0, 0, 1}), I(op::ADD, {0, 0, 1}), I(op::YIELD, {0, 0})},
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(kMax - 6)}, {rt::make_u64(kMax - 4)}}},
        // Literals of each kind in turn, each found again after another; a pointer past the
        // logic's elements.
        {"literals in turn",
         {I(op::LDPTR1, {1, 2}), I(op::LMAKE, {2, 1}), I(op::LDPTR1, {3, 3}), I(op::LMAKE, {4, 3}),
          I(op::LDPTR1, {5, 4}), I(op::LMAKE, {6, 5}), I(op::LMAKE, {7, 1}), I(op::LMAKE, {8, 3}),
          I(op::LMAKE, {9, 5}), I(op::ADD, {2, 2, 7}), I(op::SUB, {4, 4, 8}), I(op::ADD, {6, 6, 9}),
          I(op::YIELD, {2, 0})},
         {},
         u64,
         {{}}},
        {"past the elements",
         {I(op::LDPTR1, {1, 2}), I(op::LMAKE, {2, 1}), I(op::LDPTR1, {1, 200}),
          I(op::LMAKE, {2, 1}), I(op::YIELD, {2, 0})},
         {},
         u64,
         {{}}},
        // The literal's word, then an element that is no literal.
        {"not a literal",
         {I(op::LDPTR1, {1, kThree}), I(op::LMAKE, {2, 1}), I(op::LMAKE, {3, 1}),
          I(op::LDPTR1, {1, kList}), I(op::LMAKE, {2, 1}), I(op::YIELD, {2, 0})},
         {},
         u64,
         {{}}},
        // Words copied, swapped, encoded, sized and cleared.
        {"shared readers",
         {I(op::OBTAIN, {1, 0}), I(op::INCR, {1}), I(op::COPY, {2, 1}), I(op::INCR, {2}),
          I(op::SWAP, {1, 2}), I(op::ENCODE, {3, 2}), I(op::SIZE, {4, 3}), I(op::ADD, {4, 4, 1}),
          I(op::COPY, {5, 4}), I(op::CLEAR, {4}), I(op::YIELD, {5, 0})},
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(kMax - 2)}, {rt::make_u64(kMax - 1)}}},
        // Bool words through NOT, AND and a jump.
        {"bools",
         {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::EQ, {3, 1, 2}), I(op::NOT, {4, 3}),
          I(op::AND, {5, 3, 4}), I(op::OR, {6, 3, 5}), I(op::COPY, {7, 6}), I(op::LDPTR1, {8, 10}),
          I(op::JUMPI, {8, 7}), I(op::NOT, {7, 7}), I(op::DEST), I(op::YIELD, {7, 0})},
         {u64, u64},
         boolean,
         {{rt::make_u64(1), rt::make_u64(1)}, {rt::make_u64(1), rt::make_u64(2)}}},
        // i64 words, their bounds and a u64 beside them.
        {"i64",
         {I(op::OBTAIN, {1, 0}), I(op::DECR, {1}), I(op::COPY, {2, 1}), I(op::INCR, {2}),
          I(op::LT, {3, 1, 2}), I(op::OBTAIN, {4, 1}), I(op::SUB, {2, 2, 1}), I(op::LT, {5, 4, 4}),
          I(op::MUL, {1, 1, 2}), I(op::YIELD, {1, 0})},
         {i64, u64},
         i64,
         {{rt::MemoryI64::make(5), rt::make_u64(1)},
          {rt::MemoryI64::make(kMin + 1), rt::make_u64(1)},
          {rt::MemoryI64::make(kMin), rt::make_u64(1)}}},
        // Inputs obtained as words: a bool, and one u64 into two registers, one changed in place.
        {"obtained",
         {I(op::OBTAIN, {1, 0}), I(op::NOT, {2, 1}), I(op::OBTAIN, {3, 1}), I(op::INCR, {3}),
          I(op::OBTAIN, {4, 1}), I(op::LT, {5, 4, 3}), I(op::AND, {6, 5, 1}), I(op::OR, {6, 6, 2}),
          I(op::ADD, {4, 4, 3}), I(op::LDPTR1, {7, 12}), I(op::JUMPI, {7, 6}), I(op::TERM),
          I(op::DEST), I(op::YIELD, {4, 0})},
         {boolean, u64},
         u64,
         {{rt::make_bool(true), rt::make_u64(1)},
          {rt::make_bool(false), rt::make_u64(kMax / 2)},
          {rt::make_bool(true), rt::make_u64(kMax - 1)}}},
        // u64 and i64 words together, and a pointer word where a number or value belongs.
        {"mixed",
         {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::INCR, {1}), I(op::DECR, {2}),
          I(op::ADD, {3, 1, 2}), I(op::YIELD, {3, 0})},
         {u64, i64},
         u64,
         {{rt::make_u64(1), rt::MemoryI64::make(1)}}},
        {"pointer arithmetic",
         {I(op::LDPTR1, {1, 4}), I(op::INCR, {1}), I(op::YIELD, {1, 0})},
         {},
         u64,
         {{}}},
        {"pointer copy",
         {I(op::LDPTR1, {1, 4}), I(op::COPY, {2, 1}), I(op::YIELD, {2, 0})},
         {},
         u64,
         {{}}},
        {"pointer compare",
         {I(op::LDPTR1, {1, 4}), I(op::LDPTR2, {2, 0, 4}), I(op::EQ, {3, 1, 2}),
          I(op::YIELD, {3, 0})},
         {},
         boolean,
         {{}}},
        // LDPTR1 with other than one pointer byte, costed by the bytes it has.
        {"pointer widths",
         {I(op::LDPTR1, {1, 0, 4}), I(op::LDPTR1, {2}), I(op::JUMP, {1}), I(op::TERM), I(op::DEST),
          I(op::LDPTR1, {3, 1, 2, 3, 4, 5, 6, 7, 8, 9}), I(op::YIELD, {2, 0})},
         {},
         u64,
         {{}}},
        // The zeros PMAKE makes, read by the word paths and by those that need the value.
        {"zeros",
         {I(op::PMAKE, {1, 1}),
          I(op::NOT, {2, 1}),
          I(op::PMAKE, {3, 5}),
          I(op::PMAKE, {4, 6}),
          I(op::DECR, {4}),
          I(op::PMAKE, {5, 6}),
          I(op::LT, {6, 4, 5}),
          I(op::AND, {7, 6, 2}),
          I(op::INCR, {3}),
          I(op::PMAKE, {8, 7}),
          I(op::PMAKE, {9, 3}),
          I(op::SIZE, {10, 9}),
          I(op::ADD, {3, 3, 10}),
          I(op::PMAKE, {11, 5}),
          I(op::EQ, {12, 11, 10}),
          I(op::AND, {7, 7, 12}),
          I(op::LDPTR1, {13, 19}),
          I(op::JUMPI, {13, 7}),
          I(op::TERM),
          I(op::DEST),
          I(op::YIELD, {3, 0})},
         {},
         u64,
         {{}}},
        {"no zero",
         {I(op::PMAKE, {1, 5}), I(op::PMAKE, {1, 0}), I(op::YIELD, {1, 0})},
         {},
         u64,
         {{}}},
        {"no zero past u256", {I(op::PMAKE, {1, 8}), I(op::YIELD, {1, 0})}, {}, u64, {{}}},
        // Values of the word classes held shared (list elements, a test's bool) through the
        // instructions that take words.
        {"shared words",
         {I(op::OBTAIN, {1, 0}),
          I(op::LDPTR1, {2, kList}),
          I(op::MAKE, {2, 2}),
          I(op::APPEND, {2, 1}),
          I(op::PMAKE, {3, 5}),
          I(op::GETIDX, {4, 2, 3}),
          I(op::GETIDX, {5, 2, 3}),
          I(op::EQ, {6, 4, 5}),
          I(op::LT, {7, 4, 1}),
          I(op::COPY, {8, 4}),
          I(op::INCR, {5}),
          I(op::ADD, {9, 4, 5}),
          I(op::ISNULL, {10, 4}),
          I(op::NOT, {11, 10}),
          I(op::COPY, {12, 10}),
          I(op::AND, {11, 11, 6}),
          I(op::LDPTR1, {13, 18}),
          I(op::JUMPI, {13, 10}),
          I(op::DEST),
          I(op::ADD, {9, 9, 8}),
          I(op::YIELD, {9, 0})},
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(kMax / 3)}, {rt::make_u64(kMax / 3 + 1)}}},
        // List elements from words, and a bool word into a u64 list.
        {"list",
         {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, kList}), I(op::MAKE, {2, 2}), I(op::INCR, {1}),
          I(op::APPEND, {2, 1}), I(op::APPEND, {2, 1}), I(op::PMAKE, {3, 5}),
          I(op::GETIDX, {4, 2, 3}), I(op::ADD, {4, 4, 1}), I(op::SIZE, {5, 2}),
          I(op::ADD, {4, 4, 5}), I(op::EQ, {6, 4, 4}), I(op::APPEND, {2, 6}), I(op::YIELD, {4, 0})},
         {u64},
         u64,
         {{rt::make_u64(7)}}},
        // Entries read by index into other registers and into the list's own, and past the end.
        {"list read",
         {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, kList}), I(op::MAKE, {2, 2}),
          I(op::APPEND, {2, 1}), I(op::INCR, {1}), I(op::APPEND, {2, 1}), I(op::PMAKE, {3, 5}),
          I(op::GETIDX, {4, 2, 3}), I(op::INCR, {3}), I(op::GETIDX, {5, 2, 3}),
          I(op::ADD, {4, 4, 5}), I(op::GETIDX, {2, 2, 3}), I(op::ADD, {4, 4, 2}),
          I(op::YIELD, {4, 0})},
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(kMax / 4)}, {rt::make_u64(kMax / 2)}}},
        {"list read past its end",
         {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, kList}), I(op::MAKE, {2, 2}),
          I(op::APPEND, {2, 1}), I(op::GETIDX, {4, 2, 1}), I(op::YIELD, {4, 0})},
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(1)}}},
        // Words set in place at word indexes; then one past the end, and a bool into the list.
        {"list set",
         {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, kList}), I(op::MAKE, {2, 2}),
          I(op::APPEND, {2, 1}), I(op::APPEND, {2, 1}), I(op::PMAKE, {3, 5}), I(op::INCR, {1}),
          I(op::SETIDX, {2, 3, 1}), I(op::INCR, {3}), I(op::SETIDX, {2, 3, 3}),
          I(op::GETIDX, {4, 2, 3}), I(op::PMAKE, {3, 5}), I(op::GETIDX, {5, 2, 3}),
          I(op::ADD, {4, 4, 5}), I(op::SIZE, {6, 2}), I(op::YIELD, {4, 0}),
          I(op::SETIDX, {2, 6, 1})},
         {u64},
         u64,
         {{rt::make_u64(7)}, {rt::make_u64(kMax)}}},
        {"list set of another kind",
         {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, kList}), I(op::MAKE, {2, 2}),
          I(op::APPEND, {2, 1}), I(op::PMAKE, {3, 5}), I(op::EQ, {4, 1, 1}),
          I(op::SETIDX, {2, 3, 4}), I(op::YIELD, {1, 0})},
         {u64},
         u64,
         {{rt::make_u64(7)}}},
        // A map's word entries made, set, read and changed; then a value of another kind.
        {"map words",
         {I(op::OBTAIN, {1, 0}),    I(op::LDPTR1, {2, 5}),    I(op::MAKE, {2, 2}),
          I(op::GENKEY, {3, 2, 1}), I(op::INCR, {3}),         I(op::SETKEY, {2, 1, 3}),
          I(op::GETKEY, {4, 2, 1}), I(op::ADD, {4, 4, 1}),    I(op::COPY, {5, 1}),
          I(op::INCR, {5}),         I(op::SETKEY, {2, 5, 4}), I(op::GENKEY, {6, 2, 5}),
          I(op::ADD, {6, 6, 4}),    I(op::HASKEY, {7, 2, 6}), I(op::SIZE, {8, 2}),
          I(op::ADD, {6, 6, 8}),    I(op::COPY, {9, 2}),      I(op::YIELD, {6, 0}),
          I(op::EQ, {10, 1, 1}),    I(op::SETKEY, {2, 1, 10})},
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(kMax / 3)}, {rt::make_u64(kMax - 1)}}},
        // Entries made in turn, the first deleted (the last moves into its place), the last
        // made set and asked for; another found, then the last read; a copy changed apart.
        {"map words moved",
         {I(op::OBTAIN, {1, 0}),    I(op::LDPTR1, {2, 5}),      I(op::MAKE, {2, 2}),
          I(op::COPY, {3, 1}),      I(op::GENKEY, {4, 2, 3}),   I(op::INCR, {3}),
          I(op::GENKEY, {4, 2, 3}), I(op::INCR, {3}),           I(op::GENKEY, {4, 2, 3}),
          I(op::COPY, {5, 2}),      I(op::SETKEY, {5, 3, 1}),   I(op::DELKEY, {2, 1}),
          I(op::SETKEY, {2, 3, 3}), I(op::HASKEY, {7, 2, 1}),   I(op::COPY, {10, 1}),
          I(op::INCR, {10}),        I(op::GENKEY, {11, 2, 10}), I(op::GETKEY, {6, 2, 3}),
          I(op::SIZE, {8, 2}),      I(op::ADD, {6, 6, 8}),      I(op::GETKEY, {9, 5, 3}),
          I(op::ADD, {6, 6, 9}),    I(op::YIELD, {6, 0})},
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(kMax / 3)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        with_elements(w, c);
        for (const Values& in : c.inputs) {
            expect_same(w, in, true);
        }
    }
    // Keys of another kind, a bool word and an i64 word, after an entry is made: each access
    // refused.
    for (const Instruction& refused :
         {I(op::GENKEY, {7, 2, 4}), I(op::GETKEY, {7, 2, 3}), I(op::SETKEY, {2, 4, 1}),
          I(op::HASKEY, {7, 2, 3}), I(op::DELKEY, {2, 4})}) {
        SCOPED_TRACE(static_cast<int>(refused.Op));
        World w;
        with_elements(w, {"map keys of another kind",
                          {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, 5}), I(op::MAKE, {2, 2}),
                           I(op::SETKEY, {2, 1, 1}), I(op::EQ, {3, 1, 1}), I(op::PMAKE, {4, 6}),
                           I(op::GETKEY, {6, 2, 1}), refused, I(op::YIELD, {6, 0})},
                          {u64},
                          u64,
                          {}});
        expect_same(w, {rt::make_u64(kMax)}, true);
    }
}

// u256 results, constants and copies written over their destination: one that something else
// holds (an input), one the register alone holds, and an operand's own register; the same
// outputs, effort and exceptions (overflow, a zero divisor) as the generic path under every
// limit up to the full effort.
TEST(V071DirectPaths, U256DestinationsMatchTheGenericPath) {
    const auto u256 = prim(Primitive::U256);
    // $1 and $2 the inputs; $3 a copy of $1 that only it holds; $4 the pointer of the u256
    // literal 5.
    const Instructions start = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::COPY, {3, 1}),
                                I(op::LDPTR1, {4, 4})};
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
        // The result, or the first input read again: a value written over a register that
        // the inputs hold too would show in it.
        for (const Instructions& end :
             {Instructions{I(op::YIELD, {3, 0})},
              Instructions{I(op::OBTAIN, {6, 0}), I(op::YIELD, {6, 0})}}) {
            Instructions whole = code;
            whole.insert(whole.end(), end.begin(), end.end());
            World w;
            with_elements(w, {c.name, whole, {u256, u256}, u256, {}});
            for (const auto& [x, y] : operands) {
                SCOPED_TRACE(x.decimal() + " " + y.decimal());
                const Values in = {rt::MemoryU256::make(x), rt::MemoryU256::make(y)};
                const Seen full = call(w, false, 1'000'000, in);
                ASSERT_EQ(call(w, true, 1'000'000, in), full);
                for (uint64_t limit = 0; limit < full.meter.EffortSpent; ++limit) {
                    SCOPED_TRACE(limit);
                    EXPECT_EQ(call(w, true, limit, in), call(w, false, limit, in));
                }
            }
        }
    }
}

// Words appended one by one onto a list, its block growing as they go, against the generic
// path under call-memory bounds that refuse at the first entry, at one the block has room for
// and at one that grows it.
TEST(V071DirectPaths, AppendedWordsMatchTheGenericPath) {
    const auto u64 = prim(Primitive::U64);
    const Case c{"append",
                 {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, 1}), I(op::MAKE, {2, 2}),
                  I(op::PMAKE, {3, 5}), I(op::LDPTR1, {5, 5}), I(op::DEST), I(op::APPEND, {2, 3}),
                  I(op::INCR, {3}), I(op::LT, {4, 3, 1}), I(op::JUMPI, {5, 4}), I(op::SIZE, {6, 2}),
                  I(op::YIELD, {6, 0})},
                 {u64},
                 u64,
                 {}};
    World w;
    with_elements(w, c);
    const uint64_t entry = ulvo::runtime::kEntryBytes;
    for (uint64_t bound :
         {uint64_t{0}, entry - 1, 3 * entry, 4 * entry, 6 * entry - 1, 9 * entry, ~uint64_t{0}}) {
        SCOPED_TRACE(bound);
        const ulvo::runtime::ScopedCallMemoryBound scoped(bound);
        expect_same(w, {rt::make_u64(9)}, true);
    }
    // The same appends in one step with the loop's test and count, as a range's list is made.
    World range;
    with_elements(range, {"range", range_sum(1, 2), {u64}, u64, {}});
    for (uint64_t bound : {uint64_t{0}, 2 * entry, 4 * entry, ~uint64_t{0}}) {
        SCOPED_TRACE(bound);
        const ulvo::runtime::ScopedCallMemoryBound scoped(bound);
        expect_same(range, {rt::make_u64(6)}, true);
    }
}

// Instruction pairs run as one step (a pointer loaded for the JUMP, JUMPI or LMAKE that reads
// it, a comparison and its NOT, a sum and its COPY, DEST before INCR) against the generic
// path, which runs them one by one: under every limit from none to the whole call, with the
// pair's first or second failing, taking the generic path or jumping wrong.
// A stored map of u64 written by word and by register and read back, in the call that writes
// it and in the next one: the same outputs, effort, exceptions and traces, also under limits
// that stop the second call at each of a sample of charges.
TEST(V071DirectPaths, StoredMapWordsMatchTheGenericPath) {
    const auto u64 = prim(Primitive::U64);
    const auto world = [&](const Instructions& code) {
        World w;
        w.add({.code = code, .outputs = {u64}});
        rt::StateDef def;
        def.kind = 0;
        def.fields = v071_test::fields({std::make_shared<dt::MappingType>(Primitive::U64, u64)});
        w.assembler().directory().LogicState = w.assembler().record(rt::element::State, def);
        w.load();
        return w;
    };
    // $1 the map, $2 the key, $4 the value 3; key 0 generated and held in $3 while it is written
    // twice, then read; key 1 generated, let go, written and read; in the next call both are
    // stored.
    // clang-format off
    const Instructions head = {
        I(op::LLOAD, {1, 0}), I(op::PMAKE, {2, 5}), I(op::GENKEY, {3, 1, 2}),
        I(op::PMAKE, {4, 5}), I(op::INCR, {4}), I(op::INCR, {4}), I(op::INCR, {4}),
        I(op::SETKEY, {1, 2, 4}), I(op::ADD, {5, 4, 4}), I(op::SETKEY, {1, 2, 5}),
        I(op::GETKEY, {6, 1, 2}), I(op::ADD, {7, 6, 3}), I(op::INCR, {2}),
        I(op::GENKEY, {8, 1, 2}), I(op::PMAKE, {8, 5}), I(op::SETKEY, {1, 2, 7}),
        I(op::GETKEY, {9, 1, 2}), I(op::ADD, {9, 9, 6}), I(op::GENKEY, {10, 1, 2}),
        I(op::ADD, {9, 9, 10}), I(op::SIZE, {12, 1}), I(op::ADD, {9, 9, 12})};
    // clang-format on
    for (const Instructions& tail : {
             Instructions{},
             // An absent key read, and a word entry deleted, then read.
             Instructions{I(op::INCR, {2}), I(op::GETKEY, {13, 1, 2})},
             Instructions{I(op::DELKEY, {1, 2}), I(op::HASKEY, {13, 1, 2}),
                          I(op::GETKEY, {13, 1, 2})},
             // A value of another kind.
             Instructions{I(op::EQ, {13, 2, 2}), I(op::SETKEY, {1, 2, 13})},
             // An entry read again after the registers that held it took a sum and an
             // increment: the entry stays as it was.
             Instructions{I(op::GETKEY, {13, 1, 2}), I(op::INCR, {13}), I(op::GETKEY, {14, 1, 2}),
                          I(op::ADD, {9, 9, 13}), I(op::ADD, {9, 9, 14}),
                          I(op::GETKEY, {14, 1, 2}), I(op::ADD, {9, 9, 14})},
         }) {
        Instructions code = head;
        code.insert(code.end(), tail.begin(), tail.end());
        code.push_back(I(op::STORE, {1}));
        code.push_back(I(op::YIELD, {9, 0}));
        World w = world(code);
        const Seen first = call(w, false, 1'000'000, {});
        ASSERT_EQ(call(w, true, 1'000'000, {}), first);
        const Seen second = call(w, false, 1'000'000, {});
        ASSERT_EQ(call(w, true, 1'000'000, {}), second);
        const uint64_t spent = second.meter.EffortSpent;
        for (uint64_t limit : {spent - 1, spent * 3 / 4, spent / 2, spent / 4, uint64_t{0}}) {
            SCOPED_TRACE(limit);
            World v = world(code);
            call(v, true, 1'000'000, {});
            call(v, false, 1'000'000, {});
            EXPECT_EQ(call(v, true, limit, {}), call(v, false, limit, {}));
            // What the refused call left is read alike.
            EXPECT_EQ(call(v, true, 1'000'000, {}), call(v, false, 1'000'000, {}));
        }
    }
}

// A stored map of each kind of word as key and as value, and of u256 values: an entry made,
// set by word (or register), read into another register, and read and made again into the key's
// own register, in the call that writes it and in the next one, which finds it stored; then the
// refusals: a key absent, a key or value of another kind, an entry deleted and made or set again.
// The same outputs, effort, exceptions and traces as the generic path, also under limits that
// stop the second call at each of a sample of charges.
TEST(V071DirectPaths, StoredMapsOfEachWordKindMatchTheGenericPath) {
    const auto code_of = [](Primitive p) { return static_cast<uint8_t>(p); };
    for (Primitive key : {Primitive::Bool, Primitive::U64, Primitive::I64}) {
        for (Primitive value : {Primitive::Bool, Primitive::U64, Primitive::I64, Primitive::U256}) {
            SCOPED_TRACE(std::to_string(code_of(key)) + " " + std::to_string(code_of(value)));
            const auto world = [&](const Instructions& code) {
                World w;
                w.add({.code = code, .outputs = {prim(value)}});
                rt::StateDef def;
                def.kind = 0;
                def.fields =
                    v071_test::fields({std::make_shared<dt::MappingType>(key, prim(value))});
                w.assembler().directory().LogicState =
                    w.assembler().record(rt::element::State, def);
                w.load();
                return w;
            };
            const Primitive other_key = key == Primitive::U64 ? Primitive::I64 : Primitive::U64;
            const Primitive other_value =
                value == Primitive::Bool ? Primitive::U64 : Primitive::Bool;
            // $1 the map, $2 the key, $3 the value, $6 another key; $11 the entry read.
            const Instructions another_key =
                key == Primitive::Bool ? Instructions{I(op::NOT, {6, 2})}
                                       : Instructions{I(op::COPY, {6, 2}), I(op::INCR, {6})};
            // clang-format off
            Instructions head = {
                I(op::LLOAD, {1, 0}), I(op::PMAKE, {2, code_of(key)}),
                I(op::PMAKE, {3, code_of(value)}), I(op::GENKEY, {4, 1, 2}),
                I(op::SETKEY, {1, 2, 3}), I(op::GETKEY, {5, 1, 2}), I(op::GATHER, {11, 5})};
            head.insert(head.end(), another_key.begin(), another_key.end());
            const Instructions rest = {
                I(op::GENKEY, {7, 1, 6}), I(op::SETKEY, {1, 6, 3}), I(op::COPY, {8, 2}),
                I(op::GETKEY, {8, 1, 8}), I(op::COPY, {9, 6}), I(op::GENKEY, {9, 1, 9}),
                I(op::HASKEY, {10, 1, 6}), I(op::SIZE, {10, 1})};
            head.insert(head.end(), rest.begin(), rest.end());
            const Instructions another = key == Primitive::Bool
                ? Instructions{I(op::DELKEY, {1, 6}), I(op::GETKEY, {12, 1, 6})}
                : Instructions{I(op::INCR, {6}), I(op::GETKEY, {12, 1, 6})};
            // clang-format on
            for (const Instructions& tail : {
                     Instructions{},
                     another,
                     Instructions{I(op::PMAKE, {12, code_of(other_key)}),
                                  I(op::GETKEY, {13, 1, 12})},
                     Instructions{I(op::PMAKE, {12, code_of(other_key)}),
                                  I(op::GENKEY, {13, 1, 12})},
                     Instructions{I(op::PMAKE, {12, code_of(other_value)}),
                                  I(op::SETKEY, {1, 2, 12})},
                     Instructions{I(op::DELKEY, {1, 2}), I(op::GENKEY, {12, 1, 2})},
                     Instructions{I(op::DELKEY, {1, 2}), I(op::SETKEY, {1, 2, 3})},
                     // The map's own register given the entry: the map is gone from it.
                     Instructions{I(op::GETKEY, {1, 1, 2}), I(op::GETKEY, {12, 1, 2})},
                 }) {
                Instructions code = head;
                code.insert(code.end(), tail.begin(), tail.end());
                code.push_back(I(op::STORE, {1}));
                code.push_back(I(op::YIELD, {11, 0}));
                World w = world(code);
                const Seen first = call(w, false, 1'000'000, {});
                ASSERT_EQ(call(w, true, 1'000'000, {}), first);
                const Seen second = call(w, false, 1'000'000, {});
                ASSERT_EQ(call(w, true, 1'000'000, {}), second);
                if (tail.empty()) {
                    ASSERT_FALSE(second.err);
                }
                const uint64_t spent = second.meter.EffortSpent;
                for (uint64_t limit : {spent - 1, spent * 2 / 3, spent / 3, uint64_t{0}}) {
                    SCOPED_TRACE(limit);
                    World v = world(code);
                    call(v, true, 1'000'000, {});
                    call(v, false, 1'000'000, {});
                    EXPECT_EQ(call(v, true, limit, {}), call(v, false, limit, {}));
                    EXPECT_EQ(call(v, true, 1'000'000, {}), call(v, false, 1'000'000, {}));
                }
            }
        }
    }
}

TEST(V071DirectPaths, FusedPairsMatchTheGenericPath) {
    const auto u64 = prim(Primitive::U64);
    const auto i64 = prim(Primitive::I64);
    const auto boolean = prim(Primitive::Bool);
    const auto text = prim(Primitive::String);
    const uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const int64_t kTop = std::numeric_limits<int64_t>::max();
    // The elements after the routine: a list type at 1 and the u64 literal 3 at 2.
    const uint8_t kList = 1;
    const uint8_t kThree = 2;
    const std::vector<Case> cases = {
        {"count down",
         {I(op::OBTAIN, {1, 0}), I(op::PMAKE, {2, 5}), I(op::DEST), I(op::EQ, {3, 1, 2}),
          I(op::LDPTR1, {4, 9}), I(op::JUMPI, {4, 3}), I(op::DECR, {1}), I(op::LDPTR1, {4, 2}),
          I(op::JUMP, {4}), I(op::DEST), I(op::YIELD, {1, 0})},
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(3)}}},
        // JUMPs through the pointer loaded before them, as a pair and at a run's end, each to
        // the DEST of a run, and one through a register other than the one loaded.
        {"loaded jumps",
         {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::LDPTR1, {5, 22}), I(op::DEST),
          I(op::EQ, {3, 1, 2}), I(op::LDPTR1, {4, 15}), I(op::JUMPI, {4, 3}),
          I(op::LDPTR1, {4, 10}), I(op::JUMP, {4}), I(op::TERM), I(op::DEST), I(op::DECR, {1}),
          I(op::LDPTR1, {4, 3}), I(op::JUMP, {4}), I(op::TERM), I(op::DEST), I(op::YIELD, {2, 0}),
          I(op::LDPTR1, {4, 19}), I(op::JUMP, {5}), I(op::DEST), I(op::YIELD, {3, 0}),
          I(op::TERM), I(op::DEST), I(op::YIELD, {1, 0})},
         {u64, u64},
         u64,
         {{rt::make_u64(2), rt::make_u64(0)},
          {rt::make_u64(0), rt::make_u64(0)},
          {rt::make_u64(0), rt::make_u64(1)}}},
        {"branch",
         {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, 5}), I(op::JUMPI, {2, 1}), I(op::NOT, {1, 1}),
          I(op::TERM), I(op::DEST), I(op::YIELD, {1, 0})},
         {boolean},
         boolean,
         {{rt::make_bool(true)}, {rt::make_bool(false)}}},
        // A flag that is no bool word: the loaded pointer itself, a number, a text.
        {"branch on its pointer",
         {I(op::LDPTR1, {1, 3}), I(op::JUMPI, {1, 1}), I(op::TERM), I(op::DEST),
          I(op::YIELD, {1, 0})},
         {},
         u64,
         {{}}},
        {"branch on a value",
         {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, 4}), I(op::JUMPI, {2, 1}), I(op::TERM),
          I(op::DEST), I(op::YIELD, {1, 0})},
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(2)}}},
        {"branch on a text",
         {I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {2, 4}), I(op::JUMPI, {2, 1}), I(op::TERM),
          I(op::DEST), I(op::YIELD, {1, 0})},
         {text},
         text,
         {{rt::make_string("")}, {rt::make_string("a")}}},
        {"jump to no destination",
         {I(op::LDPTR1, {1, 3}), I(op::JUMP, {1}), I(op::TERM), I(op::TERM)},
         {},
         u64,
         {{}}},
        {"jump out of bounds",
         {I(op::OBTAIN, {2, 0}), I(op::LDPTR1, {1, 200}), I(op::JUMPI, {1, 2}), I(op::TERM)},
         {boolean},
         u64,
         {{rt::make_bool(true)}}},
        // The literal's first make, then the one kept, into the pointer's register; then an
        // element that is no literal.
        {"literals",
         {I(op::LDPTR1, {1, kThree}), I(op::LMAKE, {2, 1}), I(op::LDPTR1, {1, kThree}),
          I(op::LMAKE, {1, 1}), I(op::ADD, {3, 1, 2}), I(op::LDPTR1, {4, kList}),
          I(op::LMAKE, {5, 4}), I(op::YIELD, {3, 0})},
         {},
         u64,
         {{}}},
        {"count",
         {I(op::OBTAIN, {1, 0}), I(op::DEST), I(op::INCR, {1}), I(op::YIELD, {1, 0})},
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(kMax)}}},
        {"count i64",
         {I(op::OBTAIN, {1, 0}), I(op::DEST), I(op::INCR, {1}), I(op::YIELD, {1, 0})},
         {i64},
         i64,
         {{rt::MemoryI64::make(-1)}, {rt::MemoryI64::make(kTop)}}},
        {"compare and not",
         {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::LT, {3, 1, 2}), I(op::NOT, {3, 3}),
          I(op::EQ, {4, 1, 2}), I(op::NOT, {5, 4}), I(op::YIELD, {3, 0})},
         {u64, u64},
         boolean,
         {{rt::make_u64(1), rt::make_u64(2)}, {rt::make_u64(2), rt::make_u64(2)}}},
        {"compare values",
         {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::GT, {3, 1, 2}), I(op::NOT, {3, 3}),
          I(op::YIELD, {3, 0})},
         {text, text},
         boolean,
         {{rt::make_string("a"), rt::make_string("b")}}},
        {"sum and copy",
         {I(op::OBTAIN, {1, 0}), I(op::ADD, {2, 1, 1}), I(op::COPY, {3, 2}), I(op::INCR, {3}),
          I(op::DECR, {3}), I(op::SUB, {4, 3, 1}), I(op::COPY, {5, 1}), I(op::YIELD, {3, 0})},
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(kMax / 2)}, {rt::make_u64(kMax / 2 + 1)}}},
        // Zeros made in a row and over a text, remainders after one and summed, a constant's
        // remainder copied, a DEST after a DEST: the divisor is zero, the sum overflows.
        {"zeros and remainders",
         {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::OBTAIN, {9, 2}), I(op::PMAKE, {3, 5}),
          I(op::PMAKE, {4, 1}), I(op::PMAKE, {9, 5}), I(op::MOD, {5, 1, 2}), I(op::MOD, {5, 5, 2}),
          I(op::ADD, {5, 5, 3}), I(op::LDPTR1, {6, kThree}), I(op::LMAKE, {6, 6}),
          I(op::MOD, {7, 1, 6}), I(op::COPY, {8, 7}), I(op::DEST), I(op::DEST), I(op::INCR, {9}),
          I(op::ADD, {8, 8, 1}), I(op::ADD, {8, 8, 9}), I(op::YIELD, {8, 0})},
         {u64, u64, text},
         u64,
         {{rt::make_u64(7), rt::make_u64(3), rt::make_string("a")},
          {rt::make_u64(7), rt::make_u64(0), rt::make_string("a")},
          {rt::make_u64(kMax - 1), rt::make_u64(kMax), rt::make_string("a")}}},
        {"count a text",
         {I(op::OBTAIN, {1, 0}), I(op::DEST), I(op::INCR, {1}), I(op::YIELD, {1, 0})},
         {text},
         text,
         {{rt::make_string("a")}}},
        // A loop's DEST, test and the start of its body as one run: the range's list made
        // (its appends refused by the call's memory above), then walked and summed.
        {"range sum",
         range_sum(kList, kThree),
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(1)}, {rt::make_u64(3)}}},
        // A count tested at the loop's end after its DEST, then after a copy: up past the
        // bound; down by a step till it underflows.
        {"count up",
         {I(op::OBTAIN, {2, 0}), I(op::PMAKE, {1, 5}), I(op::PMAKE, {3, 5}), I(op::INCR, {3}),
          I(op::LDPTR1, {9, 5}), I(op::DEST), I(op::ADD, {1, 1, 3}), I(op::LT, {4, 1, 2}),
          I(op::JUMPI, {9, 4}), I(op::YIELD, {1, 0})},
         {u64},
         u64,
         {{rt::make_u64(0)}, {rt::make_u64(3)}}},
        {"count down",
         {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::PMAKE, {5, 5}), I(op::LDPTR1, {9, 4}),
          I(op::DEST), I(op::COPY, {6, 1}), I(op::SUB, {1, 1, 2}), I(op::GT, {4, 1, 5}),
          I(op::JUMPI, {9, 4}), I(op::YIELD, {6, 0})},
         {u64, u64},
         u64,
         {{rt::make_u64(9), rt::make_u64(3)}, {rt::make_u64(10), rt::make_u64(3)}}},
        // The test with no NOT, the constant taken off till it underflows.
        {"count down by three",
         {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::PMAKE, {3, 5}), I(op::DEST),
          I(op::GT, {4, 3, 2}), I(op::LDPTR1, {5, 14}), I(op::JUMPI, {5, 4}),
          I(op::LDPTR1, {6, kThree}), I(op::LMAKE, {6, 6}), I(op::SUB, {6, 1, 6}),
          I(op::COPY, {1, 6}), I(op::INCR, {3}), I(op::LDPTR1, {5, 3}), I(op::JUMP, {5}),
          I(op::DEST), I(op::YIELD, {1, 0})},
         {u64, u64},
         u64,
         {{rt::make_u64(9), rt::make_u64(2)}, {rt::make_u64(4), rt::make_u64(2)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        with_elements(w, c);
        for (const Values& in : c.inputs) {
            const Seen full = call(w, false, 1'000'000, in);
            ASSERT_EQ(call(w, true, 1'000'000, in), full);
            for (uint64_t limit = 0; limit < full.meter.EffortSpent; ++limit) {
                SCOPED_TRACE(limit);
                ASSERT_EQ(call(w, true, limit, in), call(w, false, limit, in));
            }
        }
    }
}

} // namespace v071_direct_paths_test
} // namespace
