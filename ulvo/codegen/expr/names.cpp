// Names, self, attributes, subscripts, slices and the presence operator.

#include <spdlog/spdlog.h>

#include "parser/ast/text.h"
#include "support/log/log.h"
#include "ulvo/codegen/expr/builtins/builtins.h"
#include "ulvo/codegen/expr/internal.h"

namespace ulvo::codegen::expr_detail {

namespace {

// The string method that slices a text.
constexpr Slot kStringSlice{26};

// Binds a register read out of a container to a new temporary variable of its type, links it
// to the container and gives it the container's storage context.
tl::expected<VariableId, LocatedErrors> link_element(const Frame& f, RegisterId reg, const Type& ty,
                                                     std::optional<StorageContext> context,
                                                     Parent parent) {
    // The variable, the register and the parent link have to agree, because later code may reach
    // the value through either the variable or the register. The context is therefore written to
    // both. When it is empty, neither is marked and the value is treated as having no storage
    // behind it.
    Context& ctx = f.context();
    VariableId tv = ctx.variables.create_temp_variable(Value::from(ty));
    if (context) {
        EXPR_TRY(Variable * v, ctx.variables.variable_mut(tv));
        v->storage_context = context;
    }
    EXPR_TRY(Register * r, ctx.register_mut(reg));
    if (context) {
        r->set_storable(*context);
    }
    // The link records which container the value was read from and by what step: a slot for a
    // class field, a key register for an element.
    r->parent = parent;
    EXPR_CHECK(ctx.set_register_var(reg, tv));
    return tv;
}

// An empty result is not an error: it means the register has no storage context, and callers then
// leave what they read from it unmarked as well.
tl::expected<std::optional<StorageContext>, LocatedErrors> storage_of(const Frame& f,
                                                                      RegisterId reg) {
    EXPR_TRY(const Register* r, f.context().register_(reg));
    return r->storage_context();
}

// The field of a class object: GETFLD into a register linked to the object.
tl::expected<std::pair<VariableId, RegisterId>, LocatedErrors>
field(const Frame& f, RegisterId object, const Type& object_type, const std::string& field_name) {
    Context& ctx = f.context();
    // The class, the slot and the field type are all looked up before any register is made, so an
    // unknown class or field returns its error with nothing emitted.
    EXPR_TRY(ClassId cls, ctx.class_by_name(object_type.ident()));
    EXPR_TRY(Slot slot, ctx.class_field_slot(cls, field_name));
    EXPR_TRY(Type ft, ctx.class_field_type(cls, slot));
    RegisterId g = f.create_register(ft);
    EXPR_CHECK(f.emit(&InstructionBuilder::getfld, g, object, slot));
    EXPR_TRY(auto context, storage_of(f, object));
    // The field takes over the context of its object, so a collection held in a stored object
    // still counts as stored when it is indexed later. Both the variable and the register are
    // returned, since subscript needs the first and a plain field read the second.
    EXPR_TRY(VariableId tv, link_element(f, g, ft, context, Parent{object, std::nullopt, slot}));
    return std::pair{tv, g};
}

} // namespace

// Resolves a name in a fixed order: the module itself, then a constant, then a class if the name
// has a scope, and a variable of the function if it has none. The first match wins, so a constant
// hides a variable of the same name. Reordering the steps would change what existing programs
// mean.
ExprResult name(const Expr& e, const ExprKind::Name& n, const Frame& f) {
    Context& ctx = f.context();
    const ScopedIdent& id = n.id;
    if (!id.scope.value && id.name == f.module.name) {
        RegisterId r = f.create_register(identifier_type());
        EXPR_CHECK(f.emit(&InstructionBuilder::logic, r));
        return one_register(r);
    }
    // An unscoped name where no constant has a name is none: its path is not looked up.
    std::optional<std::uint64_t> k;
    if (id.scope.value || ctx.may_find_constant()) {
        EXPR_TRY(const std::string* file, ctx.scope_to_file(id.scope));
        k = ctx.find_constant(id.name, *file);
    }
    if (k) {
        const Constant c = ctx.constants[*k].ty;
        // Booleans are built in place instead of being loaded: pmake leaves false in the register,
        // and invert turns it into true. For a true constant two instructions come out, for a
        // false one just pmake.
        if (const auto* b = c.get<Constant::Bool>()) {
            RegisterId r = f.create_register(Type::Bool());
            EXPR_CHECK(f.emit(&InstructionBuilder::pmake, r));
            if (b->value) {
                EXPR_CHECK(f.emit(&InstructionBuilder::invert, r, r));
            }
            return one_register(r);
        }
        // A constant for which small_constant gives a value is also built in place. A result of
        // zero needs pmake alone, and a non-zero one adds a single incr, so the path can yield no
        // number other than 0 or 1.
        if (auto one = small_constant(c)) {
            RegisterId r = f.create_register(c.ty());
            EXPR_CHECK(f.emit(&InstructionBuilder::pmake, r));
            if (*one) {
                EXPR_CHECK(f.emit(&InstructionBuilder::incr, r));
            }
            return one_register(r);
        }
        RegisterId r = f.create_register(c.ty());
        RegisterId p = f.create_register(Type::Ptr());
        EXPR_CHECK(f.emit(&InstructionBuilder::cnst, r, p, *k));
        EXPR_TRY(Function * fn, f.function_mut());
        // The function has to list each constant its cnst instructions refer to. The in-place
        // paths above return earlier and so add nothing here.
        fn->add_constant(*k);
        return one_register(r);
    }
    // With a scope and no matching constant, a class is the one remaining meaning, because
    // variables are not reachable through a scope. That is why a failed class lookup is reported
    // as a scope error on the whole name.
    if (id.scope.value) {
        auto cls = ctx.class_by_name(id);
        if (!cls) {
            return fail_at(
                UlvoError::InvalidScope(fmt::format(
                    "scope is not allowed when referencing variables: {}", source_text(e.node))),
                e.location);
        }
        EXPR_TRY(const Class* c, ctx.class_(*cls));
        if (!c->is_public) {
            return fail_at(UlvoError::PrivateObject(velk::ast::to_text(id)), e.location);
        }
        EXPR_TRY(Function * fn, f.function_mut());
        // Recorded on the function for the same reason as a constant: class_make below refers to
        // the class by its id.
        fn->add_class(*cls);
        RegisterId o = f.create_register(Type::Class(id));
        RegisterId p = f.create_register(Type::Ptr());
        EXPR_CHECK(f.emit(&InstructionBuilder::class_make, o, p, *cls));
        return one_register(o);
    }
    auto var = ctx.variable_by_name(f.function, id.name);
    if (!var) {
        // The error gets its location first, so the debug message and the returned error say the
        // same thing. Logging must stay ahead of the return, which moves the error away.
        LocatedError located = var.error().locate(e.location);
        static const auto log = velk::log::logger("ulvo_codegen::compiler");
        if (log->should_log(spdlog::level::debug)) {
            log->debug("{}", located.message());
        }
        return tl::unexpected(LocatedErrors(std::move(located)));
    }
    // The lookup has found the function, so only the declaration is asked.
    if ((*var)->is_result_of(f.function)) {
        return fail_at(UlvoError::VariableMismatch(fmt::format(
                           "reading return variable '{}' is not allowed", (*var)->name)),
                       e.location);
    }
    // Variables emit nothing here themselves; the register comes from use_var, which also reports
    // a variable that can't be used at this point.
    EXPR_TRY(RegisterId r, ctx.use_var(f.function, (*var)->id()));
    return one_register(r);
}

// Yields the register of the current object. A scope named "/" stands for code outside any class,
// where there is no object to return. If the function already has a self register, that one is
// reused and no second getself is emitted.
ExprResult self_obj(const Expr& e, const Frame& f) {
    if (f.scope.name == "/") {
        return fail_at(UlvoError::ClassError("'self' used outside of class method"), e.location);
    }
    EXPR_TRY(Function * fn, f.function_mut());
    if (fn->self_register) {
        return one_register(*fn->self_register);
    }
    const bool mutates = fn->method_mutates;
    RegisterId s = f.create_register(Type::Class(f.scope));
    EXPR_TRY(Register * reg, f.context().register_mut(s));
    // The register takes its mutability from the method, so whether writes through self are
    // allowed follows the method's own declaration. It is set before getself is emitted.
    reg->set_self_mutable(mutates);
    EXPR_CHECK(f.emit(&InstructionBuilder::getself, s));
    return one_register(s);
}

// Emits nothing itself. It sets the presence_test flag and generates the operand as usual;
// subscript then picks haskey instead of getkey when it sees the flag. Anything other than an
// attribute or a subscript is refused first, as it has no key to test.
ExprResult haskey(const Expr& e, const ExprKind::Haskey& n, const Frame& f) {
    const Expr& value = *n.value;
    if (!value.node.is<ExprKind::Attribute>() && !value.node.is<ExprKind::Subscript>()) {
        return fail_at(
            UlvoError::InvalidType(fmt::format(
                "inclusivity operator ? can only be used on maps, not on '{}'", debug_text(value))),
            e.location);
    }
    ExprFlags flags = f.flags;
    flags.presence_test = true;
    auto r = codegen_expr(value, f.with_flags(flags));
    if (!r) {
        // An inner error that already has a location keeps it, since it points closer to the
        // cause; only one without a location gets that of the whole expression.
        return tl::unexpected(r.error().locate_if_none(e.location));
    }
    return r;
}

ExprResult attribute(const Expr& e, const ExprKind::Attribute& n, const Frame& f) {
    ExprFlags object_flags = f.flags;
    // The test concerns the last access alone. In a.b[k]? the object a must be read normally,
    // while the subscript on b still sees the flag through f.
    object_flags.presence_test = false;
    EXPR_TRY(RegisterId o, codegen_value(*n.value, f.with_flags(object_flags), e.location));
    EXPR_TRY(Type t, f.type_of(o));
    const Expr& attr = *n.attr;
    if (t.is(Type::Kind::Class)) {
        if (const auto* field_name = attr.node.get<ExprKind::Name>()) {
            if (field_name->id.scope.value) {
                return fail_at(UlvoError::InvalidScope("scope can't be part of class field name"),
                               attr.location);
            }
            EXPR_TRY(auto g, field(f, o, t, field_name->id.name));
            return one_register(g.second);
        }
        if (attr.node.is<ExprKind::Subscript>()) {
            // With the receiver set, subscript looks up the collection as a field of this object
            // and not as a variable. The expected types are cleared, so the caller's expectation
            // isn't applied to the parts of the access.
            auto r = codegen_expr(attr, f.with_receiver(o).with_expected({}));
            if (!r) {
                return tl::unexpected(r.error().locate_if_none(e.location));
            }
            return r;
        }
        // Anything else is generated inside the scope of the object's class, with the object as
        // receiver, so names in it resolve against that class.
        return codegen_expr(attr, f.with_scope(t.ident()).with_receiver(o));
    }
    if (t.is(Type::Kind::Interface)) {
        return xcall(f, o, t.ident(), attr);
    }
    // Past this point the type is neither a class nor an interface, so it has no fields of its
    // own, and what remains is a call to a built-in method by its plain, unscoped name.
    const auto* c = attr.node.get<ExprKind::Call>();
    if (c == nullptr) {
        return fail_at(UlvoError::ClassError(fmt::format("attribute {} not implemented for type {}",
                                                         source_text(attr.node), t)),
                       e.location);
    }
    const auto* method = c->func->node.get<ExprKind::Name>();
    if (method == nullptr) {
        return fail_at(UlvoError::ClassError(fmt::format(
                           "only calls to standard functions are implemented for type {}", t)),
                       e.location);
    }
    if (method->id.scope.value) {
        return fail_at(UlvoError::InvalidScope(fmt::format("method name can't have a scope: {}::",
                                                           *method->id.scope.value)),
                       e.location);
    }
    builtins::Request request{.site = builtins::Site::TypeMethod,
                              .expr = e,
                              .call = c,
                              .func = &*c->func,
                              .name = method->id.name,
                              .object = o,
                              .args = c->args,
                              .outputs = c->outputs};
    // An empty result means that no built-in has this name for the type, which leads to the error
    // below. A filled one is final and is returned as it stands.
    if (auto r = builtins::lower(f, request)) {
        return std::move(*r);
    }
    return fail_at(
        UlvoError::ClassError(fmt::format("{} is not defined for type {}", method->id.name, t)),
        e.location);
}

// Walks the index list from the outside in, reading one level per round. After each round the
// element just read becomes the collection of the next, and the register of the last round is the
// result. For a map of arrays indexed twice, round 0 has the map as coll and the array as elem,
// and round 1 the array as coll and its item as elem.
ExprResult subscript(const Expr& e, const ExprKind::Subscript& n, const Frame& f) {
    Context& ctx = f.context();
    if (n.index.empty()) {
        return fail_at(UlvoError::MissingIndex(""), e.location);
    }
    // The collection variable: a field of the receiver, or a variable of the function.
    VariableId collection;
    if (f.receiver) {
        EXPR_TRY(Type ot, f.type_of(*f.receiver));
        if (!ot.is(Type::Kind::Class)) {
            return fail(UlvoError::ClassError("register is not a class"));
        }
        EXPR_TRY(auto fld, field(f, *f.receiver, ot, n.map));
        collection = fld.first;
    } else {
        EXPR_TRY(Variable * v, ctx.variable_by_name(f.function, n.map));
        collection = v->id();
    }
    EXPR_TRY(const Variable* first, ctx.variables.variable(collection));
    // A copy, because the loop adds temporary variables and moves collection on, while the type of
    // the starting variable is needed in each round to find the type at depth i.
    const Variable root = *first;
    Type coll = root.ty();
    Type elem = root.inner_type();
    RegisterId a;
    // Index expressions are independent of the collection's object. In obj.m[n[0]] the receiver
    // applies to m, but n must be looked up as a variable of the function, so the receiver is
    // dropped here.
    const Frame index_frame = f.with_receiver(std::nullopt).with_expected({});
    for (std::size_t i = 0; i < n.index.size(); ++i) {
        const Expr& level = n.index[i];
        EXPR_TRY(const Variable* cv, ctx.variables.variable(collection));
        // Storage context passes down level by level: whatever is read out of a stored collection
        // is marked as stored too.
        const std::optional<StorageContext> coll_context = cv->storage_context;
        VariableId tv = ctx.variables.create_temp_variable(Value::from(elem));
        if (coll_context) {
            EXPR_TRY(Variable * t, ctx.variables.variable_mut(tv));
            t->storage_context = coll_context;
        }
        EXPR_TRY(RegisterId c, ctx.use_var(f.function, collection));
        if (const auto* slice = level.node.get<ExprKind::Slice>()) {
            const bool is_string = coll == Type::String();
            if (!is_string && !coll.is(Type::Kind::Array)) {
                return fail_at(UlvoError::InvalidType(fmt::format(
                                   "slices are only implemented for v/array and string types, "
                                   "variable {} is of type {}",
                                   n.map, coll)),
                               e.location);
            }
            // A slice has the same type as the collection it is cut from, so the register takes
            // coll and not elem.
            a = f.create_register(coll);
            RegisterId lo;
            if (slice->lower) {
                EXPR_TRY(lo, codegen_value(**slice->lower, index_frame, e.location));
            } else {
                // A missing lower bound becomes zero, as pmake leaves a fresh U64 at 0. A missing
                // upper bound becomes the length, so leaving out both covers the whole collection.
                lo = f.create_register(Type::U64());
                EXPR_CHECK(f.emit(&InstructionBuilder::pmake, lo));
            }
            RegisterId hi;
            if (slice->upper) {
                EXPR_TRY(hi, codegen_value(**slice->upper, index_frame, e.location));
            } else {
                hi = f.create_register(Type::U64());
                // Length has two instructions: reglen for a string and sizeof_ for an array.
                EXPR_CHECK(is_string ? f.emit(&InstructionBuilder::reglen, hi, c)
                                     : f.emit(&InstructionBuilder::sizeof_, hi, c));
            }
            if (is_string) {
                // Strings are sliced by a method call, not by the slice instruction. The bounds go
                // into slots 0 and 1 of an argument object in that order, and the result is taken
                // from slot 0 of the returned one.
                RegisterId m = f.create_register(Type::CallArgs({Type::String()}));
                RegisterId args = f.create_register(Type::CallArgs({Type::String()}));
                EXPR_CHECK(f.emit(&InstructionBuilder::cargs, args));
                EXPR_CHECK(f.emit(&InstructionBuilder::setfld, args, Slot(0), lo));
                EXPR_CHECK(f.emit(&InstructionBuilder::setfld, args, Slot(1), hi));
                EXPR_CHECK(f.emit(&InstructionBuilder::callm, m, c, kStringSlice, args));
                EXPR_CHECK(f.emit(&InstructionBuilder::getfld, a, m, Slot(0)));
            } else {
                EXPR_CHECK(f.emit(&InstructionBuilder::slice, a, c, lo, hi));
            }
        } else {
            const Type lt = root.inner_type_level(i);
            Type key;
            if (lt == Type::String() || lt.is(Type::Kind::Array)) {
                key = Type::U64();
            } else if (lt.is(Type::Kind::Map)) {
                key = lt.index_type();
            } else {
                return fail_at(UlvoError::InvalidType(fmt::format(
                                   "only maps and arrays can have subscripts, not: {}", lt)),
                               level.location);
            }
            ExprFlags key_flags = f.flags;
            key_flags.presence_test = false;
            EXPR_TRY(
                RegisterId k,
                codegen_value(level, index_frame.with_flags(key_flags).with_expected({&key, 1})));
            EXPR_TRY(Type kt, f.type_of(k));
            // The expected type passed above only guides generation, so the result is still
            // compared. An index of another type is an error here and is not converted.
            if (!(kt == key)) {
                return fail_at(
                    UlvoError::TypeMismatch(fmt::format("expected type {}, passed {}", key, kt)),
                    level.location);
            }
            a = ctx.create_register(elem, tv);
            if (lt == Type::String()) {
                a = f.create_register(Type::String());
                EXPR_CHECK(f.emit(&InstructionBuilder::getidx, a, c, k));
            } else {
                if (!coll.is(Type::Kind::Map)) {
                    // The flag is checked whichever level is being read, so a presence test whose
                    // path goes through an array index fails as well, even if a map comes after
                    // it.
                    if (f.flags.presence_test) {
                        return fail_at(UlvoError::InvalidType(
                                           "inclusivity operator ? can only be used on maps, "
                                           "not on v/arrays'"),
                                       level.location);
                    }
                    EXPR_CHECK(f.emit(&InstructionBuilder::getidx, a, c, k));
                } else if (f.flags.for_write) {
                    EXPR_CHECK(f.emit(&InstructionBuilder::genkey, a, c, k));
                } else if (f.flags.presence_test && i + 1 == n.index.size()) {
                    EXPR_CHECK(f.emit(&InstructionBuilder::haskey, a, c, k));
                    // The register was created with the element type, but haskey leaves a yes or
                    // no in it, so its type has to be corrected before others read it.
                    EXPR_CHECK(f.set_type(a, Type::Bool()));
                } else {
                    EXPR_CHECK(f.emit(&InstructionBuilder::getkey, a, c, k));
                }
                EXPR_TRY(auto c_context, storage_of(f, c));
                EXPR_TRY(Register * reg, ctx.register_mut(a));
                // Primitive elements are left unmarked: the register holds a plain value, not
                // something that refers back to storage.
                if (c_context && !elem.is_primitive()) {
                    reg->set_storable(*c_context);
                }
                reg->parent = Parent{c, k, std::nullopt};
            }
        }
        if (i + 1 < n.index.size()) {
            // The temporary tied to this round's register becomes the next collection, which is
            // how use_var finds the element at the top of the loop. After the last index there is
            // nothing further to prepare.
            collection = tv;
            coll = elem;
            EXPR_TRY(const Variable* next, ctx.variables.variable(tv));
            elem = next->inner_type();
        }
    }
    return one_register(a);
}

} // namespace ulvo::codegen::expr_detail
