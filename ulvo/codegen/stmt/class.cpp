/*
 * Compiles class methods in two steps over the shared context tables. define_method checks names
 * and types, registers the variables, creates the function and prepares its storage contexts, self
 * and compound results. method_body must come later, since it finds that function by method name
 * and class name; it sends the statements through compile_body, ends with finish_method and then
 * releases what the body added. Failures travel back as LocatedErrors, and lift brings the results
 * of context calls into that form.
 */
#include "ulvo/codegen/stmt/class.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "ulvo/codegen/stmt/body.h"
#include "ulvo/codegen/stmt/lower.h"

namespace ulvo::codegen::class_ {

namespace ast = velk::ast;
using stmt::ins;

namespace {

// A type that is not Atomic, or an Atomic whose name is no known class, gives nullopt, and the
// callers then build the variable another way.
std::optional<ScopedIdent> class_type_name(const Context& ctx, const ast::VarType& ty) {
    const auto* atomic = ty.get<ast::VarType::Atomic>();
    if (atomic != nullptr && ctx.find_class(atomic->id)) {
        return atomic->id;
    }
    return std::nullopt;
}

} // namespace

tl::expected<void, LocatedErrors> define_method(
    Module& m, std::optional<ClassId> cls, const std::string& module_path, const std::string& name,
    bool is_endpoint, std::optional<ast::EndpointStateQualifier> state_qualifier,
    ast::MutateObserve self_mutates, const Decls& params, const Decls& results, bool is_public) {
    auto& ctx = m.context;
    if (!cls) {
        return tl::unexpected(
            LocatedErrors(UlvoError::ClassError("method statement outside of class definition")));
    }
    auto entity = ctx.class_(*cls);
    if (!entity) {
        return tl::unexpected(
            LocatedErrors(UlvoError::ClassError(fmt::format("class not found {}", cls->debug()))));
    }
    const std::string class_name = (*entity)->name;
    velk::log::logger("ulvo_codegen::compiler::class")->trace("Method {}/{}", class_name, name);
    // Parameters are checked in full before a variable is registered or a function created, so a
    // bad name here leaves the tables untouched.
    for (const auto& p : params) {
        if (p.node.name == m.name) {
            return tl::unexpected(
                at(UlvoError::InvalidArgument("argument name can't be the same as module name"),
                   p.location));
        }
        if (p.node.arg_type.is<ast::VarType::SelfObj>()) {
            return tl::unexpected(
                at(UlvoError::InvalidArgument(
                       "'self' is available in methods without being an argument"),
                   p.location));
        }
    }
    // self gets its variable here but stays out of args, so it is not part of the signature handed
    // to create_function; the first block receives it further down.
    const VariableId self =
        ctx.variables.create_variable("self", Value::Class(ScopedIdent::from(class_name)));
    std::vector<DeclaredVariable> args;
    for (const auto& p : params) {
        Variable built;
        if (auto c = class_type_name(ctx, p.node.arg_type)) {
            built = Variable(p.node.name, Value::Class(*c));
        } else {
            auto v = lift(ctx.variable_from_arg(p.node));
            if (!v) {
                return tl::unexpected(v.error());
            }
            built = std::move(*v);
        }
        const Type ty = built.ty();
        args.push_back(DeclaredVariable{p.node.name, ty, ctx.variables.register_variable(built)});
    }
    std::vector<DeclaredVariable> returns;
    for (const auto& r : results) {
        if (r.node.name == m.name) {
            return tl::unexpected(
                at(UlvoError::InvalidArgument("return name can't be the same as module name"),
                   r.location));
        }
        Variable built;
        const auto* atomic = r.node.arg_type.get<ast::VarType::Atomic>();
        // The class test comes first, so a name known both as a class and as an event is taken as
        // a class.
        if (auto c = class_type_name(ctx, r.node.arg_type)) {
            built = Variable(r.node.name, Value::Class(*c));
        } else if (atomic != nullptr && ctx.find_event(atomic->id)) {
            if (name != "__event__") {
                return tl::unexpected(
                    at(UlvoError::InvalidType("only __event__ method can return event type"),
                       r.location));
            }
            built = Variable(r.node.name, Value::Event(atomic->id));
        } else {
            auto v = lift(ctx.variable_from_arg(r.node));
            if (!v) {
                return tl::unexpected(v.error());
            }
            built = std::move(*v);
        }
        const Type ty = built.ty();
        returns.push_back(
            DeclaredVariable{r.node.name, ty, ctx.variables.register_variable(built)});
    }
    std::vector<NamedType> arg_types, return_types;
    for (const auto& a : args) {
        arg_types.emplace_back(a.name, a.ty);
    }
    for (const auto& r : returns) {
        return_types.emplace_back(r.name, r.ty);
    }
    std::optional<StateQualifier> level;
    if (state_qualifier) {
        level = state_qualifier_from(*state_qualifier);
    }
    // class_name goes in here with the function, and method_body later searches with a scope made
    // from the same entity name, so the two must stay in step.
    auto id = lift(m.create_function(module_path, name, is_endpoint, level, class_name, arg_types,
                                     return_types, std::nullopt, is_public));
    if (!id) {
        return tl::unexpected(id.error());
    }
    auto fn = lift(ctx.function_mut(*id));
    if (!fn) {
        return tl::unexpected(fn.error());
    }
    for (const auto* list : {&args, &returns}) {
        for (const auto& d : *list) {
            if (auto entered = lift(ctx.enter_variable(*id, d.name, d.var)); !entered) {
                return tl::unexpected(entered.error());
            }
        }
    }
    // With both states defined, a Persistent method gets both contexts; with logic_state alone it
    // gets just Persistent, and with actor_state alone it fails with MissingState. Without a
    // qualifier level is empty, equals neither case and adds no context.
    if (level == StateQualifier::Persistent) {
        if (!ctx.logic_state) {
            return tl::unexpected(LocatedErrors(UlvoError::MissingState(fmt::format(
                "method {} mutates persistent state, but there is not persistent state defined",
                name))));
        }
        (*fn)->add_storage_context(StorageContext::Persistent());
        if (ctx.actor_state) {
            (*fn)->add_storage_context(StorageContext::Ephemeral());
        }
    } else if (level == StateQualifier::Ephemeral) {
        if (!ctx.actor_state) {
            return tl::unexpected(LocatedErrors(UlvoError::MissingState(fmt::format(
                "method {} mutates ephemeral state, but there is not ephemeral state defined",
                name))));
        }
        (*fn)->add_storage_context(StorageContext::Ephemeral());
    }
    (*fn)->add_class(*cls);
    (*fn)->method_mutates = self_mutates == ast::MutateObserve::Mutate;
    // This relies on create_function having given the function a block, since front() needs a list
    // that is not empty.
    auto first = lift(ctx.blocks.block((*fn)->blocks.front()));
    if (!first) {
        return tl::unexpected(first.error());
    }
    (*first)->add_var("self", self);
    const auto method_id = (*fn)->method_id;
    // A function without a method id is not listed in the class, and that still counts as success.
    if (method_id) {
        auto owner = lift(ctx.class_mut(*cls));
        if (!owner) {
            return tl::unexpected(owner.error());
        }
        (*owner)->add_method(name, *method_id);
    }
    // Compound results need an object before the body can fill them, so each gets a register bound
    // to its variable and a make instruction: class_make for a class, typedef_make for the other
    // compound types. Primitive and event results are left unmade. As this runs before
    // method_body, the make instructions stand ahead of the body's code.
    for (const auto& r : returns) {
        if (r.ty.is_primitive() || r.ty.is(Type::Kind::Event)) {
            continue;
        }
        const RegisterId reg = ctx.create_register(r.ty, r.var);
        const RegisterId p = ctx.create_register(Type::Ptr(), std::nullopt);
        if (r.ty.is(Type::Kind::Class)) {
            auto c = lift(ctx.class_by_name(r.ty.ident()));
            if (!c) {
                return tl::unexpected(c.error());
            }
            if (auto done = lift(ins(m, *id, &InstructionBuilder::class_make, reg, p, *c)); !done) {
                return done;
            }
        } else {
            auto def = lift(ctx.add_typedef(r.ty, true, id->number()));
            if (!def) {
                return tl::unexpected(def.error());
            }
            if (auto done = lift(ins(m, *id, &InstructionBuilder::typedef_make, reg, p, *def));
                !done) {
                return done;
            }
        }
    }
    return {};
}

namespace {

// The end of a method's code: the receiver written back when the body changed it, then the
// yields of its compound returns.
tl::expected<void, LocatedErrors> finish_method(Module& m, FunctionId f) {
    auto& ctx = m.context;
    auto fn = ctx.function_mut(f);
    if (!fn) {
        return tl::unexpected(LocatedErrors(fn.error()));
    }
    // self_register is tested first because the call dereferences it; a method that changed
    // nothing gets no setself.
    if ((*fn)->self_register && (*fn)->self_mutated) {
        if (auto set = lift(ins(m, f, &InstructionBuilder::setself, *(*fn)->self_register));
            !set) {
            return set;
        }
    }
    // The result is held back so that the instruction list is trimmed whether or not the yields
    // succeed. The function is looked up again instead of reusing fn, which was fetched before the
    // yields were generated.
    auto yields = lift(m.generate_yields(f));
    // The body is complete: its list waits for encoding without growth room.
    if (auto method = ctx.function_mut(f)) {
        (*method)->instructions.shrink_to_fit();
    }
    return yields;
}

} // namespace

tl::expected<void, LocatedErrors> method_body(Module& m, ClassId cls, const std::string& name,
                                              const ast::StmtList& body) {
    auto& ctx = m.context;
    auto entity = ctx.class_(cls);
    if (!entity) {
        return tl::unexpected(
            LocatedErrors(UlvoError::ClassError(fmt::format("class not found {}", cls.debug()))));
    }
    const ScopedIdent scope = ScopedIdent::from((*entity)->name);
    auto f = lift(ctx.find_function(ScopedIdent::from(name), scope));
    if (!f) {
        return tl::unexpected(f.error());
    }
    // Whatever the body makes is the method's own; it is given back once the body is
    // compiled, however the compile ends.
    const Context::TableMark mark = ctx.table_mark();
    auto done = stmt::compile_body(m, *f, BodyOwner{BodyOwner::Kind::Class, cls.number()}, body);
    // finish_method runs after a failed body too. Both results are tested after release_function,
    // because an early return between the mark and the release would leave the body's entries in
    // the tables.
    auto finished = finish_method(m, *f);
    ctx.release_function(*f, mark);
    if (!finished) {
        return finished;
    }
    return done;
}

} // namespace ulvo::codegen::class_
