#include "ulvo/codegen/function/optimize.h"

#include <set>

#include <gtest/gtest.h>

#include "ulvo/codegen/function/function.h"
#include "ulvo/codegen/tests/optimize_code.h"

using namespace ulvo;
using namespace ulvo::codegen;
using namespace ulvo::codegen::test_code;

namespace {

Instruction obtain(std::uint64_t r) {
    return Instruction::Obtain(R(r), Slot(0));
}
Instruction yield(std::uint64_t r) {
    return Instruction::Yield(R(r), Slot(0));
}
Instruction ptr(std::uint64_t r, std::uint64_t n) {
    return Instruction::LoadPtr(R(r), Ptr::Identifier(n));
}

std::vector<std::vector<std::uint64_t>> slots(const List& list) {
    std::vector<std::vector<std::uint64_t>> out;
    for (const Instruction& i : list)
        out.push_back(i.allocated_registers().to_vector());
    return out;
}

std::vector<K> kinds(const List& list) {
    std::vector<K> out;
    for (const Instruction& i : list)
        out.push_back(i.kind());
    return out;
}

List reuse(const List& list) {
    auto got = reuse_registers(list);
    EXPECT_TRUE(got) << (got ? "" : got.error().message());
    return got ? *got : List{};
}

// Every register live at once: n arguments, all yielded at the end.
List all_live(std::size_t n) {
    List list;
    for (std::size_t r = 0; r < n; ++r)
        list.push_back(obtain(r));
    for (std::size_t r = 0; r < n; ++r)
        list.push_back(yield(r));
    return list;
}

Function with_code(List code) {
    Function f(FunctionId(0), "p", "main", false, std::nullopt, std::nullopt, "/", {}, {}, false);
    f.instructions = std::move(code);
    return f;
}

TEST(OptimizeReuseTest, ShortListsComeBackUnchanged) {
    EXPECT_TRUE(reuse(List{}).empty());
    List one = {obtain(5), yield(5)};
    EXPECT_EQ(reuse(one), one);
    EXPECT_TRUE(replace_copied_destinations(List{}).empty());
    EXPECT_TRUE(remove_disposable_instructions(List{}).empty());
    EXPECT_TRUE(remove_unused_registers(List{}).empty());
}

TEST(OptimizeReuseTest, RegisterLimitAtEveryLevel) {
    for (std::uint8_t level : {0, 1, 2}) {
        Function ok = with_code(all_live(256));
        EXPECT_TRUE(ok.optimize_bytecode(level)) << int(level);
        Function over = with_code(all_live(257));
        auto got = over.optimize_bytecode(level);
        ASSERT_FALSE(got) << int(level);
        EXPECT_EQ(got.error().kind(), UlvoError::Kind::RegisterOverflow);
        EXPECT_EQ(got.error().message(), "can't use more than 256 registers: 257 registers");
        EXPECT_EQ(over.instructions, all_live(257));
    }
}

TEST(OptimizeReuseTest, ChainCollapsesIntoOneRegister) {
    List list = {obtain(0), Instruction::Add(R(1), R(0), R(0)), Instruction::Copy(R(2), R(1)),
                 yield(2)};
    EXPECT_EQ(slots(reuse(list)),
              (std::vector<std::vector<std::uint64_t>>{{0}, {0, 0, 0}, {0, 0}, {0}}));
    Function f = with_code(list);
    ASSERT_TRUE(f.optimize_bytecode(2));
    EXPECT_EQ(kinds(f.instructions), (std::vector<K>{K::Obtain, K::Add, K::Yield}));
    Function level1 = with_code(list);
    ASSERT_TRUE(level1.optimize_bytecode(1));
    EXPECT_EQ(level1.instructions.size(), 4u);
    Function level0 = with_code(list);
    ASSERT_TRUE(level0.optimize_bytecode(0));
    EXPECT_EQ(level0.instructions, list);
}

TEST(OptimizeReuseTest, SharedDestinationKeepsRegistersApart) {
    List list = {obtain(2), obtain(3), obtain(0), Instruction::Volres(R(0), R(1), R(2), R(3)),
                 yield(1)};
    List got = reuse(list);
    auto volres = got[3].allocated_registers();
    EXPECT_NE(volres[0], volres[1]);
}

TEST(OptimizeReuseTest, CandidatesInAscendingNumberOrder) {
    // Register 0 spans 0-5, register 2 spans 6-8, register 1 spans 10-20.
    List list(21, Instruction::Term());
    list[0] = obtain(0);
    list[5] = yield(0);
    list[6] = obtain(2);
    list[8] = yield(2);
    list[10] = obtain(1);
    list[20] = yield(1);
    List got = reuse(list);
    EXPECT_EQ(got[10].allocated_registers()[0], 0u);
    EXPECT_EQ(got[6].allocated_registers()[0], 1u);
    EXPECT_EQ(count_registers(got), 2u);
}

TEST(OptimizeReuseTest, OverlapsOfAFixedWidthTakeNumbersInTurn) {
    // Register r is obtained at step r and yielded at step r + width, so it meets the width
    // registers after it and takes the number r mod (width + 1); as many registers as a word
    // of bits holds, and more, are numbered alike.
    for (std::size_t n : {2, 63, 64, 65, 200}) {
        for (std::size_t width : {0, 1, 5, 63, 64}) {
            List list;
            for (std::size_t step = 0; step < n + width; ++step) {
                if (step < n)
                    list.push_back(obtain(step));
                if (step >= width && step - width < n)
                    list.push_back(yield(step - width));
            }
            const List got = reuse(list);
            ASSERT_EQ(got.size(), list.size());
            for (std::size_t p = 0; p < got.size(); ++p) {
                const std::uint64_t was = list[p].allocated_registers()[0];
                EXPECT_EQ(got[p].allocated_registers()[0], was % (width + 1))
                    << n << " " << width << " " << p;
            }
            EXPECT_EQ(count_registers(got), std::min(n, width + 1)) << n << " " << width;
        }
    }
}

TEST(OptimizeReuseTest, RegistersLiveAcrossALoopAreNotReusedInsideIt) {
    // r0 is set before the loop and read at its top; r2 is a temporary of the body written
    // after r0's last mention, so only the back jump keeps them apart.
    List list = {obtain(0),
                 obtain(1),
                 Instruction::Dest(LabelId(0)),
                 Instruction::Emit(R(0), R(0)),
                 obtain(2),
                 Instruction::Emit(R(2), R(2)),
                 ptr(3, 2),
                 Instruction::Jumpi(R(3), R(1)),
                 Instruction::Term()};
    List got = reuse(list);
    EXPECT_NE(got[3].allocated_registers()[0], got[4].allocated_registers()[0]);
    // Without the back jump the two may share.
    List straight = list;
    straight[7] = Instruction::Emit(R(3), R(1));
    straight[2] = Instruction::Term();
    List merged = reuse(straight);
    EXPECT_EQ(merged[3].allocated_registers()[0], merged[4].allocated_registers()[0]);
}

TEST(OptimizeReuseTest, RegistersLiveAcrossNestedLoopsStayApart) {
    // Loop k reads v_k at its head only; the innermost body has a temporary t. Each v_k is
    // live in all loops inside loop k, carried there by back jumps further out. Twenty levels
    // name fewer registers than a word of bits holds, two hundred many more.
    for (std::uint64_t levels : {20, 200}) {
        const std::uint64_t cond = 0, t = 1, v = 2, p = v + levels;
        List list = {obtain(cond)};
        std::vector<std::uint64_t> head(levels);
        for (std::uint64_t k = 0; k < levels; ++k) {
            list.push_back(obtain(v + k));
            head[k] = list.size();
            list.push_back(Instruction::Dest(LabelId(k)));
            list.push_back(Instruction::Emit(R(v + k), R(v + k)));
        }
        const std::size_t temporary = list.size();
        list.push_back(obtain(t));
        list.push_back(Instruction::Emit(R(t), R(t)));
        for (std::uint64_t k = levels; k-- > 0;) {
            list.push_back(ptr(p + k, head[k]));
            list.push_back(Instruction::Jumpi(R(p + k), R(cond)));
        }
        list.push_back(Instruction::Term());
        List got = reuse(list);
        std::set<std::uint64_t> carried;
        for (std::uint64_t k = 0; k < levels; ++k) {
            carried.insert(got[head[k] + 1].allocated_registers()[0]);
        }
        EXPECT_EQ(carried.size(), levels);
        EXPECT_FALSE(carried.count(got[temporary].allocated_registers()[0])) << levels;
        EXPECT_FALSE(carried.count(got[0].allocated_registers()[0])) << levels;
    }
}

TEST(OptimizeReuseTest, CallResultsInALoopStayShortLived) {
    // A call names its result register as read before anything writes it; such registers
    // carry nothing round the loop, so 300 calls in a loop body need only a few numbers.
    List list = {obtain(0), Instruction::Dest(LabelId(0))};
    for (std::uint64_t k = 0; k < 300; ++k) {
        std::uint64_t result = 10 + k;
        list.push_back(Instruction::CallB(R(result), R(0), R(0)));
        list.push_back(Instruction::Emit(R(result), R(result)));
    }
    list.push_back(ptr(1, 1));
    list.push_back(Instruction::Jumpi(R(1), R(0)));
    list.push_back(Instruction::Term());
    List got = reuse(list);
    EXPECT_LT(count_registers(got), 20u);
    // The loop's own counter is still kept apart from them.
    EXPECT_NE(got[2].allocated_registers()[0], 0u);
}

TEST(OptimizeScopesTest, ValuesAndLabels) {
    List list = {obtain(0), Instruction::Add(R(1), R(0), R(0)), obtain(0), yield(1), yield(0)};
    auto table = register_scopes(list);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->at(0).size(), 2u);
    EXPECT_EQ(table->at(0)[0].range, (Range{0, 1}));
    EXPECT_EQ(table->at(0)[1].range, (Range{2, 4}));
    EXPECT_EQ(table->at(0)[1].instruction, list[2]);
    EXPECT_EQ(table->at(1)[0].range, (Range{1, 3}));

