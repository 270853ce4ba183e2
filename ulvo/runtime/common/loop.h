#pragma once

// The interpreter loop every generation runs: handlers from a 256-slot table of plain
// functions return a continuation, whose cost is charged before its mode is acted on. A
// continuation that says so has the running opcode's base cost added to its own.
//
// A generation instantiates `run_instructions<P>` with a policy P:
//     using Scope = ...;                                    // what handlers receive
//     static void inject(Scope&, uint64_t pc, const Instruction&);  // mark the top frame
//     static bool charge(Scope&, uint64_t cost);            // false: refused
//     static Traced trace(Scope&, const Untraced&);         // with the current call trace
//     static const Untraced& exhausted();                   // the meter or fuel template
//     static const Untraced& bad_jump_out_of_bounds();
//     static const Untraced& bad_jump_not_a_dest();
//     static const OpcodeTable& opcodes();
//     static Raised& raised(Scope&);                        // where handlers put exceptions
//     static uint64_t base(uint8_t op);                     // optional: the opcode's base cost

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/instruction.h"

namespace ulvo::runtime {

// Where a handler leaves the exception it raises; the loop takes it out at once.
struct Raised {
    std::optional<Traced> exception;
};

// What a handler tells the loop: a plain value of a cost, a jump destination and a mode, in
// two words so that it comes back in registers.
struct Continuation {
    enum class Mode : uint8_t { Ok = 0, Term = 1, Jump = 2, Exception = 3 };
    // Destinations from here on are all out of bounds alike.
    static constexpr uint64_t kFarDest = (uint64_t{1} << 61) - 1;

    uint64_t consumed;
    uint64_t jumpdest : 61;
    // The loop adds the opcode's base cost to `consumed`.
    bool plus_base : 1;
    Mode mode : 2;

    constexpr Continuation(uint64_t cost = 0, uint64_t dest = 0, Mode m = Mode::Ok,
                           bool base = false)
        : consumed(cost), jumpdest(dest), plus_base(base), mode(m) {}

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

    // What the loop charges for an opcode of this base cost.
    constexpr uint64_t cost(uint64_t base = 0) const {
        return plus_base ? consumed + base : consumed;
    }
};
static_assert(sizeof(Continuation) == 16);

template <class Scope> using InstructionFunc = Continuation (*)(Scope&, std::span<const uint8_t>);
template <class Scope> using InstructionSet = std::array<InstructionFunc<Scope>, 256>;

// A routine's instructions with the handler each runs, chosen once when the routine is
// decoded. An undefined opcode, an empty slot or fewer operand bytes than the format names
// bind to no handler: the loop raises RuntimeFailure "invalid instruction: %v" for it at
// cost 0, so handlers read their operands unchecked.
template <class Scope> struct BoundCode {
    Instructions code;
    std::vector<InstructionFunc<Scope>> run;

    BoundCode() = default;
    BoundCode(const InstructionSet<Scope>& set, const OpcodeTable& ops, Instructions ins)
        : code(std::move(ins)) {
        run.reserve(code.size());
        for (const Instruction& i : code) {
            run.push_back(ops.runnable(i) ? set[i.Op] : nullptr);
        }
    }
    std::size_t size() const { return code.size(); }
};

template <class P>
tl::expected<void, Traced> run_instructions(typename P::Scope& scope,
                                            const BoundCode<typename P::Scope>& code) {
    // Handlers never change the routine they run in: its arrays are read once.
    const std::size_t n = code.size();
    const Instruction* const at = code.code.data();
    const InstructionFunc<typename P::Scope>* const run = code.run.data();
    std::size_t pc = 0;
    while (pc < n) {
        const Instruction& ins = at[pc];
        P::inject(scope, pc, ins);
        InstructionFunc<typename P::Scope> h = run[pc];
        Continuation c;
        if (h != nullptr) [[likely]] {
            c = h(scope, ins.Args);
        } else {
            c = Continuation::raise(
                P::raised(scope), 0,
                P::trace(scope, new_exceptionf(kind::RuntimeFailure, "invalid instruction: %v",
                                               P::opcodes().instruction_text(ins))));
        }
        // The fields read once, before the charge: kept in registers, not packed again.
        const Continuation::Mode mode = c.mode;
        const uint64_t dest = c.jumpdest;
        uint64_t cost = c.consumed;
        if constexpr (requires { P::base(ins.Op); }) {
            if (c.plus_base) {
                cost = c.cost(P::base(ins.Op));
            }
        }
        if (!P::charge(scope, cost)) [[unlikely]] {
            P::raised(scope).exception.reset();
            return tl::unexpected(P::trace(scope, P::exhausted()));
        }
        if (mode == Continuation::Mode::Ok) [[likely]] {
            ++pc;
            continue;
        }
        switch (mode) {
        case Continuation::Mode::Ok:
            break;
        case Continuation::Mode::Term:
            return {};
        case Continuation::Mode::Jump:
            if (dest >= n) {
                return tl::unexpected(P::trace(scope, P::bad_jump_out_of_bounds()));
            }
            if (at[dest].Op != 1) {
                return tl::unexpected(P::trace(scope, P::bad_jump_not_a_dest()));
            }
            pc = dest;
            break;
        case Continuation::Mode::Exception: {
            Traced t = std::move(*P::raised(scope).exception);
            P::raised(scope).exception.reset();
            return tl::unexpected(std::move(t));
        }
        }
    }
    return {};
}

} // namespace ulvo::runtime
