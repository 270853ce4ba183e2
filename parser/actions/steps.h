#pragma once

// The reduce steps of the velk grammar, one per production number, shared by the file and
// the expression machine. A step pops its production's symbols (moving their values), runs
// the production's action and pushes the new symbol; an action's refusal pushes nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "parser/actions/symbol.h"
#include "parser/ast/lexical_error.h"
#include "parser/machine/symbol_stack.h"
#include "parser/machine/tables.h"
#include "parser/src/parse.h"

namespace velk::parser {

using Symbols = SymbolStack<Value, Location>;

/// What one step sees: the stack, the lookahead start and the nesting of what it pops.
struct StepContext {
    Symbols& symbols;
    const std::optional<Location>& lookahead_start;
    /// The deepest nesting among the popped symbols.
    std::uint32_t depth = 0;
    /// Set by a step whose new symbol nests its input no deeper (a pass-through or a list).
    bool flat = false;
    /// Extra levels a step builds at once (an attribute chain, an else-if chain).
    std::uint32_t extra = 0;
    /// Where the entries a step has taken begin; they are dropped when it pushes or fails.
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t taken = none;
};

/// What a step hands back: nothing, or the error that refuses it. A success is one flag
/// written: a success of tl::expected<void, E> is made by clearing all the room of E, which
/// every step would pay.
class StepOutcome {
public:
    StepOutcome() noexcept {}
    StepOutcome(tl::unexpected<ast::LexicalError>&& refusal) : error_(std::move(refusal.value())) {}

    bool has_value() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }
    ast::LexicalError& error() { return *error_; }
    const ast::LexicalError& error() const { return *error_; }

private:
    std::optional<ast::LexicalError> error_;
};
using Step = StepOutcome (*)(StepContext&);

/// The step of every production, indexed by production number. Productions that no
/// machine reduces stop the program with "invalid reduction index N".
const std::array<Step, production_count>& reduce_steps();

/// The productions whose step carries its one symbol on unchanged, value, span and nesting:
/// such a step only checks the symbol's kind (pass_through_check), so a driver may run the
/// check in place of the step.
const std::array<bool, production_count>& pass_through_steps();
/// The same table, at an address known when linking: the driver reads it without a load of
/// where it is.
extern const std::array<bool, production_count> pass_through_flags;

/// The check of a pass-through step: the top entry holds the production's kind.
inline void pass_through_check(std::uint16_t production, Symbols& symbols) {
    const std::uint8_t k = nonterminal_kinds[production_summaries[production].nonterminal];
    if (symbols.empty()) {
        symbol_type_mismatch();
    }
    if (symbols.back().value.index() != k) {
        symbols.pop_back();
        symbol_type_mismatch();
    }
}

/// Nesting beyond which a parse is refused while it runs, so that no tree, finished or
/// not, is too deep to walk; the front end's limit.
inline constexpr std::uint32_t max_nesting = max_nesting_depth;

/// The step count runs a few levels ahead of the tree's own depth (a statement line, a
/// state reference or a chain's wrapper builds no node), so the guard allows this much
/// more; the front end's exact check of the finished tree refuses the rest with the same
/// error.
inline constexpr std::uint32_t nesting_margin = 8;

/// The nesting of one parse's symbols: `levels` runs parallel to the symbol stack (shifted
/// tokens count 0), `deepest` is the deepest level any step built. A level kept is at most
/// max_nesting + nesting_margin, so it fits 16 bits.
struct Nesting {
    std::vector<std::uint16_t> levels;
    std::uint32_t deepest = 0;
};

/// Runs one reduce step with the nesting guard. `nesting` belongs to one parse.
StepOutcome run_reduce_step(std::uint16_t production, const std::optional<Location>& lookahead,
                            Symbols& symbols, Nesting& nesting);

} // namespace velk::parser
