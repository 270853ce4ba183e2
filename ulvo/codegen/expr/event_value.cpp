#include "parser/ast/forms.h"
#include "ulvo/codegen/expr/internal.h"
#include "ulvo/codegen/stmt/event.h"

namespace ulvo::codegen {

namespace expr_detail {

ValueResult event_value(const Frame& f, const ScopedIdent& name,
                        const std::vector<velk::ast::NamedValue>& fields) {
    return event::codegen(f.module, f.function, f.scope, f.receiver, name, fields);
}

} // namespace expr_detail

} // namespace ulvo::codegen
