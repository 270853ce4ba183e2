#include <fmt/format.h>

#include "parser/ast/forms.h"
#include "ulvo/codegen/expr/internal.h"
#include "ulvo/codegen/stmt/event.h"
#include "ulvo/codegen/stmt/lower.h"

namespace ast = velk::ast;

namespace ulvo::codegen::event {

tl::expected<RegisterId, LocatedErrors> codegen(Module& m, FunctionId f, const ScopedIdent& scope,
                                                std::optional<RegisterId> receiver,
                                                const ScopedIdent& event_name,
                                                const std::vector<ast::NamedValue>& args) {
    auto& ctx = m.context;
    auto e = stmt::lift(ctx.event_by_name(event_name));
    if (!e) {
        return tl::unexpected(e.error());
    }
    auto fn = stmt::lift(ctx.function_mut(f));
    if (!fn) {
        return tl::unexpected(fn.error());
    }
    (*fn)->add_event(*e);
    auto types = stmt::lift(ctx.event_all_types(*e));
    if (!types) {
        return tl::unexpected(types.error());
    }
    const RegisterId k = ctx.create_register(Type::CallArgs(*types), std::nullopt);
    auto entity = stmt::lift(ctx.event(*e));
    if (!entity) {
        return tl::unexpected(entity.error());
    }
    const auto entries = (*entity)->fields_and_topics;
    if (args.size() > entries.size()) {
        return tl::unexpected(stmt::at(UlvoError::InvalidArgument(fmt::format(
                                           "too many fields: event has {} fields, passed {} fields",
                                           entries.size(), args.size())),
                                       args.front().value.location));
    }
    if (auto done = stmt::lift(stmt::ins(m, f, &InstructionBuilder::cargs, k)); !done) {
        return tl::unexpected(done.error());
    }
    bool named_before = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        Slot slot(static_cast<std::uint8_t>(i));
        if (!arg.name.empty()) {
            auto s = stmt::lift(ctx.event_field_slot(*e, arg.name));
            if (!s) {
                return tl::unexpected(s.error());
            }
            slot = *s;
            named_before = true;
        } else if (named_before) {
            return tl::unexpected(
                stmt::at(UlvoError::InvalidArgument(
                             "can't mix named and unnamed fields and topics in the event builder"),
                         arg.value.location));
        }
        auto fty = stmt::lift(ctx.event_field_type(*e, slot));
        if (!fty) {
            return tl::unexpected(fty.error());
        }
        const std::vector<Type> expected{*fty};
        auto values = codegen_expr(arg.value, m, f, scope, receiver, expected, ExprFlags{});
        if (!values) {
            return tl::unexpected(values.error());
        }
        auto v = require_one(*values, arg.value.location);
        if (!v) {
            return tl::unexpected(v.error());
        }
        auto vty = stmt::type_of(m, *v);
        if (!vty) {
            return tl::unexpected(vty.error());
        }
        if (*vty != *fty) {
            return tl::unexpected(stmt::at(
                UlvoError::InvalidType(fmt::format(
                    "Event field '{}' is of type '{}', value of type '{}'",
                    entries[slot.number()].field.name, fty->to_string(), vty->to_string())),
                arg.value.location));
        }
        if (auto done = stmt::lift(stmt::ins(m, f, &InstructionBuilder::setfld, k, slot, *v));
            !done) {
            return tl::unexpected(done.error());
        }
    }
    const RegisterId r = ctx.create_register(Type::Event(event_name), std::nullopt);
    const RegisterId p = ctx.create_register(Type::Ptr(), std::nullopt);
    if (auto done = stmt::lift(stmt::ins(m, f, &InstructionBuilder::evmake, r, p, k, *e)); !done) {
        return tl::unexpected(done.error());
    }
    return r;
}

} // namespace ulvo::codegen::event

namespace ulvo::codegen {

namespace expr_detail {

ValueResult event_value(const Frame& f, const ScopedIdent& name,
                        const std::vector<velk::ast::NamedValue>& fields) {
    return event::codegen(f.module, f.function, f.scope, f.receiver, name, fields);
}

} // namespace expr_detail

} // namespace ulvo::codegen
