// Call dispatch, routine calls and the built-in call forms.

#include "parser/ast/text.h"
#include "ulvo/codegen/expr/builtins/builtins.h"
#include "ulvo/codegen/expr/internal.h"

namespace ulvo::codegen::expr_detail {

namespace {

std::string name_text(const ScopedIdent& id) {
    return velk::ast::to_text(id);
}

// The routine call tail: qualifier and privacy checks, output names, and one GETFLD per
// declared result.
ExprResult routine_results(const Expr& e, const ExprKind::Call& n, const ScopedIdent& id,
                           FunctionId callee, RegisterId results, const Frame& f) {
    // call_expression has already emitted the call when this runs; what is left is to decide
    // whether the caller may use the callee and to unpack the results register.
    EXPR_TRY(const Function* fn, f.context().function(callee));
    if (fn->qualifier) {
        return fail_at(UlvoError::InvalidFunction(
                           fmt::format("only local functions can be called, '{}' is '{}'", fn->name,
                                       to_string(*fn->qualifier))),
                       e.location);
    }
    // Privacy matters only for a name written with a scope; an unscoped name passes.
    if (id.scope.value && !fn->is_public) {
        return fail_at(UlvoError::PrivateObject(fmt::format("{}::{}", *id.scope.value, fn->name)),
                       e.location);
    }
    // A copy, so the loop below doesn't depend on fn while f adds registers and instructions.
    const std::vector<NamedType> returns = fn->returns;
    EXPR_CHECK(check_outputs(n, e.location, returns, false, name_text(id)));
    RegisterIdList regs;
    EXPR_TRY(Type rt, f.type_of(results));
    // The results register starts with no slots. Its type gains slot i before getfld reads slot i,
    // so the type covers the slot being read. For returns (U64, String) it is typed [U64] when
    // slot 0 is read and [U64, String] when slot 1 is. With no declared returns the loop is
    // skipped and the list stays empty.
    for (std::size_t i = 0; i < returns.size(); ++i) {
        rt.add_cargs_type(returns[i].second);
        EXPR_CHECK(f.set_type(results, rt));
        RegisterId r = f.create_register(returns[i].second);
        EXPR_CHECK(f.emit(&InstructionBuilder::getfld, r, results, static_cast<Slot>(i)));
        regs.push_back(r);
    }
    // GCC 12 misreads the list's move: it copies from the inline buffer only while the list
    // fits there, yet the compiler assumes any length could be read from it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
    return regs;
#pragma GCC diagnostic pop
}

// The call and func fields point into the syntax tree, so a request must not outlive the node it
// was built from. The functions below pass it straight to builtins::lower.
builtins::Request call_request(builtins::Site site, const Expr& e, const ExprKind::Call& c,
                               const std::string& name, std::optional<RegisterId> object) {
    return builtins::Request{.site = site,
                             .expr = e,
                             .call = &c,
                             .func = &*c.func,
                             .name = name,
                             .object = object,
                             .args = c.args,
                             .outputs = c.outputs};
}

} // namespace

// Outputs are matched by position and by name. For returns (a, b) the outputs must be a, then b;
// writing b, a fails at position 0. The interface flag changes the wording, and for a wrong count
// also the kind of error.
tl::expected<void, LocatedErrors> check_outputs(const ExprKind::Call& call, const Location& at,
                                                const std::vector<NamedType>& returns,
                                                bool interface, std::string_view callee) {
    // Listing no outputs is accepted here whatever the callee returns. call_expression is
    // stricter: outside the dunder case it has already compared the counts, so a routine with
    // returns can't get here without outputs.
    if (call.outputs.empty()) {
        return {};
    }
    const std::string_view output_of = interface ? "interface call" : "function";
    // "function f" in the count, "function 'f'" by name; an endpoint is quoted in both.
    auto named = [&] { return fmt::format("{} '{}'", output_of, callee); };
    if (call.outputs.size() != returns.size()) {
        std::string text =
            fmt::format("{} returns {} values, {} outputs listed",
                        interface ? named() : fmt::format("{} {}", output_of, callee),
                        returns.size(), call.outputs.size());
        return fail_at(interface ? UlvoError::InterfaceError(std::move(text))
                                 : UlvoError::InvalidArgument(std::move(text)),
                       at);
    }
    for (std::size_t i = 0; i < call.outputs.size(); ++i) {
        const Expr& out = call.outputs[i];
        const auto* on = out.node.get<ExprKind::Name>();
        if (on == nullptr) {
            return fail_at(UlvoError::InvalidArgument(fmt::format(
                               "output of {} at position {} is not a name", output_of, i)),
                           out.location);
        }
        // An output repeats the name of a declared return, so a scoped name is refused even if its
        // last part would match.
        if (on->id.scope.value) {
            return fail_at(UlvoError::InvalidScope(fmt::format(
                               "return name can't have a scope: {}::", *on->id.scope.value)),
                           at);
        }
        if (on->id.name != returns[i].first) {
            return fail_at(UlvoError::InvalidArgument(fmt::format(
                               "{} returns value named '{}' at position {}, used output '{}'",
                               named(), returns[i].first, i, on->id.name)),
                           out.location);
        }
    }
    return {};
}

// Resolves the callee, checks the written arguments against its parameters, packs their values
// into one register and emits the call. It gives back the callee and the results register, which
// still has no slot types; routine_results adds those.
tl::expected<std::pair<FunctionId, RegisterId>, LocatedErrors> call_expression(const Expr& e,
                                                                               const Frame& f) {
    const auto* n = e.node.get<ExprKind::Call>();
    if (n == nullptr) {
        return fail_at(
            UlvoError::InvalidFunction(fmt::format("{} is not a function", source_text(e.node))),
            e.location);
    }
    const auto* fname = n->func->node.get<ExprKind::Name>();
    if (fname == nullptr) {
        return fail_at(UlvoError::InvalidFunction(
                           fmt::format("{} is not a function name", source_text(n->func->node))),
                       n->func->location);
    }
    const ScopedIdent& id = fname->id;
    Context& ctx = f.context();
    std::optional<std::string> dunder;
    // Only an unscoped name can stand for a dunder routine. A scoped one is looked up exactly as
    // written.
    if (!id.scope.value) {
        dunder = builtins::standard_dunder(id.name);
    }
    // A call on a receiver is resolved from the frame's scope, any other call from the root.
    const ScopedIdent lookup_scope = f.receiver ? f.scope : ScopedIdent::root();
    EXPR_TRY(FunctionId callee,
             ctx.find_function(dunder ? ScopedIdent{*dunder, {}} : id, lookup_scope));
    EXPR_TRY(const Function* fn, ctx.function(callee));
    // What is needed from fn is copied out here, and the pointer isn't used again. Compiling the
    // arguments and taking the caller for change below thus can't disturb these values.
    const std::vector<NamedType> params = fn->args;
    const std::size_t return_count = fn->returns.size();
    const std::optional<MethodId> method_id = fn->method_id;
    const std::string full_name = fn->full_name_with_path();
    const std::string written = name_text(id);
    // Outputs are compulsory for an ordinary routine: one that returns 2 values and is called with
    // none listed fails here with 0 return names. A dunder call skips this and may leave them out;
    // if it does list some, check_outputs counts them.
    if (!dunder && n->outputs.size() != return_count) {
        return fail_at(UlvoError::InvalidArgument(
                           fmt::format("function {} returns {} values, called with {} return names",
                                       written, return_count, n->outputs.size())),
                       n->func->location);
    }
    // The parameter list is compared whole, so a declared self counts: parameters (self, a, b)
    // need three argument entries.
    if (n->args.size() != params.size()) {
        return fail_at(UlvoError::InvalidArgument(
                           fmt::format("function {} has {} arguments, called with {} arguments",
                                       written, params.size(), n->args.size())),
                       n->func->location);
    }
    // Arguments pass by name: each is named after its parameter or is a variable of that name.
    std::vector<std::size_t> kept;
    // Holds the indexes of the parameters that are really passed; the place in this list is the
    // slot number. For (self, a, b) it becomes {1, 2}, so a goes to slot 0 and b to slot 1.
    kept.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string& param = params[i].first;
        // The entry for self is neither checked nor compiled and takes no slot. In a method call
        // the object travels as an operand of callm instead.
        if (param == "self") {
            continue;
        }
        const auto& arg = n->args[i];
        // A name doesn't allow reordering. For parameters (a, b), an argument named b in first
        // place is an error.
        if (!arg.name.empty()) {
            if (arg.name != param) {
                return fail_at(UlvoError::InvalidArgument(
                                   fmt::format("function {} expects argument {}, called with {}",
                                               written, param, arg.name)),
                               arg.value.location);
            }
        } else {
            // Without a name, the argument has to be a plain variable called like the parameter; a
            // literal or a larger expression needs an explicit name. The position in these
            // messages counts from 1 and includes self, so a in (self, a) is at position 2.
            const auto* var = arg.value.node.get<ExprKind::Name>();
            if (var == nullptr) {
                return fail_at(UlvoError::InvalidArgument(fmt::format(
                                   "function {} expects explicit name for argument {} at "
                                   "position {}",
                                   written, param, i + 1)),
                               n->func->location);
            }
            if (var->id.name != param) {
                return fail_at(UlvoError::InvalidArgument(fmt::format(
                                   "function {} expects explicit name for argument {} at "
                                   "position {}, variable {} doesn't match",
                                   written, param, i + 1, var->id.name)),
                               n->func->location);
            }
        }
        kept.push_back(i);
    }
    // Both registers start with the one empty payload, which copies share.
    const Type no_slots = Type::CallArgs();
    RegisterId args = f.create_register(no_slots);
    EXPR_CHECK(f.emit(&InstructionBuilder::cargs, args));
    std::vector<Type> arg_slots;
    arg_slots.reserve(kept.size());
    // Flags given for the call itself, such as bare_invocation, must not reach its arguments, so
    // they start from the default flags.
    const Frame arg_frame = f.with_flags({});
    for (std::size_t j = 0; j < kept.size(); ++j) {
        const auto& arg = n->args[kept[j]];
        const Type& pt = params[kept[j]].second;
        // The declared type is passed as a span of one that points into params, which is a local
        // copy and outlives the compilation of the argument.
        EXPR_TRY(RegisterId v, codegen_value(arg.value, arg_frame.with_expected({&pt, 1})));
        // The slot is j, the place among the passed arguments, and not the parameter index, which
        // would be shifted by one after a self.
        EXPR_CHECK(f.emit(&InstructionBuilder::setfld, args, static_cast<Slot>(j), v));
        EXPR_TRY(Type vt, f.type_of(v));
        arg_slots.push_back(std::move(vt));
    }
    // Slot types are known only once the values are compiled, so the register is typed after the
    // loop. They are the types the values really got, not the declared ones.
    EXPR_CHECK(f.set_type(args, Type::CallArgs(std::move(arg_slots))));
    RegisterId results = f.create_register(no_slots);
    if (f.receiver) {
        // callm picks the method by its number, so a routine without a method id can't be called
        // on a receiver.
        if (!method_id) {
            return fail_at(UlvoError::ClassError(fmt::format("{} is not a method", written)),
                           e.location);
        }
        EXPR_CHECK(f.emit(&InstructionBuilder::callm, results, *f.receiver,
                          static_cast<Slot>(method_id->number()), args));
    } else {
        // callr finds its target by the full path as text, where callm uses a number. It also
        // takes an identifier register of its own, which nothing later in this function reads.
        RegisterId t = f.create_register(identifier_type());
        EXPR_CHECK(
            f.emit(&InstructionBuilder::callr, results, t, std::string_view(full_name), args));
        // The caller keeps a record of the routines it reaches through callr; the callm branch
        // adds nothing to it.
        EXPR_TRY(Function * caller, f.function_mut());
        caller->add_routine_call(callee);
    }
    return std::pair{callee, results};
}

