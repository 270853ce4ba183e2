/*
 * Shared steps for lowering built-in calls: compiling arguments, creating and typing registers,
 * checking captured outputs and argument values, and packing and unpacking call records. A
 * record-based call first fills a record from its arguments, then the caller emits the call
 * itself, and the results are read from the returned record into fresh registers. Record registers
 * start as a bare CallArgs type, and the field types are collected along the way and stored on the
 * register at the end. Errors pass up through tl::expected, with a source location where an
 * expression can be blamed.
 */
#include "ulvo/codegen/expr/builtins/lowering.h"

#include <memory>

#include <fmt/format.h>

namespace ulvo::codegen::lowering {

namespace {

// Lists the declared names for the count error, such as "account_id, payer_id"; an empty
// declaration gives empty brackets there.
std::string joined(std::span<const NamedType> declared) {
    std::string out;
    for (const auto& [name, ty] : declared) {
        if (!out.empty()) {
            out += ", ";
        }
        out += name;
    }
    return out;
}

} // namespace

tl::expected<Registers, LocatedErrors>
compile(Module& module, FunctionId function, const ScopedIdent& scope, const velk::ast::Expr& expr,
        std::span<const Type> expected, const ExprFlags& flags,
        std::optional<RegisterId> receiver) {
    // The parameter order differs from codegen_expr, which takes the receiver ahead of the
    // expected types.
    return codegen_expr(expr, module, function, scope, receiver, expected, flags);
}

tl::expected<RegisterId, LocatedErrors>
compile_one(Module& module, FunctionId function, const ScopedIdent& scope,
            const velk::ast::Expr& expr, std::span<const Type> expected, const ExprFlags& flags,
            const velk::ast::Location& location, std::optional<RegisterId> receiver) {
    auto got = compile(module, function, scope, expr, expected, flags, receiver);
    if (!got) {
        return tl::unexpected(std::move(got.error()));
    }
    return require_one(*got, location);
}

// Changes the module's register table, so it must be called outside an emit body.
RegisterId new_register(Module& module, const Type& ty) {
    return module.context.create_register(ty, std::nullopt);
}

// Returns a copy of the type. Callers can extend it freely, and the register changes only when
// set_type writes it back.
tl::expected<Type, LocatedErrors> type_of(Module& module, RegisterId reg) {
    auto r = module.context.register_(reg);
    if (!r) {
        return fail(r.error());
    }
    return (*r)->ty;
}

tl::expected<void, LocatedErrors> set_type(Module& module, RegisterId reg, const Type& ty) {
    auto r = module.context.register_mut(reg);
    if (!r) {
        return fail(r.error());
    }
    (*r)->ty = ty;
    return {};
}

// An unknown function surfaces here as an error, before the body passed to emit has run.
tl::expected<InstructionBuilder, LocatedErrors> builder(Module& module, FunctionId function) {
    auto b = module.context.ins(function);
    if (!b) {
        return fail(b.error());
    }
    return std::move(*b);
}

tl::expected<void, LocatedErrors> check_outputs(std::string_view function_name,
                                                std::span<const NamedType> results,
                                                const Exprs& outputs, OutputForm form) {
    // Capturing nothing is allowed for any function; the results are still produced, just not
    // named.
    if (outputs.empty()) {
        return {};
    }
    const bool single = form == OutputForm::Single;
    // Equal sizes are needed before the loop, which indexes results with the position of the
    // output. The error is placed at the first output, which exists because the empty list has
    // returned already.
    if (outputs.size() != results.size()) {
        auto text = single ? fmt::format("'{}' returns 1 value, but {} output(s) were captured",
                                         function_name, outputs.size())
                           : fmt::format("'{}' returns {} value(s), but {} output(s) were captured",
                                         function_name, results.size(), outputs.size());
        return fail_at(UlvoError::InvalidArgument(std::move(text)), outputs.front().location);
    }
    // Outputs match by position and not as a set: capturing "removed, added" from StorageResult
    // fails at position 0, where "added" is expected. Positions in the messages count from 0.
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const auto& out = outputs[k];
        const auto* name = out.node.get<velk::ast::ExprKind::Name>();
        if (name == nullptr) {
            auto text = single ? fmt::format("output of '{}' is not a name", function_name)
                               : fmt::format("output of '{}' at position {} is not a name",
                                             function_name, k);
            return fail_at(UlvoError::InvalidArgument(std::move(text)), out.location);
        }
        // An output introduces a plain local name, so a scope prefix is refused even if the name
        // after it is right.
        if (name->id.scope.value) {
            return fail_at(UlvoError::InvalidScope(fmt::format(
                               "return name can't have a scope: {}::", *name->id.scope.value)),
                           out.location);
        }
        if (name->id.name != results[k].first) {
            auto text = single ? fmt::format("'{}' returns value named '{}', used output '{}'",
                                             function_name, results[k].first, name->id.name)
                               : fmt::format("'{}' returns value named '{}' at position {}, used "
                                             "output '{}'",
                                             function_name, results[k].first, k, name->id.name);
            return fail_at(UlvoError::InvalidArgument(std::move(text)), out.location);
        }
    }
    return {};
}

