#pragma once

// The interpreter loop every generation runs: handlers from a 256-slot table of plain
// functions return a continuation, whose cost is charged before its mode is acted on. A
// continuation that says so has the running opcode's base cost added to its own; the base
// costs are looked up once, when a routine is bound.
//
// A generation instantiates `run_instructions<P>` with a policy P:
//     using Scope = ...;                                    // what handlers receive
//     static void inject(Scope&, const FrameMark&);         // mark the top frame
//     static bool charge(Scope&, uint64_t cost);            // false: refused
//     static Traced trace(Scope&, const Untraced&);         // with the current call trace
//     static const Untraced& exhausted();                   // the meter or fuel template
//     static const Untraced& bad_jump_out_of_bounds();
//     static const Untraced& bad_jump_not_a_dest();
//     static const OpcodeTable& opcodes();
//     static Raised& raised(Scope&);                        // where handlers put exceptions
// A policy whose generation fuses pairs only may say so, for a loop that knows every fused
// step is a pair:
//     static constexpr bool pairs_only = true;
// A policy may also hold what every turn reads for the whole run of a routine, read once
// before its first instruction:
//     static Held hold(Scope&);
// `inject` and `charge` then take the Held in place of the scope. What it holds must stay
// valid while the routine runs, nested calls included.
//
// A generation may bind a frequent pair of instructions to one handler (`BoundCode::Fuse`),
// which does the work of both where the second's touches nothing but the routine's registers
// and cannot fail, and says so with `Continuation::paired`. The loop charges the first's base
// and the second's cost as one, marks the frame at the second and goes on with the second's
// continuation; a charge refused as one is made again as the two, so that charges, marks and
// refusals are those of the two steps run one by one (a policy's charge of a sum succeeds as
// its parts in turn would). Where the second's quick path does not apply, the handler does
// the first alone and the second runs from its own step.
//
// A run is the same for a first and several seconds (`BoundCode::Runs`, `Continuation::run`):
// every step of it but the last costs its base alone, and the loop goes on past the last one
// it did. A pair's or run's handler that did all of its steps, the last a success, gives a
// success as a step alone does (`Continuation::whole`), and the loop goes on past all that the
// step spans, or at the DEST a run that ends in a jump known when it is bound lands on, as
// bound; one that did its first alone says so (`Continuation::alone`).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/call_frame.h"
#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/instruction.h"

namespace ulvo::runtime {

// Where a handler leaves the exception it raises; the loop takes it out at once.
struct Raised {
    std::optional<Traced> exception;
};

// What a handler tells the loop: a plain value of a cost, and a word of its mode, a jump
// destination, whether the base cost is added and how many steps past its own a fused run
// did, so that it comes back in registers. The word of a success is 0, or 1 with the base
// added: the loop reads the rest only past that.
class Continuation {
public:
    enum class Mode : uint8_t { Ok = 0, Term = 1, Jump = 2, Exception = 3 };
    // Destinations from here on are all out of bounds alike.
    static constexpr uint64_t kFarDest = (uint64_t{1} << 55) - 1;
    // The most steps past its own that a run does.
    static constexpr unsigned kMaxExtra = 31;

    uint64_t consumed;

    constexpr Continuation(uint64_t cost = 0, uint64_t dest = 0, Mode m = Mode::Ok,
                           bool base = false)
        : consumed(cost),
          word_(dest << kDestShift | static_cast<uint64_t>(m) << 1 | (base ? 1 : 0)) {}

