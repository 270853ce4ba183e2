#include "parser/actions/steps.h"

#include <algorithm>
#include <string>
#include <vector>

#include "parser/actions/steps_defs.h"
#include "parser/actions/steps_expr.h"
#include "parser/actions/steps_stmt.h"
#include "support/fatal.h"

namespace velk::parser {

namespace steps {
namespace {

[[noreturn]] void invalid_reduction(std::uint16_t p) {
    support::fatal("invalid reduction index " + std::to_string(p));
}

template <std::uint16_t P> Outcome unreduced(C&) {
    invalid_reduction(P);
}

// Each production's step, named on its line of the grammar file.
constexpr std::array<Step, production_count> step_table = {
#include "parser/machine/velk_steps.inc"
};

// The productions whose step carries the symbol on unchanged: the reduce only checks it.
template <std::size_t... K>
std::array<bool, production_count> pass_through_table(std::index_sequence<K...>) {
    constexpr std::array<Step, value_kind_count> forwards{&forward<K>...};
    std::array<bool, production_count> out{};
    for (std::size_t p = 0; p < production_count; ++p) {
        const std::uint8_t k = nonterminal_kinds[production_summaries[p].nonterminal];
        out[p] = production_summaries[p].length == 1 && k < value_kind_count &&
                 step_table[p] == forwards[k];
    }
    return out;
}

} // namespace
} // namespace steps

const std::array<Step, production_count>& reduce_steps() {
    return steps::step_table;
}

// Made before main: a parse run before it would find no pass-through, and run their steps.
const std::array<bool, production_count> pass_through_flags =
    steps::pass_through_table(std::make_index_sequence<value_kind_count>{});

const std::array<bool, production_count>& pass_through_steps() {
    return pass_through_flags;
}

static_assert(max_nesting + nesting_margin <= 0xFFFF, "a kept level fits its slot");

namespace {

// The rare ends of a step, out of the way of the usual path (whose frame stays small).
[[gnu::cold, gnu::noinline]] void drop_refused(Symbols& symbols, std::size_t taken) {
    if (taken != StepContext::none) {
        symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(taken), symbols.end());
    }
}
[[gnu::cold, gnu::noinline]] void refuse_nesting(Symbols& symbols, StepOutcome& out) {
    symbols.pop_back();
    out = tl::unexpected(ast::LexicalError::parser_error(nesting_error_text()));
}

} // namespace

StepOutcome run_reduce_step(std::uint16_t production, const std::optional<Location>& lookahead,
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
    StepOutcome out = reduce_steps()[production](ctx);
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
