// Functions optimized at levels 0, 1 and 2 must do the same: run symbolically, every effect
// instruction has to see the same values, in the same order, at every level.
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "ulvo/codegen/function/function.h"
#include "ulvo/codegen/function/optimize.h"
#include "ulvo/codegen/tests/optimize_code.h"

using namespace ulvo;
using namespace ulvo::codegen;
using namespace ulvo::codegen::test_code;

namespace {

// Code with symbolic labels, resolved to positions as allocation does.
struct Code {
    List list;

    // Returns the object itself, so several instructions can be chained in one statement and land
    // in the list from left to right.
    Code& operator<<(Instruction i) {
        list.push_back(std::move(i));
        return *this;
    }
    void label(std::uint64_t l) { list.push_back(Instruction::Dest(LabelId(l))); }
    // Jumps go through a register: the label's pointer is loaded into slot `target` first, so
    // whatever that slot held is lost. Callers pick a slot whose value is no longer needed.
    void jump(std::uint64_t target, std::uint64_t l) {
        list.push_back(Instruction::LoadPtr(R(target), Ptr::Label(LabelId(l))));
        list.push_back(Instruction::Jump(R(target)));
    }
    void jumpi(std::uint64_t cond, std::uint64_t target, std::uint64_t l) {
        list.push_back(Instruction::LoadPtr(R(target), Ptr::Label(LabelId(l))));
        list.push_back(Instruction::Jumpi(R(target), R(cond)));
    }
    // Works on a copy, so `list` keeps its symbolic labels. All label positions are gathered
    // before any pointer is rewritten, because a forward jump names a label that comes later in
    // the list. If a label number is used twice, the last position wins; a pointer to a label that
    // was never placed makes `at.at` throw.
    List resolved() const {
        std::map<std::uint64_t, std::size_t> at;
        for (std::size_t p = 0; p < list.size(); ++p)
            if (list[p].kind() == K::Dest)
                at[list[p].label()->value] = p;
        List out = list;
        for (Instruction& i : out)
            if (i.kind() == K::LoadPtr && i.ptr().kind() == Ptr::Kind::Label)
                i.ptr() = Ptr::Identifier(at.at(i.ptr().number()));
        return out;
    }
};

// Cancels a double negation instead of stacking marks: "x" becomes "!x", then "x" again. Without
// this, a list that lost a pair of in-place `Not`s would show other values than the list that
// still has them.
std::string negate(const std::string& v) {
    return v.rfind("!", 0) == 0 ? v.substr(1) : "!" + v;
}

// Runs the code on symbolic values; branch outcomes come from `turns` in order.
std::vector<std::string> run(const List& code, const std::vector<bool>& turns) {
    // Maps a slot to the text of the expression it holds. The texts never mention slot numbers, so
    // two lists that compute the same thing in different registers give the same events. Every
    // operand must already have its slot, since `alloc()` is dereferenced unchecked.
    std::map<std::uint64_t, std::string> regs;
    auto get = [&](const OperandRegister& r) {
        auto it = regs.find(*r.alloc());
        return it == regs.end() ? std::string("null") : it->second;
    };
    std::vector<std::string> events;
    std::size_t turn = 0;
    // Finds the target by label name, not by position, because deletions shift positions between
    // levels. On success `pc` rests on the `Dest` itself, which the main loop then steps over. A
    // failure leaves "bad jump" as the last event, which can't pass for a normal end.
    auto go = [&](const std::string& target, std::size_t& pc) {
        for (std::size_t p = 0; p < code.size(); ++p) {
            if (code[p].kind() == K::Dest && "label" + code[p].label()->to_string() == target) {
                pc = p;
                return true;
            }
        }
        events.push_back("bad jump " + target);
        return false;
    };
    // The step limit ends code that loops without consuming turns, such as an unconditional jump
    // backwards.
    for (std::size_t pc = 0, steps = 0; pc < code.size() && steps < 2000; ++steps) {
        const Instruction& i = code[pc];
        auto r = i.registers();
        // Advanced before the switch, so that a jump can overwrite `pc` and every other
        // instruction simply falls through to the next one.
        ++pc;
        switch (i.kind()) {
        case K::Dest:
            continue;
        case K::Term:
            events.push_back("TERM");
            return events;
        case K::LoadPtr: {
            std::uint64_t n = i.ptr().number();
            // A pointer to a `Dest` is recorded by label name, so it reads the same after its
            // position has been corrected. A pointer that lands on anything else becomes "ptr"
            // plus the number and fails once it is jumped through.
            regs[*r[0].alloc()] = n < code.size() && code[n].kind() == K::Dest
                                      ? "label" + code[n].label()->to_string()
                                      : "ptr" + std::to_string(n);
            continue;
        }
        case K::Jump:
            events.push_back("JUMP " + get(r[0]));
            if (!go(get(r[0]), pc))
                return events;
            continue;
        case K::Jumpi: {
            // The condition's value is recorded but doesn't decide the branch. Once `turns` is
            // used up, every further conditional jump falls through, which lets loops end.
            bool take = turn < turns.size() && turns[turn++];
            events.push_back("JUMPI " + get(r[1]) + (take ? " taken" : ""));
            if (take && !go(get(r[0]), pc))
                return events;
            continue;
        }
        case K::Copy:
            regs[*r[0].alloc()] = get(r[1]);
            continue;
        case K::Swap: {
            // Both values are read before either slot is written; otherwise the second write would
            // store back what the first had just put there.
            std::string a = get(r[0]), b = get(r[1]);
            regs[*r[0].alloc()] = b;
            regs[*r[1].alloc()] = a;
            continue;
        }
        case K::Not:
            regs[*r[0].alloc()] = negate(get(r[1]));
            continue;
        default:
            break;
        }
        std::string value = std::string(debug_name(i.kind())) + "(";
        auto reads = read_registers(i).to_vector();
        // A call only writes its result register.
        if (i.kind() == K::CallB || i.kind() == K::CallC)
            reads.erase(reads.begin());
        // Builds the value from the contents of the registers read. For calls the result register
        // is dropped above, because its stale content depends on how registers were reused and
        // would differ between levels.
        for (std::uint64_t s : reads) {
            auto it = regs.find(s);
            value += (it == regs.end() ? "null" : it->second) + ",";
        }
        // The slot operand is not a register, so it is added by hand; without it, fetching slot 0
        // and fetching slot 1 would look alike.
        if (i.kind() == K::Obtain || i.kind() == K::Getfld || i.kind() == K::Yield)
            value += "s" + i.slot().to_string();
        value += ")";
        // The event count becomes part of the result, so two calls with equal arguments still give
        // different values. Dropping or reordering one effect therefore also shows in the later
        // values built on it.
        if (has_side_effect(i.kind())) {
            events.push_back(value);
            value += "#" + std::to_string(events.size());
        }
        // Each result gets its index: a two-result instruction yields values ending in ".0" and
        // ".1", so mixed-up destinations are noticed.
        auto dests = i.destination_registers();
        for (std::size_t k = 0; k < dests.size(); ++k)
            regs[dests[k]] = value + "." + std::to_string(k);
        // In-place changes.
        if (dests.empty() && (i.kind() == K::Incr || i.kind() == K::Zero || i.kind() == K::Append))
            regs[*r[0].alloc()] = value;
    }
    // Reached by running off the end of the list or by using up the steps; neither counts as a
    // proper finish.
    events.push_back("no end");
    return events;
}

// The baseline is the list as given, and it must end in `TERM`, or the comparison would only show
// that both sides break alike. A failed `ASSERT` leaves just this helper, so a caller that wants
// to stop has to check for failure itself.
void expect_same_effects(const List& code, const std::vector<bool>& turns,
                         const std::string& what) {
    auto base = run(code, turns);
    ASSERT_EQ(base.back(), "TERM") << what;
    for (std::uint8_t level : {1, 2}) {
        // A new function for each level, so level 2 starts from the original code and not from the
        // output of level 1.
        Function f(FunctionId(0), "p", "f", false, std::nullopt, std::nullopt, "/", {}, {}, false);
        f.instructions = code;
        auto done = f.optimize_bytecode(level);
        ASSERT_TRUE(done) << what << ": " << done.error().message();
        EXPECT_EQ(run(f.instructions, turns), base) << what << " at level " << int(level);
    }
}

TEST(OptimizeDifferentialTest, HandWrittenFunctions) {
    {
        // A loop that reads the asset register fetched before it, with a temporary inside.
        Code c;
        c << Instruction::Asset(R(0)) << Instruction::Obtain(R(1), Slot(0));
        c.label(0);
        c << Instruction::CallM(R(2), R(0), Slot(3), R(1)) << Instruction::Emit(R(2), R(2));
        c << Instruction::Getfld(R(4), R(1), Slot(1)) << Instruction::Emit(R(4), R(4));
        c.jumpi(1, 5, 0);
        c << Instruction::Term();
        // Two taken back jumps and one fall-through run the body three times. If a temporary of
        // the body took over slot 0 or 1, the second pass would read the wrong value there.
        expect_same_effects(c.resolved(), {true, true, false}, "loop");
    }
    {
        // if / else with a value computed in each branch.
        Code c;
        c << Instruction::Obtain(R(0), Slot(0)) << Instruction::Obtain(R(1), Slot(1));
        c << Instruction::Not(R(2), R(0));
        c.jumpi(2, 3, 1);
        c << Instruction::Band(R(4), R(1), R(1)) << Instruction::Copy(R(5), R(4));
        // Skips the other branch, which would otherwise overwrite slot 5 before it is yielded.
        c.jump(6, 2);
        c.label(1);
        c << Instruction::Bor(R(7), R(1), R(0)) << Instruction::Copy(R(5), R(7));
        c.label(2);
        c << Instruction::Yield(R(5), Slot(0)) << Instruction::Term();
        expect_same_effects(c.resolved(), {false}, "else branch");
        expect_same_effects(c.resolved(), {true}, "then branch");
    }
    {
        // Unread call results and a two-result instruction with one result read.
        Code c;
        c << Instruction::Obtain(R(0), Slot(0)) << Instruction::Cargs(R(1));
        // Both calls have the same arguments and results nobody reads, yet both must stay in the
        // event list.
        c << Instruction::CallB(R(2), R(0), R(1)) << Instruction::CallB(R(3), R(0), R(1));
        c << Instruction::Volres(R(4), R(5), R(0), R(0)) << Instruction::Copy(R(6), R(4));
        c << Instruction::Yield(R(6), Slot(0)) << Instruction::Term();
        expect_same_effects(c.resolved(), {}, "calls");
    }
    {
        // A swap into a register whose old value is read between producer and swap.
        Code c;
        c << Instruction::Obtain(R(0), Slot(0)) << Instruction::Band(R(1), R(0), R(0));
        c << Instruction::Obtain(R(2), Slot(1)) << Instruction::Yield(R(2), Slot(0));
        c << Instruction::Swap(R(2), R(1)) << Instruction::Yield(R(2), Slot(1));
        // Slot 1 is yielded as well, so both directions of the swap are checked: it must now hold
        // what slot 2 held before.
        c << Instruction::Yield(R(1), Slot(2)) << Instruction::Term();
        expect_same_effects(c.resolved(), {}, "swap");
    }
    {
        // Chained copies into a register still read.
        Code c;
        c << Instruction::Obtain(R(0), Slot(0)) << Instruction::Copy(R(1), R(0));
        c << Instruction::Band(R(3), R(0), R(0)) << Instruction::Yield(R(1), Slot(0));
        // The first yield must show the value from slot 0 and the second the `Band`. Letting the
        // `Band` write slot 1 directly would spoil the first.
        c << Instruction::Copy(R(2), R(3)) << Instruction::Copy(R(1), R(2));
        c << Instruction::Yield(R(1), Slot(1)) << Instruction::Term();
        expect_same_effects(c.resolved(), {}, "copy chain");
    }
}

// Random functions: straight code, and loops with a forward skip inside. Reads only name
// registers that every path has written.
class Generator {
public:
    // A seed repeats its function with the same standard library only: the engine's numbers are
    // fixed by the standard, but the way the distribution maps them is not.
    explicit Generator(unsigned seed) : rng_(seed) {}

