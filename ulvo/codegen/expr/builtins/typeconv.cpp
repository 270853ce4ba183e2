/*
 * Finds calls in two fixed tables and lowers them to instructions. A conversion call compiles its
 * argument to a register, picks the row whose sources include that register's type, and hands the
 * work to the standard method the row names. A method on an actor identifier goes from its row
 * through an argument check and a fresh result register to a single instruction. Both tables are
 * built once, on first use, and the lookups return copies of rows. Errors come back as values, and
 * the first one ends the lowering.
 */
#include "ulvo/codegen/expr/builtins/typeconv.h"

#include <algorithm>

#include <fmt/format.h>

#include "ulvo/codegen/expr/builtins/standard.h"

namespace ulvo::codegen {

using namespace lowering;

namespace typeconv {

namespace {

// No row lists its own target as a source: "U64" takes I64 and U256 but not U64. A value that
// already has the target type therefore has to be caught before a lookup by source, as
// codegen_convert does.
const std::vector<TypeConvFunction>& conversions() {
    static const std::vector<TypeConvFunction> table = [] {
        const Type BOOL = Type::Bool(), B = Type::Bytes(), S = Type::String(), U = Type::U64(),
                   I = Type::I64(), W = Type::U256(), ID = Type::Identifier();
        return std::vector<TypeConvFunction>{
            {"U64", {BOOL, B, S, I, W}, "ToU64", U},
            {"I64", {BOOL, B, S, U, W}, "ToI64", I},
            {"U256", {BOOL, B, S, U, I}, "ToU256", W},
            {"Bytes", {S, U, I, W, ID}, "ToBytes", B},
        };
    }();
    return table;
}

} // namespace

std::optional<TypeConvFunction> typeconv_function(std::string_view name,
                                                  const std::optional<Type>& from) {
    for (const auto& c : conversions()) {
        if (c.name != name) {
            continue;
        }
        // Without a source type the name alone decides. With one, an unlisted source ends in
        // nullopt: "Bytes" from Bool finds no row.
        if (!from || std::find(c.from.begin(), c.from.end(), *from) != c.from.end()) {
            return c;
        }
    }
    return std::nullopt;
}

bool is_typeconv_function(std::string_view name) {
    return typeconv_function(name).has_value();
}

bool is_allowed_without_arguements(std::string_view name) {
    return name == "String" || name == "Bytes";
}

tl::expected<RegisterId, LocatedErrors> codegen(Module& module, FunctionId function,
                                                const ScopedIdent& scope, std::string_view name,
                                                const velk::ast::Expr* argument) {
    // Looked up by name alone, since the argument has no type until it is compiled.
    auto record = typeconv_function(name);
    if (!record) {
        return fail(
            UlvoError::InvalidFunction(fmt::format("{} is not a type conversion function", name)));
    }
    if (argument == nullptr) {
        if (!is_allowed_without_arguements(name)) {
            return fail(
                UlvoError::InvalidArgument("type conversion functions take 1 argument, 0 given"));
        }
        // The new register already has the target type, so codegen_convert hands it back
        // unchanged.
        RegisterId r = new_register(module, record->to);
        if (auto done = emit(module, function, [&](InstructionBuilder& b) { return b.pmake(r); });
            !done) {
            return tl::unexpected(std::move(done.error()));
        }
        return codegen_convert(module, function, scope, name, r);
    }
    ExprFlags flags{};
    // Under Bytes a number literal is read as the hex digits after its "0x".
    flags.hex_bytes = record->name == "Bytes";
    auto value =
        compile_one(module, function, scope, *argument, record->from, flags, argument->location);
    if (!value) {
        return tl::unexpected(std::move(value.error()));
    }
    // The row is chosen again here from the type the compiled value really has.
    return codegen_convert(module, function, scope, name, *value);
}

tl::expected<RegisterId, LocatedErrors> codegen_convert(Module& module, FunctionId function,
                                                        const ScopedIdent& scope,
                                                        std::string_view name, RegisterId value) {
    auto ty = type_of(module, value);
    if (!ty) {
        return tl::unexpected(std::move(ty.error()));
    }
    // This test has to come before the lookup by source, which would reject the value as no row
    // lists its own target. U64 of a U64 value returns the same register and emits nothing.
    if (auto record = typeconv_function(name); record && record->to == *ty) {
        return value;
    }
    auto record = typeconv_function(name, *ty);
    if (!record) {
        return fail(UlvoError::InvalidFunction(fmt::format(
            "{} is not a type conversion function for type '{}'", name, ty->to_string())));
    }
    // The value becomes the receiver and the argument list stays empty, so U64(s) on a string s is
    // lowered as s.ToU64().
    auto out = standard::codegen(module, function, scope, value, record->method, {});
    if (!out) {
        return tl::unexpected(std::move(out.error()));
    }
    // The method returns a list; the size is checked before front(), which is undefined on an
    // empty one.
    if (out->size() != 1) {
        return fail(UlvoError::InvalidFunction(fmt::format(
            "{} has returned {} values, only 1 is required", record->method, out->size())));
    }
    return out->front();
}

} // namespace typeconv

namespace type_methods {

namespace {

const std::vector<TypeMethod>& defined_methods() {
    static const std::vector<TypeMethod> table = [] {
        const Type actor = Type::Identifier(ResourceKind::Actor);
        using M = MethodInstruction;
        return std::vector<TypeMethod>{
            {actor, "Exists", {}, {{"exists", Type::Bool()}}, M::Acrexist},
            {actor, "HasSigned", {}, {{"has_signed", Type::Bool()}}, M::Acrsign},
            {actor, "Param", {{"name", Type::String()}}, {{"param", Type::Bytes()}}, M::Acrparam},
        };
    }();
    return table;
}

} // namespace

std::optional<TypeMethod> defined_method(const Type& ty, std::string_view name) {
    for (const auto& m : defined_methods()) {
        if (m.ty == ty && m.name == name) {
            return m;
        }
    }
    return std::nullopt;
}

// Register 0 is the object and isn't part of method.args, so checking starts at 1. For Param, the
// registers {object, name} leave one value to match one declared argument.
tl::expected<void, LocatedErrors> validate_args(Module& module, const TypeMethod& method,
                                                const Registers& registers) {
    if (registers.empty()) {
        return fail(UlvoError::CompilerError("type argument not passed to method"));
    }
    std::vector<NamedRegister> values;
    for (std::size_t i = 1; i < registers.size(); ++i) {
        values.push_back({"", registers[i]});
    }
    return validate_values(module, method.name, method.args, values);
}

// Needs a method with at least one return; the rows of defined_methods have exactly one.
RegisterId create_return_register(Module& module, const TypeMethod& method) {
    return new_register(module, method.returns.front().second);
}

tl::expected<Registers, LocatedErrors> TypeMethod::codegen(Module& module, FunctionId function,
                                                           const Registers& registers) const {
    // Has to run before registers[0] is read below, as it refuses an empty list.
    if (auto ok = validate_args(module, *this, registers); !ok) {
        return tl::unexpected(std::move(ok.error()));
    }
    RegisterId r = create_return_register(module, *this);
    const RegisterId object = registers[0];
    auto done = emit(module, function, [&](InstructionBuilder& b) {
        switch (instruction) {
        case MethodInstruction::Acrexist:
            return b.acrexist(r, object);
        case MethodInstruction::Acrsign:
            return b.acrsign(r, object);
        // Stands for Acrparam. A new MethodInstruction needs its own case, or it would be emitted
        // as acrparam.
        default:
            return b.acrparam(r, object, registers[1]);
        }
    });
    if (!done) {
        return tl::unexpected(std::move(done.error()));
    }
    return Registers{r};
}

} // namespace type_methods

} // namespace ulvo::codegen