    list.insert(list.begin() + 1, Instruction::Dest(LabelId(0)));
    auto refused = register_scopes(list);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "not implemented: optimization of loops not implemented");
    EXPECT_TRUE(is_shared_destination(Instruction::Volres(R(0), R(1), R(2), R(3)), 1, 0));
    EXPECT_FALSE(is_shared_destination(Instruction::Volres(R(0), R(1), R(2), R(3)), 0, 2));
}

TEST(OptimizeFoldTest, ProducerWritesTheCopyTarget) {
    // x = x + one: the ADD writes x directly and the copy becomes a no-op.
    List list = {obtain(0), obtain(1), Instruction::Add(R(2), R(0), R(1)),
                 Instruction::Copy(R(0), R(2)), yield(0)};
    List got = replace_copied_destinations(list);
    EXPECT_EQ(slots(got)[2], (std::vector<std::uint64_t>{0, 0, 1}));
    EXPECT_EQ(slots(got)[3], (std::vector<std::uint64_t>{0, 0}));
    EXPECT_EQ(kinds(remove_disposable_instructions(got)),
              (std::vector<K>{K::Obtain, K::Obtain, K::Add, K::Yield}));
}

TEST(OptimizeFoldTest, NoFoldAcrossAReaderOrASharedProducer) {
    List read_between = {obtain(0), Instruction::Band(R(2), R(0), R(0)), yield(2),
                         Instruction::Copy(R(3), R(2)), yield(3)};
    EXPECT_EQ(replace_copied_destinations(read_between), read_between);
    List shared = {obtain(2), obtain(3), Instruction::Volres(R(0), R(1), R(2), R(3)),
                   Instruction::Copy(R(0), R(1)), yield(0)};
    EXPECT_EQ(replace_copied_destinations(shared), shared);
    // The target's old value is still read between producer and swap.
    List swap = {obtain(0), Instruction::Band(R(1), R(0), R(0)), obtain(2),
                 yield(2),  Instruction::Swap(R(2), R(1)),       yield(2)};
    EXPECT_EQ(replace_copied_destinations(swap), swap);
    // A call's result operand is also read: it cannot be redirected.
    List call = {obtain(0), obtain(1), Instruction::CallB(R(2), R(0), R(1)),
                 Instruction::Copy(R(3), R(2)), yield(3)};
    EXPECT_EQ(replace_copied_destinations(call), call);
}