    List make(bool loop) {
        Code c;
        std::vector<std::uint64_t> ready;
        // Four written registers to start with, since `any` needs a non-empty list.
        for (std::uint64_t r = 0; r < 4; ++r) {
            c << Instruction::Obtain(R(r), Slot(static_cast<std::uint8_t>(r)));
            ready.push_back(r);
        }
        body(c, ready, pick(4, 10), true);
        if (loop) {
            std::vector<std::uint64_t> outer = ready;
            c.label(0);
            body(c, ready, pick(2, 8), true);
            std::vector<std::uint64_t> before_skip = ready;
            // Pointer slots 30 and 31 lie outside the range 0 to 11 used for values, so loading a
            // pointer never destroys one.
            c.jumpi(any(ready), 30, 1);
            // This stretch may be jumped over, so it writes only registers that are ready already.
            // Nothing becomes ready here that the skipping path lacks.
            body(c, before_skip, pick(1, 5), false);
            c.label(1);
            body(c, ready, pick(1, 5), true);
            c.jumpi(any(ready), 31, 0);
            // Registers first written inside the loop are forgotten, so the tail reads only what
            // was ready before the loop or what it writes itself.
            ready = outer;
        }
        body(c, ready, pick(2, 6), true);
        // About half of the ready registers are yielded, which makes their values visible; the
        // rest may stay unread and give the optimizer something to remove.
        for (std::uint64_t r : ready)
            if (coin())
                c << Instruction::Yield(R(r), Slot(0));
        c << Instruction::Term();
        return c.resolved();
    }

private:
    // Both bounds are inclusive, so `lo` must not exceed `hi`.
    std::size_t pick(std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_);
    }
    bool coin() { return pick(0, 1) == 1; }
    std::uint64_t any(const std::vector<std::uint64_t>& from) {
        return from[pick(0, from.size() - 1)];
    }

