// Interface binding and interface endpoint calls.

#include "ulvo/codegen/expr/internal.h"

namespace ulvo::codegen::expr_detail {

// Emits an xbind that ties the interface to an identifier and, after version 0.5.0, to a sender.
// The version decides how many arguments are allowed: none of this below 0.5.0, exactly one at
// 0.5.0, and one or two later.
ExprResult interface_binding(const Expr& e, const ExprKind::Call& n, const std::string& iface,
                             const Frame& f) {
    const Version v = f.version();
    if (v < Version::V0_5_0) {
        return fail_at(UlvoError::VersionError(
                           VersionError::incompatible("interface binding", v, Version::V0_5_0)),
                       e.location);
    }
    if (v == Version::V0_5_0 && n.args.size() != 1) {
        return fail_at(UlvoError::InvalidArgument(
                           "interface needs to be initialized with one identifier argument"),
                       e.location);
    }
    if (v > Version::V0_5_0 && (n.args.empty() || n.args.size() > 2)) {
        return fail_at(UlvoError::InvalidArgument("interface needs to be initialized with "
                                                  "identifier and optional sender argument"),
                       e.location);
    }
    const Type id_type = identifier_type();
    // Only versions after 0.5.0 pass the identifier type down as a hint; at 0.5.0 the argument is
    // compiled with the caller's frame. The span refers to id_type, which has to live as long as
    // arg_frame.
    const Frame arg_frame = v == Version::V0_5_0 ? f : f.with_expected({&id_type, 1});
    auto identifier = [&](const velk::ast::NamedValue& arg) -> ValueResult {
        EXPR_TRY(RegisterId r, codegen_value(arg.value, arg_frame, e.location));
        EXPR_TRY(Type ty, f.type_of(r));
        // The expected type is only a hint, so the type that came out is checked for each
        // argument.
        if (!(ty == id_type)) {
            return fail_at(UlvoError::TypeMismatch("not an identifier"), arg.value.location);
        }
        return r;
    };
    // Both argument count checks above rule out an empty list, so the first element exists for
    // every version that gets here.
    EXPR_TRY(RegisterId logic, identifier(n.args[0]));
    std::optional<RegisterId> sender;
    if (v > Version::V0_5_0) {
        if (n.args.size() == 2) {
            EXPR_TRY(sender, identifier(n.args[1]));
        } else {
            // With no second argument, the sender instruction supplies the value at run time. At
            // 0.5.0 the optional stays empty.
            sender = f.create_register(id_type);
            EXPR_CHECK(f.emit(&InstructionBuilder::sender, *sender));
        }
    }
    Context& ctx = f.context();
    EXPR_TRY(const Interface* entity, ctx.interface(iface));
    // The name is copied before the context is called again, so it does not depend on entity
    // staying valid.
    const std::string full_name = entity->name;
    EXPR_TRY(InterfaceId iid, ctx.interface_id(iface));
    RegisterId result = f.create_register(Type::Interface(ScopedIdent::from(full_name)));
    RegisterId p = f.create_register(Type::Ptr());
    // The 0.5.0 encoding writes no sender operand; the slot is filled with the identifier.
    EXPR_CHECK(f.emit(&InstructionBuilder::xbind, result, p, iid, logic, sender.value_or(logic)));
    return one_register(result);
}

// Checks the name, scopes, argument count and outputs before the call itself is built. It then
// packs the arguments into one CallArgs register, emits callx and unpacks the result register into
// one register for each declared return. The returned list follows the order of the signature.
ExprResult xcall(const Frame& f, RegisterId value, const ScopedIdent& iface, const Expr& e) {
    const auto* n = e.node.get<ExprKind::Call>();
    if (n == nullptr) {
        return fail_at(UlvoError::InvalidFunction("malformed call of interface endpoint"),
                       e.location);
    }
    const auto* fname = n->func->node.get<ExprKind::Name>();
    if (fname == nullptr) {
        return fail_at(UlvoError::InterfaceError("invalid name of interface endpoint"), e.location);
    }
    if (fname->id.scope.value) {
        return fail_at(
            UlvoError::InvalidScope(fmt::format("interface endpoint name can't have a scope: {}::",
                                                *fname->id.scope.value)),
            e.location);
    }
    if (iface.scope.value) {
        return fail_at(UlvoError::InvalidScope(fmt::format(
                           "interface name can't have a scope: {}::", *iface.scope.value)),
                       e.location);
    }
    const std::string& endpoint = fname->id.name;
    EXPR_TRY(const Interface* entity, f.context().interface(iface.name));
    EXPR_TRY(auto found, entity->find_endpoint(endpoint));
    // The instruction names the endpoint by its index within the interface, not by its name.
    const Slot index{found.first};
    const FunctionSignature signature = std::move(found.second);
    // The loop below reads n->args by the signature's index, so the two counts have to be equal.
    if (n->args.size() != signature.args.size()) {
        return fail_at(
            UlvoError::InterfaceError(fmt::format("interface call expects {} arguments, passed {}",
                                                  signature.args.size(), n->args.size())),
            e.location);
    }
    EXPR_CHECK(check_outputs(*n, e.location, signature.returns, true, endpoint));
    RegisterId args = f.create_register(Type::CallArgs());
    EXPR_CHECK(f.emit(&InstructionBuilder::cargs, args));
    // The type of the argument pack is collected here while the fields are written, and given to
    // the register once the loop is done.
    Type arg_types = Type::CallArgs();
    const Location at = n->func->location;
    for (std::size_t i = 0; i < signature.args.size(); ++i) {
        const auto& [param, pt] = signature.args[i];
        const auto& arg = n->args[i];
        // Each argument must show the name of the parameter at its position. For a parameter
        // amount, either an argument named amount with any value or a bare variable called amount
        // will do; a bare literal or a variable total is refused. Names don't reorder arguments:
        // the one at index i is checked against parameter i only.
        if (!arg.name.empty()) {
            if (arg.name != param) {
                return fail_at(UlvoError::InvalidArgument(
                                   fmt::format("invalid argument name: function accepts {}, "
                                               "passed {}",
                                               param, arg.name)),
                               at);
            }
        } else {
            const auto* var = arg.value.node.get<ExprKind::Name>();
            if (var == nullptr) {
                return fail_at(UlvoError::InvalidArgument(fmt::format(
                                   "function {} expects explicit name for argument {} at "
                                   "position {}",
                                   endpoint, param, i + 1)),
                               at);
            }
            if (var->id.name != param) {
                return fail_at(UlvoError::InvalidArgument(fmt::format(
                                   "function {} expects explicit name for argument {} at "
                                   "position {}, variable {} doesn't match",
                                   endpoint, param, i + 1, var->id.name)),
                               at);
            }
        }
        // The parameter type guides how the value is compiled, and the result is still compared
        // with it, since the hint forces nothing.
        EXPR_TRY(RegisterId r, codegen_value(arg.value, f.with_expected({&pt, 1})));
        EXPR_TRY(Type rt, f.type_of(r));
        if (!(rt == pt)) {
            return fail_at(UlvoError::InvalidArgument(fmt::format(
                               "argument {} of interface call '{}' expects type {}, passed {}",
                               param, endpoint, pt.to_velk_string(), rt.to_velk_string())),
                           at);
        }
        // Type i and slot i are added in the same pass, so the pack's type describes its fields in
        // order.
        arg_types.add_cargs_type(rt);
        EXPR_CHECK(f.emit(&InstructionBuilder::setfld, args, static_cast<Slot>(i), r));
    }
    // Until now args had the type of an empty pack. It needs the full one before callx uses it.
    EXPR_CHECK(f.set_type(args, arg_types));
    // An endpoint with no returns still gets a result register, with an empty pack type, because
    // callx has an operand for it. Nothing is unpacked then and the returned list is empty.
    Type result_types = Type::CallArgs();
    for (const auto& ret : signature.returns) {
        result_types.add_cargs_type(ret.second);
    }
    RegisterId results = f.create_register(result_types);
    EXPR_CHECK(f.emit(&InstructionBuilder::callx, results, value, index, args));
    RegisterIdList regs;
    for (std::size_t i = 0; i < signature.returns.size(); ++i) {
        RegisterId r = f.create_register(signature.returns[i].second);
        // Field i is read into a register of the declared type i, matching the order in which
        // result_types was built.
        EXPR_CHECK(f.emit(&InstructionBuilder::getfld, r, results, static_cast<Slot>(i)));
        regs.push_back(r);
    }
    return regs;
}

} // namespace ulvo::codegen::expr_detail