// The order of the lookups settles which meaning a name has. An unscoped name is tried as a
// Function built-in, an event, a Reserved built-in and an interface, and only then as a routine.
// An event therefore hides a Reserved built-in of the same name but is itself hidden by a Function
// one. A scoped name goes straight to the routine lookup.
ExprResult call(const Expr& e, const ExprKind::Call& n, const Frame& f) {
    const auto* fname = n.func->node.get<ExprKind::Name>();
    if (fname == nullptr) {
        return fail_at(UlvoError::InvalidFunction(
                           fmt::format("invalid function name: {}", debug_text(*n.func))),
                       e.location);
    }
    const ScopedIdent& id = fname->id;
    Context& ctx = f.context();
    if (!id.scope.value) {
        // A filled answer ends the search, while an empty one means the name isn't handled at this
        // site and the next meaning is tried.
        if (auto r = builtins::lower(
                f, call_request(builtins::Site::Function, e, n, id.name, f.receiver))) {
            return std::move(*r);
        }
        if (ctx.find_event(id)) {
            // An event call yields a single register for the event value and has no named returns
            // to match, so any output is refused, at the place of the first one.
            if (!n.outputs.empty()) {
                return fail_at(UlvoError::EventError("event can't specify outputs"),
                               n.outputs.front().location);
            }
            EXPR_TRY(RegisterId r, event_value(f, id, n.args));
            return one_register(r);
        }
        // Must stay after the event lookup: moved above it, a reserved name would win over an
        // event declared with that name.
        if (auto r = builtins::lower(
                f, call_request(builtins::Site::Reserved, e, n, id.name, f.receiver))) {
            return std::move(*r);
        }
        if (ctx.interface_id(id.name)) {
            return interface_binding(e, n, id.name, f);
        }
    }
    // The call is emitted first and its results are unpacked afterwards, because routine_results
    // needs both the callee and the register call_expression returns.
    EXPR_TRY(auto called, call_expression(e, f));
    return routine_results(e, n, id, called.first, called.second, f);
}

