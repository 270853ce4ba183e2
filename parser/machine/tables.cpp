/*
 * Looks up, unpacks and checks the tables of a parse machine. Building a GotoIndex first runs
 * check_closed, which stops the program on tables that could lead a parse to a state outside them,
 * and then spreads the sorted goto exceptions into directly indexed columns. The expected-token
 * lists work from the tables themselves: expected_terminals replays the reduces of a terminal on a
 * scratch stack, taking one step at a time through simulate_reduce and goto_state. State kept
 * between calls is the map of built indexes in GotoIndex::of, guarded by a mutex.
 */
#include "parser/machine/grammar_tables.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/fatal.h"

namespace velk::parser {

void table_index_fault(const MachineTables& m, long state) {
    support::fatal("index out of range: state " + std::to_string(state) + " of the " + m.name +
                   " machine");
}

// Undoes the marking of a cell: -16387 gives slot 16387 - 1 - 16384 = 2. check_closed checks the
// slots but not the cells that name them, so the bound is tested here.
std::uint16_t marked_production(const MachineTables& m, std::int16_t v) {
    const std::uint16_t slot = run_slot(v);
    if (slot >= m.run_slot_count) {
        support::fatal("invalid action code " + std::to_string(v));
    }
    return m.run_slots[slot].production;
}

std::string_view terminal_name(const GrammarTables& g, std::size_t terminal) {
    if (terminal >= g.terminal_count) {
        support::fatal("internal error: entered unreachable code");
    }
    return g.terminal_names[terminal];
}

namespace {

// Stops the program unless a parse over the tables can only reach their own states.
void check_closed(const MachineTables& m) {
    const GrammarTables& g = *m.grammar;
    const auto in_range = [&](long state) {
        if (state < 0 || state >= m.state_count) {
            table_index_fault(m, state);
        }
    };
    // Shifts are the positive cells: only the largest can leave the machine, and a plain
    // maximum runs in vector steps. The first cell out of range is looked up only then.
    const std::size_t cells = static_cast<std::size_t>(m.state_count) * g.terminal_count;
    // Starting at 0 lets a table without shifts pass, since errors and reduces never raise it.
    std::int16_t highest = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        highest = std::max(highest, m.action[i]);
    }
    // A cell holds its target plus one: with 10 states, 10 shifts to state 9 and passes, while 11
    // would shift to state 10.
    if (highest - 1 >= m.state_count) {
        for (std::size_t i = 0; i < cells; ++i) {
            if (m.action[i] > 0) {
                in_range(m.action[i] - 1);
            }
        }
    }
    for (std::size_t nt = 0; nt < g.nonterminal_count; ++nt) {
        const GotoArm& arm = m.goto_arms[nt];
        in_range(arm.default_target);
        for (std::size_t e = 0; e < arm.exception_count; ++e) {
            in_range(m.goto_exceptions[arm.first_exception + e].target);
        }
    }
    for (std::size_t p = 0; p < g.production_count; ++p) {
        if (g.production_summaries[p].nonterminal >= g.nonterminal_count) {
            support::fatal("production " + std::to_string(p) + " of the " + m.name +
                           " machine has no nonterminal");
        }
    }
    // A run's end is read from its slot's row at the class of the state below.
    for (std::size_t slot = 0; slot < m.run_slot_count; ++slot) {
        const RunSlot& r = m.run_slots[slot];
        // The sum is taken in std::size_t so that a large row cannot wrap around. With 4 classes
        // and 16 ends, row 12 still fits, as it uses entries 12 to 15.
        if (r.row + std::size_t{m.run_class_count} > m.run_end_count ||
            r.production >= g.production_count) {
            support::fatal("run slot " + std::to_string(slot) + " of the " + m.name +
                           " machine leaves its tables");
        }
    }
    // Together with the row check above, this keeps the index that run_end computes inside
    // run_ends.
    for (long state = 0; state < m.state_count; ++state) {
        if (m.run_classes[state] >= m.run_class_count) {
            table_index_fault(m, state);
        }
    }
    for (std::size_t i = 0; i < m.run_end_count; ++i) {
        in_range(m.run_ends[i]);
    }
}

} // namespace

