/*
 * Builds the value of an event from the fields written in its call or literal. The event's entry
 * types shape a CallArgs register, each written value is compiled, checked against its entry and
 * stored there, and EVMAKE then turns that register into the event. The function is told of the
 * event first, and a failed step returns its errors while instructions already emitted stay.
 */
#include <fmt/format.h>

#include "parser/ast/forms.h"
#include "ulvo/codegen/expr/internal.h"

namespace ulvo::codegen {

namespace expr_detail {

ValueResult event_value(const Frame& f, const ScopedIdent& name,
                        const std::vector<velk::ast::NamedValue>& fields) {
    Context& ctx = f.context();
    EXPR_TRY(const EventId e, ctx.event_by_name(name));
    EXPR_TRY(Function * fn, f.function_mut());
    fn->add_event(e);
    EXPR_TRY(const std::vector<Type> types, ctx.event_all_types(e));
    const RegisterId k = f.create_register(Type::CallArgs(types));
    EXPR_TRY(const auto* entity, ctx.event(e));
    const auto entries = entity->fields_and_topics;
    // More values than entries means at least one value, so front() exists even for an event
    // without entries. Passing fewer is not refused here.
    if (fields.size() > entries.size()) {
        return fail_at(UlvoError::InvalidArgument(
                           fmt::format("too many fields: event has {} fields, passed {} fields",
                                       entries.size(), fields.size())),
                       fields.front().value.location);
    }
    EXPR_CHECK(f.emit(&InstructionBuilder::cargs, k));
    // The field values see the receiver but none of the enclosing expression's flags.
    const Frame inner = f.with_flags(ExprFlags{});
    // Once a named field is seen, every later one must be named: positional, named, positional
    // stops at the third.
    bool named_before = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& arg = fields[i];
        Slot slot(static_cast<std::uint8_t>(i));
        if (!arg.name.empty()) {
            EXPR_TRY(slot, ctx.event_field_slot(e, arg.name));
            named_before = true;
        } else if (named_before) {
            return fail_at(
                UlvoError::InvalidArgument(
                    "can't mix named and unnamed fields and topics in the event builder"),
                arg.value.location);
        }
        EXPR_TRY(const Type fty, ctx.event_field_type(e, slot));
        // The frame keeps only a span, so this vector has to live until codegen_value returns.
        const std::vector<Type> expected{fty};
        EXPR_TRY(const RegisterId v, codegen_value(arg.value, inner.with_expected(expected)));
        EXPR_TRY(const Type vty, f.type_of(v));
        if (vty != fty) {
            return fail_at(UlvoError::InvalidType(
                               fmt::format("Event field '{}' is of type '{}', value of type '{}'",
                                           entries[slot.number()].field.name, fty.to_string(),
                                           vty.to_string())),
                           arg.value.location);
        }
        EXPR_CHECK(f.emit(&InstructionBuilder::setfld, k, slot, v));
    }
    const RegisterId r = f.create_register(Type::Event(name));
    const RegisterId p = f.create_register(Type::Ptr());
    // EVMAKE takes k, so it comes after the last SETFLD.
    EXPR_CHECK(f.emit(&InstructionBuilder::evmake, r, p, k, e));
    return r;
}

} // namespace expr_detail

} // namespace ulvo::codegen
