#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/hex.h"
#include "ulvo/runtime/common/call_frame.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace {
namespace common_interpreter_test_cases {

namespace rt = ulvo::runtime;
using rt::FrameMark;
using rt::Instruction;

// A stand-in catalogue: a few opcodes of a made-up generation.
const rt::OpcodeTable& ops() {
    static const rt::OpcodeTable t{{0, "TERM", 0}, {1, "DEST", 0}, {2, "JUMP", 1}, {3, "JUMPI", 2},
                                   {7, "FAIL", 0}, {9, "NOP", 0},  {114, "ADD", 3}};
    return t;
}

TEST(InstructionText, MnemonicsOperandsAndUndefinedCodes) {
    const std::string_view methods[] = {"__build__", "__except__", "", "__join__"};
    struct Case {
        Instruction ins;
        const char* text;
    };
    const Case cases[] = {
        {{0, {}}, "TERM"},
        {{3, {3, 5}}, "JUMPI 0x3 0x5"},
        {{114, {0, 1, 255}}, "ADD 0x0 0x1 0xff"},
        {{8, {1}}, "undefined opcode [0x8] 0x1"},
        {{0, {16}}, "TERM 0x10"},
        {{200, {}}, "undefined opcode [0xc8]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ops().instruction_text(c.ins), c.text);
    }
    EXPECT_EQ(rt::method_code_text(methods, 3), "__join__");
    EXPECT_EQ(rt::method_code_text(methods, 2), "method(0x2)");
    EXPECT_EQ(rt::method_code_text(methods, 11), "method(0xb)");
    EXPECT_TRUE(ops().runnable({114, {1, 2, 3, 4}}));
    EXPECT_FALSE(ops().runnable({114, {1, 2}}));
    EXPECT_FALSE(ops().runnable({8, {}}));
}

TEST(InstructionText, PointerDecoding) {
    EXPECT_EQ(rt::ptrdecode({}), 0u);
    const std::vector<uint8_t> two{1, 0}, eight(8, 0xff), nine(9, 0);
    EXPECT_EQ(rt::ptrdecode(two), 256u);
    EXPECT_EQ(rt::ptrdecode(eight), UINT64_MAX);
    EXPECT_FALSE(rt::ptrdecode(nine));
    const std::vector<uint8_t> args{7, 0, 0, 1, 0};
    rt::Operands o(args);
    EXPECT_EQ(o.reg(0), 7);
    EXPECT_EQ(rt::ptrdecode(o.rest(1)), 256u);
}

TEST(CallFrames, TextsAndTrace) {
    Instruction add{114, {3, 1, 2}};
    rt::CallStack stack;
    ASSERT_TRUE(stack.push(rt::CallFrame::root()));
    EXPECT_EQ(stack.trace(ops()), (std::vector<std::string>{"runtime.root()"}));
    ASSERT_TRUE(stack.push({"$artifact", "Run", 3, {}}));
    EXPECT_EQ(stack.top().text(ops()), "$artifact.Run() [0x3]");
    stack.inject(5, add);
    EXPECT_EQ(
        stack.trace(ops(), "A"),
        (std::vector<std::string>{"runtime.root()", "A.Run() [0x3] ... [0x5: ADD 0x3 0x1 0x2]"}));
    // Without an artifact name the marker stays.
    EXPECT_EQ(stack.trace(ops())[1], "$artifact.Run() [0x3] ... [0x5: ADD 0x3 0x1 0x2]");
    ASSERT_TRUE(stack.push({"builtin", "Hash", 0, {}}));
    EXPECT_EQ(stack.top().text(ops()), "builtin.Hash() [0x0]");
    stack.pop();
    stack.pop();
    stack.pop();
    stack.pop();
    EXPECT_TRUE(stack.empty());

    // A frame pushed where an earlier one was popped keeps nothing of that one.
    ASSERT_TRUE(stack.push("$artifact", "LongerRoutineName", 3));
    stack.inject(5, add);
    stack.pop();
    ASSERT_TRUE(stack.push("builtin", "H", 9));
    EXPECT_EQ(stack.trace(ops()), (std::vector<std::string>{"builtin.H() [0x9]"}));
    stack.pop();

    for (std::size_t i = 0; i < rt::CallStack::kMaxDepth; ++i) {
        ASSERT_TRUE(stack.push({"s", "f", i, {}}));
    }
    EXPECT_FALSE(stack.push({"s", "f", 0, {}}));
    EXPECT_EQ(stack.size(), rt::CallStack::kMaxDepth);
}

// The instruction mark lands in the stack's own top frame, also after the frames grow, move
// or are copied.
TEST(CallFrames, MarkFollowsTheTopFrame) {
    Instruction add{114, {3, 1, 2}};
    rt::CallStack a;
    ASSERT_TRUE(a.push("$artifact", "Outer", 1));
    for (std::size_t i = 0; i < 64; ++i) {
        ASSERT_TRUE(a.push("s", "f", i));
        a.pop();
    }
    a.inject(4, add);
    rt::CallStack b = a;
    b.inject(7, add);
    EXPECT_EQ(a.top().at.line, 4u);
    EXPECT_EQ(b.top().at.line, 7u);
    rt::CallStack c = std::move(b);
    c.inject(9, add);
    EXPECT_EQ(c.top().at.line, 9u);
    EXPECT_TRUE(b.empty());
    a = c;
    a.inject(2, add);
    EXPECT_EQ(a.top().at.line, 2u);
    EXPECT_EQ(c.top().at.line, 9u);
}

// A mark the loop names by reference reaches the frame wherever the frame is read: its text,
// a copy or move of the stack, a frame pushed over it; a frame popped forgets it.
TEST(CallFrames, NamedMarkReachesTheFrame) {
    const rt::Instruction add{114, {3, 1, 2}};
    const FrameMark mark{&add, 6};
    const std::string marked = "$artifact.Run() [0x3] ... [0x6: ADD 0x3 0x1 0x2]";
    rt::CallStack a;
    ASSERT_TRUE(a.push("$artifact", "Run", 3));
    a.inject(mark);
    EXPECT_EQ(a.trace(ops()).back(), marked);
    rt::CallStack copied = a;
    EXPECT_EQ(copied.top().at.line, 6u);
    // Pushed over, by texts, by a kept frame and by a whole frame, the frame keeps its mark.
    for (int how = 0; how < 3; ++how) {
        a.inject(mark);
        ASSERT_TRUE(how == 0   ? a.push("builtin", "Hash", 9)
                    : how == 1 ? a.push("builtin", "Hash", 9, &add)
                               : a.push(rt::CallFrame{"builtin", "Hash", 9, {}}));
        EXPECT_EQ(a.trace(ops()).front(), marked);
        EXPECT_EQ(a.top().at.instruct, nullptr);
        a.pop();
        EXPECT_EQ(a.top().text(ops()), marked);
    }
    rt::CallStack moved = std::move(copied);
    EXPECT_EQ(moved.trace(ops()).back(), marked);
    moved = a;
    EXPECT_EQ(moved.top().at.line, 6u);
    // Popped, then pushed again at its depth: the new frame has no mark.
    a.inject(mark);
    a.pop();
    ASSERT_TRUE(a.push("$artifact", "Run", 3));
    EXPECT_EQ(a.trace(ops()).back(), "$artifact.Run() [0x3]");
}

// A frame pushed unnamed gets its texts from its source when it is read, by a trace, its top,
// a copy or a frame pushed over it, and not before; what a frame pushed otherwise at its depth
// writes is never overwritten by the namer of one popped unnamed.
struct Named {
    std::string scope;
    std::string label;
    mutable int reads = 0;
};

void name_of(const void* s, rt::CallFrame& f) {
    const auto& n = *static_cast<const Named*>(s);
    ++n.reads;
    f.scope = n.scope;
    f.label = n.label;
}

TEST(CallFrames, UnnamedFramesAreNamedWhenRead) {
    const Instruction add{114, {3, 1, 2}};
    const Named a{"U64", "ToI64"};
    const Named b{"builtin", "Hash"};
    rt::CallStack s;
    ASSERT_TRUE(s.push("$artifact", "Run", 1, &add));
    // Two sources taking turns at one depth, as two methods a loop calls.
    for (int turn = 0; turn < 5; ++turn) {
        ASSERT_TRUE(s.push(uint64_t(turn), turn % 2 == 0 ? &a : &b, name_of));
        s.pop();
    }
    // Read with the last one popped unnamed, which is then pushed again from its source.
    EXPECT_EQ(s.trace(ops()).size(), 1u);
    EXPECT_EQ(a.reads + b.reads, 0);
    ASSERT_TRUE(s.push(7, &a, name_of));
    s.inject(5, add);
    EXPECT_EQ(s.trace(ops()),
              (std::vector<std::string>{"$artifact.Run() [0x1]",
                                        "U64.ToI64() [0x7] ... [0x5: ADD 0x3 0x1 0x2]"}));
    EXPECT_EQ(s.top().text(ops()), s.trace(ops()).back());
    EXPECT_EQ(a.reads, 1);

    // Pushed over by another unnamed frame and copied before either is read.
    ASSERT_TRUE(s.push(9, &b, name_of));
    rt::CallStack copy = s;
    EXPECT_EQ(b.reads, 1);
    s.pop();
    EXPECT_EQ(copy.frames()[2].text(ops()), "builtin.Hash() [0x9]");
    EXPECT_EQ(copy.frames()[1].label, "ToI64");
    EXPECT_EQ(s.top().text(ops()), "U64.ToI64() [0x7] ... [0x5: ADD 0x3 0x1 0x2]");

    // Popped unnamed, then the depth written by texts, by a kept routine's frame or whole.
    for (int how = 0; how < 3; ++how) {
        ASSERT_TRUE(s.push(3, &b, name_of));
        s.pop();
        ASSERT_TRUE(how == 0   ? s.push("$artifact", "Step", 4)
                    : how == 1 ? s.push("$artifact", "Step", 4, &a)
                               : s.push(rt::CallFrame{"$artifact", "Step", 4, {}}));
        EXPECT_EQ(s.trace(ops()).back(), "$artifact.Step() [0x4]") << how;
        s.pop();
    }
    EXPECT_EQ(b.reads, 1);
    s.pop();
    s.pop();
    EXPECT_TRUE(s.empty());
    // A mark the loop names stays with its frame while the frames grow under unnamed pushes.
    const FrameMark mark{&add, 6};
    ASSERT_TRUE(s.push("$artifact", "Run", 1));
    s.inject(mark);
    for (std::size_t i = 1; i < rt::CallStack::kMaxDepth; ++i) {
        ASSERT_TRUE(s.push(i, &a, name_of));
    }
    EXPECT_FALSE(s.push(0, &a, name_of));
    const std::vector<std::string> t = s.trace(ops());
    ASSERT_EQ(t.size(), rt::CallStack::kMaxDepth);
    EXPECT_EQ(t.front(), "$artifact.Run() [0x1] ... [0x6: ADD 0x3 0x1 0x2]");
    EXPECT_EQ(t.back(), "U64.ToI64() [0x3ff]");
}

TEST(ErrorResults, TextAndZornForm) {
    rt::ErrorResult r{"builtin.MeterExhausted",
                      "meter exhausted",
                      false,
                      {"runtime.root()", "Store.Get() [0x2]"}};
    EXPECT_EQ(r.text(), "ulvo.Exception [builtin.MeterExhausted] [Revert: false]\n"
                        "error: meter exhausted\n"
                        "-| Store.Get() [0x2]\n"
                        "--| runtime.root()");
    rt::ErrorResult bare{"k", "e", true, {}};
    EXPECT_EQ(bare.text(), "ulvo.Exception [k] [Revert: true]\nerror: e\n");

    auto bytes = ulvo::runtime::zorn::Zornize(rt::ErrorResult{"k", "e", true, {"t"}});
    ASSERT_TRUE(bytes);
    // A pack of word "k", word "e", true and a pack holding the word "t".
    EXPECT_EQ(velk::support::to_hex(*bytes), "0e4f0616222e6b651f0674");
    rt::ErrorResult back;
    ASSERT_TRUE(ulvo::runtime::zorn::Dezornize(&back, *bytes));
    EXPECT_EQ(back, (rt::ErrorResult{"k", "e", true, {"t"}}));

    // Instructions travel as a pack of the opcode and a word of operand bytes.
    auto ins = ulvo::runtime::zorn::Zornize(Instruction{114, {3, 1, 2}});
    ASSERT_TRUE(ins);
    EXPECT_EQ(velk::support::to_hex(*ins), "0e2f031672030102");
    Instruction read;
    ASSERT_TRUE(ulvo::runtime::zorn::Dezornize(&read, *ins));
    EXPECT_EQ(read, (Instruction{114, {3, 1, 2}}));

    rt::Traced t = rt::Untraced{"k", "e", true}.with_trace({"t"});
    EXPECT_EQ(rt::ErrorResult::from(t), (rt::ErrorResult{"k", "e", true, {"t"}}));
}

// A stand-in generation for the loop: handlers driven by their operand bytes.
struct Scope {
    rt::CallStack stack;
    uint64_t budget = 1000;
    uint64_t spent = 0;
    std::vector<uint64_t> ran;
    rt::Raised raised;
};

using LoopScope = Scope;

struct Policy {
    using Scope = LoopScope;
    static void inject(Scope& s, const FrameMark& m) { s.stack.inject(m); }
    static bool charge(Scope& s, uint64_t cost) {
        if (s.budget - s.spent < cost) {
            return false;
        }
        s.spent += cost;
        return true;
    }
    static rt::Traced trace(Scope& s, const rt::Untraced& u) {
        return u.with_trace(s.stack.trace(ops(), "Art"));
    }
    static const rt::Untraced& exhausted() {
        static const rt::Untraced u{"builtin.MeterExhausted", "meter exhausted", false};
        return u;
    }
    static const rt::Untraced& bad_jump_out_of_bounds() {
        static const rt::Untraced u{"builtin.RuntimeFailure", "invalid jump: out of bounds", false};
        return u;
    }
    static const rt::Untraced& bad_jump_not_a_dest() {
        static const rt::Untraced u{"builtin.RuntimeFailure", "invalid jump: not a destination",
                                    false};
        return u;
    }
    static const rt::OpcodeTable& opcodes() { return ops(); }
    static rt::Raised& raised(Scope& s) { return s.raised; }
};

rt::Continuation opTERM(Scope&, std::span<const uint8_t>) {
    return rt::Continuation::term();
}
rt::Continuation opDEST(Scope& s, std::span<const uint8_t>) {
    s.ran.push_back(1);
    return rt::Continuation::ok(1);
}
rt::Continuation opJUMP(Scope&, std::span<const uint8_t> a) {
    return rt::Continuation::jump(10, rt::Operands(a).reg(0));
}
rt::Continuation opFAIL(Scope& s, std::span<const uint8_t>) {
    return rt::Continuation::raise(s.raised, 4,
                                   Policy::trace(s, {"builtin.ValueError", "failed", false}));
}
rt::Continuation opNOP(Scope& s, std::span<const uint8_t>) {
    s.ran.push_back(9);
    return rt::Continuation::ok(5);
}

rt::InstructionSet<Scope> handlers() {
    rt::InstructionSet<Scope> set{};
    set[0] = opTERM;
    set[1] = opDEST;
    set[2] = opJUMP;
    set[7] = opFAIL;
    set[9] = opNOP;
    return set; // 3 and 114 are in the catalogue but have no handler here
}

struct Outcome {
    tl::expected<void, rt::Traced> result;
    Scope scope;
    // The frame's mark where the routine left it.
    std::string mark = {};
};

Outcome run(rt::Instructions code, uint64_t budget = 1000) {
    Outcome r{{}, {}};
    r.scope.budget = budget;
    r.scope.stack.push(rt::CallFrame::root());
    r.scope.stack.push({"$artifact", "F", 2, {}});
    rt::BoundCode<Scope> bound(handlers(), ops(), std::move(code));
    r.result = rt::run_instructions<Policy>(r.scope, bound);
    r.mark = r.scope.stack.top().text(ops());
    return r;
}

std::string failure(const Outcome& r) {
    return r.result ? std::string() : r.result.error().kind + " " + r.result.error().error;
}

TEST(Loop, Rules) {
    // Empty code and running past the end both succeed; the frame stays marked at the last
    // instruction run, or unmarked.
    Outcome empty = run({});
    EXPECT_EQ(failure(empty), "");
    EXPECT_EQ(empty.mark, "$artifact.F() [0x2]");
    Outcome past = run({{9, {}}, {9, {}}});
    EXPECT_EQ(failure(past), "");
    EXPECT_EQ(past.scope.spent, 10u);
    EXPECT_EQ(past.mark, "$artifact.F() [0x2] ... [0x1: NOP]");

    // A jump lands on DEST, which runs (and is charged) next.
    Outcome jumped = run({{2, {2}}, {9, {}}, {1, {}}, {0, {}}});
    EXPECT_EQ(failure(jumped), "");
    EXPECT_EQ(jumped.scope.ran, (std::vector<uint64_t>{1}));
    EXPECT_EQ(jumped.scope.spent, 11u);

    // Jump checks: range first, then the destination's opcode.
    Outcome out = run({{2, {2}}, {1, {}}});
    EXPECT_EQ(failure(out), "builtin.RuntimeFailure invalid jump: out of bounds");
    EXPECT_EQ(out.result.error().trace.back(), "Art.F() [0x2] ... [0x0: JUMP 0x2]");
    EXPECT_EQ(failure(run({{2, {1}}, {9, {}}})),
              "builtin.RuntimeFailure invalid jump: not a destination");

    // The cost is charged before the mode: a refused charge beats the jump, the exception
    // and even TERM's zero cost never fails.
    EXPECT_EQ(failure(run({{2, {1}}, {9, {}}}, 9)), "builtin.MeterExhausted meter exhausted");
    Outcome failed = run({{7, {}}}, 3);
    EXPECT_EQ(failure(failed), "builtin.MeterExhausted meter exhausted");
    EXPECT_EQ(failed.result.error().trace.back(), "Art.F() [0x2] ... [0x0: FAIL]");
    EXPECT_FALSE(failed.scope.raised.exception); // the refused charge drops it
    Outcome raised = run({{7, {}}}, 4);
    EXPECT_EQ(failure(raised), "builtin.ValueError failed");
    EXPECT_FALSE(raised.scope.raised.exception);
    EXPECT_EQ(failure(run({{0, {}}, {9, {}}}, 0)), "");
    // The limit exactly covers the routine; one less fails at the crossing instruction.
    EXPECT_EQ(failure(run({{9, {}}, {9, {}}}, 10)), "");
    Outcome short_by_one = run({{9, {}}, {9, {}}}, 9);
    EXPECT_EQ(failure(short_by_one), "builtin.MeterExhausted meter exhausted");
    EXPECT_EQ(short_by_one.scope.ran.size(), 2u); // the handler's effects stay
    EXPECT_EQ(short_by_one.result.error().trace.back(), "Art.F() [0x2] ... [0x1: NOP]");
}

TEST(Loop, InvalidInstructionsNeverReachAHandler) {
    struct Case {
        Instruction ins;
        const char* message;
    };
    const Case cases[] = {
        {{8, {1}}, "invalid instruction: undefined opcode [0x8] 0x1"},
        {{2, {}}, "invalid instruction: JUMP"},                     // short operands
        {{114, {1, 2, 3}}, "invalid instruction: ADD 0x1 0x2 0x3"}, // no handler in the slot
    };
    for (const Case& c : cases) {
        Outcome r = run({c.ins, {9, {}}}, 0); // cost 0: even an exhausted meter lets it raise
        ASSERT_FALSE(r.result);
        EXPECT_EQ(r.result.error().kind, "builtin.RuntimeFailure");
        EXPECT_EQ(r.result.error().error, c.message);
        EXPECT_TRUE(r.scope.ran.empty());
    }
}

// Base costs bound with the code, and a policy that holds its meter for the run.
struct HeldPolicy : Policy {
    struct Held {
        Scope& scope;
        uint64_t* spent;
    };
    static Held hold(Scope& s) { return {s, &s.spent}; }
    static void inject(Held& h, const FrameMark& m) { h.scope.stack.inject(m); }
    static bool charge(Held& h, uint64_t cost) {
        if (h.scope.budget - *h.spent < cost) {
            return false;
        }
        *h.spent += cost;
        return true;
    }
};

uint64_t base_of(uint8_t op) {
    return op == 114 ? 100 : op;
}

rt::InstructionSet<Scope> based_handlers() {
    rt::InstructionSet<Scope> set = handlers();
    // ADD: its base and what its first operand adds; JUMPI: a jump at its base; FAIL raises.
    set[114] = [](Scope&, std::span<const uint8_t> a) { return rt::Continuation::done(a[0]); };
    set[3] = [](Scope&, std::span<const uint8_t> a) {
        return a[1] != 0 ? rt::Continuation::jump_done(a[0]) : rt::Continuation::done();
    };
    set[0] = [](Scope&, std::span<const uint8_t>) { return rt::Continuation::term_done(); };
    return set;
}

TEST(Loop, BaseCostsBoundWithTheCode) {
    struct Case {
        rt::Instructions code;
        uint64_t budget;
        uint64_t spent;
        const char* failure;
    };
    const Case cases[] = {
        // ADD 100 + 7; NOP 5 (its own cost, no base); TERM 0 + 0.
        {{{114, {7, 0, 0}}, {9, {}}, {0, {}}}, 1000, 112, ""},
        // JUMPI taken at its base 3 to DEST (charged 1), then past the end.
        {{{3, {2, 1}}, {114, {1, 0, 0}}, {1, {}}}, 1000, 4, ""},
        // Not taken: its base, then ADD.
        {{{3, {2, 0}}, {114, {1, 0, 0}}, {1, {}}}, 1000, 105, ""},
        // Taken at its base to an instruction that is no DEST, and past the last.
        {{{3, {1, 1}}, {114, {1, 0, 0}}, {1, {}}},
         1000,
         3,
         "builtin.RuntimeFailure invalid jump: not a destination"},
        {{{3, {3, 1}}, {114, {1, 0, 0}}, {1, {}}},
         1000,
         3,
         "builtin.RuntimeFailure invalid jump: out of bounds"},
        // The base counts in the charge that a limit refuses.
        {{{114, {0, 0, 0}}}, 99, 0, "builtin.MeterExhausted meter exhausted"},
        {{{114, {0, 0, 0}}}, 100, 100, ""},
        // A raise costs what it says, without the base.
        {{{7, {}}}, 1000, 4, "builtin.ValueError failed"},
    };
    for (const Case& c : cases) {
        for (bool copied : {false, true}) {
            Scope s;
            s.budget = c.budget;
            s.stack.push({"$artifact", "F", 2, {}});
            auto bound =
                std::make_unique<rt::BoundCode<Scope>>(based_handlers(), ops(), c.code, base_of);
            // A copy runs on its own instructions once the original is gone.
            rt::BoundCode<Scope> copy = *bound;
            if (copied) {
                bound.reset();
            }
            auto r = rt::run_instructions<HeldPolicy>(s, copied ? copy : *bound);
            EXPECT_EQ(r ? std::string() : r.error().kind + " " + r.error().error, c.failure);
            EXPECT_EQ(s.spent, c.spent);
        }
    }
    // Without a base cost function a bound base is 0.
    Scope s;
    s.stack.push({"$artifact", "F", 2, {}});
    rt::BoundCode<Scope> unpriced(based_handlers(), ops(), {{114, {7, 0, 0}}, {0, {}}});
    ASSERT_TRUE(rt::run_instructions<HeldPolicy>(s, unpriced));
    EXPECT_EQ(s.spent, 7u);
}

// Pairs fused at bind time against the same code run one step at a time: DEST with ADD or
// JUMPI. The fused handler declines an ADD of 255, which then runs from its own step.
rt::InstructionSet<Scope> recording_handlers() {
    rt::InstructionSet<Scope> set = based_handlers();
    set[114] = [](Scope& s, std::span<const uint8_t> a) {
        s.ran.push_back(114);
        return rt::Continuation::done(a[0]);
    };
    return set;
}

rt::Continuation destADD(Scope& s, std::span<const uint8_t> a) {
    s.ran.push_back(1);
    if (a[0] == 255) {
        return rt::Continuation::alone(rt::Continuation::ok(1));
    }
    s.ran.push_back(114);
    return rt::Continuation::paired(rt::Continuation::done(a[0]), base_of(114));
}

rt::Continuation destJUMPI(Scope& s, std::span<const uint8_t> a) {
    s.ran.push_back(1);
    return rt::Continuation::paired(
        a[1] != 0 ? rt::Continuation::jump_done(a[0]) : rt::Continuation::done(), base_of(3));
}

rt::InstructionFunc<Scope> fuse(const Instruction& first, const Instruction& second) {
    if (first.Op != 1) {
        return nullptr;
    }
    return second.Op == 114 ? destADD : second.Op == 3 ? destJUMPI : nullptr;
}

struct Seen {
    std::string failure;
    std::vector<std::string> trace;
    uint64_t spent;
    std::vector<uint64_t> ran;
    // The frame's mark where the routine left it.
    std::string mark;
    bool operator==(const Seen&) const = default;
};

Seen run_bound(const rt::BoundCode<Scope>& code, uint64_t budget) {
    Scope s;
    s.budget = budget;
    s.stack.push({"$artifact", "F", 2, {}});
    auto r = rt::run_instructions<HeldPolicy>(s, code);
    std::string mark = s.stack.top().text(ops());
    if (!r) {
        // What a pair's second did before a refusal is gone with the routine.
        return {r.error().kind + " " + r.error().error, r.error().trace, s.spent, {}, mark};
    }
    return {"", {}, s.spent, s.ran, mark};
}

// The code bound with `fused` runs as it does step by step, under every budget up to the
// whole run's.
template <class Fused> void expect_as_steps(const rt::Instructions& code, Fused fused) {
    const rt::BoundCode<Scope> steps(recording_handlers(), ops(), code, base_of);
    auto bound =
        std::make_unique<rt::BoundCode<Scope>>(recording_handlers(), ops(), code, base_of, fused);
    // A copy reads its own operands once the original is gone.
    const rt::BoundCode<Scope> copy = *bound;
    const Seen whole = run_bound(steps, 1000);
    bound.reset();
    for (uint64_t budget = 0; budget <= std::min<uint64_t>(whole.spent + 1, 1000); ++budget) {
        SCOPED_TRACE(testing::Message() << ops().instruction_text(code[1]) << " " << budget);
        EXPECT_EQ(run_bound(copy, budget), run_bound(steps, budget));
    }
}

TEST(Loop, FusedPairsChargeAndMarkAsTheirSteps) {
    const rt::Instructions cases[] = {
        // DEST+JUMPI taken to DEST+ADD, then TERM.
        {{1, {}}, {3, {3, 1}}, {9, {}}, {1, {}}, {114, {7, 0, 0}}, {0, {}}},
        // Not taken, and a declined ADD run from its own step.
        {{1, {}}, {3, {3, 0}}, {1, {}}, {114, {255, 0, 0}}, {0, {}}},
        // A loop through a fused step until the budget runs out.
        {{1, {}}, {114, {7, 0, 0}}, {2, {0}}},
        // Jumps from a pair's second to no destination and out of bounds.
        {{1, {}}, {3, {2, 1}}, {9, {}}},
        {{1, {}}, {3, {9, 1}}},
        // A pair that ends the code.
        {{9, {}}, {1, {}}, {114, {3, 0, 0}}},
    };
    for (const rt::Instructions& code : cases) {
        expect_as_steps(code, fuse);
    }
}

// DEST, JUMPI and ADD as one run: it stops past a JUMPI taken, and before an ADD of 255,
// which then runs from its own step.
rt::Continuation destJUMPIadd(Scope& s, std::span<const uint8_t> a) {
    s.ran.push_back(1);
    const rt::Continuation jumpi =
        a[1] != 0 ? rt::Continuation::jump_done(a[0]) : rt::Continuation::done();
    if (a[1] != 0 || a[2] == 255) {
        return rt::Continuation::run(jumpi.cost(base_of(3)), jumpi, 1);
    }
    s.ran.push_back(114);
    return rt::Continuation::run(base_of(3) + base_of(114) + a[2], rt::Continuation::done(a[2]), 2);
}

rt::BoundCode<Scope>::Run runs(std::span<const Instruction> from) {
    if (from.size() >= 3 && from[0].Op == 1 && from[1].Op == 3 && from[2].Op == 114) {
        return {destJUMPIadd, 3};
    }
    return {fuse(from[0], from[1]), 2};
}

TEST(Loop, FusedRunsChargeAndMarkAsTheirSteps) {
    const rt::Instructions cases[] = {
        // Not taken, then the ADD, then TERM.
        {{1, {}}, {3, {3, 0}}, {114, {7, 0, 0}}, {0, {}}},
        // Taken to a DEST that starts a pair, past the ADD of the run.
        {{1, {}}, {3, {3, 1}}, {114, {7, 0, 0}}, {1, {}}, {114, {5, 0, 0}}, {0, {}}},
        // A declined ADD run from its own step.
        {{1, {}}, {3, {3, 0}}, {114, {255, 0, 0}}, {0, {}}},
        // A loop through the run until the budget runs out.
        {{1, {}}, {3, {0, 0}}, {114, {7, 0, 0}}, {2, {0}}},
        // Jumps from the run's middle to no destination and out of bounds.
        {{1, {}}, {3, {3, 1}}, {114, {7, 0, 0}}, {9, {}}},
        {{1, {}}, {3, {9, 1}}, {114, {7, 0, 0}}},
        // A run that ends the code, and one stopped short of it.
        {{9, {}}, {1, {}}, {3, {0, 0}}, {114, {3, 0, 0}}},
        {{9, {}}, {1, {}}, {3, {0, 0}}, {114, {255, 0, 0}}},
    };
    for (const rt::Instructions& code : cases) {
        expect_as_steps(code, runs);
    }
}

// An ADD of 0 and the DEST after it as a pair, beside the runs above: where the DEST starts a
// longer run, the ADD runs alone and the run is taken, so that the routine takes the fewest
// steps; elsewhere the pair is taken. Either way it runs as its steps do.
rt::Continuation addDEST(Scope& s, std::span<const uint8_t>) {
    s.ran.push_back(114);
    s.ran.push_back(1);
    return rt::Continuation::paired(rt::Continuation::done(), base_of(1));
}

rt::BoundCode<Scope>::Run covers(std::span<const Instruction> from) {
    if (from.size() >= 2 && from[0].Op == 114 && from[0].Args[0] == 0 && from[1].Op == 1) {
        return {addDEST, 2};
    }
    return runs(from);
}

TEST(Loop, RunsCoverTheRoutineInTheFewestSteps) {
    const rt::Instructions code = {{114, {0, 0, 0}}, {1, {}},           {3, {5, 0}}, {114, {7, 0, 0}},
                                   {114, {0, 0, 0}}, {1, {}},           {0, {}}};
    const rt::BoundCode<Scope> bound(recording_handlers(), ops(), code, base_of, covers);
    EXPECT_EQ(bound.steps()[0].run, recording_handlers()[114]);
    EXPECT_EQ(bound.steps()[1].run, &destJUMPIadd);
    EXPECT_EQ(bound.steps()[4].run, &addDEST);
    expect_as_steps(code, covers);
}

// A jump lands on the DEST that is the second of a pair taken whole on the way in: from there
// the loop runs that DEST's own step, alone or as the first of its own pair.
TEST(Loop, AJumpIntoAPairRunsFromItsDestination) {
    const rt::Instructions cases[] = {
        {{114, {0, 0, 0}}, {1, {}}, {114, {7, 0, 0}}, {2, {1}}},
        {{114, {0, 0, 0}}, {1, {}}, {2, {1}}},
    };
    for (const rt::Instructions& code : cases) {
        const rt::BoundCode<Scope> bound(recording_handlers(), ops(), code, base_of, covers);
        ASSERT_EQ(bound.steps()[0].run, &addDEST);
        expect_as_steps(code, covers);
    }
}

// An ADD of 0 and the JUMP after it as one run, and where the JUMP's destination is a DEST,
// bound as the same run landed there: it succeeds whole and the loop goes on at the DEST as
// it would past the jump, under every budget as the steps do.
rt::Continuation addJUMP(Scope& s, std::span<const uint8_t> a) {
    s.ran.push_back(114);
    return rt::Continuation::run(10, rt::Continuation::jump(10, a[3]), 1);
}

rt::Continuation addLanded(Scope& s, std::span<const uint8_t>) {
    s.ran.push_back(114);
    return rt::Continuation::whole(10);
}

rt::BoundCode<Scope>::Run lands(std::span<const Instruction> from) {
    if (from.size() >= 2 && from[0].Op == 114 && from[0].Args[0] == 0 && from[1].Op == 2) {
        return {addJUMP, 2, addLanded, from[1].Args[0]};
    }
    return runs(from);
}

TEST(Loop, ARunLandedGoesOnAtItsDestination) {
    struct Case {
        rt::Instructions code;
        bool landed;
    };
    const Case cases[] = {
        // Onto a DEST that starts a pair.
        {{{114, {0, 0, 0}}, {2, {3}}, {9, {}}, {1, {}}, {114, {7, 0, 0}}, {0, {}}}, true},
        // Back to the DEST before it, until the budget runs out.
        {{{1, {}}, {9, {}}, {114, {0, 0, 0}}, {2, {0}}}, true},
        // Onto no destination, out of bounds and just past the last: it jumps and fails.
        {{{114, {0, 0, 0}}, {2, {3}}, {9, {}}, {9, {}}}, false},
        {{{114, {0, 0, 0}}, {2, {5}}, {9, {}}}, false},
        {{{114, {0, 0, 0}}, {2, {2}}}, false},
    };
    for (const Case& c : cases) {
        const rt::BoundCode<Scope> bound(recording_handlers(), ops(), c.code, base_of, lands);
        const std::size_t at = c.code[0].Op == 114 ? 0 : 2;
        EXPECT_EQ(bound.steps()[at].run, c.landed ? &addLanded : &addJUMP);
        expect_as_steps(c.code, lands);
    }
}

} // namespace common_interpreter_test_cases
} // namespace