// Accepts nothing but a built-in of the Builtins site: unlike call, it doesn't fall back to
// events, interfaces or routines, so an unknown name is an error.
ExprResult builtins_call(const Expr& e, const ExprKind::Builtins& n, const Frame& f) {
    const Expr& inner = *n.call;
    const auto* c = inner.node.get<ExprKind::Call>();
    if (c == nullptr) {
        return fail_at(UlvoError::InvalidFunction(fmt::format("invalid Builtins function call{}",
                                                              source_text(inner.node))),
                       inner.location);
    }
    const auto* fname = c->func->node.get<ExprKind::Name>();
    if (fname == nullptr) {
        return fail_at(UlvoError::InvalidFunction(
                           fmt::format("invalid function name: {}", source_text(c->func->node))),
                       c->func->location);
    }
    if (fname->id.scope.value) {
        return fail_at(UlvoError::InvalidScope(fmt::format(
                           "builtin function can't have a scope {}::", *fname->id.scope.value)),
                       c->func->location);
    }
    // The request carries the outer expression but the inner call's function, arguments and
    // outputs. No object is passed, even when the frame has a receiver.
    if (auto r = builtins::lower(
            f, call_request(builtins::Site::Builtins, e, *c, fname->id.name, std::nullopt))) {
        return std::move(*r);
    }
    return fail_at(UlvoError::InvalidFunction(
                       fmt::format("invalid function name: {}", source_text(c->func->node))),
                   e.location);
}