    // Appends n instructions; `fresh` allows writing registers that are not ready yet.
    void body(Code& c, std::vector<std::uint64_t>& ready, std::size_t n, bool fresh) {
        // A round may add two instructions (cases 4 and 7) or none (case 9 with equal
        // destinations). Cases that write only ready registers, or none, use `continue`; those
        // that write `d` use `break` to reach the `mark` after the switch.
        for (std::size_t k = 0; k < n; ++k) {
            std::uint64_t a = any(ready), b = any(ready);
            std::uint64_t d = fresh ? pick(0, 11) : any(ready);
            std::uint64_t e = fresh ? pick(0, 11) : any(ready);
            switch (pick(0, 13)) {
            case 0:
                c << Instruction::Band(R(d), R(a), R(b));
                break;
            case 1:
                c << Instruction::Bnot(R(d), R(a));
                break;
            case 2:
                c << Instruction::Copy(R(d), R(a));
                break;
            case 3:
                c << Instruction::Swap(R(a), R(b));
                continue;
            case 4:
                c << Instruction::Not(R(a), R(a)) << Instruction::Not(R(a), R(a));
                continue;
            case 5:
                c << Instruction::Not(R(d), R(a));
                break;
            case 6:
                c << Instruction::Add(R(d), R(a), R(b));
                break;
            case 7:
                // The argument list and the result share slot `d`, so the call reads the register
                // it then overwrites.
                c << Instruction::Cargs(R(d)) << Instruction::CallB(R(d), R(a), R(d));
                break;
            case 8:
                c << Instruction::Emit(R(a), R(b));
                continue;
            case 9:
                // With one register for both results, the second would overwrite the first.
                if (d == e)
                    continue;
                c << Instruction::Volres(R(d), R(e), R(a), R(b));
                mark(ready, e);
                break;
            case 10:
                c << Instruction::Incr(R(a));
                continue;
            case 11:
                c << Instruction::Getfld(R(d), R(a), Slot(2));
                break;
            case 12:
                c << Instruction::Disperse(R(a), R(b));
                continue;
            default:
                c << Instruction::Yield(R(a), Slot(1));
                continue;
            }
            mark(ready, d);
        }
    }
    // Keeps the list free of duplicates, so that `any` favours no register.
    static void mark(std::vector<std::uint64_t>& ready, std::uint64_t r) {
        if (std::find(ready.begin(), ready.end(), r) == ready.end())
            ready.push_back(r);
    }