    static constexpr Continuation ok(uint64_t cost) { return {cost, 0, Mode::Ok}; }
    // A success that costs the opcode's base and `add_on`.
    static constexpr Continuation done(uint64_t add_on = 0) { return {add_on, 0, Mode::Ok, true}; }
    static constexpr Continuation term(uint64_t cost = 0) { return {cost, 0, Mode::Term}; }
    static constexpr Continuation jump(uint64_t cost, uint64_t dest) {
        return {cost, dest < kFarDest ? dest : kFarDest, Mode::Jump};
    }
    // The same at the opcode's base cost.
    static constexpr Continuation term_done() { return {0, 0, Mode::Term, true}; }
    static constexpr Continuation jump_done(uint64_t dest) {
        return {0, dest < kFarDest ? dest : kFarDest, Mode::Jump, true};
    }
    // What a fused pair's handler gives when it did both: the second's continuation, `second`
    // of an opcode of base cost `second_base`, after the first, whose base the loop adds.
    static constexpr Continuation paired(Continuation second, uint64_t second_base) {
        return run(second.cost(second_base), second, 1);
    }
    // What a pair's or run's handler gives when it did all of its steps and the last one
    // succeeded: they cost `seconds` after the first, whose base the loop adds.
    static constexpr Continuation whole(uint64_t seconds) { return done(seconds); }
    // What a pair's or run's handler gives when it did its first alone, which gave `first`.
    static constexpr Continuation alone(Continuation first) {
        first.word_ |= kAlone;
        return first;
    }
    // What a run's handler gives when it did its first and `extra` more: `last`, the last
    // one's continuation, after the first, whose base the loop adds, and the others, which
    // with the last cost `seconds`.
    static constexpr Continuation run(uint64_t seconds, Continuation last, unsigned extra) {
        Continuation c{seconds, last.jumpdest(), last.mode(), true};
        c.word_ |= uint64_t{extra} << kExtraShift;
        return c;
    }
    // The exception goes to the scope's slot; the continuation only says so.
    static Continuation raise(Raised& slot, uint64_t cost, Traced t) {
        slot.exception = std::move(t);
        return {cost, 0, Mode::Exception};
    }

    constexpr Mode mode() const { return static_cast<Mode>(word_ >> 1 & 3); }
    constexpr uint64_t jumpdest() const { return word_ >> kDestShift; }
    // The steps past its own that a run did: 0 for one step alone.
    constexpr unsigned extra() const {
        return static_cast<unsigned>(word_ >> kExtraShift & kMaxExtra);
    }
    constexpr bool is_paired() const { return extra() != 0; }
    // The loop adds the opcode's base cost to `consumed`.
    constexpr bool plus_base() const { return (word_ & 1) != 0; }
    // A success: nothing for the loop to do but charge and go on.
    constexpr bool ok_only() const { return word_ <= 1; }

    // What the loop charges for an opcode of this base cost.
    constexpr uint64_t cost(uint64_t base = 0) const {
        return plus_base() ? consumed + base : consumed;
    }

private:
    // A success with this bit is not one of a whole pair or run: of the first alone.
    static constexpr uint64_t kAlone = 1 << 3;
    static constexpr unsigned kExtraShift = 4;
    static constexpr unsigned kDestShift = 9;

