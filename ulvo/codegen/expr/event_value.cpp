#include "parser/ast/forms.h"
#include "ulvo/codegen/expr/internal.h"
#include "ulvo/codegen/stmt/event.h"

namespace ulvo::codegen {

namespace event {
// The event compiler's definition (stmt/emit.cpp) replaces this one once it is built; until
// then event values are refused.
[[gnu::weak]] tl::expected<RegisterId, LocatedErrors>
codegen(Module&, FunctionId, const ScopedIdent&, std::optional<RegisterId>, const ScopedIdent& name,
        const std::vector<velk::ast::NamedValue>&) {
    return tl::unexpected(
        LocatedErrors(UlvoError::NotImplemented("event value " + velk::ast::debug(name))));
}
} // namespace event

namespace expr_detail {

ValueResult event_value(const Frame& f, const ScopedIdent& name,
                        const std::vector<velk::ast::NamedValue>& fields) {
    return event::codegen(f.module, f.function, f.scope, f.receiver, name, fields);
}

} // namespace expr_detail

} // namespace ulvo::codegen
