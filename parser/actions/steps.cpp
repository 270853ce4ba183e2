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

template <std::uint16_t P> Outcome unreduced(C&) {
    invalid_reduction(P);
}

} // namespace

void invalid_reduction(std::uint16_t p) {
    support::fatal("invalid reduction index " + std::to_string(p));
}

// Each production's step, named on its line of the grammar file.
constexpr std::array<Step, production_count> step_table = {
#include "parser/machine/velk_steps.inc"
};

} // namespace steps

const std::array<Step, production_count>& reduce_steps() {
    return steps::step_table;
}

namespace {

// The productions whose step carries the symbol on unchanged: the forward of their own kind.
template <std::size_t... K>
std::array<bool, production_count> forwarding_steps(std::index_sequence<K...>) {
    constexpr std::array<Step, value_kind_count> forwards{&steps::forward<K>...};
    std::array<bool, production_count> out{};
    for (std::size_t p = 0; p < production_count; ++p) {
        const std::uint8_t k = nonterminal_kinds[production_summaries[p].nonterminal];
        out[p] = production_summaries[p].length == 1 && k < value_kind_count &&
                 steps::step_table[p] == forwards[k];
    }
    return out;
}

} // namespace

const std::array<bool, production_count>& pass_through_steps() {
    static const std::array<bool, production_count> steps =
        forwarding_steps(std::make_index_sequence<value_kind_count>{});
    return steps;
}

static_assert(max_nesting + nesting_margin <= 0xFFFF, "a kept level fits its slot");

// The rare ends of a step, out of the way of the usual path (whose frame stays small).
void drop_refused(Symbols& symbols, std::size_t taken) {
    if (taken != StepContext::none) {
        symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(taken), symbols.end());
    }
}
void refuse_nesting(Symbols& symbols, StepOutcome& out) {
    symbols.pop_back();
    out = tl::unexpected(ast::LexicalError::parser_error(nesting_error_text()));
}

} // namespace velk::parser