    uint64_t word_;
};
static_assert(sizeof(Continuation) == 16);

template <class Scope> using InstructionFunc = Continuation (*)(Scope&, std::span<const uint8_t>);
template <class Scope> using InstructionSet = std::array<InstructionFunc<Scope>, 256>;

// What a step without a handler runs: an exception mode with no exception raised, for which the
// loop raises the invalid instruction itself.
template <class Scope> Continuation unrunnable(Scope&, std::span<const uint8_t>) {
    return {0, 0, Continuation::Mode::Exception};
}

// What the step past a routine's last runs: the routine's end, at no cost.
template <class Scope> Continuation finish(Scope&, std::span<const uint8_t>) {
    return Continuation::term();
}

// A routine's instructions with the handler each runs and its opcode's base cost, chosen once
// when the routine is decoded. An undefined opcode, an empty slot or fewer operand bytes than
// the format names bind to `unrunnable`: the loop raises RuntimeFailure "invalid instruction:
// %v" for it at cost 0, so handlers read their operands unchecked. Without a base cost
// function every base is 0. The instructions are not changed once bound.
template <class Scope> class BoundCode {
public:
    // The opcode a jump must land on, alike in every generation.
    static constexpr uint8_t kDest = 1;
    // What a turn reads of its instruction.
    // The operands sit beside the handler, so a turn reaches them without the instruction.
    struct Step {
        // The step's instruction and line, as the loop marks the top frame with them: first,
        // so that a step's address is its mark's.
        FrameMark at;
        InstructionFunc<Scope> run = nullptr;
        const uint8_t* args = nullptr;
        std::size_t nargs = 0;
        uint64_t base = 0;
        // Where a success of all the step's handler spans goes on: the next step, the one past
        // its pair or run, or the landing its run's last step jumps to.
        const Step* next = nullptr;
        // The steps past its own that its handler spans: 0 for one alone.
        std::size_t spans = 0;
    };
    using BaseCost = uint64_t (*)(uint8_t op);
    // The handler of an instruction and the next one run as a pair, or null where the two are
    // run one by one. It is given the operands of both, the first's before the second's, and
    // is only named for a first instruction that is charged its base cost.
    using Fuse = InstructionFunc<Scope> (*)(const Instruction& first, const Instruction& second);
    // The handler of a run that starts at the first of `from` and how many of them it spans
    // (2 or more), or null where none starts there. Its operands are those of all of them in
    // turn, and it is only named for a first charged its base, whose run's steps but the last
    // are charged their bases alone. A run whose last step is a jump to a destination known
    // from its operands may name, beside it, the same run that succeeds where it would jump
    // (`landed`), and the destination (`to`): where that is a DEST, the run goes on there as
    // any whole run goes on past itself.
    struct Run {
        InstructionFunc<Scope> run = nullptr;
        std::size_t length = 0;
        InstructionFunc<Scope> landed = nullptr;
        std::size_t to = 0;
    };
    using Runs = Run (*)(std::span<const Instruction> from);

    Instructions code;

    BoundCode() = default;
    BoundCode(const InstructionSet<Scope>& set, const OpcodeTable& ops, Instructions ins,
              BaseCost base = nullptr, Fuse fuse = nullptr)
        : code(std::move(ins)) {
        bind(set, ops, base);
        if (fuse != nullptr) {
            pair_up(ops, fuse);
        }
        point();
    }
    BoundCode(const InstructionSet<Scope>& set, const OpcodeTable& ops, Instructions ins,
              BaseCost base, Runs runs)
        : code(std::move(ins)) {
        bind(set, ops, base);
        join_runs(ops, runs);
        point();
    }
    // A copy's steps point at its own instructions; a move keeps the buffers they point at.
    BoundCode(const BoundCode& o)
        : code(o.code), steps_(o.steps_), joined_(o.joined_), pairs_(o.pairs_),
          landings_(o.landings_) {
        point();
    }
    BoundCode(BoundCode&&) noexcept = default;
    BoundCode& operator=(const BoundCode& o) {
        code = o.code;
        steps_ = o.steps_;
        joined_ = o.joined_;
        pairs_ = o.pairs_;
        landings_ = o.landings_;
        point();
        return *this;
    }
    BoundCode& operator=(BoundCode&&) noexcept = default;
    ~BoundCode() = default;

    std::size_t size() const { return code.size(); }
    const Step* steps() const { return steps_.data(); }
    // For each instruction, its step where it is a DEST that a jump may land on, else null.
    const Step* const* landings() const { return landings_.data(); }

private:
    // A fused step, how many instructions it spans and where its operands, all of theirs, sit
    // in joined_.
    struct Pair {
        std::size_t step;
        std::size_t at;
        std::size_t length = 2;
        // The DEST a landed run goes on at, or none.
        std::optional<std::size_t> lands{};
    };

    void bind(const InstructionSet<Scope>& set, const OpcodeTable& ops, BaseCost base) {
        steps_.reserve(code.size() + 1);
        for (const Instruction& i : code) {
            const InstructionFunc<Scope> run = ops.runnable(i) ? set[i.Op] : nullptr;
            steps_.push_back({{nullptr, steps_.size()},
                              run != nullptr ? run : unrunnable<Scope>,
                              nullptr,
                              0,
                              base != nullptr ? base(i.Op) : 0,
                              nullptr});
        }
        // Past the last, the end: marked as the last, so that a routine run to its end leaves
        // the frame marked there.
        steps_.push_back({{}, finish<Scope>, nullptr, 0, 0, nullptr});
    }

    void pair_up(const OpcodeTable& ops, Fuse fuse) {
        for (std::size_t i = 0; i + 1 < code.size(); ++i) {
            if (!ops.runnable(code[i]) || !ops.runnable(code[i + 1])) {
                continue;
            }
            if (const InstructionFunc<Scope> run = fuse(code[i], code[i + 1])) {
                join(i, run, 2);
            }
        }
    }

    // The run that starts at each step is taken where the steps from there to the end are
    // fewer by it than by the step alone, counted from the last back: a run that would take
    // the first of a longer one after it gives way to it.
    void join_runs(const OpcodeTable& ops, Runs runs) {
        const std::size_t n = code.size();
        std::vector<Run> from(n);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const Run r = runs(std::span<const Instruction>(code).subspan(i));
            if (r.run == nullptr || r.length < 2 || r.length > Continuation::kMaxExtra + 1 ||
                r.length > n - i) {
                continue;
            }
            bool runnable = true;
            for (std::size_t k = i; k < i + r.length; ++k) {
                runnable = runnable && ops.runnable(code[k]);
            }
            if (runnable) {
                from[i] = r;
            }
        }
        std::vector<std::size_t> turns(n + 1, 0);
        for (std::size_t i = n; i-- > 0;) {
            turns[i] = 1 + turns[i + 1];
            if (from[i].run != nullptr && 1 + turns[i + from[i].length] <= turns[i]) {
                turns[i] = 1 + turns[i + from[i].length];
            } else {
                from[i] = {};
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Run& r = from[i];
            if (r.run == nullptr) {
                continue;
            }
            if (r.landed != nullptr && r.to < n && code[r.to].Op == kDest) {
                join(i, r.landed, r.length, r.to);
            } else {
                join(i, r.run, r.length);
            }
        }
    }

    void join(std::size_t i, InstructionFunc<Scope> run, std::size_t length,
              std::optional<std::size_t> lands = std::nullopt) {
        steps_[i].run = run;
        pairs_.push_back({i, joined_.size(), length, lands});
        for (std::size_t k = i; k < i + length; ++k) {
            joined_.insert(joined_.end(), code[k].Args.begin(), code[k].Args.end());
        }
    }

    void point() {
        landings_.assign(code.size(), nullptr);
        for (std::size_t i = 0; i < code.size(); ++i) {
            if (code[i].Op == kDest) {
                landings_[i] = &steps_[i];
            }
            steps_[i].at.instruct = &code[i];
            steps_[i].args = code[i].Args.data();
            steps_[i].nargs = code[i].Args.size();
            steps_[i].next = &steps_[i + 1];
        }
        if (!code.empty()) {
            steps_[code.size()].at = steps_[code.size() - 1].at;
        }
        for (const Pair& p : pairs_) {
            steps_[p.step].next = &steps_[p.lands ? *p.lands : p.step + p.length];
            steps_[p.step].spans = p.length - 1;
            steps_[p.step].args = joined_.data() + p.at;
            for (std::size_t k = p.step + 1; k < p.step + p.length; ++k) {
                steps_[p.step].nargs += code[k].Args.size();
            }
        }
    }

    std::vector<Step> steps_;
    std::vector<uint8_t> joined_;
    std::vector<Pair> pairs_;
    std::vector<const Step*> landings_;
};

// The scope, or what the policy holds of it for a run.
template <class P> decltype(auto) loop_hold(typename P::Scope& scope) {
    if constexpr (requires { P::hold(scope); }) {
        return P::hold(scope);
    } else {
        return (scope);
    }
}

// Whether the policy's generation fuses pairs only.
template <class P> constexpr bool loop_pairs_only() {
    if constexpr (requires { P::pairs_only; }) {
        return P::pairs_only;
    } else {
        return false;
    }
}

// A run refused as one, charged as its steps: the first at its base, then each of the
// `extra` after it, with the frame marked at it, at its base but the last, which is charged
// what is left of `cost`. False where one of them is refused.
template <class P, class Held, class Step>
bool charge_apart(Held& held, const Step* step, uint64_t cost, unsigned extra) {
    uint64_t left = cost - step->base;
    if (!P::charge(held, step->base)) {
        return false;
    }
    for (unsigned k = 1; k < extra; ++k) {
        P::inject(held, step[k].at);
        if (!P::charge(held, step[k].base)) {
            return false;
        }
        left -= step[k].base;
    }
    P::inject(held, step[extra].at);
    return P::charge(held, left);
}

template <class P>
tl::expected<void, Traced> run_instructions(typename P::Scope& scope,
                                            const BoundCode<typename P::Scope>& code) {
    using Step = typename BoundCode<typename P::Scope>::Step;
    const std::size_t size = code.size();
    if (size == 0) {
        return {};
    }
    // Handlers never change the routine they run in: its steps are read once. The step past
    // the last ends the routine, so that a turn asks for no end.
    const Step* const first = code.steps();
    const Step* step = first;
    const Step* const* const landings = code.landings();
    auto&& held = loop_hold<P>(scope);
    // The steps past its own that a fused step did: 0 for one alone.
    const auto extra = [](Continuation c) -> unsigned {
        if constexpr (loop_pairs_only<P>()) {
            return c.is_paired() ? 1 : 0;
        } else {
            return c.extra();
        }
    };
    // The same for a turn whose charge is refused: a success without a count did all that
    // its step spans.
    const auto did = [&](Continuation c) -> unsigned {
        return c.ok_only() ? static_cast<unsigned>(step->spans) : extra(c);
    };
    // Past a run's first, to the last step it did: where a continuation that leaves the
    // routine is acted on. A step alone is marked already.
    const auto to_last = [&](Continuation c) {
        if (c.is_paired()) {
            step += extra(c);
            P::inject(held, step->at);
        }
    };
    for (;;) {
        P::inject(held, step->at);
        const Continuation c = step->run(scope, std::span<const uint8_t>(step->args, step->nargs));
        const uint64_t cost = c.cost(step->base);
        if (!P::charge(held, cost)) [[unlikely]] {
            const unsigned k = did(c);
            if (k == 0 || !charge_apart<P>(held, step, cost, k)) {
                P::raised(scope).exception.reset();
                return tl::unexpected(P::trace(scope, P::exhausted()));
            }
        }
        if (c.ok_only()) [[likely]] {
            step = step->next;
            continue;
        }
        // A jump first, the most frequent of the rest.
        const Continuation::Mode mode = c.mode();
        if (mode == Continuation::Mode::Jump) {
            const uint64_t dest = c.jumpdest();
            if (dest < size && landings[dest] != nullptr) [[likely]] {
                step = landings[dest];
                continue;
            }
            to_last(c);
            return tl::unexpected(P::trace(scope, dest >= size ? P::bad_jump_out_of_bounds()
                                                               : P::bad_jump_not_a_dest()));
        }
        // The next step marks the frame over a pair's or run's marks, the end as the last; a
        // first alone goes on to the step after it.
        if (mode == Continuation::Mode::Ok) {
            step += extra(c) + 1;
            continue;
        }
        to_last(c);
        if (mode == Continuation::Mode::Term) {
            return {};
        }
        if (!P::raised(scope).exception) [[unlikely]] {
            return tl::unexpected(
                P::trace(scope, new_exceptionf(kind::RuntimeFailure, "invalid instruction: %v",
                                               P::opcodes().instruction_text(*step->at.instruct))));
        }
        Traced t = std::move(*P::raised(scope).exception);
        P::raised(scope).exception.reset();
        return tl::unexpected(std::move(t));
    }
}

} // namespace ulvo::runtime
