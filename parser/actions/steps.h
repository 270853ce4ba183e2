#pragma once

// The reduce steps of the velk grammar, one per production number, shared by the file and
// the expression machine. A step pops its production's symbols (moving their values), runs
// the production's action and pushes the new symbol; an action's refusal pushes nothing.

#include <algorithm>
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

/// The productions whose step carries its one symbol on unchanged, value, span and nesting,
/// found from the step table: such a step only checks the symbol's kind (pass_through_check).
/// The machines mark the reduces of pass_through_productions, which must be the same, so that
/// a driver runs the check in place of the step.
const std::array<bool, production_count>& pass_through_steps();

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

namespace steps {
/// The step table itself, at an address known when linking.
extern const std::array<Step, production_count> step_table;
[[noreturn]] void invalid_reduction(std::uint16_t p);
} // namespace steps

// The rare ends of a step, out of the way of the usual path (whose frame stays small).
[[gnu::cold, gnu::noinline]] void drop_refused(Symbols& symbols, std::size_t taken);
[[gnu::cold, gnu::noinline]] void refuse_nesting(Symbols& symbols, StepOutcome& out);

/// Runs one reduce step with the nesting guard. `nesting` belongs to one parse.
[[gnu::always_inline]] inline StepOutcome run_reduce_step(std::uint16_t production,
                                                          const std::optional<Location>& lookahead,
                                                          Symbols& symbols, Nesting& nesting) {
    if (production >= production_count) [[unlikely]] {
        steps::invalid_reduction(production);
    }
    // The stack's size is taken once: a step pops its n symbols and leaves one entry where
    // they began, so the new entry's index is known without asking the stack again.
    const std::size_t size = symbols.size();
    std::vector<std::uint16_t>& depths = nesting.levels;
    // Entries shifted since the last step are tokens, of nesting 0: every slot from the stack's
    // size up holds 0, so the slots only ever grow, with room for a pushed symbol and for a
    // window of `window` slots from where the step's symbols begin.
    constexpr std::size_t window = 4;
    if (depths.size() < size + window) [[unlikely]] {
        depths.resize(2 * size + window, 0);
    }
    const std::size_t n = production_summaries[production].length;
    const std::size_t base = size >= n ? size - n : 0;
    std::uint16_t* const levels = depths.data();
    std::uint32_t depth = 0;
    if (size - base <= window) [[likely]] {
        // The whole window, without a branch on the production's length: the slots past the
        // stack's top hold 0 and stay 0. Read slot by slot, each as wide as the store that
        // wrote it, so that the reads are served from the stores of the steps just before.
        const std::uint16_t* const w = levels + base;
        depth = std::max(std::max(w[0], w[1]), std::max(w[2], w[3]));
        std::fill_n(levels + base, window, std::uint16_t{0});
    } else {
        for (std::size_t i = base; i < size; ++i) {
            depth = std::max<std::uint32_t>(depth, levels[i]);
            levels[i] = 0;
        }
    }
    StepContext ctx{symbols, lookahead, depth};
    // Every path returns `out` itself, which is built in the caller's slot.
    StepOutcome out = steps::step_table[production](ctx);
    if (!out) [[unlikely]] {
        drop_refused(symbols, ctx.taken);
        return out;
    }
    const std::uint8_t expected = nonterminal_kinds[production_summaries[production].nonterminal];
    if (symbols.empty() || &symbols.back() != symbols.data() + base ||
        symbols.back().value.index() != expected) [[unlikely]] {
        symbol_type_mismatch();
    }
    const std::uint32_t level = depth + (ctx.flat ? 0 : 1) + ctx.extra;
    if (level > max_nesting + nesting_margin) [[unlikely]] {
        refuse_nesting(symbols, out);
        return out;
    }
    levels[base] = static_cast<std::uint16_t>(level);
    nesting.deepest = std::max(nesting.deepest, level);
    return out;
}

} // namespace velk::parser
