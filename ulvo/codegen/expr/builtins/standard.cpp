#include "ulvo/codegen/expr/builtins/standard.h"

#include <fmt/format.h>

#include "ulvo/codegen/expr/builtins/typeconv.h"

namespace ulvo::codegen::standard {

using namespace lowering;
namespace ast = velk::ast;

namespace {

bool is_number_literal(const ast::Expr& e) {
    const auto* c = e.node.get<ast::ExprKind::Constant>();
    return c != nullptr && c->value.get<ast::Constant::Number>() != nullptr;
}

bool is_sender(const ast::Expr& e) {
    const auto* c = e.node.get<ast::ExprKind::Constant>();
    const auto* g = c != nullptr ? c->value.get<ast::Constant::Superglobal>() : nullptr;
    return g != nullptr && std::holds_alternative<ast::Superglobal::Sender>(g->value.value);
}

// The conversions that have an instruction of their own.
enum class Conversion : std::uint8_t { None, Bool, Len, Str, Id };

Conversion conversion_of(std::string_view dunder) {
    if (dunder == "__bool__") {
        return Conversion::Bool;
    }
    if (dunder == "__len__") {
        return Conversion::Len;
    }
    if (dunder == "__str__") {
        return Conversion::Str;
    }
    if (dunder == "__id__") {
        return Conversion::Id;
    }
    return Conversion::None;
}

// A value with the argument it came from; the receiver has none.
struct Operand {
    RegisterId reg;
    std::optional<ast::Location> from;
};

// CALLM of the entry on the object (the first operand) with the other operands as arguments.
tl::expected<Registers, LocatedErrors> method_call(Module& module, FunctionId function,
                                                   const StandardFunction& f,
                                                   const std::vector<Operand>& operands,
                                                   RegisterId record) {
    const std::string& shown = f.dunder.empty() ? f.name : f.dunder;
    if (operands.size() != f.args.size() + 1) {
        std::size_t given = operands.empty() ? 0 : operands.size() - 1;
        return fail(UlvoError::InvalidArgument(fmt::format(
            "standard function {} expects {} arguments, {} given", shown, f.args.size(), given)));
    }
    auto object_ty = type_of(module, operands[0].reg);
    if (!object_ty) {
        return tl::unexpected(std::move(object_ty.error()));
    }
    auto resolve = [&](const Type& t) { return t.is(Type::Kind::Null) ? *object_ty : t; };
    Type collected = Type::CallArgs();
    for (std::size_t i = 1; i < operands.size(); ++i) {
        auto ty = type_of(module, operands[i].reg);
        if (!ty) {
            return tl::unexpected(std::move(ty.error()));
        }
        const auto& [pname, ptype] = f.args[i - 1];
        Type want = resolve(ptype);
        if (!(*ty == want)) {
            auto error = UlvoError::InvalidType(
                fmt::format("argument {} {} should be of type {}, called with {}", i, pname,
                            want.to_string(), ty->to_string()));
            if (operands[i].from) {
                return fail_at(error, *operands[i].from);
            }
            return fail(error);
        }
        auto slot = Slot(static_cast<std::uint8_t>(i - 1));
        auto reg = operands[i].reg;
        if (auto done = emit(module, function,
                             [&](InstructionBuilder& b) { return b.setfld(record, slot, reg); });
            !done) {
            return tl::unexpected(std::move(done.error()));
        }
        collected.add_cargs_type(*ty);
    }
    if (auto done = set_type(module, record, collected); !done) {
        return tl::unexpected(std::move(done.error()));
    }
    RegisterId results = new_register(module, Type::CallArgs());
    const RegisterId object = operands[0].reg;
    if (auto done = emit(
            module, function,
            [&](InstructionBuilder& b) { return b.callm(results, object, Slot(f.id), record); });
        !done) {
        return tl::unexpected(std::move(done.error()));
    }
    Type result_list = Type::CallArgs();
    Registers out;
    for (std::size_t k = 0; k < f.returns.size(); ++k) {
        RegisterId r = new_register(module, resolve(f.returns[k]));
        result_list.add_cargs_type(f.returns[k]);
        auto slot = Slot(static_cast<std::uint8_t>(k));
        if (auto done = emit(module, function,
                             [&](InstructionBuilder& b) { return b.getfld(r, results, slot); });
            !done) {
            return tl::unexpected(std::move(done.error()));
        }
        out.push_back(r);
    }
    // The SWAPs name each register twice: they mark the values as written by the call.
    if (auto done = emit(module, function,
                         [&](InstructionBuilder& b) -> tl::expected<void, UlvoError> {
                             if (auto s = b.swap(results, results); !s) {
                                 return s;
                             }
                             for (RegisterId r : out) {
                                 if (auto s = b.swap(r, r); !s) {
                                     return s;
                                 }
                             }
                             return {};
                         });
        !done) {
        return tl::unexpected(std::move(done.error()));
    }
    if (auto done = set_type(module, results, result_list); !done) {
        return tl::unexpected(std::move(done.error()));
    }
    return out;
}

// CARGS of a fresh record, then the method call with the operands.
tl::expected<Registers, LocatedErrors> call_with(Module& module, FunctionId function,
                                                 const StandardFunction& f,
                                                 const std::vector<Operand>& operands) {
    RegisterId record = new_register(module, Type::CallArgs());
    if (auto done = emit(module, function, [&](InstructionBuilder& b) { return b.cargs(record); });
        !done) {
        return tl::unexpected(std::move(done.error()));
    }
    return method_call(module, function, f, operands, record);
}

// The conversion instruction into a fresh register of the entry's result type.
tl::expected<Registers, LocatedErrors> convert_instruction(Module& module, FunctionId function,
                                                           const StandardFunction& f,
                                                           Conversion which, RegisterId subject,
                                                           const Type& subject_ty) {
    RegisterId r = new_register(module, f.returns.front());
    auto done = emit(module, function, [&](InstructionBuilder& b) {
        switch (which) {
        case Conversion::Id:
            return b.identifier(r, subject);
        case Conversion::Bool:
            return b.bool_(r, subject);
        case Conversion::Str:
            return b.str(r, subject);
        default:
            return subject_ty.is_primitive() ? b.reglen(r, subject) : b.sizeof_(r, subject);
        }
    });
    if (!done) {
        return tl::unexpected(std::move(done.error()));
    }
    return Registers{r};
}

tl::expected<Registers, LocatedErrors> made(Module& module, FunctionId function, const Type& ty) {
    RegisterId r = new_register(module, ty);
    if (auto done = emit(module, function, [&](InstructionBuilder& b) { return b.pmake(r); });
        !done) {
        return tl::unexpected(std::move(done.error()));
    }
    return Registers{r};
}

} // namespace

tl::expected<Registers, LocatedErrors> codegen(Module& module, FunctionId function,
                                               const ScopedIdent& scope,
                                               std::optional<RegisterId> receiver,
                                               std::string_view name, const Exprs& args) {
    // 1. Resolve: a standard function, else a method of the receiver's type.
    auto found = standard_function(name);
    if (!found && receiver) {
        if (auto r = module.context.register_(*receiver)) {
            found = stdlib_function((*r)->ty, name);
        }
    }
    if (!found) {
        return fail(UlvoError::InvalidFunction(fmt::format("{} is not a standard function", name)));
    }
    const StandardFunction& f = *found;
    const Conversion which = conversion_of(f.dunder);

    if (which == Conversion::None) {
        // 7. A method call: the receiver, else the first argument, is the object.
        RegisterId record = new_register(module, Type::CallArgs());
        if (auto done =
                emit(module, function, [&](InstructionBuilder& b) { return b.cargs(record); });
            !done) {
            return tl::unexpected(std::move(done.error()));
        }
        std::vector<Operand> operands;
        if (receiver) {
            operands.push_back({*receiver, std::nullopt});
        }
        for (std::size_t k = 0; k < args.size(); ++k) {
            // The parameter this argument fills, Null read as the object's type.
            std::vector<Type> expected;
            std::optional<std::size_t> param =
                receiver ? std::optional(k) : (k == 0 ? std::nullopt : std::optional(k - 1));
            if (param && *param < f.args.size()) {
                Type want = f.args[*param].second;
                if (want.is(Type::Kind::Null) && !operands.empty()) {
                    if (auto object_ty = type_of(module, operands[0].reg)) {
                        want = *object_ty;
                    }
                }
                expected.push_back(std::move(want));
            }
            auto regs = compile(module, function, scope, args[k], expected, ExprFlags{});
            if (!regs) {
                return tl::unexpected(std::move(regs.error()));
            }
            for (RegisterId r : *regs) {
                operands.push_back({r, args[k].location});
            }
        }
        return method_call(module, function, f, operands, record);
    }

    // 2. The forms settled before the conversion.
    ExprFlags flags{};
    if (!receiver && which == Conversion::Str && args.empty()) {
        return made(module, function, Type::String());
    }
    if (!receiver && which == Conversion::Id && !args.empty()) {
        const auto* c = args[0].node.get<ast::ExprKind::Constant>();
        const auto* n = c != nullptr ? c->value.get<ast::Constant::Number>() : nullptr;
        if (n != nullptr && n->value == "0") {
            return made(module, function, Type::Identifier());
        }
        if (args[0].node.is<ast::ExprKind::Invocation>()) {
            flags.bare_invocation = true;
        }
        // The conversion takes the sender's address itself.
        flags.bare_sender = is_sender(args[0]);
    }

    // 3. The subject.
    RegisterId subject;
    if (receiver) {
        if (!args.empty()) {
            return fail(UlvoError::InvalidArgument(
                fmt::format("'{}' has no arguments when called on object itself", f.dunder)));
        }
        subject = *receiver;
    } else {
        if (args.size() != 1) {
            return fail(UlvoError::InvalidArgument(
                fmt::format("'{}' expects exactly one argument", f.dunder)));
        }
        std::vector<Type> expected;
        if (!f.args.empty()) {
            expected.push_back(f.args.front().second);
        } else if (which == Conversion::Id) {
            expected.push_back(Type::U256());
        }
        auto regs = compile(module, function, scope, args[0], expected, flags);
        if (!regs) {
            return tl::unexpected(std::move(regs.error()));
        }
        // An argument without a value (a routine without results) has nothing to convert.
        if (regs->empty()) {
            return fail_at(
                UlvoError::InvalidFunction("only expressions that return 1 output are allowed"),
                args[0].location);
        }
        subject = regs->front();
    }
    auto subject_ty = type_of(module, subject);
    if (!subject_ty) {
        return tl::unexpected(std::move(subject_ty.error()));
    }

    // 4. Values already of the target type.
    if ((which == Conversion::Bool && subject_ty->is(Type::Kind::Bool)) ||
        (which == Conversion::Str && subject_ty->is(Type::Kind::String)) ||
        (which == Conversion::Id && *subject_ty == Type::Identifier() &&
         module.context.ulvo_version() != Version::V0_3_2)) {
        return Registers{subject};
    }

    // 5. Identifier of a number.
    if (which == Conversion::Id && !args.empty()) {
        if (!is_number_literal(args[0])) {
            if (subject_ty->is(Type::Kind::Bool) || subject_ty->is(Type::Kind::U64) ||
                subject_ty->is(Type::Kind::I64)) {
                return fail_at(
                    UlvoError::InvalidFunction(fmt::format("{} is not implemented for type '{}'",
                                                           f.dunder, subject_ty->to_string())),
                    args[0].location);
            }
        } else if (!subject_ty->is(Type::Kind::U256)) {
            auto converted = typeconv::codegen_convert(module, function, scope, "U256", subject);
            if (!converted) {
                return tl::unexpected(std::move(converted.error()));
            }
            subject = *converted;
            auto ty = type_of(module, subject);
            if (!ty) {
                return tl::unexpected(std::move(ty.error()));
            }
            subject_ty = std::move(*ty);
        }
    }

    // 6. A class that implements the operation itself, else the instruction.
    if (subject_ty->is(Type::Kind::Class)) {
        auto cls = module.context.class_by_name(subject_ty->ident());
        if (cls && module.context.method_by_name(*cls, f.dunder)) {
            return call_with(module, function, f, {Operand{subject, std::nullopt}});
        }
    }
    if (!StandardFunction::check_allowed_type(f.allowed_types, *subject_ty)) {
        return fail(UlvoError::InvalidFunction(
            fmt::format("{} is not implemented for type '{}'", f.dunder, subject_ty->to_string())));
    }
    return convert_instruction(module, function, f, which, subject, *subject_ty);
}

} // namespace ulvo::codegen::standard