TEST(OptimizeFoldTest, ChainedCopiesDoNotClobberTheTarget) {
    // t (1) holds c until it is read at 3; the sum (3) reaches t through x (2) only at 5.
    // Folding x's copy redirects the first copy to write t at 4; the sum must then not be
    // folded into t at 2, where t still holds c.
    List list = {obtain(0), Instruction::Copy(R(1), R(0)), Instruction::Band(R(3), R(0), R(0)),
                 yield(1),  Instruction::Copy(R(2), R(3)), Instruction::Copy(R(1), R(2)),
                 yield(1)};
    List got = replace_copied_destinations(list);
    EXPECT_EQ(slots(got)[2], (std::vector<std::uint64_t>{3, 0, 0}));
    EXPECT_EQ(slots(got)[4], (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(slots(got)[5], (std::vector<std::uint64_t>{1, 1}));
}

TEST(OptimizeFoldTest, ListWithLabelKeepsCodeAndCorrectsJumps) {
    List list = {obtain(0), Instruction::Copy(R(0), R(0)), Instruction::Band(R(1), R(0), R(0)),
                 ptr(2, 5), Instruction::Jump(R(2)),       Instruction::Dest(LabelId(0)),
                 yield(1)};
    EXPECT_EQ(replace_copied_destinations(list), list);
    EXPECT_EQ(remove_unused_registers(list), list);
    List got = remove_disposable_instructions(list);
    ASSERT_EQ(kinds(got),
              (std::vector<K>{K::Obtain, K::Band, K::LoadPtr, K::Jump, K::Dest, K::Yield}));
    EXPECT_EQ(got[2].ptr(), Ptr::Identifier(4));
}

TEST(OptimizeRemoveTest, NotPairs) {
    auto n = [](std::uint64_t a, std::uint64_t b) { return Instruction::Not(R(a), R(b)); };
    struct Case {
        List in;
        std::size_t kept;
    };
    const Case cases[] = {
        {{obtain(0), n(0, 0), n(0, 0), yield(0)}, 2},
        {{obtain(0), obtain(1), n(0, 0), n(1, 1), yield(0), yield(1)}, 6},
        // Not in place: x must still receive the negation of y.
        {{obtain(1), n(0, 1), n(0, 1), yield(0)}, 4},
        // p q q p: only the inner pair goes.
        {{obtain(0), obtain(1), n(0, 0), n(1, 1), n(1, 1), n(0, 0), yield(0), yield(1)}, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(remove_disposable_instructions(c.in).size(), c.kept) << slots(c.in).size();
}

TEST(OptimizeRemoveTest, UnusedValues) {
    struct Case {
        const char* what;
        List in;
        std::vector<K> kept;
    };
    const Case cases[] = {
        {"a chain nobody reads goes whole",
         {obtain(0), Instruction::Band(R(1), R(0), R(0)), Instruction::Bor(R(2), R(1), R(1)),
          yield(0)},
         {K::Obtain, K::Yield}},
        {"a load stays", {Instruction::Lload(R(0), StorageSlot{1, Type::U64()})}, {K::Lload}},
        {"a call stays", {obtain(0), Instruction::CallB(R(1), R(0), R(0))}, {K::Obtain, K::CallB}},
        {"a key generation stays",
         {obtain(0), Instruction::Genkey(R(1), R(0), R(0))},
         {K::Obtain, K::Genkey}},
        {"what can overflow stays",
         {obtain(0), Instruction::Add(R(1), R(0), R(0))},
         {K::Obtain, K::Add}},
        {"a two-result instruction with one result read stays",
         {obtain(2), Instruction::Volres(R(0), R(1), R(2), R(2)), yield(0)},
         {K::Obtain, K::Volres, K::Yield}},
        {"a dispersed object is used",
         {Instruction::Pmake(R(0)), obtain(1), Instruction::Disperse(R(0), R(1))},
         {K::Pmake, K::Obtain, K::Disperse}},
        {"an overwritten value goes",
         {obtain(0), Instruction::Band(R(1), R(0), R(0)), Instruction::Bor(R(1), R(0), R(0)),
          yield(1)},
         {K::Obtain, K::Bor, K::Yield}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kinds(remove_unused_registers(c.in)), c.kept) << c.what;
}

} // namespace