ExprResult asset_call(const Expr& e, const ExprKind::AssetCall& n, const Frame& f) {
    const auto& files = *f.module.files;
    // The first file's qualifier decides for the whole module. The test for an empty list has to
    // come first, since front() needs an element.
    if (files.empty() || files.front().qualifier != velk::ast::VelkQualifier::Asset) {
        return fail_at(UlvoError::InvalidModule("assets are accessible only in asset logics, use "
                                                "\"velk asset <module_name>\""),
                       e.location);
    }
    const Expr& inner = *n.call;
    const auto* c = inner.node.get<ExprKind::Call>();
    if (c == nullptr) {
        return fail_at(UlvoError::InvalidFunction(
                           fmt::format("invalid asset call{}", source_text(inner.node))),
                       inner.location);
    }
    const auto* fname = c->func->node.get<ExprKind::Name>();
    if (fname == nullptr) {
        return fail_at(UlvoError::InvalidFunction(fmt::format("invalid asset method name: {}",
                                                              source_text(c->func->node))),
                       c->func->location);
    }
    if (fname->id.scope.value) {
        return fail_at(UlvoError::InvalidScope(fmt::format("asset methods can't have a scope {}::",
                                                           *fname->id.scope.value)),
                       c->func->location);
    }
    // Names are resolved at the AssetCall site alone, so an asset method never competes with a
    // routine or event of the same name.
    if (auto r = builtins::lower(
            f, call_request(builtins::Site::AssetCall, e, *c, fname->id.name, std::nullopt))) {
        return std::move(*r);
    }
    return fail_at(UlvoError::InvalidFunction(
                       fmt::format("invalid asset method name: {}", source_text(c->func->node))),
                   e.location);
}

