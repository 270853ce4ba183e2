#include <fmt/format.h>

#include "ulvo/codegen/expr/expr.h"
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

namespace ulvo::codegen::emit {

tl::expected<void, LocatedErrors> codegen(Module& m, FunctionId f, const ScopedIdent& scope,
                                          const ast::Expr& value,
                                          const std::optional<ast::Expr>& address) {
    auto& ctx = m.context;
    auto v = stmt::value_of(m, f, scope, value);
    if (!v) {
        return tl::unexpected(v.error());
    }
    auto vty = stmt::type_of(m, *v);
    if (!vty) {
        return tl::unexpected(vty.error());
    }
    RegisterId ev = *v;
    if (vty->is(Type::Kind::Class) || vty->is(Type::Kind::String)) {
        const ScopedIdent name =
            vty->is(Type::Kind::Class) ? vty->ident() : ScopedIdent::from("string");
        ev = ctx.create_register(Type::Event(name), std::nullopt);
        if (auto done = stmt::lift(stmt::ins(m, f, &InstructionBuilder::event, ev, *v)); !done) {
            return done;
        }
    } else if (!vty->is(Type::Kind::Event)) {
        return tl::unexpected(stmt::at(UlvoError::InvalidType(fmt::format(
                                           "can't emit an event on type '{}'", vty->to_string())),
                                       value.location));
    }
    RegisterId a;
    if (address) {
        auto r = stmt::value_of(m, f, scope, *address);
        if (!r) {
            return tl::unexpected(r.error());
        }
        a = *r;
    } else {
        a = stmt::pointer_register(m);
        auto b_built = m.context.ins(f);
        if (!b_built) {
            return tl::unexpected(b_built.error());
        }
        auto& b = *b_built;
        if (auto done = stmt::lift(b.logic(a).and_then([&] { return b.identifier(a, a); }));
            !done) {
            return done;
        }
    }
    auto b = m.context.ins(f);
    if (!b) {
        return tl::unexpected(b.error());
    }
    return stmt::lift(b->emit(ev, a));
}

} // namespace ulvo::codegen::emit
