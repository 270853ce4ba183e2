/*
 * Compiles the emission of an event. The value is evaluated first and brought into an event
 * register; the target pointer comes second, either from the address expression or from the
 * running logic; the emit instruction then joins the two. The first error ends the work and is
 * returned.
 */
#include <fmt/format.h>

#include "ulvo/codegen/expr/expr.h"
#include "ulvo/codegen/stmt/event.h"
#include "ulvo/codegen/stmt/lower.h"

namespace ast = velk::ast;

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
    // An event value is used as it stands. A class value is wrapped in an event named after the
    // class, a string in one named "string"; other types, a u64 for instance, are refused.
    RegisterId ev = *v;
    if (vty->is(Type::Kind::Class) || vty->is(Type::Kind::String)) {
        const ScopedIdent name =
            vty->is(Type::Kind::Class) ? vty->ident() : ScopedIdent::from("string");
        ev = ctx.create_register(Type::Event(name), std::nullopt);
        if (auto done = lift(stmt::ins(m, f, &InstructionBuilder::event, ev, *v)); !done) {
            return done;
        }
    } else if (!vty->is(Type::Kind::Event)) {
        return tl::unexpected(at(UlvoError::InvalidType(fmt::format(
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
        // logic(a) puts the running logic into a, and identifier(a, a) then replaces it with its
        // address, so one register serves both steps.
        a = stmt::pointer_register(m);
        auto b_built = m.context.ins(f);
        if (!b_built) {
            return tl::unexpected(b_built.error());
        }
        auto& b = *b_built;
        if (auto done = lift(b.logic(a).and_then([&] { return b.identifier(a, a); })); !done) {
            return done;
        }
    }
    auto b = m.context.ins(f);
    if (!b) {
        return tl::unexpected(b.error());
    }
    return lift(b->emit(ev, a));
}

} // namespace ulvo::codegen::emit
