#pragma once

// The parse machines' read-only data: terminals, the token-to-terminal map, the
// production summaries and, per machine, the ACTION / EOF_ACTION tables and goto.
// Everything here is generated from grammar.txt at build time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::parser {

inline constexpr std::size_t terminal_count = 118;
inline constexpr std::size_t token_variant_count = 123;
inline constexpr std::size_t production_count = 659;
inline constexpr std::size_t nonterminal_count = 217;

/// Productions of the two start symbols.
inline constexpr std::uint16_t file_accept_production = 657;
inline constexpr std::uint16_t expression_accept_production = 658;

struct ProductionSummary {
    std::uint8_t length;      // symbols on the right side = states a reduce pops
    std::uint8_t nonterminal; // left side
    std::uint16_t rhs_first;  // index of the right side in production_rhs
    bool written;             // false for the folded productions, which have no rule
};

/// A goto arm: the default target and the states whose target differs from it,
/// sorted by state.
struct GotoArm {
    std::int16_t default_target;
    std::uint16_t first_exception;
    std::uint16_t exception_count;
};

struct GotoException {
    std::int16_t state;
    std::int16_t target;
};

/// One machine's tables. ACTION entries: v > 0 shift to state v - 1, v < 0 reduce
/// by production -v - 1, 0 error. EOF_ACTION holds no shifts.
struct MachineTables {
    const char* name;
    std::int16_t state_count;
    std::uint16_t accept_production;
    const std::int16_t* action;     // state_count * terminal_count, row by row
    const std::int16_t* eof_action; // state_count
    const GotoArm* goto_arms;       // nonterminal_count
    const GotoException* goto_exceptions;
};

extern const MachineTables file_machine_tables;
extern const MachineTables expression_machine_tables;

extern const std::string_view terminal_names[terminal_count];
extern const std::uint8_t token_terminal[token_variant_count];
extern const std::uint8_t token_valid[token_variant_count];
/// The symbol variant each nonterminal carries (terminals carry variant 0).
extern const std::uint8_t nonterminal_kinds[nonterminal_count];
/// Right sides, one symbol an entry: a terminal index, or terminal_count + nonterminal.
extern const std::uint16_t production_rhs[];
extern const ProductionSummary production_summaries[production_count];

struct TerminalOfToken {
    bool valid;
    std::uint8_t terminal; // meaningless when !valid
};

/// Maps a Token variant number to its terminal; the five variants without a
/// terminal (and any number past the variants) give valid == false.
inline TerminalOfToken token_to_integer(std::size_t variant) {
    if (variant >= token_variant_count) {
        return {false, 0};
    }
    return {token_valid[variant] != 0, token_terminal[variant]};
}

/// The printed name of a terminal; an index of terminal_count or more is an internal fault.
std::string_view terminal_name(std::size_t terminal);

/// Stops the program: a state past the machine's tables.
[[noreturn]] void table_index_fault(const MachineTables& m, long state);

/// ACTION lookup; a state outside the table is an internal fault.
inline std::int16_t action_of(const MachineTables& m, std::int16_t state, std::size_t terminal) {
    if (state < 0 || state >= m.state_count) {
        table_index_fault(m, state);
    }
    return m.action[static_cast<std::size_t>(state) * terminal_count + terminal];
}

inline std::int16_t eof_action_of(const MachineTables& m, std::int16_t state) {
    if (state < 0 || state >= m.state_count) {
        table_index_fault(m, state);
    }
    return m.eof_action[state];
}

/// The state entered after reducing `nonterminal` with `state` uncovered. Numbers the
/// machine never produces give 0, which no parse uses.
inline std::int16_t goto_state(const MachineTables& m, std::int16_t state,
                               std::size_t nonterminal) {
    if (nonterminal >= nonterminal_count) {
        return 0;
    }
    const GotoArm& arm = m.goto_arms[nonterminal];
    const GotoException* lo = m.goto_exceptions + arm.first_exception;
    std::size_t n = arm.exception_count;
    while (n > 0) {
        const std::size_t half = n / 2;
        if (lo[half].state < state) {
            lo += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    if (lo != m.goto_exceptions + arm.first_exception + arm.exception_count && lo->state == state) {
        return lo->target;
    }
    return arm.default_target;
}

struct SimulatedReduce {
    bool accept;
    std::uint8_t states_to_pop;
    std::uint8_t nonterminal;
};

/// The production summary as the machine sees it: its own accept production is
/// accept, every other production a reduce record. Numbers past 658 (and the folded
/// productions, which have no rule to summarise) stop the program with
/// "invalid reduction index N".
SimulatedReduce simulate_reduce(const MachineTables& m, long production);

/// The right side of a written production.
inline std::span<const std::uint16_t> production_symbols(std::size_t production) {
    const ProductionSummary& s = production_summaries[production];
    return {production_rhs + s.rhs_first, s.length};
}

/// Names of the terminals that could be shifted next, in terminal order: for every
/// terminal the reduces the tables order are replayed on a copy of the state stack.
std::vector<std::string> expected_terminals(const MachineTables& m,
                                            std::span<const std::int16_t> states);

/// Terminals with a non-error ACTION entry in one state, in terminal order.
std::vector<std::string> expected_terminals_of_state(const MachineTables& m, std::int16_t state);

} // namespace velk::parser
