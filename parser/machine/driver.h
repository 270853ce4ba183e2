#pragma once

// The LR driver shared by every parse machine. It owns the state and symbol stacks of one
// parse, pulls tokens one at a time, shifts and reduces by the tables and ends with
// the start symbol's value or the first error; nothing recovers.
//
// What the grammar builds is supplied by a semantics type S (the grammar actions):
//
//   S::Token, S::Location, S::UserError   the front end's token, position, error
//   S::Value                              the symbol stack's value type (__Symbol)
//   S::Result                             the start symbol's value
//   static std::size_t S::token_variant(const Token&)     Token variant number
//   Value s.terminal_symbol(Token&&)                       a shifted token's symbol
//   outcome s.reduce(std::string_view source, std::uint16_t production,
//                const std::optional<Location>& lookahead_start, SymbolStack<Value, Location>&)
//           the reduce step of one production: pop its symbols (moving values), build
//           the value, push one entry; an error pushes nothing. The outcome tests true
//           on success, else its error() is the UserError (tl::expected<void, UserError>
//           or the like)
//   Result s.accept(SymbolStack<Value, Location>&)         pops the start symbol's value
//   void s.shift(SymbolStack<Value, Location>&, Location start, Token&&, Location end)
//           optional: pushes a shifted token's entry (else terminal_symbol's value is pushed)
//   void s.pass_through_check(std::uint16_t production, SymbolStack<Value, Location>&)
//           optional: for a reduce the tables mark as a pass-through (its production carries
//           its one symbol on unchanged), checks the symbol, and the driver takes the run of
//           pass-throughs it starts at once, to the state the tables give; without it, a
//           marked reduce runs as any other
//
// A token source has next() returning
//   std::optional<tl::expected<SpannedToken<Token, Location>, UserError>>
// where std::nullopt is the end of the stream.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "parser/machine/grammar_tables.h"
#include "parser/machine/parse_error.h"
#include "parser/machine/symbol_stack.h"
#include "support/fatal.h"