GotoIndex::GotoIndex(const MachineTables& m) {
    check_closed(m);
    const std::size_t count = m.grammar->nonterminal_count;
    std::vector<Column>& columns = built_columns_;
    std::vector<std::int16_t>& targets = built_targets_;
    columns.resize(count);
    for (std::size_t nt = 0; nt < count; ++nt) {
        const GotoArm& arm = m.goto_arms[nt];
        Column& c = columns[nt];
        c.default_target = arm.default_target;
        // Set for an empty column too, because known reads the entry at start even when it then
        // keeps the default.
        c.start = static_cast<std::uint32_t>(targets.size());
        if (arm.exception_count == 0) {
            continue;
        }
        const GotoException* first = m.goto_exceptions + arm.first_exception;
        const GotoException* last = first + arm.exception_count - 1;
        c.first = first->state;
        // Exceptions at states 3 and 6 give first 3 and count 4: the entries for 4 and 5 hold the
        // default target.
        c.count = static_cast<std::uint32_t>(last->state - first->state + 1);
        // One walk along the sorted exceptions: at each state, the first exception not below it
        // is the one goto_state's search finds.
        const GotoException* e = first;
        for (std::int32_t state = first->state; state <= last->state; ++state) {
            // Cannot run past the last exception, whose state is never below the loop's.
            while (e->state < state) {
                ++e;
            }
            targets.push_back(e->state == state ? e->target : arm.default_target);
        }
    }
    targets.push_back(0); // the spare entry (see known)
    // Taken only after the last push_back, which may move the targets to new storage.
    columns_ = columns.data();
    column_count_ = columns.size();
    targets_ = targets.data();
}

const GotoIndex& GotoIndex::of(const MachineTables& m) {
    if (m.gotos != nullptr) {
        return *m.gotos;
    }
    static std::mutex mutex;
    static std::map<const MachineTables*, std::unique_ptr<const GotoIndex>> built;
    const std::lock_guard<std::mutex> lock(mutex);
    // The key is the address of the tables, so they must stay in place while the program uses the
    // index. The slot stays null if a build throws, and the next call tries again.
    auto& slot = built[&m];
    if (!slot) {
        slot = std::make_unique<const GotoIndex>(m);
    }
    return *slot;
}

SimulatedReduce simulate_reduce(const MachineTables& m, long production) {
    const GrammarTables& g = *m.grammar;
    if (production < 0 || production >= static_cast<long>(g.production_count) ||
        !g.production_summaries[production].written) {
        support::fatal("invalid reduction index " + std::to_string(production));
    }
    // Tested before the summary is read; the zeros returned with accept carry no meaning.
    if (production == m.accept_production) {
        return {true, 0, 0};
    }
    const ProductionSummary& s = g.production_summaries[production];
    return {false, s.length, s.nonterminal};
}

namespace {

// Whether `terminal` would be shifted (or accepted) after the reduces it causes.
// `scratch` is the caller's copy of the state stack and is consumed.
bool would_shift(const MachineTables& m, std::vector<std::int16_t>& scratch, std::size_t terminal) {
    // Each round either decides on a shift, error or accept, or performs one reduce and looks up
    // the same terminal again in the state its goto enters. Marked cells are replayed reduce by
    // reduce, without using the run ends.
    for (;;) {
        if (scratch.empty()) {
            support::fatal("state stack is empty");
        }
        const std::int16_t v = action_of(m, scratch.back(), terminal);
        if (v >= 0) {
            return v > 0;
        }
        const SimulatedReduce r = simulate_reduce(m, reduced_production(m, v));
        if (r.accept) {
            return true;
        }
        // One state must remain for the goto to start from, so popping 3 of 3 states stops the
        // program and popping 2 of 3 does not.
        if (r.states_to_pop >= scratch.size()) {
            support::fatal("state stack is empty");
        }
        scratch.resize(scratch.size() - r.states_to_pop);
        scratch.push_back(goto_state(m, scratch.back(), r.nonterminal));
    }
}

} // namespace

std::vector<std::string> expected_terminals(const MachineTables& m,
                                            std::span<const std::int16_t> states) {
    std::vector<std::string> names;
    std::vector<std::int16_t> scratch;
    scratch.reserve(states.size() + 8);
    const std::size_t terminals = m.grammar->terminal_count;
    for (std::size_t t = 0; t < terminals; ++t) {
        // Refilled for each terminal, since the replay before it has changed the stack.
        scratch.assign(states.begin(), states.end());
        if (would_shift(m, scratch, t)) {
            names.emplace_back(m.grammar->terminal_names[t]);
        }
    }
    return names;
}

std::vector<std::string> expected_terminals_of_state(const MachineTables& m, std::int16_t state) {
    std::vector<std::string> names;
    for (std::size_t t = 0; t < m.grammar->terminal_count; ++t) {
        // A reduce counts as well as a shift, so this may name a terminal that expected_terminals
        // leaves out because its reduces end in an error.
        if (action_of(m, state, t) != 0) {
            names.emplace_back(m.grammar->terminal_names[t]);
        }
    }
    return names;
}

} // namespace velk::parser
