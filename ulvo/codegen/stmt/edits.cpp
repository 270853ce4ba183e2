/*
 * Compiles the collection edits append, popend, remove and sweep. Operands are first compiled into
 * registers and their types checked; a refused type is reported before the edit's own instructions
 * are emitted, though operand code may already stand. Dynamic arrays are what append and popend
 * accept, maps what remove accepts, and sweep takes values tied to storage. Complex elements need
 * disperse when appended to a stored array, and sweep when popped or removed.
 */
#include "ulvo/codegen/stmt/edits.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parser/ast/forms.h"
#include "parser/ast/text.h"
#include "support/log/log.h"
#include "ulvo/codegen/stmt/assign.h"
#include "ulvo/codegen/stmt/lower.h"

namespace ulvo::codegen {

namespace ast = velk::ast;
using stmt::ins;

namespace {

// A fixed-size array has an array_size and is refused, since append and popend change the length.
bool varray(const Type& t) {
    return t.is(Type::Kind::Array) && !t.array_size();
}

LocatedErrors type_error(std::string text, const ast::Location& where) {
    return at(UlvoError::InvalidType(std::move(text)), where);
}

} // namespace

tl::expected<void, LocatedErrors> append::codegen(Module& m, FunctionId f, const ScopedIdent& scope,
                                                  const ast::Expr& array, const ast::Expr& element,
                                                  bool disperse) {
    auto& ctx = m.context;
    auto a = stmt::value_of(m, f, scope, array);
    if (!a) {
        return tl::unexpected(a.error());
    }
    auto areg = stmt::register_of(m, *a);
    if (!areg) {
        return tl::unexpected(areg.error());
    }
    // Type, storage and variable are copied out now, because compiling the element can make
    // further registers; areg is not read after that.
    const Type aty = (*areg)->ty;
    const auto stored = (*areg)->storage_context();
    const auto bound = (*areg)->var;
    if (!varray(aty)) {
        return tl::unexpected(type_error(
            fmt::format("can't append to variable of type: {}", aty.to_string()), array.location));
    }
    const Type elem = aty.element_type();
    // elem is passed along as the wanted type, but the outcome is still compared with it below.
    auto e = stmt::value_of(m, f, scope, element, {elem});
    if (!e) {
        return tl::unexpected(e.error());
    }
    auto ereg = stmt::register_of(m, *e);
    if (!ereg) {
        return tl::unexpected(ereg.error());
    }
    auto log = velk::log::logger("ulvo_codegen::compiler::append");
    if (log->should_log(spdlog::level::trace)) {
        log->trace("Appending expression '{}':'{}', register {}", ast::debug(array),
                   ast::debug(element), (*ereg)->debug());
    }
    if ((*ereg)->ty != elem) {
        return tl::unexpected(type_error(fmt::format("can't append type '{}' to array of type '{}'",
                                                     (*ereg)->ty.to_string(), elem.to_string()),
                                         element.location));
    }
    // An array outside storage or with primitive elements takes the plain append, where disperse
    // is an error if the array is stored and has no effect otherwise. A stored array of complex
    // elements is refused without disperse; with it, the array grows by a slot that is then
    // filled.
    if (!stored || elem.is_primitive()) {
        if (stored && disperse) {
            return tl::unexpected(at(UlvoError::DisperseAppendPrimitive(), element.location));
        }
        if (auto done = lift(ins(m, f, &InstructionBuilder::append, *a, *e)); !done) {
            return done;
        }
    } else if (!disperse) {
        // The name stays empty when the array's register is not bound to a variable.
        std::string name;
        if (bound) {
            if (auto v = ctx.variables.variable(*bound)) {
                name = (*v)->name;
            }
        }
        return tl::unexpected(at(UlvoError::NotDispersedAppend(name), element.location));
    } else {
        // The length is taken before the grow, so n is the index of the new slot: with 3 elements
        // n is 3, and grow makes that index valid. Swapping the two would point one past the end.
        const RegisterId n = ctx.create_register(Type::U64(), std::nullopt);
        if (auto done = lift(ins(m, f, &InstructionBuilder::sizeof_, n, *a).and_then([&] {
                return ins(m, f, &InstructionBuilder::grow, *a);
            }));
            !done) {
            return done;
        }
        const RegisterId p = ctx.create_register(elem, std::nullopt);
        // p stands for the slot in storage, so it must carry the array's storage context before
        // disperse writes through it.
        if (auto marked = lift(ctx.set_storable(p, *stored)); !marked) {
            return marked;
        }
        auto b_built = m.context.ins(f);
        if (!b_built) {
            return tl::unexpected(b_built.error());
        }
        auto& b = *b_built;
        auto done = b.getidx(p, *a, n).and_then([&] { return b.disperse(p, *e); }).and_then([&] {
            return b.setidx(*a, n, p);
        });
        if (!done) {
            return tl::unexpected(LocatedErrors(done.error()));
        }
    }
    // Both appending paths end here, so that an array read out of another value gets its parents
    // updated too.
    return lift(assign::update_parent_values(m, f, *a));
}

tl::expected<RegisterIdList, LocatedErrors>
popend::codegen(Module& m, FunctionId f, const ScopedIdent& scope,
                std::optional<RegisterId> receiver, const std::vector<ast::NamedValue>& args,
                bool sweep, bool result_used) {
    auto& ctx = m.context;
    if (args.size() != 1) {
        return tl::unexpected(
            LocatedErrors(UlvoError::InvalidArgument("popend expects exactly one argument")));
    }
    const auto& arg = args.front();
    // A named argument passes when its name repeats the variable: the name list goes with the
    // expression list, but not with other or with a scoped name. An unnamed argument skips this
    // test.
    if (!arg.name.empty()) {
        const auto* n = arg.value.node.get<ast::ExprKind::Name>();
        if (n == nullptr || n->id.scope.value || n->id.name != arg.name) {
            const std::string shown =
                n != nullptr ? ast::to_text(n->id) : ast::debug(arg.value.node);
            return tl::unexpected(LocatedErrors(UlvoError::InvalidArgument(
                fmt::format("argument name '{}' doesn't match variable '{}'", arg.name, shown))));
        }
    }
    auto values = codegen_expr(arg.value, m, f, scope, receiver, {}, ExprFlags{});
    if (!values) {
        return tl::unexpected(values.error());
    }
    auto a = require_one(*values, arg.value.location);
    if (!a) {
        return tl::unexpected(a.error());
    }
    auto areg = stmt::register_of(m, *a);
    if (!areg) {
        return tl::unexpected(areg.error());
    }
    auto log = velk::log::logger("ulvo_codegen::compiler::popend");
    if (log->should_log(spdlog::level::trace)) {
        log->trace("popping expression '{}', register {}", ast::debug(arg.value), (*areg)->debug());
    }
    const Type aty = (*areg)->ty;
    if (!varray(aty)) {
        return tl::unexpected(
            type_error(fmt::format("Popend can only be used with variables of Varray type, not: {}",
                                   aty.to_string()),
                       arg.value.location));
    }
    const Type elem = aty.element_type();
    if (!elem.is_primitive() && !sweep) {
        return tl::unexpected(type_error(
            fmt::format("popping complex type '{}' is not allowed due to potential higher fuel "
                        "cost, use 'sweep popend' to allow it",
                        elem.to_string()),
            arg.value.location));
    }
    RegisterIdList out;
    // The element has to be read before popend drops it. With 3 elements n is 3, decr makes it 2,
    // and index 2 is the last element. When the result is unused nothing is read and the returned
    // list is empty.
    if (result_used) {
        const RegisterId n = ctx.create_register(Type::U64(), std::nullopt);
        const RegisterId e = ctx.create_register(elem, std::nullopt);
        auto b_built = m.context.ins(f);
        if (!b_built) {
            return tl::unexpected(b_built.error());
        }
        auto& b = *b_built;
        auto done = b.sizeof_(n, *a).and_then([&] { return b.decr(n); }).and_then([&] {
            return b.getidx(e, *a, n);
        });
        if (!done) {
            return tl::unexpected(LocatedErrors(done.error()));
        }
        out.push_back(e);
    }
    if (auto done = ins(m, f, &InstructionBuilder::popend, *a); !done) {
        return tl::unexpected(LocatedErrors(done.error()));
    }
    return out;
}

tl::expected<void, LocatedErrors> remove::codegen(Module& m, FunctionId f, const ScopedIdent& scope,
                                                  const ast::Expr& map, const ast::Expr& key,
                                                  bool sweep) {
    auto mr = stmt::value_of(m, f, scope, map);
    if (!mr) {
        return tl::unexpected(mr.error());
    }
    auto mty = stmt::type_of(m, *mr);
    if (!mty) {
        return tl::unexpected(mty.error());
    }
    if (!mty->is(Type::Kind::Map)) {
        return tl::unexpected(type_error(
            fmt::format("only map elements can be removed, can't remove from variable of type: {}",
                        mty->to_string()),
            map.location));
    }
    auto k = stmt::value_of(m, f, scope, key, {mty->index_type()});
    if (!k) {
        return tl::unexpected(k.error());
    }
    auto kreg = stmt::register_of(m, *k);
    if (!kreg) {
        return tl::unexpected(kreg.error());
    }
    // The value type decides here, not the key type: a map to a primitive needs no sweep. The key
    // is already compiled by now, so a failure in compiling it is reported first.
    if (!mty->value_type().is_primitive() && !sweep) {
        return tl::unexpected(type_error(
            fmt::format("removing complex type '{}' is not allowed due to potential higher fuel "
                        "cost, use 'sweep remove' to allow it",
                        mty->value_type().to_string()),
            key.location));
    }
    auto log = velk::log::logger("ulvo_codegen::compiler::remove");
    if (log->should_log(spdlog::level::trace)) {
        log->trace("Removing expression '{}':'{}', register {}", ast::debug(map), ast::debug(key),
                   (*kreg)->debug());
    }
    if ((*kreg)->ty != mty->index_type()) {
        return tl::unexpected(type_error(
            fmt::format("can't remove the key of type '{}' from a map with key type '{}'",
                        (*kreg)->ty.to_string(), mty->index_type().to_string()),
            key.location));
    }
    return lift(ins(m, f, &InstructionBuilder::delkey, *mr, *k));
}

tl::expected<void, LocatedErrors> sweep::codegen(Module& m, FunctionId f, const ScopedIdent& scope,
                                                 const ast::Expr& expr) {
    auto r = stmt::value_of(m, f, scope, expr);
    if (!r) {
        return tl::unexpected(r.error());
    }
    auto reg = stmt::register_of(m, *r);
    if (!reg) {
        return tl::unexpected(reg.error());
    }
    RegisterId target = *r;
    std::optional<RegisterId> flag;
    // A register without a storage context can still stand for a stored object through
    // sweep_source; the source register is then the one swept, and swept_flag, if there is one,
    // has to record it. With neither, there is nothing in storage to sweep.
    if (!(*reg)->storage_context()) {
        if (!(*reg)->sweep_source) {
            return tl::unexpected(
                type_error("only storable objects can be sweeped", expr.location));
        }
        target = *(*reg)->sweep_source;
        flag = (*reg)->swept_flag;
    }
    const auto bound = (*reg)->var;
    auto b_built = m.context.ins(f);
    if (!b_built) {
        return tl::unexpected(b_built.error());
    }
    auto& b = *b_built;
    auto done = b.sweep(target);
    // The flag is written after the sweep and in two steps: pmake creates it and invert flips it
    // in place, so it ends as the opposite of its made value.
    if (done && flag) {
        done = b.pmake(*flag).and_then([&] { return b.invert(*flag, *flag); });
    }
    if (!done) {
        return tl::unexpected(LocatedErrors(done.error()));
    }
    // Marking uses the variable of the expression's own register, not that of its sweep source,
    // and is reached once the instructions were emitted without error. A register bound to no
    // variable needs no mark.
    if (bound) {
        return lift(m.context.mark_swept(f, *bound));
    }
    return {};
}

} // namespace ulvo::codegen