    // The single source of all choices: an added, removed or reordered draw changes the code that
    // existing seeds produce.
    std::mt19937 rng_;
};

// The list with its slot numbers far apart, as hand-made code may have them.
List spread(List list) {
    for (Instruction& i : list)
        for (OperandRegister& r : i.registers())
            if (r.alloc())
                r.set_alloc(*r.alloc() * 1000 + 7);
    return list;
}

TEST(OptimizeDifferentialTest, RandomFunctions) {
    for (unsigned seed = 0; seed < 300; ++seed) {
        Generator g(seed);
        bool loop = seed % 2 == 1;
        List code = g.make(loop);
        // Each pass of the loop uses two turns, first the skip and then the back jump, so the body
        // runs three times. Seed 9 skips in the first pass only, seed 5 in the second only, seed
        // 15 in both; the third pass never skips.
        std::vector<bool> turns =
            loop ? std::vector<bool>{seed % 3 == 0, true, seed % 5 == 0, true, false, false}
                 : std::vector<bool>{};
        expect_same_effects(code, turns, "seed " + std::to_string(seed));
        expect_same_effects(spread(code), turns, "spread seed " + std::to_string(seed));
        // Stops at the first failing seed, so one fault isn't reported hundreds of times.
        if (HasFatalFailure() || HasNonfatalFailure())
            return;
    }
}

} // namespace
