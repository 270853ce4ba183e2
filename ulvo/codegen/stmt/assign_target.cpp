/*
 * Lowers an assignment target into instructions that store a value already held in a register.
 * generate_assign picks the path from the target's form and the variable's type: a string, array
 * or map element, a class field when no variable is given, or the variable as a whole. Apart from
 * the class field path, a successful store ends in tail, which has update_parent_values copy the
 * changed register back into the objects it was read from. Errors come back as tl::expected
 * values, so the first failing step ends the lowering, and instructions emitted before it are not
 * undone here. Separate helpers tell whether a target was swept, what its base name is and how
 * many subscripts it has.
 */
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parser/ast/forms.h"
#include "parser/ast/text.h"
#include "support/log/log.h"
#include "ulvo/codegen/stmt/assign.h"
#include "ulvo/codegen/stmt/lower.h"

namespace ulvo::codegen::assign {

namespace ast = velk::ast;
using stmt::ins;

namespace {

// The function-local static is set up once, on the first call, and its initialisation is
// thread-safe. Later calls return a reference to the same shared pointer without another lookup by
// name.
const std::shared_ptr<spdlog::logger>& log() {
    static const auto log = velk::log::logger("ulvo_codegen::compiler");
    return log;
}

// Returns a pointer to the variable's entry, with a lookup failure lifted to LocatedErrors so that
// the element functions can pass it on unchanged.
tl::expected<Variable*, LocatedErrors> variable(Module& m, VariableId var) {
    return lift(m.context.variables.variable_mut(var));
}

LocatedErrors type_error(std::string text, const ast::Location& where) {
    return at(UlvoError::InvalidType(std::move(text)), where);
}

// Common last step once a variable's register has changed. A variable that has no register yields
// success with nothing emitted, since there is then no parent link to follow.
tl::expected<void, LocatedErrors> tail(Module& m, FunctionId f, VariableId var) {
    auto r = m.context.register_by_variable(var);
    if (!r) {
        return {};
    }
    return lift(update_parent_values(m, f, *r));
}

// Emits a setidx on the string's register and then hands that same register to set_var, so the
// variable and the changed register stay tied together. The checks on index and value come before
// the setidx, so a rejected target emits no store.
tl::expected<void, LocatedErrors> string_element(Module& m, FunctionId f, const ScopedIdent& scope,
                                                 const ast::Expr& target,
                                                 const ast::ExprKind::Subscript& sub, VariableId v,
                                                 RegisterId value, AssignKind mode) {
    if (sub.index.empty()) {
        return tl::unexpected(at(UlvoError::MissingIndex("assign_string"), target.location));
    }
    const auto& index = sub.index.front();
    // The test is on the syntax node, not on the computed value: a name that happens to hold a
    // number is refused just like any other expression that is not a literal.
    if (!index.node.is<ast::ExprKind::Constant>()) {
        return tl::unexpected(
            type_error(fmt::format("string slice needs constant not: {}", ast::to_text(index.node)),
                       index.location));
    }
    // U64 is handed over as the wanted type for the literal. The resulting register is still
    // checked below, so a literal that ends up with another type is reported at the index's own
    // location.
    auto i = stmt::value_of(m, f, scope, index, {Type::U64()});
    if (!i) {
        return tl::unexpected(i.error());
    }
    auto ity = stmt::type_of(m, *i);
    if (!ity) {
        return tl::unexpected(ity.error());
    }
    if (!ity->is(Type::Kind::U64)) {
        return tl::unexpected(type_error(
            fmt::format("Only U64 type is allowed for strimg index: '{}'", ity->to_string()),
            index.location));
    }
    auto s = lift(m.context.use_var(f, v));
    if (!s) {
        return tl::unexpected(s.error());
    }
    auto vty = stmt::type_of(m, value);
    if (!vty) {
        return tl::unexpected(vty.error());
    }
    // The replacement for a string element must itself be a String; a number is rejected here even
    // if it could stand for a character.
    if (!vty->is(Type::Kind::String)) {
        return tl::unexpected(
            type_error(fmt::format("can't assign value of type '{}' to an array of type '{}'",
                                   vty->to_string(), Type::String().to_string()),
                       target.location));
    }
    if (auto done = lift(ins(m, f, &InstructionBuilder::setidx, *s, *i, value)); !done) {
        return done;
    }
    if (auto set = lift(m.context.set_var(f, v, *s, mode)); !set) {
        return set;
    }
    return tail(m, f, v);
}

// Walks the subscripts from left to right, loading each level but the last into a temporary, and
// then emits one setidx on the innermost container. For x[1][2] = v, the first pass loads x[1]
// into el, the second leaves container = el and key = the register of 2, and the store is
// setidx(el, 2, v).
tl::expected<void, LocatedErrors> array_element(Module& m, FunctionId f, const ScopedIdent& scope,
                                                const ast::Expr& target,
                                                const ast::ExprKind::Subscript& sub, VariableId v,
                                                RegisterId value) {
    auto& ctx = m.context;
    if (sub.index.empty()) {
        return tl::unexpected(at(UlvoError::MissingIndex("assign_array"), target.location));
    }
    auto root = variable(m, v);
    if (!root) {
        return tl::unexpected(root.error());
    }
    // Type the assigned value must have. It is refined at each array level: for an array of arrays
    // of U64 it starts as the inner array type and becomes U64 once the second subscript has been
    // visited.
    Type element = (*root)->ty().element_type();
    VariableId cv = v;
    RegisterId container{};
    RegisterId key{};
    for (std::size_t k = 0; k < sub.index.size(); ++k) {
        auto cvar = variable(m, cv);
        if (!cvar) {
            return tl::unexpected(cvar.error());
        }
        // The types are copied out of the entry, so nothing further down depends on cvar still
        // being valid after create_temp_variable has added another variable.
        const Type cty = (*cvar)->ty();
        const Type inner = (*cvar)->inner_type();
        auto kr = stmt::value_of(m, f, scope, sub.index[k]);
        if (!kr) {
            return tl::unexpected(kr.error());
        }
        auto c = lift(ctx.use_var(f, cv));
        if (!c) {
            return tl::unexpected(c.error());
        }
        auto creg = stmt::register_of(m, *c);
        if (!creg) {
            return tl::unexpected(creg.error());
        }
        // Storage context of the container being indexed, empty when it isn't stored. It is handed
        // on to the loaded element below, so a deeper level still counts as part of storage.
        const auto stored = (*creg)->storage_context();
        auto kty = stmt::type_of(m, *kr);
        if (!kty) {
            return tl::unexpected(kty.error());
        }
        if (!kty->is(Type::Kind::U64)) {
            return tl::unexpected(type_error(
                fmt::format("Only U64 type is allowed for array index: '{}'", kty->to_string()),
                sub.index[k].location));
        }
        // Overwritten on each pass, so after the loop they hold the innermost container and its
        // key. The check for an empty index list at the top ensures that at least one pass has set
        // them.
        container = *c;
        key = *kr;
        // The last level is not loaded, because its old content is about to be replaced; only the
        // levels that serve as container for a further subscript are needed in a register.
        if (k + 1 < sub.index.size()) {
            if (cty.is(Type::Kind::Map) && *kty != cty.index_type()) {
                return tl::unexpected(type_error(
                    fmt::format(
                        "can't use index of type '{}' in a map with index type '{}' as level {}",
                        kty->to_string(), cty.index_type().to_string(), k),
                    sub.index[k].location));
            }
            // The temporary variable gives the next pass something to look up: cv is set to it,
            // and the type and register of the next container are then found through that
            // variable.
            const VariableId t = ctx.variables.create_temp_variable(Value::from(inner));
            if (stored) {
                (*ctx.variables.variable_mut(t))->storage_context = stored;
            }
            const RegisterId el = ctx.create_register(inner, t);
            if (stored) {
                if (auto marked = lift(ctx.set_storable(el, *stored)); !marked) {
                    return marked;
                }
            }
            auto done = cty.is(Type::Kind::Map)
                            ? ins(m, f, &InstructionBuilder::genkey, el, *c, *kr)
                            : ins(m, f, &InstructionBuilder::getidx, el, *c, *kr);
            if (!done) {
                return tl::unexpected(LocatedErrors(done.error()));
            }
            cv = t;
        }
        if (cty.is(Type::Kind::Array)) {
            element = cty.element_type();
        }
    }
    auto vty = stmt::type_of(m, value);
    if (!vty) {
        return tl::unexpected(vty.error());
    }
    // Types must match exactly; no conversion is tried. This runs after the loads have been
    // emitted but before the store.
    if (*vty != element) {
        return tl::unexpected(
            type_error(fmt::format("can't assign value of type '{}' to an array of type '{}'",
                                   vty->to_string(), element.to_string()),
                       target.location));
    }
    if (auto done = lift(ins(m, f, &InstructionBuilder::setidx, container, key, value)); !done) {
        return done;
    }
    return tail(m, f, v);
}

// One step of a subscript path, kept while map_element descends so that the write-back can go
// through the same containers in reverse.
struct Pending {
    RegisterId element;
    // The root register for the first subscript, and the element loaded by the step before for
    // deeper ones.
    RegisterId container;
    RegisterId key;
};

// The innermost store into a stored container: primitives move implicitly, compound values
// only by disperse, or when they already are stored.
tl::expected<void, LocatedErrors> stored_store(Module& m, FunctionId f, const ast::Expr& target,
                                               const std::string& map_name, const Pending& p,
                                               RegisterId w, AssignKind mode, bool is_map) {
    auto wreg = stmt::register_of(m, w);
    if (!wreg) {
        return tl::unexpected(wreg.error());
    }
    const Type wty = (*wreg)->ty;
    // Tells whether the value already belongs to storage. That decides between the two legal forms
    // for compound values: an unstored one has to be dispersed, a stored one has to be set
    // directly.
    const bool w_stored = (*wreg)->storage_context().has_value();
    auto set = [&](RegisterId v) {
        return is_map ? ins(m, f, &InstructionBuilder::setkey, p.container, p.key, v)
                      : ins(m, f, &InstructionBuilder::setidx, p.container, p.key, v);
    };
    // Primitives are settled first, because for them the stored flag is irrelevant: a plain set is
    // right in either case, and asking for disperse is an error.
    if (wty.is_primitive()) {
        if (mode == AssignKind::Disperse) {
            return tl::unexpected(at(UlvoError::DispersePrimitive(), target.location));
        }
        return lift(set(w));
    }
    if (mode == AssignKind::Disperse) {
        if (w_stored) {
            return tl::unexpected(at(UlvoError::DispersePointer(), target.location));
        }
        log()->trace("Dispersing a non-primitive value into map: {}[{}] <- {}",
                     p.container.number(), p.key.number(), w.number());
        // The slot register belongs to no variable. It only carries the place inside the container
        // through three steps: fetch it with the key, disperse the value into it, and set it back
        // under the same key.
        const RegisterId slot = m.context.create_register(wty, std::nullopt);
        auto e_built = m.context.ins(f);
        if (!e_built) {
            return tl::unexpected(e_built.error());
        }
        auto& e = *e_built;
        auto fetched =
            is_map ? e.genkey(slot, p.container, p.key) : e.getidx(slot, p.container, p.key);
        // The and_then chain keeps the order and stops at the first failure, so a failed fetch
        // emits neither the disperse nor the set.
        auto done = fetched.and_then([&] { return e.disperse(slot, w); }).and_then([&] {
            return is_map ? e.setkey(p.container, p.key, slot) : e.setidx(p.container, p.key, slot);
        });
        return lift(done);
    }
    if (!w_stored) {
        return tl::unexpected(at(UlvoError::NotDispersed(map_name), target.location));
    }
    log()->trace("Setting stored non-primitive value into map: {}[{}] <- {}", p.container.number(),
                 p.key.number(), w.number());
    return lift(set(w));
}

// Works in two passes. The first descends and loads every level, the last included; the second
// climbs back and stores each level into its container. For m[a][b] = x it loads e0 = m[a] and e1
// = e0[b], then sets e0[b] = x and m[a] = e0, and finally passes m's register to set_var.
tl::expected<void, LocatedErrors> map_element(Module& m, FunctionId f, const ScopedIdent& scope,
                                              const ast::Expr& target,
                                              const ast::ExprKind::Subscript& sub, VariableId v,
                                              RegisterId value, AssignKind mode) {
    auto& ctx = m.context;
    if (sub.index.empty()) {
        return tl::unexpected(at(UlvoError::MissingIndex("assign_map"), target.location));
    }
    auto rm = lift(ctx.use_var(f, v));
    if (!rm) {
        return tl::unexpected(rm.error());
    }
    auto rmreg = stmt::register_of(m, *rm);
    if (!rmreg) {
        return tl::unexpected(rmreg.error());
    }
    // Read once from the root register and used for the whole path: either all levels are handled
    // as stored or none are. An empty value means the map isn't in storage.
    const auto scm = (*rmreg)->storage_context();
    RegisterId container = *rm;
    std::optional<StorageContext> container_stored = scm;
    VariableId cv = v;
    std::vector<Pending> pending;
    for (std::size_t k = 0; k < sub.index.size(); ++k) {
        auto kr = stmt::value_of(m, f, scope, sub.index[k]);
        if (!kr) {
            return tl::unexpected(kr.error());
        }
        auto cvar = variable(m, cv);
        if (!cvar) {
            return tl::unexpected(cvar.error());
        }
        const Type cty = (*cvar)->ty();
        // Reached when there are more subscripts than nested containers, as in m[a][b] where m[a]
        // is a plain number: the second pass finds a temporary that is neither map nor array.
        if (!cty.is(Type::Kind::Map) && !cty.is(Type::Kind::Array)) {
            return tl::unexpected(type_error("indexing too deep", sub.index[k].location));
        }
        const Type inner = (*cvar)->inner_type();
        auto kty = stmt::type_of(m, *kr);
        if (!kty) {
            return tl::unexpected(kty.error());
        }
        if (cty.is(Type::Kind::Map) && *kty != cty.index_type()) {
            return tl::unexpected(type_error(
                fmt::format(
                    "can't use index of type '{}' in a map with index type '{}' as level {}",
                    kty->to_string(), cty.index_type().to_string(), k),
                sub.index[k].location));
        }
        const VariableId t = ctx.variables.create_temp_variable(Value::from(inner));
        if (container_stored) {
            (*ctx.variables.variable_mut(t))->storage_context = container_stored;
        }
        const RegisterId el = ctx.create_register(inner, t);
        // Recorded before container moves on to el, so the entry keeps the register that was
        // indexed at this level.
        pending.push_back(Pending{el, container, *kr});
        auto done = cty.is(Type::Kind::Map)
                        ? ins(m, f, &InstructionBuilder::genkey, el, container, *kr)
                        : ins(m, f, &InstructionBuilder::getidx, el, container, *kr);
        if (!done) {
            return tl::unexpected(LocatedErrors(done.error()));
        }
        // Marks the loaded register as stored as well, since the type and storage checks of later
        // steps read the context from registers, not only from variables.
        if (scm) {
            if (auto marked = lift(ctx.set_storable(el, *scm)); !marked) {
                return marked;
            }
        }
        container = el;
        container_stored = scm;
        cv = t;
    }
    // Each level is written back into its container, an array level with SETIDX, so the value
    // reaches the map through every parent.
    RegisterId w = value;
    // The decrement sits in the condition so that the unsigned counter stops correctly at zero:
    // with two entries the body sees j = 1 and then j = 0.
    for (std::size_t j = pending.size(); j-- > 0;) {
        const auto& p = pending[j];
        auto cty = stmt::type_of(m, p.container);
        auto wty = stmt::type_of(m, w);
        if (!cty || !wty) {
            return tl::unexpected(!cty ? cty.error() : wty.error());
        }
        const bool is_map = cty->is(Type::Kind::Map);
        const Type& expected = is_map ? cty->value_type() : cty->element_type();
        // On the first step this checks the caller's value against the innermost container. On
        // later steps it compares a loaded container with the type its parent holds.
        if (*wty != expected) {
            return tl::unexpected(type_error(
                fmt::format("can't assign value of type '{}' to {} of type '{}'", wty->to_string(),
                            is_map ? "a map" : "an array", expected.to_string()),
                target.location));
        }
        // The rules on dispersing apply only to the new value, at the innermost level of a stored
        // path. Outer levels put back registers that were themselves read from storage, so they
        // take the plain set.
        if (j + 1 == pending.size() && scm) {
            if (auto done = stored_store(m, f, target, sub.map, p, w, mode, is_map); !done) {
                return done;
            }
        } else {
            auto done = is_map ? ins(m, f, &InstructionBuilder::setkey, p.container, p.key, w)
                               : ins(m, f, &InstructionBuilder::setidx, p.container, p.key, w);
            if (!done) {
                return tl::unexpected(LocatedErrors(done.error()));
            }
        }
        w = p.container;
    }
    if (auto set = lift(ctx.set_var(f, v, *rm, mode)); !set) {
        return set;
    }
    return tail(m, f, v);
}

// Handles targets of the form object.field. The object is evaluated to a register, its class is
// looked up to turn the field name into a slot and a type, and the value is then written with
// setfld.
tl::expected<void, LocatedErrors> attribute_store(Module& m, FunctionId f, const ScopedIdent& scope,
                                                  const ast::Expr& target, RegisterId value,
                                                  const Type& target_type, AssignKind mode) {
    auto& ctx = m.context;
    const auto* attribute = target.node.get<ast::ExprKind::Attribute>();
    if (attribute == nullptr) {
        return tl::unexpected(
            type_error(fmt::format("target is an invalid variable: {}", ast::debug(target.node)),
                       target.location));
    }
    const ast::Expr& object = *attribute->value;
    const ast::Expr& attr = *attribute->attr;
    auto o = stmt::value_of(m, f, scope, object, {target_type}, true);
    if (!o) {
        return tl::unexpected(o.error());
    }
    auto oty = stmt::type_of(m, *o);
    if (!oty) {
        return tl::unexpected(oty.error());
    }
    if (!oty->is(Type::Kind::Class)) {
        return tl::unexpected(
            type_error(fmt::format("target is an invalid variable: {}", ast::debug(target.node)),
                       object.location));
    }
    const auto* field = attr.node.get<ast::ExprKind::Name>();
    if (field == nullptr) {
        return tl::unexpected(
            type_error(fmt::format("target has an invalid field name: {}", ast::debug(attr.node)),
                       object.location));
    }
    if (field->id.scope.value) {
        return tl::unexpected(
            at(UlvoError::InvalidScope("scope can't be part of class field name"), attr.location));
    }
    // The class name comes from the object's type, but the scope can only be taken from the source
    // text, and only if the object is a plain name. For other objects, such as a nested attribute,
    // the scope stays at its default.
    ScopedIdent cls_name;
    cls_name.name = oty->ident().name;
    if (const auto* on = object.node.get<ast::ExprKind::Name>()) {
        cls_name.scope = on->id.scope;
    }
    auto cls = lift(ctx.class_by_name(cls_name));
    if (!cls) {
        return tl::unexpected(cls.error());
    }
    auto entity = lift(ctx.class_(*cls));
    if (!entity) {
        return tl::unexpected(entity.error());
    }
    auto slot = lift((*entity)->field_slot(field->id.name));
    if (!slot) {
        return tl::unexpected(slot.error());
    }
    auto fty = lift((*entity)->field_type(*slot));
    if (!fty) {
        return tl::unexpected(fty.error());
    }
    if (fty->is(Type::Kind::Array) || fty->is(Type::Kind::Map)) {
        return tl::unexpected(
            at(UlvoError::CompilerError("internal error compiling assignment"), attr.location));
    }
    // The value goes through a temporary of the field's type, so that set_var applies the
    // assignment mode. It has to run before the setfld, which reads the temporary's register
    // rather than the incoming value.
    const VariableId t = ctx.variables.create_temp_variable(Value::from(*fty));
    const RegisterId rt = ctx.create_register(*fty, t);
    if (auto set = lift(ctx.set_var(f, t, value, mode)); !set) {
        return set;
    }
    return lift(ins(m, f, &InstructionBuilder::setfld, *o, *slot, rt));
}

} // namespace

// Entry point for lowering one assignment. The value must already be in a register, and var is
// left empty when the target doesn't resolve to a variable, in which case only an attribute target
// is accepted.
tl::expected<void, LocatedErrors> generate_assign(Module& m, FunctionId f, const ScopedIdent& scope,
                                                  const ast::Expr& target,
                                                  std::optional<VariableId> var, RegisterId value,
                                                  const Type& target_type, AssignKind mode) {
    // The level is tested by hand because ast::debug would otherwise build its text for each
    // assignment even with tracing off.
    if (log()->should_log(spdlog::level::trace)) {
        log()->trace("Function {}: Generating assign {} = {}", f.number(), ast::debug(target),
                     value.number());
    }
    if (!var) {
        return attribute_store(m, f, scope, target, value, target_type, mode);
    }
    auto v = variable(m, *var);
    if (!v) {
        return tl::unexpected(v.error());
    }
    const Type ty = (*v)->ty();
    const auto* sub = target.node.get<ast::ExprKind::Subscript>();
    const bool whole =
        target.node.is<ast::ExprKind::Name>() || target.node.is<ast::ExprKind::Attribute>();
    // A string without a subscript is not caught here; it falls through to set_var like any other
    // plain value.
    if (ty.is(Type::Kind::String) && sub) {
        return string_element(m, f, scope, target, *sub, *var, value, mode);
    }
    if (ty.is(Type::Kind::Array) || ty.is(Type::Kind::Map)) {
        const bool array = ty.is(Type::Kind::Array);
        if (sub) {
            return array ? array_element(m, f, scope, target, *sub, *var, value)
                         : map_element(m, f, scope, target, *sub, *var, value, mode);
        }
        if (!whole) {
            return tl::unexpected(
                at(UlvoError::NotImplemented(
                       array ? fmt::format("Target of type Array needs to be a Subscript "
                                           "array[index], not {}",
                                           ast::to_text(target.node))
                             : fmt::format("Target of type Map needs to be a Subscript "
                                           "map[key], not {}",
                                           ast::to_text(target.node))),
                   target.location));
        }
        // Replacing a whole array or map needs an identical type, so a map from String to U64
        // can't take one from String to String. Other types are not compared in this function
        // before set_var.
        auto vty = stmt::type_of(m, value);
        if (!vty) {
            return tl::unexpected(vty.error());
        }
        if (*vty != ty) {
            return tl::unexpected(
                at(UlvoError::TypeMismatch(fmt::format("expected type {}, passed {}",
                                                       ty.to_velk_string(), vty->to_velk_string())),
                   target.location));
        }
    }
    if (auto set = lift(m.context.set_var(f, *var, value, mode)); !set) {
        return set;
    }
    return tail(m, f, *var);
}

// Climbs from a changed register to the outermost object and emits one store per link. If c was
// read from field c of b, and b from field b of a, changing c emits setfld on b and then setfld on
// a. The inner store must come first, since the outer one copies b as it is at that moment. The
// loop ends only at a register without a parent, so parent links must never form a cycle.
tl::expected<void, UlvoError> update_parent_values(Module& m, FunctionId f, RegisterId changed) {
    auto& ctx = m.context;
    RegisterId child = changed;
    for (;;) {
        auto reg = ctx.register_(child);
        if (!reg) {
            return tl::unexpected(reg.error());
        }
        if (!(*reg)->parent) {
            return {};
        }
        const Parent p = *(*reg)->parent;
        auto preg = ctx.register_(p.id);
        if (!preg) {
            return tl::unexpected(preg.error());
        }
        // Used for trace output only. A parent without a variable, or one whose lookup fails,
        // leaves the name empty and doesn't stop the write-back.
        std::string name;
        if ((*preg)->var) {
            if (auto pv = ctx.variables.variable(*(*preg)->var)) {
                name = (*pv)->name;
            }
        }
        const bool is_map = (*preg)->ty.is(Type::Kind::Map);
        const bool is_self = (*preg)->is_self();
        const bool self_mutable = (*preg)->is_self_mutable();
        // The parent was indexed by a key or position; that same index register is reused, so the
        // child returns to the place it came from.
        if (p.index_reg) {
            log()->trace("Setting value of parent '{}' in register {}[{}] = register {}", name,
                         p.id.number(), p.index_reg->number(), child.number());
            auto done = is_map ? ins(m, f, &InstructionBuilder::setkey, p.id, *p.index_reg, child)
                               : ins(m, f, &InstructionBuilder::setidx, p.id, *p.index_reg, child);
            if (!done) {
                return done;
            }
        }
        if (p.field) {
            log()->trace("Setting value of parent `{}` in register {}.{} = register {}", name,
                         p.id.number(), p.field->number(), child.number());
            // Checked before the setfld is emitted, so a method that takes self immutably gets an
            // error as soon as a changed value would have to be written into one of its fields.
            if (is_self && !self_mutable) {
                return tl::unexpected(UlvoError::InvalidTarget("self is not mutable"));
            }
            if (auto done = ins(m, f, &InstructionBuilder::setfld, p.id, *p.field, child); !done) {
                return done;
            }
            // Records on the function that self was changed and in which register it lives. The
            // register is stored only if none is set yet, so the first one recorded stays in place
            // through later writes.
            if (is_self) {
                auto fn = ctx.function_mut(f);
                if (!fn) {
                    return tl::unexpected(fn.error());
                }
                (*fn)->self_mutated = true;
                if (!(*fn)->self_register) {
                    (*fn)->self_register = p.id;
                }
            }
        }
        child = p.id;
    }
}

// Guards an assignment against a variable already swept in the current block. A target without a
// variable passes, and a failed query is returned as its own error rather than taken as not swept.
tl::expected<void, LocatedErrors> ensure_not_swept(Module& m, FunctionId f,
                                                   std::optional<VariableId> var,
                                                   const ast::Location& where) {
    if (!var) {
        return {};
    }
    auto swept = lift(m.context.is_swept_in_current_block(f, *var));
    if (!swept) {
        return tl::unexpected(swept.error());
    }
    if (!*swept) {
        return {};
    }
    // Looked up only to name the variable in the message; if that fails, the error is still
    // returned, with an empty name.
    auto v = m.context.variables.variable(*var);
    return tl::unexpected(
        at(UlvoError::InvalidTarget(fmt::format(
               "variable '{}' was swept in this block and can't be assigned after sweep",
               v ? (*v)->name : std::string())),
           where));
}

// Gives the base name of a target. For m[1][2] that is m, and the index expressions are not looked
// at; a name with a namespace is refused, and so is an expression of another form.
tl::expected<std::string, UlvoError> name_from_expression(const ast::ExprKind& expr) {
    if (const auto* sub = expr.get<ast::ExprKind::Subscript>()) {
        return sub->map;
    }
    if (const auto* name = expr.get<ast::ExprKind::Name>()) {
        if (name->id.scope.value) {
            return tl::unexpected(UlvoError::NotImplemented(
                fmt::format("namespaces are not supported yet: {}::", *name->id.scope.value)));
        }
        return name->id.name;
    }
    return tl::unexpected(UlvoError::InvalidTarget(ast::to_text(expr)));
}

// Counts the subscripts on a target: m[1][2] gives 2 and a plain name gives 0. It accepts the same
// two forms as name_from_expression, but reports a namespace as an invalid scope.
tl::expected<std::uint64_t, UlvoError> level_from_expression(const ast::ExprKind& expr) {
    if (const auto* sub = expr.get<ast::ExprKind::Subscript>()) {
        return sub->index.size();
    }
    if (const auto* name = expr.get<ast::ExprKind::Name>()) {
        if (name->id.scope.value) {
            return tl::unexpected(
                UlvoError::InvalidScope("namespaces can't be used in expression"));
        }
        return 0;
    }
    return tl::unexpected(UlvoError::InvalidTarget(ast::to_text(expr)));
}

} // namespace ulvo::codegen::assign