tl::expected<void, LocatedErrors> validate_values(Module& module, std::string_view function_name,
                                                  std::span<const NamedType> declared,
                                                  const std::vector<NamedRegister>& values) {
    // Counts values, which may be more than the expressions written. Passing this check also keeps
    // declared[i] in range below.
    if (values.size() != declared.size()) {
        return fail(UlvoError::InvalidArgument(
            fmt::format("{} takes exactly {} argument(s) ({}), found {}", function_name,
                        declared.size(), joined(declared), values.size())));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& [want_name, want_ty] = declared[i];
        // Names confirm the order but do not change it. Passing payer_id first to StorageResult
        // gives "argument 0 of 'StorageResult' expected name 'account_id', found 'payer_id'"; an
        // empty name skips the check.
        if (!values[i].name.empty() && values[i].name != want_name) {
            return fail(UlvoError::InvalidArgument(
                fmt::format("argument {} of '{}' expected name '{}', found '{}'", i, function_name,
                            want_name, values[i].name)));
        }
        auto ty = type_of(module, values[i].reg);
        if (!ty) {
            return tl::unexpected(std::move(ty.error()));
        }
        // Types must be equal; no conversion is tried.
        if (!(*ty == want_ty)) {
            return fail(UlvoError::TypeMismatch(
                fmt::format("argument '{}' of '{}' expects type {}, found {}", want_name,
                            function_name, want_ty.to_string(), ty->to_string())));
        }
    }
    return {};
}

