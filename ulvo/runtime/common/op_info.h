#pragma once

// The opcode rows of the generations that price a success by a fixed cost per opcode: the
// opcode, its mnemonic, its operand pattern and byte count, what a success costs, and the
// handler that runs it.

#include <cstdint>
#include <span>
#include <string_view>

#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/common/loop.h"

namespace ulvo::runtime {

// One defined operation. `asm_` names the operands ("$" a register, "&" an immediate byte,
// one more letter for the remaining bytes); `args` is their byte count.
template <class Handler> struct OpInfo {
    uint8_t code;
    std::string_view str;
    std::string_view asm_;
    uint8_t args;
    uint64_t cost;
    Handler run;
};

// The opcode of a mnemonic, and an opcode's cost, in a generation's rows.
template <class Rows> constexpr uint8_t code_of(const Rows& rows, std::string_view name) {
    for (const auto& r : rows) {
        if (r.str == name) {
            return r.code;
        }
    }
    throw "no such opcode";
}
template <class Rows> constexpr uint64_t cost_of(const Rows& rows, uint8_t code) {
    for (const auto& r : rows) {
        if (r.code == code) {
            return r.cost;
        }
    }
    throw "no such opcode";
}

// A pointer load's cost by its operand bytes (its register and the pointer's), which the rows of
// the loads carry for their own count.
constexpr uint64_t pointer_load_cost(std::size_t operands) {
    return 2 * operands + 6;
}

// An exception raised at the opcode's own cost, which the loop adds from the row.
inline Continuation raised_done(Raised& slot, Traced t) {
    slot.exception = std::move(t);
    return {0, 0, Continuation::Mode::Exception, true};
}

// The mnemonics and operand counts of the rows, indexed by opcode.
template <class Handler> OpcodeTable opcode_table(std::span<const OpInfo<Handler>> rows) {
    OpcodeTable t;
    for (const OpInfo<Handler>& r : rows) {
        t.define(r.code, r.str, r.args);
    }
    return t;
}
// Each row's handler in its opcode's slot; the other slots stay empty.
template <class Set, class Handler> Set handler_table(std::span<const OpInfo<Handler>> rows) {
    Set t{};
    for (const OpInfo<Handler>& r : rows) {
        t[r.code] = r.run;
    }
    return t;
}

// An opcode's handler by its mnemonic, for the generations whose rows of numbers and costs
// stand apart (effort_table.h): `run` names the handler that takes the generic path alone,
// `quick` (where the opcode has one) the one that takes its quick path first, else `run` again.
// Each is the constant that holds the handler, set where it is defined; a row without `run`
// keeps an opcode the engine does not run.
template <class Handler> struct HandlerRow {
    constexpr HandlerRow(std::string_view s, const Handler* r) : str(s), run(r), quick(r) {}
    constexpr HandlerRow(std::string_view s, const Handler* r, const Handler* q)
        : str(s), run(r), quick(q) {}

    std::string_view str;
    const Handler* run;
    const Handler* quick;
};

// Whether every row with a mnemonic has exactly one handler row, and no other handler row is
// there.
template <class Rows, class Handler, std::size_t N>
constexpr bool handlers_match(const Rows& rows, const HandlerRow<Handler> (&handlers)[N]) {
    std::size_t named = 0;
    for (const auto& r : rows) {
        if (r.str.empty()) {
            continue;
        }
        ++named;
        std::size_t found = 0;
        for (const HandlerRow<Handler>& h : handlers) {
            found += h.str == r.str ? 1 : 0;
        }
        if (found != 1) {
            return false;
        }
    }
    return named == N;
}

// The handlers in the slots of their mnemonics' codes, the quick ones where `quick`; the other
// slots stay empty.
template <class Set, class Rows, class Handler, std::size_t N>
Set bound_handlers(const Rows& rows, const HandlerRow<Handler> (&handlers)[N], bool quick) {
    Set t{};
    for (const HandlerRow<Handler>& h : handlers) {
        const Handler* run = quick ? h.quick : h.run;
        t[code_of(rows, h.str)] = run != nullptr ? *run : nullptr;
    }
    return t;
}

} // namespace ulvo::runtime