namespace velk::parser {

template <class S>
using MachineError = ParseError<typename S::Token, typename S::Location, typename S::UserError>;

template <class S, class Stack>
concept PassThroughSemantics = requires(S& s, std::uint16_t production, Stack& symbols) {
    s.pass_through_check(production, symbols);
};

template <class S, class Stack>
concept ShiftingSemantics = requires(S& s, Stack& symbols, typename S::Location location,
                                     typename S::Token token) {
    s.shift(symbols, location, std::move(token), location);
};

template <class S> class Machine {
public:
    using Token = typename S::Token;
    using Location = typename S::Location;
    using Value = typename S::Value;
    using UserError = typename S::UserError;
    using Result = typename S::Result;
    using Symbols = SymbolStack<Value, Location>;
    using Error = MachineError<S>;

    Machine(const MachineTables& tables, S& semantics)
        : tables_(tables), grammar_(*tables.grammar), gotos_(GotoIndex::of(tables)),
          semantics_(semantics) {}

    template <class TokenSource>
    tl::expected<Result, Error> parse(std::string_view source, TokenSource& tokens) {
        source_ = source;
        states_.clear();
        states_.push_back(0);
        symbols_.clear();
        Location last{};
        // The tables' fields the loop reads, copied once: no store to the stacks can make
        // the compiler fetch locals again.
        const MachineTables tables = tables_;
        const GrammarTables grammar = grammar_;
        for (;;) {
            auto item = tokens.next();
            if (!item) {
                return finish(last);
            }
            if (!*item) {
                return fail(typename Error::User{std::move(item->error())});
            }
            SpannedToken<Token, Location>& triple = **item;
            last = triple.end;
            const TerminalOfToken t = token_to_integer(grammar, S::token_variant(triple.token));
            if (!t.valid) {
                return unrecognized(std::move(triple));
            }
            const std::int16_t* const column = action_column(tables, t.terminal);
            for (;;) {
                // Every state on the stack is one the checked tables lead to.
                const std::int16_t v = column[states_.back()];
                if (v > 0) {
                    states_.push_back(static_cast<std::int16_t>(v - 1));
                    if constexpr (ShiftingSemantics<S, Symbols>) {
                        semantics_.shift(symbols_, std::move(triple.start), std::move(triple.token),
                                         std::move(triple.end));
                    } else {
                        // Built in place: the token's value is moved once more, into its entry.
                        symbols_.emplace_back(std::move(triple.start),
                                              semantics_.terminal_symbol(std::move(triple.token)),
                                              std::move(triple.end));
                    }
                    break;
                }
                if (v == 0) {
                    return unrecognized(std::move(triple));
                }
                if constexpr (PassThroughSemantics<S, Symbols>) {
                    if (marked_pass_through(v)) {
                        pass_through_run(run_slot(v), tables);
                        continue;
                    }
                }
                const Step step = reduce(v, &triple.start, tables, grammar);
                if (step == Step::Accepted) {
                    // Only the end-of-input table orders an accept; a pending token is extra.
                    result_.reset();
                    return fail(typename Error::ExtraToken{std::move(triple)});
                }
                if (step == Step::Failed) {
                    return fail(typename Error::User{std::move(*error_)});
                }
            }
        }
    }

    /// Ends the next parse's input just before a token that starts at `next`: the reduces at
    /// the end of the input see that start as their lookahead's, as if the token followed.
    void end_before(Location next) { end_before_ = std::move(next); }

    /// The stacks as the last parse left them (for tests and diagnostics).
    std::span<const std::int16_t> states() const { return states_.view(); }
    const Symbols& symbols() const { return symbols_; }

private:
    enum class Step { Continue, Accepted, Failed };

    tl::expected<Result, Error> finish(const Location& last) {
        for (;;) {
            const std::int16_t v = eof_action_of(tables_, states_.back());
            if (v >= 0) {
                return fail(typename Error::UnrecognizedEof{
                    last, expected_terminals(tables_, states_.view())});
            }
            if constexpr (PassThroughSemantics<S, Symbols>) {
                if (marked_pass_through(v)) {
                    pass_through_run(run_slot(v), tables_);
                    continue;
                }
            }
            const Step step = reduce(v, end_before_ ? &*end_before_ : nullptr, tables_, grammar_);
            if (step == Step::Accepted) {
                tl::expected<Result, Error> out{std::move(*result_)};
                result_.reset();
                release();
                return out;
            }
            if (step == Step::Failed) {
                return fail(typename Error::User{std::move(*error_)});
            }
        }
    }

    // The reduce dispatcher for a reduce cell: the production's step, then the goto. The
    // tables come from the caller, which may hold them in locals.
    [[gnu::always_inline]] Step reduce(std::int16_t cell, const Location* lookahead_start,
                                       const MachineTables& tables, const GrammarTables& grammar) {
        const std::uint16_t production = reduced_production(tables, cell);
        if (production >= grammar.production_count) [[unlikely]] {
            invalid_action(production);
        }
        if (production == tables.accept_production) {
            result_.emplace(semantics_.accept(symbols_));
            return Step::Accepted;
        }
        std::optional<Location> lookahead;
        if (lookahead_start != nullptr) {
            lookahead = *lookahead_start;
        }
        auto done = semantics_.reduce(source_, production, lookahead, symbols_);
        if (!done) {
            error_.emplace(std::move(done.error()));
            return Step::Failed;
        }
        const ProductionSummary& p = grammar.production_summaries[production];
        if (states_.size() <= p.length) [[unlikely]] {
            empty_state_stack();
        }
        // The production's states popped and the goto pushed.
        const std::size_t keep = states_.size() - p.length;
        states_.replace_top(p.length, gotos_.known(states_[keep - 1], p.nonterminal));
        return Step::Continue;
    }

    // A run of pass-through reduces from a marked cell, taken at once: each reduce only
    // replaces the top state by a goto from the state below, so the tables give where the run
    // ends; the first one's check stands for them all, as each carries the same symbol on.
    void pass_through_run(std::uint16_t slot, const MachineTables& tables) {
        if (slot >= tables.run_slot_count) [[unlikely]] {
            invalid_action(slot);
        }
        const RunSlot& run = tables.run_slots[slot];
        semantics_.pass_through_check(run.production, symbols_);
        if (states_.size() < 2) [[unlikely]] {
            empty_state_stack();
        }
        const std::int16_t below = states_[states_.size() - 2];
        states_.back() = run_end(tables, run, below);
    }

    [[noreturn, gnu::cold, gnu::noinline]] static void invalid_action(std::uint16_t production) {
        support::fatal("invalid action code " + std::to_string(production));
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void empty_state_stack() {
        support::fatal("state stack is empty");
    }

    tl::expected<Result, Error> unrecognized(SpannedToken<Token, Location>&& triple) {
        return fail(typename Error::UnrecognizedToken{std::move(triple),
                                                      expected_terminals(tables_, states_.view())});
    }

    template <class Kind> tl::expected<Result, Error> fail(Kind&& kind) {
        Error e{std::forward<Kind>(kind)};
        error_.reset();
        release();
        return tl::unexpected(std::move(e));
    }

    // A finished parse keeps nothing of its input.
    void release() { symbols_.clear(); }

    const MachineTables& tables_;
    const GrammarTables& grammar_;
    const GotoIndex& gotos_;
    S& semantics_;
    std::string_view source_;
    StateStack states_;
    Symbols symbols_;
    std::optional<Result> result_;
    std::optional<UserError> error_;
    std::optional<Location> end_before_;
};

} // namespace velk::parser