tl::expected<RegisterId, LocatedErrors>
fill_record(Module& module, FunctionId function, const ScopedIdent& scope,
            std::string_view function_name, std::span<const RecordSlot> slots, const Exprs& args,
            std::string_view count_text) {
    // Created before the CARGS below because registers cannot be made inside emit.
    RegisterId record = new_register(module, Type::CallArgs());
    Type collected = Type::CallArgs();
    std::vector<Type> expected;
    // Empty slots take no argument, so they count neither towards the expected types nor towards
    // the expected number of values.
    for (const auto& slot : slots) {
        if (!slot.empty) {
            expected.push_back(slot.ty);
        }
    }
    // CARGS comes first, so the instructions that compute the arguments lie between it and the
    // SETFLDs.
    if (auto done = emit(module, function, [&](InstructionBuilder& b) { return b.cargs(record); });
        !done) {
        return tl::unexpected(std::move(done.error()));
    }
    // Each value with the index of the argument expression that produced it.
    std::vector<std::pair<RegisterId, std::size_t>> values;
    for (std::size_t e = 0; e < args.size(); ++e) {
        // The full list of expected types goes to each expression, not just the type at its own
        // position, since one expression may supply several values.
        auto regs = compile(module, function, scope, args[e], expected, ExprFlags{});
        if (!regs) {
            return tl::unexpected(std::move(regs.error()));
        }
        for (RegisterId r : *regs) {
            values.emplace_back(r, e);
        }
    }
    // count_text is a run-time format string and takes its placeholders in this order. Sigverify
    // with two values reads "builtin function Sigverify expects 3 arguments, 2 given".
    if (values.size() != expected.size()) {
        auto error = UlvoError::InvalidArgument(
            fmt::format(fmt::runtime(count_text), function_name, expected.size(), values.size()));
        // Without arguments there is no expression to point at, so the error stays without a
        // location.
        if (args.empty()) {
            return fail(error);
        }
        return fail_at(error, args.front().location);
    }
    // i walks the slots and j the values; they drift apart at empty slots. With slots filled,
    // empty, filled, value 0 goes to slot 0 and value 1 to slot 2. The count check above keeps j
    // in range.
    std::size_t j = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].empty) {
            continue;
        }
        const auto& [reg, source] = values[j];
        auto ty = type_of(module, reg);
        if (!ty) {
            return tl::unexpected(std::move(ty.error()));
        }
        if (!(*ty == slots[i].ty)) {
            // The value's position names the argument; a value past the last argument (one
            // expression gave several) is placed at the expression that gave it.
            const auto& where = j < args.size() ? args[j] : args[source];
            return fail_at(UlvoError::InvalidArgument(fmt::format(
                               "expected type '{}' for argument '{}', called with type '{}'",
                               slots[i].ty.to_velk_string(), slots[i].name, ty->to_velk_string())),
                           where.location);
        }
        // Built from i and not j, so that an empty slot keeps its place in the record and later
        // fields do not move up.
        auto slot = Slot(static_cast<std::uint8_t>(i));
        if (auto done = emit(module, function,
                             [&](InstructionBuilder& b) { return b.setfld(record, slot, reg); });
            !done) {
            return tl::unexpected(std::move(done.error()));
        }
        // Types are added in value order, and an empty slot adds none.
        collected.add_cargs_type(*ty);
        ++j;
    }
    // Written once all fields are set; until then the register has the bare CallArgs type.
    if (auto done = set_type(module, record, collected); !done) {
        return tl::unexpected(std::move(done.error()));
    }
    return record;
}

tl::expected<Registers, LocatedErrors> read_results(Module& module, FunctionId function,
                                                    RegisterId results,
                                                    std::span<const NamedType> declared) {
    // Starts from the type the register already has, so the declared results are appended to it. A
    // fresh CallArgs register ends up with just those.
    auto collected = type_of(module, results);
    if (!collected) {
        return tl::unexpected(std::move(collected.error()));
    }
    Registers out;
    // Result k is read from slot k, so the declared order must be the order in which the call
    // returns its fields. The new register is made outside the emit body, as required.
    for (std::size_t k = 0; k < declared.size(); ++k) {
        RegisterId r = new_register(module, declared[k].second);
        auto slot = Slot(static_cast<std::uint8_t>(k));
        if (auto done = emit(module, function,
                             [&](InstructionBuilder& b) { return b.getfld(r, results, slot); });
            !done) {
            return tl::unexpected(std::move(done.error()));
        }
        out.push_back(r);
        // The types come from the declaration, since the call itself gives no field types to this
        // code.
        collected->add_cargs_type(declared[k].second);
    }
    if (auto done = set_type(module, results, *collected); !done) {
        return tl::unexpected(std::move(done.error()));
    }
    // GCC 12 misreads the list's move: it copies from the inline buffer only while the list
    // fits there, yet the compiler assumes any length could be read from it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
    return out;
#pragma GCC diagnostic pop
}

} // namespace ulvo::codegen::lowering