ExprResult environment(const Expr& e, const ExprKind::Environment& n, const Frame& f) {
    // The bare form is accepted in exactly one version, V0_3_2; in any other, earlier or later, a
    // function call is required. It is emitted here directly, while the form with a call goes
    // through builtins::lower.
    if (!n.call) {
        if (f.version() != Version::V0_3_2) {
            return fail_at(
                UlvoError::VersionError(VersionError::incompatible(
                    "Default Environment without func call", f.version(), Version::V0_3_2)),
                e.location);
        }
        RegisterId r = f.create_register(Type::Environment());
        EXPR_CHECK(f.emit(&InstructionBuilder::environment, r));
        return one_register(r);
    }
    const Expr& inner = **n.call;
    const auto* c = inner.node.get<ExprKind::Call>();
    if (c == nullptr) {
        return fail_at(UlvoError::InvalidFunction(fmt::format(
                           "invalid function name on Environment: {}", debug_text(inner))),
                       e.location);
    }
    const auto* fname = c->func->node.get<ExprKind::Name>();
    if (fname == nullptr) {
        return fail_at(UlvoError::InvalidFunction(fmt::format(
                           "invalid function name on Environment:{}", debug_text(*c->func))),
                       e.location);
    }
    if (auto r = builtins::lower(
            f, call_request(builtins::Site::Environment, e, *c, fname->id.name, std::nullopt))) {
        return std::move(*r);
    }
    return fail_at(UlvoError::InvalidFunction(
                       fmt::format("invalid function name on Environment: {}", debug_text(inner))),
                   e.location);
}

ExprResult invocation(const Expr& e, const ExprKind::Invocation& n, const Frame& f) {
    if (!n.call) {
        // The bare form passes either in version V0_3_2 or, in any version, when the surrounding
        // code has set bare_invocation for this expression.
        if (f.version() != Version::V0_3_2 && !f.flags.bare_invocation) {
            return fail_at(
                UlvoError::VersionError(VersionError::incompatible(
                    "Default Invocation without func call", f.version(), Version::V0_3_2)),
                e.location);
        }
        // Only the site and the expression are set. The remaining fields keep their defaults, so
        // there is no call, function or argument list for the lowering to read.
        builtins::Request bare{.site = builtins::Site::Invocation, .expr = e};
        if (auto r = builtins::lower(f, bare)) {
            return std::move(*r);
        }
        return fail_at(UlvoError::NotImplemented("invocation"), e.location);
    }
    const Expr& inner = **n.call;
    const auto* c = inner.node.get<ExprKind::Call>();
    if (c == nullptr) {
        return fail_at(UlvoError::InvalidFunction(fmt::format(
                           "missing function Call on Invocation: {}", debug_text(inner))),
                       e.location);
    }
    const auto* fname = c->func->node.get<ExprKind::Name>();
    if (fname == nullptr) {
        return fail_at(UlvoError::InvalidFunction(fmt::format(
                           "invalid function name on Invocation {}", debug_text(*c->func))),
                       e.location);
    }
    if (auto r = builtins::lower(
            f, call_request(builtins::Site::Invocation, e, *c, fname->id.name, std::nullopt))) {
        return std::move(*r);
    }
    return fail_at(UlvoError::InvalidFunction(
                       fmt::format("invalid function name on Invocation {}", debug_text(*c->func))),
                   e.location);
}

// Any node that is neither Make nor Build is sent to the Dezornize site, so this must be called
// with one of those three kinds only. A new constructor kind needs its own branch here.
ExprResult constructor(const Expr& e, const Frame& f) {
    builtins::Site site = e.node.is<ExprKind::Make>()    ? builtins::Site::Make
                          : e.node.is<ExprKind::Build>() ? builtins::Site::Build
                                                         : builtins::Site::Dezornize;
    // The request has no call part; the lowering has to take the operands from the expression node
    // itself.
    builtins::Request request{.site = site, .expr = e};
    if (auto r = builtins::lower(f, request)) {
        return std::move(*r);
    }
    return fail_at(UlvoError::NotImplemented(source_text(e.node)), e.location);
}

} // namespace ulvo::codegen::expr_detail
