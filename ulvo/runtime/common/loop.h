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
// A policy may also hold what every turn reads for the whole run of a routine, read once
// before its first instruction:
//     static Held hold(Scope&);
// `inject` and `charge` then take the Held in place of the scope. What it holds must stay
// valid while the routine runs, nested calls included.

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
// destination and whether the base cost is added, so that it comes back in registers. The
// word of a success is 0, or 1 with the base added: the loop reads the rest only past that.
class Continuation {
public:
    enum class Mode : uint8_t { Ok = 0, Term = 1, Jump = 2, Exception = 3 };
    // Destinations from here on are all out of bounds alike.
    static constexpr uint64_t kFarDest = (uint64_t{1} << 61) - 1;

    uint64_t consumed;

    constexpr Continuation(uint64_t cost = 0, uint64_t dest = 0, Mode m = Mode::Ok,
                           bool base = false)
        : consumed(cost), word_(dest << 3 | static_cast<uint64_t>(m) << 1 | (base ? 1 : 0)) {}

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
    // The exception goes to the scope's slot; the continuation only says so.
    static Continuation raise(Raised& slot, uint64_t cost, Traced t) {
        slot.exception = std::move(t);
        return {cost, 0, Mode::Exception};
    }

    constexpr Mode mode() const { return static_cast<Mode>(word_ >> 1 & 3); }
    constexpr uint64_t jumpdest() const { return word_ >> 3; }
    // The loop adds the opcode's base cost to `consumed`.
    constexpr bool plus_base() const { return (word_ & 1) != 0; }
    // A success: nothing for the loop to do but charge and go on.
    constexpr bool ok_only() const { return word_ <= 1; }

    // What the loop charges for an opcode of this base cost.
    constexpr uint64_t cost(uint64_t base = 0) const {
        return plus_base() ? consumed + base : consumed;
    }

private:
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

// A routine's instructions with the handler each runs and its opcode's base cost, chosen once
// when the routine is decoded. An undefined opcode, an empty slot or fewer operand bytes than
// the format names bind to `unrunnable`: the loop raises RuntimeFailure "invalid instruction:
// %v" for it at cost 0, so handlers read their operands unchecked. Without a base cost
// function every base is 0. The instructions are not changed once bound.
template <class Scope> class BoundCode {
public:
    // What a turn reads of its instruction.
    // The operands sit beside the handler, so a turn reaches them without the instruction.
    struct Step {
        InstructionFunc<Scope> run = nullptr;
        const uint8_t* args = nullptr;
        std::size_t nargs = 0;
        uint64_t base = 0;
        // The step's instruction and line, as the loop marks the top frame with them.
        FrameMark at;
    };
    using BaseCost = uint64_t (*)(uint8_t op);

    Instructions code;

    BoundCode() = default;
    BoundCode(const InstructionSet<Scope>& set, const OpcodeTable& ops, Instructions ins,
              BaseCost base = nullptr)
        : code(std::move(ins)) {
        steps_.reserve(code.size() + 1);
        for (const Instruction& i : code) {
            const InstructionFunc<Scope> run = ops.runnable(i) ? set[i.Op] : nullptr;
            steps_.push_back({run != nullptr ? run : unrunnable<Scope>,
                              nullptr,
                              0,
                              base != nullptr ? base(i.Op) : 0,
                              {nullptr, steps_.size()}});
        }
        point();
    }
    // A copy's steps point at its own instructions; a move keeps the buffers they point at.
    BoundCode(const BoundCode& o) : code(o.code), steps_(o.steps_) { point(); }
    BoundCode(BoundCode&&) noexcept = default;
    BoundCode& operator=(const BoundCode& o) {
        code = o.code;
        steps_ = o.steps_;
        point();
        return *this;
    }
    BoundCode& operator=(BoundCode&&) noexcept = default;
    ~BoundCode() = default;

    std::size_t size() const { return code.size(); }
    const Step* steps() const { return steps_.data(); }

private:
    void point() {
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            steps_[i].at.instruct = &code[i];
            steps_[i].args = code[i].Args.data();
            steps_[i].nargs = code[i].Args.size();
        }
    }

    std::vector<Step> steps_;
};

// The scope, or what the policy holds of it for a run.
template <class P> decltype(auto) loop_hold(typename P::Scope& scope) {
    if constexpr (requires { P::hold(scope); }) {
        return P::hold(scope);
    } else {
        return (scope);
    }
}

template <class P>
tl::expected<void, Traced> run_instructions(typename P::Scope& scope,
                                            const BoundCode<typename P::Scope>& code) {
    using Step = typename BoundCode<typename P::Scope>::Step;
    // Handlers never change the routine they run in: its steps are read once.
    const Step* step = code.steps();
    const Step* const end = step + code.size();
    auto&& held = loop_hold<P>(scope);
    while (step != end) {
        P::inject(held, step->at);
        const Continuation c = step->run(scope, std::span<const uint8_t>(step->args, step->nargs));
        if (!P::charge(held, c.cost(step->base))) [[unlikely]] {
            P::raised(scope).exception.reset();
            return tl::unexpected(P::trace(scope, P::exhausted()));
        }
        if (c.ok_only()) [[likely]] {
            ++step;
            continue;
        }
        switch (c.mode()) {
        case Continuation::Mode::Ok:
            ++step;
            break;
        case Continuation::Mode::Term:
            return {};
        case Continuation::Mode::Jump: {
            const uint64_t dest = c.jumpdest();
            if (dest >= code.size()) {
                return tl::unexpected(P::trace(scope, P::bad_jump_out_of_bounds()));
            }
            if (code.code[dest].Op != 1) {
                return tl::unexpected(P::trace(scope, P::bad_jump_not_a_dest()));
            }
            step = code.steps() + dest;
            break;
        }
        case Continuation::Mode::Exception: {
            if (!P::raised(scope).exception) [[unlikely]] {
                return tl::unexpected(P::trace(
                    scope, new_exceptionf(kind::RuntimeFailure, "invalid instruction: %v",
                                          P::opcodes().instruction_text(*step->at.instruct))));
            }
            Traced t = std::move(*P::raised(scope).exception);
            P::raised(scope).exception.reset();
            return tl::unexpected(std::move(t));
        }
        }
    }
    return {};
}

} // namespace ulvo::runtime
