#pragma once

// The read-only data of a parse machine and its grammar, as gen_machines.py writes them
// for any grammar file, with the lookups the driver and the expected-token lists make.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::parser {

struct ProductionSummary {
    std::uint8_t length;      // symbols on the right side = states a reduce pops
    std::uint8_t nonterminal; // left side
    std::uint16_t rhs_first;  // index of the right side in the grammar's rhs table
    bool written;             // false for the folded productions, which have no rule
};

/// One grammar: terminals, the token-to-terminal map, nonterminal kinds and productions.
struct GrammarTables {
    const char* name;
    std::uint16_t terminal_count;
    std::uint16_t token_variant_count;
    std::uint16_t production_count;
    std::uint16_t nonterminal_count;
    const std::string_view* terminal_names; // terminal_count
    const std::uint8_t* token_terminal;     // token_variant_count
    const std::uint8_t* token_valid;        // token_variant_count
    const std::uint8_t* nonterminal_kinds;  // nonterminal_count
    const std::uint16_t* production_rhs;    // terminal index, or terminal_count + nonterminal
    const ProductionSummary* production_summaries; // production_count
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

class GotoIndex;

/// Added to the run slot that a reduce cell names when its production carries its one symbol
/// on unchanged (a pass-through), so that a driver tells such a reduce by its cell alone.
inline constexpr std::int16_t pass_through_mark = 0x4000;

/// Where the runs from a marked cell end. A run of pass-through reduces before a token goes on
/// while the goto from the state below (which the run leaves alone) meets another marked cell,
/// and ends in the goto of its last production's left side from that state. A slot holds the
/// run's first production and where its row of ends starts: the end over state b is the
/// row's entry for the class of b.
struct RunSlot {
    std::uint32_t row;
    std::uint16_t production;
};

/// One machine's tables. ACTION entries: v > 0 shift to state v - 1, 0 error, v < 0 a
/// reduce: by production -v - 1, or for a pass-through (marked) by the production of run
/// slot -v - 1 - pass_through_mark (see reduced_production). EOF_ACTION holds no shifts.
struct MachineTables {
    const GrammarTables* grammar;
    const char* name;
    std::int16_t state_count;
    std::uint16_t accept_production;
    const std::int16_t* action;     // terminal_count * state_count, column by column
    const std::int16_t* eof_action; // state_count
    const GotoArm* goto_arms;       // nonterminal_count
    const GotoException* goto_exceptions;
    const GotoIndex* gotos;   // the goto table unpacked at build time
    const RunSlot* run_slots; // run_slot_count
    std::uint16_t run_slot_count;
    const std::uint16_t* run_classes; // state_count, each below run_class_count
    std::uint16_t run_class_count;    // the entries of a row
    const std::int16_t* run_ends;     // run_end_count, states
    std::uint32_t run_end_count;
};

/// Whether a cell is a reduce marked as a pass-through.
inline bool marked_pass_through(std::int16_t v) {
    return v < -pass_through_mark;
}

/// The run slot of a marked cell.
inline std::uint16_t run_slot(std::int16_t v) {
    return static_cast<std::uint16_t>(-v - 1 - pass_through_mark);
}

/// The state the run of a slot ends in over `below`, a state of the machine.
inline std::int16_t run_end(const MachineTables& m, const RunSlot& slot, std::int16_t below) {
    return m.run_ends[slot.row + m.run_classes[below]];
}

/// The production of a reduce cell (v < 0), marked or not. A slot past the machine's is an
/// internal fault.
std::uint16_t marked_production(const MachineTables& m, std::int16_t v);
inline std::uint16_t reduced_production(const MachineTables& m, std::int16_t v) {
    if (marked_pass_through(v)) {
        return marked_production(m, v);
    }
    return static_cast<std::uint16_t>(-v - 1);
}

struct TerminalOfToken {
    bool valid;
    std::uint8_t terminal; // meaningless when !valid
};

/// Maps a token variant number to its terminal; variants without a terminal (and any
/// number past the variants) give valid == false.
inline TerminalOfToken token_to_integer(const GrammarTables& g, std::size_t variant) {
    if (variant >= g.token_variant_count) {
        return {false, 0};
    }
    return {g.token_valid[variant] != 0, g.token_terminal[variant]};
}

/// The printed name of a terminal; an index past the terminals is an internal fault.
std::string_view terminal_name(const GrammarTables& g, std::size_t terminal);

/// The kind (symbol variant) a grammar symbol carries, symbol encoded as in production_rhs.
inline std::uint8_t symbol_kind(const GrammarTables& g, std::size_t symbol) {
    return symbol < g.terminal_count ? 0 : g.nonterminal_kinds[symbol - g.terminal_count];
}

/// The right side of a written production.
inline std::span<const std::uint16_t> production_symbols(const GrammarTables& g,
                                                         std::size_t production) {
    const ProductionSummary& s = g.production_summaries[production];
    return {g.production_rhs + s.rhs_first, s.length};
}

/// Stops the program: a state past the machine's tables.
[[noreturn]] void table_index_fault(const MachineTables& m, long state);

/// ACTION lookup for a state a parse reached over tables its GotoIndex has checked: the
/// initial state, a shift target or a goto target, each inside the table.
inline std::int16_t action_in(const MachineTables& m, std::int16_t state, std::size_t terminal) {
    return m.action[terminal * static_cast<std::size_t>(m.state_count) +
                    static_cast<std::size_t>(state)];
}

/// The ACTION cells of one terminal, by state: action_in for a terminal looked up over and
/// over (a token's reduces and its shift).
inline const std::int16_t* action_column(const MachineTables& m, std::size_t terminal) {
    return m.action + terminal * static_cast<std::size_t>(m.state_count);
}

/// ACTION lookup; a state outside the table is an internal fault.
inline std::int16_t action_of(const MachineTables& m, std::int16_t state, std::size_t terminal) {
    if (state < 0 || state >= m.state_count) {
        table_index_fault(m, state);
    }
    return action_in(m, state, terminal);
}

inline std::int16_t eof_action_of(const MachineTables& m, std::int16_t state) {
    if (state < 0 || state >= m.state_count) {
        table_index_fault(m, state);
    }
    return m.eof_action[state];
}

/// The state entered after reducing `nonterminal` with `state` uncovered, the grammar's
/// nonterminal count given. Numbers the machine never produces give 0, which no parse uses.
inline std::int16_t goto_state(const MachineTables& m, std::int16_t state, std::size_t nonterminal,
                               std::size_t nonterminal_count) {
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

inline std::int16_t goto_state(const MachineTables& m, std::int16_t state,
                               std::size_t nonterminal) {
    return goto_state(m, state, nonterminal, m.grammar->nonterminal_count);
}

/// The goto table unpacked for the driver: per nonterminal, the targets of every state from
/// its first exception to its last, so that a lookup indexes instead of searching. It gives
/// what goto_state gives, for every state and nonterminal.
///
/// Only over tables that keep a parse inside them: every shift and goto target is a state of
/// the machine and every production's left side a nonterminal of the grammar (the generator
/// refuses other tables, and the build from tables stops the program on them). A driver
/// holding the index may then look up ACTION (action_in) and gotos (known) without checking
/// each state it reached.
class GotoIndex {
public:
    struct Column {
        std::int32_t first = 0;
        std::int16_t default_target = 0;
        std::uint32_t count = 0;
        std::uint32_t start = 0;
    };

    /// An index over columns and targets that the generator wrote.
    constexpr GotoIndex(const Column* columns, std::size_t column_count,
                        const std::int16_t* targets)
        : columns_(columns), column_count_(column_count), targets_(targets) {}

    /// Builds the index of tables, after checking them.
    explicit GotoIndex(const MachineTables& m);
    GotoIndex(const GotoIndex&) = delete;
    GotoIndex& operator=(const GotoIndex&) = delete;

    /// The index of a machine: the generated one, or one built on first use and kept for
    /// the program's run.
    static const GotoIndex& of(const MachineTables& m);

    std::int16_t operator()(std::int16_t state, std::size_t nonterminal) const {
        if (nonterminal >= column_count_) {
            return 0;
        }
        return known(state, nonterminal);
    }

    /// The same for a production's left side, which the build has checked.
    std::int16_t known(std::int16_t state, std::size_t nonterminal) const {
        const Column& c = columns_[nonterminal];
        // A state below the first wraps around to a large offset. Both targets are read and one
        // kept, without a branch: which one is taken is hard to foretell. The targets end in a
        // spare entry, which a column without any reads.
        const auto offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(state) - c.first);
        const std::uint32_t listed = 0u - static_cast<std::uint32_t>(offset < c.count);
        const std::uint32_t target =
            static_cast<std::uint16_t>(targets_[c.start + (offset & listed)]);
        return static_cast<std::int16_t>((target & listed) |
                                         (static_cast<std::uint16_t>(c.default_target) & ~listed));
    }

private:
    std::vector<Column> built_columns_;
    std::vector<std::int16_t> built_targets_;
    const Column* columns_ = nullptr;
    std::size_t column_count_ = 0;
    const std::int16_t* targets_ = nullptr;
};

struct SimulatedReduce {
    bool accept;
    std::uint8_t states_to_pop;
    std::uint8_t nonterminal;
};

/// The production summary as the machine sees it: its own accept production is
/// accept, every other production a reduce record. Numbers past the productions (and
/// the folded productions, which have no rule to summarise) stop the program with
/// "invalid reduction index N".
SimulatedReduce simulate_reduce(const MachineTables& m, long production);

/// Names of the terminals that could be shifted next, in terminal order: for every
/// terminal the reduces the tables order are replayed on a copy of the state stack.
std::vector<std::string> expected_terminals(const MachineTables& m,
                                            std::span<const std::int16_t> states);

/// Terminals with a non-error ACTION entry in one state, in terminal order.
std::vector<std::string> expected_terminals_of_state(const MachineTables& m, std::int16_t state);

} // namespace velk::parser
