/*
 * Checks the generated tables by reading them cell by cell, then the index and the stacks the
 * driver builds on them. In an ACTION cell 0 means no action, a positive value shifts to the state
 * one below it, and a negative value reduces. A marked reduce names a run slot that holds the
 * production, so cells are decoded with reduced_production and not by arithmetic on the value.
 * Some tests pin numbers of the present grammar and change with it; others, such as the run and
 * goto tests, work out the answer a second way and hold for any grammar. Internal faults are
 * expected to end the process with code 101.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "parser/machine/recognizer.h"
#include "parser/machine/tables.h"
#include "parser/machine/tests/test_support.h"
#include "parser/src/token.h"

namespace velk::parser {
namespace {

using testing::Loc;
using testing::Recognizer;

// Literal tokens print with their quotes and token classes without. The indices are also the
// columns of the ACTION table: 52 for "velk" and 4 for int are used that way further down.
TEST(MachineTerminals, PrintedNames) {
    struct Case {
        std::size_t index;
        std::string name;
    };
    const std::vector<Case> cases{
        {0, "identifier"},   {1, "Indent"},    {3, "chunk"},       {4, "int"},
        {7, "\"::\""},       {28, "\")<-\""},  {44, "\"\\n\""},    {47, "fstring_start"},
        {48, "fstring_end"}, {52, "\"velk\""}, {111, "\"Logic\""}, {117, "\"const\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminal_name(c.index), c.name) << c.index;
    }
    // The newline terminal is four characters: quote, backslash, n, quote.
    EXPECT_EQ(terminal_name(44).size(), 4u);
    EXPECT_EQ(terminal_name(52).size(), 6u);
    // Two terminals with one name would collapse in the set and make an expected list ambiguous.
    std::set<std::string_view> distinct(std::begin(terminal_names), std::end(terminal_names));
    EXPECT_EQ(distinct.size(), terminal_count);
}

// One hit per terminal rules out both a terminal that no token can produce and two token kinds
// that share one.
TEST(MachineTerminals, TokenMappingCoversEveryTerminalOnce) {
    std::set<TokenKind> without;
    std::vector<int> hits(terminal_count, 0);
    for (std::size_t v = 0; v < token_kind_count; ++v) {
        const TerminalOfToken t = token_to_integer(v);
        if (!t.valid) {
            without.insert(static_cast<TokenKind>(v));
            // An invalid result carries terminal 0, which is also the index of "identifier", so a
            // caller has to look at `valid` before using the number.
            EXPECT_EQ(t.terminal, 0) << v;
            continue;
        }
        // Stops the test before an index past the end could be used to write into `hits`.
        ASSERT_LT(t.terminal, terminal_count);
        ++hits[t.terminal];
    }
    for (std::size_t t = 0; t < terminal_count; ++t) {
        EXPECT_EQ(hits[t], 1) << terminal_name(t);
    }
    const std::set<TokenKind> five{TokenKind::Comment, TokenKind::Illegal, TokenKind::Eof,
                                   TokenKind::Fstring, TokenKind::Semicolon};
    EXPECT_EQ(without, five);
    EXPECT_FALSE(token_to_integer(token_kind_count).valid);
}

// The coverage test above would still pass if two kinds had swapped terminals; these pairs,
// compared by name, would not.
TEST(MachineTerminals, TokenMappingSamples) {
    struct Case {
        TokenKind kind;
        std::string terminal;
    };
    // Kinds whose terminal is not at the same place in both orders.
    const std::vector<Case> cases{
        {TokenKind::Indent, "Indent"},
        {TokenKind::NewLine, "\"\\n\""},
        {TokenKind::Identifier, "identifier"},
        {TokenKind::Bang, "\"!\""},
        {TokenKind::Tilde, "\"~\""},
        {TokenKind::GtE, "\">=\""},
        {TokenKind::Gt, "\">\""},
        {TokenKind::FunctionReturn, "\")<-\""},
        {TokenKind::Make, "\"make\""},
        {TokenKind::Const, "\"const\""},
        {TokenKind::Chunk, "chunk"},
        {TokenKind::Deploy, "\"deploy\""},
        {TokenKind::Interact, "\"interact\""},
        {TokenKind::StateLogic, "\"Logic\""},
        {TokenKind::StateActor, "\"Actor\""},
        {TokenKind::Builtins, "\"Builtins\""},
    };
    for (const auto& c : cases) {
        const TerminalOfToken t = token_to_integer(static_cast<std::size_t>(c.kind));
        ASSERT_TRUE(t.valid) << token_name(c.kind);
        EXPECT_EQ(terminal_name(t.terminal), c.terminal) << token_name(c.kind);
    }
}

// Accepts are counted apart for ACTION and the end-of-input column, because a machine may accept
// at the end of input alone. `terminals` is the number of columns with at least one entry, and
// `productions` holds the distinct ones reduced anywhere, the accept included.
struct Counts {
    long states = 0, shifts = 0, reduces = 0, eof_states = 0, accepts_in_eof = 0,
         accepts_in_action = 0, terminals = 0;
    std::set<int> productions;
};

Counts count(const MachineTables& m) {
    Counts c;
    c.states = m.state_count;
    std::set<std::size_t> terminals;
    for (long s = 0; s < m.state_count; ++s) {
        for (std::size_t t = 0; t < terminal_count; ++t) {
            const std::int16_t v = action_of(m, static_cast<std::int16_t>(s), t);
            if (v != 0) {
                terminals.insert(t);
            }
            if (v > 0) {
                ++c.shifts;
                // A shift stores its target plus one, which keeps 0 free for "no action" although
                // state 0 exists.
                EXPECT_LT(v - 1, m.state_count);
            } else if (v < 0) {
                ++c.reduces;
                c.productions.insert(reduced_production(m, v));
                c.accepts_in_action += (reduced_production(m, v) == m.accept_production);
            }
        }
        const std::int16_t e = m.eof_action[s];
        EXPECT_LE(e, 0) << "nothing is shifted at the end of input";
        if (e < 0) {
            ++c.eof_states;
            c.productions.insert(reduced_production(m, e));
            c.accepts_in_eof += (reduced_production(m, e) == m.accept_production);
        }
    }
    c.terminals = static_cast<long>(terminals.size());
    return c;
}

// A reduce cell is marked exactly when its production is a pass-through, other than the
// machine's own accept, in ACTION and EOF_ACTION alike, and its run slot holds its production.
TEST(MachineTables, PassThroughReducesAreMarked) {
    for (const MachineTables* m : {&file_machine_tables, &expression_machine_tables}) {
        SCOPED_TRACE(m->name);
        std::set<std::uint16_t> slots;
        // An ASSERT in here returns from the lambda alone, so the other cells are still checked.
        // Those ASSERTs come first because the values they bound are used as indices right after.
        const auto check = [&](std::int16_t v) {
            if (v >= 0) {
                return;
            }
            const std::uint16_t p = reduced_production(*m, v);
            ASSERT_LT(p, production_count);
            EXPECT_EQ(marked_pass_through(v),
                      pass_through_productions[p] && p != m->accept_production)
                << p;
            if (marked_pass_through(v)) {
                ASSERT_LT(run_slot(v), m->run_slot_count);
                EXPECT_EQ(m->run_slots[run_slot(v)].production, p);
                slots.insert(run_slot(v));
            }
        };
        for (std::int16_t s = 0; s < m->state_count; ++s) {
            for (std::size_t t = 0; t < terminal_count; ++t) {
                check(action_of(*m, s, t));
            }
            check(m->eof_action[s]);
        }
        // Together with the inserts above this shows that the slot table has no leftovers: each
        // slot is named by some cell. The lower bound after it keeps the test from passing on a
        // table without marks.
        EXPECT_EQ(slots.size(), m->run_slot_count) << "a slot no cell names";
        EXPECT_GT(slots.size(), 100u);
    }
    // The accept productions forward their symbol, yet each is an accept in its machine.
    EXPECT_TRUE(pass_through_productions[file_accept_production]);
    EXPECT_TRUE(pass_through_productions[expression_accept_production]);
}

// The states each state is entered from, found from the tables alone: the shifts are the
// positive cells, and a reduce of n symbols in a state uncovers the states n edges back, each
// of which goes over the production's left side to its goto. Walking back over the edges
// found so far until no more turn up gives every edge of the machine.
std::vector<std::set<std::int16_t>> entered_from(const MachineTables& m) {
    std::vector<std::set<std::int16_t>> from(static_cast<std::size_t>(m.state_count));
    std::set<std::pair<std::int16_t, std::uint16_t>> reduces;
    for (std::int16_t s = 0; s < m.state_count; ++s) {
        // The extra round, t equal to terminal_count, stands for the end-of-input column, which is
        // kept in a table of its own.
        for (std::size_t t = 0; t <= terminal_count; ++t) {
            const std::int16_t v = t < terminal_count ? action_of(m, s, t) : m.eof_action[s];
            if (v > 0) {
                from[static_cast<std::size_t>(v - 1)].insert(s);
            } else if (v < 0 && reduced_production(m, v) != m.accept_production) {
                reduces.emplace(s, reduced_production(m, v));
            }
        }
    }
    // Each new edge can uncover more states for a longer reduce, so the passes repeat until one
    // adds nothing. This ends because the sets just grow and cannot hold more than state_count
    // states each.
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto& [state, p] : reduces) {
            // For an empty production the loop below does not run and the state itself is the one
            // uncovered. For a production of two symbols the set is replaced twice, first by the
            // states one edge back and then by those two edges back.
            std::set<std::int16_t> uncovered{state};
            for (std::size_t i = 0; i < production_summaries[p].length; ++i) {
                std::set<std::int16_t> back;
                for (std::int16_t s : uncovered) {
                    back.insert(from[static_cast<std::size_t>(s)].begin(),
                                from[static_cast<std::size_t>(s)].end());
                }
                uncovered = std::move(back);
            }
            for (std::int16_t b : uncovered) {
                const std::int16_t to = goto_state(m, b, production_summaries[p].nonterminal);
                // The second part of insert's result is true for a new edge alone, which is what
                // asks for another pass.
                grown |= from[static_cast<std::size_t>(to)].insert(b).second;
            }
        }
    }
    return from;
}

// For every marked cell and every state the cell's state is entered from, the run's end the
// tables give is the state its reduces one by one lead to.
TEST(MachineTables, RunEndsAreWhereTheirReducesLead) {
    for (const MachineTables* m : {&file_machine_tables, &expression_machine_tables}) {
        SCOPED_TRACE(m->name);
        const auto from = entered_from(*m);
        std::size_t runs = 0;
        std::size_t longer = 0;
        for (std::int16_t s = 0; s < m->state_count; ++s) {
            for (std::size_t t = 0; t <= terminal_count; ++t) {
                // One column is read for the whole run, because reduces do not consume the
                // lookahead.
                const auto cell = [&](std::int16_t state) {
                    return t < terminal_count ? action_of(*m, state, t) : m->eof_action[state];
                };
                const std::int16_t v = cell(s);
                if (!marked_pass_through(v)) {
                    continue;
                }
                const RunSlot& slot = m->run_slots[run_slot(v)];
                // A pass-through pops one state and pushes one, so the state beneath stays the
                // same through the whole run. That is why a slot and the state below are enough to
                // look up where the run ends.
                for (std::int16_t below : from[static_cast<std::size_t>(s)]) {
                    std::uint16_t p = slot.production;
                    std::int16_t top = goto_state(*m, below, production_summaries[p].nonterminal);
                    std::size_t steps = 1;
                    // Follows the run one reduce at a time, each going over its left side from the
                    // same `below`, until the cell on top is no marked reduce. What it finds does
                    // not depend on the stored ends.
                    for (std::int16_t w = cell(top); marked_pass_through(w); w = cell(top)) {
                        p = reduced_production(*m, w);
                        top = goto_state(*m, below, production_summaries[p].nonterminal);
                        ++steps;
                    }
                    ASSERT_EQ(run_end(*m, slot, below), top)
                        << "from state " << s << " over " << below << " on " << t;
                    ++runs;
                    // Counts runs of three reduces or more; the bounds after the loops make sure
                    // that both short and long runs were met.
                    longer += steps > 2;
                }
            }
        }
        EXPECT_GT(runs, 1000u);
        EXPECT_GT(longer, 100u);
    }
}

// These figures belong to the present grammar and need new values when it changes. Production 657
// is the file machine's accept and 658 the expression machine's; each machine reduces its own
// exactly once, at the end of input, and the other's nowhere.
TEST(MachineTables, GeneratedCounts) {
    const Counts file = count(file_machine_tables);
    EXPECT_EQ(file.states, 985);
    EXPECT_EQ(file.shifts, 7566);
    EXPECT_EQ(file.reduces, 10002);
    EXPECT_EQ(file.eof_states, 95);
    EXPECT_EQ(file.productions.size(), 493u);
    EXPECT_EQ(file.accepts_in_action, 0);
    EXPECT_EQ(file.accepts_in_eof, 1);
    EXPECT_EQ(file.productions.count(658), 0u);

    const Counts expr = count(expression_machine_tables);
    EXPECT_EQ(expr.states, 273);
    EXPECT_EQ(expr.terminals, 52);
    EXPECT_EQ(expr.productions.size(), 146u);
    EXPECT_EQ(expr.accepts_in_action, 0);
    EXPECT_EQ(expr.accepts_in_eof, 1);
    EXPECT_EQ(expr.productions.count(657), 0u);

    // Every production a table orders has a rule, and none of the folded ones does.
    for (const auto* c : {&file, &expr}) {
        for (int p : c->productions) {
            EXPECT_TRUE(production_summaries[p].written) << p;
        }
    }
    const std::vector<int> folded{0, 14, 17, 161, 186, 191, 236, 245, 461, 472, 619, 652};
    for (int p : folded) {
        EXPECT_FALSE(production_summaries[p].written) << p;
        EXPECT_EQ(file.productions.count(p) + expr.productions.count(p), 0u) << p;
    }
}

// An arm is a default target with a list of exceptions. One without exceptions leads to the same
// state from wherever it is taken: 71 of the file machine's 120 arms in use are of that kind, so
// 49 do depend on the state.
TEST(MachineTables, GotoArms) {
    struct Expect {
        const MachineTables* m;
        int with_targets, single;
    };
    for (const auto& e :
         {Expect{&file_machine_tables, 120, 71}, Expect{&expression_machine_tables, 42, 22}}) {
        int with_targets = 0, single = 0;
        for (std::size_t nt = 0; nt < nonterminal_count; ++nt) {
            const GotoArm& arm = e.m->goto_arms[nt];
            if (arm.default_target != 0 || arm.exception_count != 0) {
                ++with_targets;
                single += arm.exception_count == 0;
            }
        }
        EXPECT_EQ(with_targets, e.with_targets) << e.m->name;
        EXPECT_EQ(single, e.single) << e.m->name;
    }
    // The expression machine's identifier arm has the most exceptions.
    EXPECT_EQ(expression_machine_tables.goto_arms[147].exception_count, 36);
    // A nonterminal past the table and one without any goto in this machine both give 0. The
    // second, 216, is the left side of production 658, which the file machine does not reduce.
    EXPECT_EQ(goto_state(file_machine_tables, 0, nonterminal_count + 5), 0);
    EXPECT_EQ(goto_state(file_machine_tables, 0, 216), 0);
}

// The unpacked goto table, the generated one and one built from the tables (which also
// checks them closed), gives what the packed one gives, for every state (one past each end
// too) and nonterminal (and past them).
TEST(MachineTables, GotoIndexMatchesPackedGotos) {
    for (const MachineTables* m : {&file_machine_tables, &expression_machine_tables}) {
        SCOPED_TRACE(m->name);
        const GotoIndex& index = GotoIndex::of(*m);
        EXPECT_EQ(&index, m->gotos);
        const GotoIndex built(*m);
        std::size_t mismatches = 0;
        // Runs from -1 to state_count, both outside the table, in a wider type than the tables
        // use. Out there the index has to agree with goto_state as well instead of reading past
        // its storage.
        for (std::int32_t state = -1; state <= m->state_count; ++state) {
            for (std::size_t nt = 0; nt <= nonterminal_count + 1; ++nt) {
                const auto s = static_cast<std::int16_t>(state);
                // Mismatches are summed and checked once per machine, since a wrong table could
                // otherwise print a failure for each pair of state and nonterminal.
                mismatches += index(s, nt) != goto_state(*m, s, nt);
                mismatches += built(s, nt) != goto_state(*m, s, nt);
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// Tables without a generated index get one built on first use and kept.
TEST(MachineTables, GotoIndexBuiltOnceWithoutGeneratedOne) {
    // A copy, so that clearing its index leaves the shared tables as they are.
    MachineTables m = file_machine_tables;
    m.gotos = nullptr;
    const GotoIndex& index = GotoIndex::of(m);
    // The same address on the second call shows that the index was kept and not built again.
    EXPECT_EQ(&index, &GotoIndex::of(m));
    EXPECT_NE(&index, file_machine_tables.gotos);
    EXPECT_EQ(index(0, 110), goto_state(m, 0, 110));
}

TEST(MachineTables, TellingRows) {
    const MachineTables& m = file_machine_tables;
    EXPECT_EQ(expected_terminals_of_state(m, 0), std::vector<std::string>{"\"velk\""});
    // Takes the target of the shift on "velk", column 52, with the stored plus one removed; the
    // ASSERT that follows makes sure the cell was a shift before the state is used.
    const std::int16_t after_velk = action_of(m, 0, 52) - 1;
    ASSERT_GT(action_of(m, 0, 52), 0);
    EXPECT_EQ(expected_terminals_of_state(m, after_velk),
              (std::vector<std::string>{"identifier", "\"package\"", "\"asset\""}));

    const std::int16_t accepting = goto_state(m, 0, 110);
    EXPECT_TRUE(expected_terminals_of_state(m, accepting).empty());
    // An accept is never marked, so its cell keeps the plain form -(production + 1): production
    // 657 is stored as -658.
    EXPECT_EQ(m.eof_action[accepting], -(file_accept_production + 1));

    const MachineTables& e = expression_machine_tables;
    const std::int16_t expr_accepting = goto_state(e, 0, 133);
    EXPECT_EQ(e.eof_action[expr_accepting], -(expression_accept_production + 1));
    // After an int the row holds 28 entries, most of them reduces.
    const std::int16_t after_int = action_of(e, 0, 4) - 1;
    ASSERT_GE(after_int, 0);
    EXPECT_EQ(expected_terminals_of_state(e, after_int).size(), 28u);
}

// Whether a production accepts depends on the machine: 657 ends a file parse, yet in the
// expression machine it is an ordinary reduce of one symbol. For an accept the pop count and the
// nonterminal mean nothing and are not compared.
TEST(MachineTables, SimulatedReduce) {
    struct Case {
        const MachineTables* m;
        long production;
        bool accept;
        int pop, nonterminal;
    };
    const std::vector<Case> cases{
        {&file_machine_tables, 657, true, 0, 0},
        {&file_machine_tables, 658, false, 1, 216},
        {&expression_machine_tables, 658, true, 0, 0},
        {&expression_machine_tables, 657, false, 1, 215},
        {&file_machine_tables, 232, false, 5, 110},
        {&file_machine_tables, 482, false, 0, 174},
        {&expression_machine_tables, 269, false, 10, 118},
        {&expression_machine_tables, 154, false, 0, 93},
    };
    for (const auto& c : cases) {
        const SimulatedReduce r = simulate_reduce(*c.m, c.production);
        EXPECT_EQ(r.accept, c.accept) << c.production;
        if (!c.accept) {
            EXPECT_EQ(r.states_to_pop, c.pop) << c.production;
            EXPECT_EQ(r.nonterminal, c.nonterminal) << c.production;
        }
    }
}

// EXPECT_EXIT runs each statement in a child process, so the test itself survives the exit. The
// indices are the first ones out of range, such as state 985 of a machine whose last state is 984,
// with -1 for the other end.
TEST(MachineTablesDeathTest, InternalFaults) {
    EXPECT_EXIT(simulate_reduce(file_machine_tables, 659), ::testing::ExitedWithCode(101),
                "invalid reduction index 659");
    EXPECT_EXIT(simulate_reduce(file_machine_tables, -1), ::testing::ExitedWithCode(101),
                "invalid reduction index -1");
    EXPECT_EXIT(terminal_name(118), ::testing::ExitedWithCode(101),
                "internal error: entered unreachable code");
    EXPECT_EXIT(action_of(file_machine_tables, 985, 0), ::testing::ExitedWithCode(101),
                "index out of range");
}

// The driver's index is built only over tables that keep a parse inside them: a shift or a
// goto to a state past the table, a production without its nonterminal, or a run slot whose
// row of ends lies past the table, stops the program there, before a lookup could read past.
TEST(MachineTablesDeathTest, IndexRefusesTablesLeadingOutside) {
    const MachineTables& m = file_machine_tables;
    const auto states = m.state_count;
    // Writable copies of the tables that MachineTables reaches through pointers. They must outlive
    // the `bad` tables built over them below.
    struct Tables {
        std::vector<std::int16_t> action;
        std::vector<GotoArm> arms;
        std::vector<ProductionSummary> summaries;
        std::vector<RunSlot> runs;
    };
    struct Case {
        const char* what;
        void (*spoil)(Tables&, std::int16_t states);
        const char* message;
    };
    // Each case spoils one entry. ACTION is stored by column, state_count cells per terminal, so
    // state 0 on "velk" is cell 52 * 985 = 51220. The value 986 written there means a shift to
    // state 985, one past the last. Goto targets are stored without the plus one, so there 985
    // itself is the bad state. The run case sets a row to the first index after the table of ends.
    const Case cases[] = {
        {"shift",
         [](Tables& t, std::int16_t n) {
             // State 0 on "velk", the column of terminal 52.
             t.action[52 * static_cast<std::size_t>(n)] = static_cast<std::int16_t>(n + 1);
         },
         "index out of range: state 985 of the file machine"},
        {"goto", [](Tables& t, std::int16_t n) { t.arms[3].default_target = n; },
         "index out of range: state 985 of the file machine"},
        {"production", [](Tables& t, std::int16_t) { t.summaries[7].nonterminal = 250; },
         "production 7 of the file machine has no nonterminal"},
        {"run", [](Tables& t, std::int16_t) { t.runs[3].row = file_machine_tables.run_end_count; },
         "run slot 3 of the file machine leaves its tables"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tables t{{m.action, m.action + static_cast<std::size_t>(states) * terminal_count},
                 {m.goto_arms, m.goto_arms + nonterminal_count},
                 {velk_grammar.production_summaries,
                  velk_grammar.production_summaries + velk_grammar.production_count},
                 {m.run_slots, m.run_slots + m.run_slot_count}};
        c.spoil(t, states);
        // The summaries hang off the grammar and not off the machine, so the grammar is copied too
        // and `bad` is pointed at the copy.
        GrammarTables grammar = velk_grammar;
        grammar.production_summaries = t.summaries.data();
        MachineTables bad = m;
        bad.grammar = &grammar;
        bad.action = t.action.data();
        bad.goto_arms = t.arms.data();
        bad.run_slots = t.runs.data();
        // The constructor is called directly because GotoIndex::of would return the generated
        // index that `bad` still points to and check nothing.
        EXPECT_EXIT(GotoIndex{bad}, ::testing::ExitedWithCode(101), c.message);
    }
}

// Steps called by hand on stacks that do not fit their production. The messages are regular
// expressions, hence the escaped parentheses in the first one.
TEST(MachineSymbolStackDeathTest, StepChecks) {
    using Symbols = Recognizer::Symbols;
    // Production 232 has five symbols: too few entries trips the length check.
    EXPECT_EXIT(
        {
            Symbols s;
            s.push_back({Loc{}, {0, 0, Token(TokenKind::Velk)}, Loc{}});
            (void)Recognizer::generic_step(232, "", std::nullopt, s);
        },
        ::testing::ExitedWithCode(101), "assertion failed: __symbols.len\\(\\) >= 5");
    // A one-symbol production on an empty stack, and a token where a nonterminal belongs.
    EXPECT_EXIT(
        {
            Symbols s;
            (void)Recognizer::generic_step(150, "", std::nullopt, s);
        },
        ::testing::ExitedWithCode(101), "symbol type mismatch");
    // Here the length is right and the entry is wrong: an identifier token lies where production
    // 150 needs a reduced symbol.
    EXPECT_EXIT(
        {
            Symbols s;
            s.push_back({Loc{}, {0, 0, Token(TokenKind::Identifier, "x")}, Loc{}});
            (void)Recognizer::generic_step(150, "", std::nullopt, s);
        },
        ::testing::ExitedWithCode(101), "symbol type mismatch");
}

// The 40 characters are more than common std::string implementations keep inside the object, so
// the text lives on the heap and has to come through the move whole, with both locations. The
// alternative is named by its index, 1 for the string.
TEST(MachineSymbolStack, PopVariantMovesAndChecks) {
    using V = std::variant<Token, std::string>;
    SymbolStack<V, Loc> s;
    s.push_back({Loc{1, 2}, V{std::in_place_index<1>, std::string(40, 'x')}, Loc{3, 4}});
    auto popped = pop_variant<1>(s);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(popped.value, std::string(40, 'x'));
    EXPECT_EQ(popped.start, (Loc{1, 2}));
    EXPECT_EQ(popped.end, (Loc{3, 4}));
    s.push_back({Loc{}, V{Token(TokenKind::Comma)}, Loc{}});
    // The entry on top holds alternative 0, so asking for 1 is a fault. The pop happens in the
    // child process, and the stack here keeps its entry.
    EXPECT_EXIT(pop_variant<1>(s), ::testing::ExitedWithCode(101), "symbol type mismatch");
}

// The state stack against a vector doing the same: pushes past its first storage, then
// reduces of every length from none to all but one state.
TEST(MachineStateStack, ReplaceTopMatchesVector) {
    StateStack stack;
    std::vector<std::int16_t> model;
    const auto same = [&] {
        return std::vector<std::int16_t>(stack.view().begin(), stack.view().end()) == model;
    };
    for (std::int16_t s = 0; s < 600; ++s) {
        stack.push_back(s);
        model.push_back(s);
    }
    ASSERT_TRUE(same());
    // Each call drops n states and pushes one, so n = 0 grows the stack. From 600 the sizes are
    // 601, 601, 600, 594, 595, 496 and 496. The new states start at 1000, apart from the 0 to 599
    // pushed before, so a stale entry would stand out.
    for (std::size_t n : {0u, 1u, 2u, 7u, 0u, 100u, 1u}) {
        stack.replace_top(n, static_cast<std::int16_t>(1000 + n));
        model.resize(model.size() - n);
        model.push_back(static_cast<std::int16_t>(1000 + n));
        ASSERT_TRUE(same()) << n;
        EXPECT_EQ(stack.back(), model.back());
        // The state just below the new top must be untouched, as a goto is looked up from there.
        EXPECT_EQ(stack[model.size() - 2], model[model.size() - 2]);
    }
    // Drops 495 of the 496 states, the deepest reduce possible, as the start state has to stay
    // below the new one.
    stack.replace_top(stack.size() - 1, 5);
    EXPECT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0], 0);
    EXPECT_EQ(stack.back(), 5);
    stack.clear();
    EXPECT_EQ(stack.size(), 0u);
    stack.push_back(9);
    EXPECT_EQ(stack.view().size(), 1u);
    EXPECT_EQ(stack.back(), 9);
}

// Gives the point where an empty production is placed: the start of the lookahead if there is one,
// else the end of the symbol on top, and {0, 0} with neither. The symbol's start, {0, 1}, differs
// from its end so that the two cannot be confused.
TEST(MachineSymbolStack, EmptySpanLocation) {
    Recognizer::Symbols s;
    EXPECT_EQ(empty_span_location(s, std::optional<Loc>{}), (Loc{0, 0}));
    s.push_back({Loc{0, 1}, {0, 0, std::nullopt}, Loc{0, 7}});
    EXPECT_EQ(empty_span_location(s, std::optional<Loc>{}), (Loc{0, 7}));
    EXPECT_EQ(empty_span_location(s, std::optional<Loc>{Loc{2, 3}}), (Loc{2, 3}));
}

} // namespace
} // namespace velk::parser
