/*
 * Lowers if, switch and for to conditional jumps between labels. Each generator evaluates its
 * controlling expression, creates the labels it needs, compiles the nested statement lists through
 * stmt::compile_body and places every label it jumps to exactly once. Branch bodies of if and
 * switch go through block_body, which gives each a block of its own; a for loop opens its block
 * itself, since that block must also carry the break and continue labels and the loop variables.
 * The instruction order is the control flow, so moving an emission changes what the program does.
 */
#include "ulvo/codegen/stmt/flow.h"

#include "ulvo/codegen/context/scopes.h"

#include <fmt/format.h>

#include "ulvo/codegen/stmt/body.h"
#include "ulvo/codegen/stmt/lower.h"

namespace ulvo::codegen {

namespace ast = velk::ast;
using stmt::ins;

namespace {

// A body in a block of its own; on errors the block stays open and nothing more is appended.
tl::expected<void, LocatedErrors> block_body(Module& m, FunctionId f, BodyOwner owner,
                                             const ast::StmtList& body,
                                             std::optional<LabelId> first = std::nullopt) {
    if (auto b = stmt::open_block(m, f); !b) {
        return tl::unexpected(b.error());
    }
    // The label lands inside the new block and ahead of the body, so a jump to it runs the body
    // from its first instruction. The else branch is entered this way.
    if (first) {
        if (auto d = lift(ins(m, f, &InstructionBuilder::dest, *first)); !d) {
            return d;
        }
    }
    if (auto done = stmt::compile_body(m, f, owner, body); !done) {
        return done;
    }
    return stmt::close_block(m, f);
}

} // namespace

namespace if_codegen {

tl::expected<void, LocatedErrors> codegen(Module& m, FunctionId f, const ScopedIdent& scope,
                                          BodyOwner owner, const ast::Expr& test,
                                          const ast::StmtList& body, const ast::StmtList& orelse) {
    auto x = stmt::value_of(m, f, scope, test);
    if (!x) {
        return tl::unexpected(x.error());
    }
    auto ty = stmt::type_of(m, *x);
    if (!ty) {
        return tl::unexpected(ty.error());
    }
    // c is what the branch tests. A bool value is used directly; another primitive or a class
    // value is first converted into a fresh bool register, leaving the original value untouched.
    // Anything else, such as an array, is an error.
    RegisterId c = *x;
    if (!ty->is(Type::Kind::Bool)) {
        if (!ty->is_primitive() && !ty->is(Type::Kind::Class)) {
            return tl::unexpected(at(UlvoError::InvalidType(fmt::format(
                                         "If condition is not boolean: {}", ty->to_string())),
                                     test.location));
        }
        c = m.context.create_register(Type::Bool(), std::nullopt);
        if (auto done = lift(ins(m, f, &InstructionBuilder::bool_, c, *x)); !done) {
            return done;
        }
    }
    // Without an else branch a false test jumps straight to end, and other is never placed. With
    // one, a false test goes to other, and the first body has to jump over the else code to reach
    // end.
    const LabelId end = m.context.labels.create_label();
    const LabelId other = m.context.labels.create_label();
    const RegisterId k = stmt::pointer_register(m);
    const RegisterId h = m.context.create_register(Type::Bool(), std::nullopt);
    if (auto done = lift(
            ins(m, f, &InstructionBuilder::jump_if_false, h, c, k, orelse.empty() ? end : other));
        !done) {
        return done;
    }
    if (auto done = block_body(m, f, owner, body); !done) {
        return done;
    }
    if (orelse.empty()) {
        return lift(ins(m, f, &InstructionBuilder::dest, end));
    }
    // A body that already ends in a jump, such as one closing with a break, can't run on into the
    // else code, so a second jump would be unreachable. An empty function or any other last
    // instruction gets the jump to end. This must be read after the first body is compiled and
    // before the else branch adds code.
    const auto& code = m.context.functions[f.number()].instructions;
    if (code.empty() || code.back().kind() != InstructionKind::Jump) {
        if (auto done = lift(ins(m, f, &InstructionBuilder::jump, k, end)); !done) {
            return done;
        }
    }
    if (auto done = block_body(m, f, owner, orelse, other); !done) {
        return done;
    }
    return lift(ins(m, f, &InstructionBuilder::dest, end));
}

} // namespace if_codegen

namespace switch_codegen {

tl::expected<void, LocatedErrors> codegen(Module& m, FunctionId f, const ScopedIdent& scope,
                                          BodyOwner owner, const ast::Expr& value,
                                          const std::vector<ast::SwitchCaseData>& cases,
                                          const std::optional<ast::StmtList>& default_body) {
    auto v = stmt::value_of(m, f, scope, value);
    if (!v) {
        return tl::unexpected(v.error());
    }
    auto ty = stmt::type_of(m, *v);
    if (!ty) {
        return tl::unexpected(ty.error());
    }
    // In a switch over a u64, the case value 5 is compared with eq against the switched value,
    // while a case value like y > 3 is already a bool and is branched on directly. In a switch
    // over a bool that second form would be ambiguous, so there every case value is compared.
    const bool switched_bool = ty->is(Type::Kind::Bool);
    const LabelId end = m.context.labels.create_label();
    // A case value runs only when no value before it matched: the cases are compiled in a
    // block of their own, so that the variables a case value reads first are loaded again by
    // the code after the switch.
    if (auto opened = stmt::open_block(m, f); !opened) {
        return tl::unexpected(opened.error());
    }
    for (const auto& c : cases) {
        const LabelId here = m.context.labels.create_label();
        const RegisterId p = stmt::pointer_register(m);
        // The values of one case share its body label. With the values 1 and 2 and a switched
        // value of 2, the first test falls through to the second, which jumps to here. With 3 both
        // tests fall through and the jump below the loop goes on to next.
        for (const auto& e : c.case_) {
            auto r = stmt::value_of(m, f, scope, e);
            if (!r) {
                return tl::unexpected(r.error());
            }
            auto rty = stmt::type_of(m, *r);
            if (!rty) {
                return tl::unexpected(rty.error());
            }
            RegisterId cond = *r;
            // A condition as case value is taken when true, unless the switch is over a bool.
            if (!rty->is(Type::Kind::Bool) || switched_bool) {
                cond = m.context.create_register(Type::Bool(), std::nullopt);
                if (auto done = lift(ins(m, f, &InstructionBuilder::eq, cond, *v, *r)); !done) {
                    return done;
                }
            }
            if (auto done = lift(ins(m, f, &InstructionBuilder::jumpi, cond, p, here)); !done) {
                return done;
            }
        }
        const LabelId next = m.context.labels.create_label();
        if (auto done = lift(ins(m, f, &InstructionBuilder::jump, p, next)); !done) {
            return done;
        }
        // The body sits behind the unconditional jump to next, so it is entered only through one
        // of the conditional jumps to here.
        if (auto done = lift(ins(m, f, &InstructionBuilder::dest, here)); !done) {
            return done;
        }
        if (auto done = block_body(m, f, owner, c.body); !done) {
            return done;
        }
        // Leaves the switch after the body: a case never falls through into the following one.
        if (auto done = lift(ins(m, f, &InstructionBuilder::jump, p, end)); !done) {
            return done;
        }
        // Failed tests arrive here, where the tests of the following case or, after the last case,
        // the default body come next.
        if (auto done = lift(ins(m, f, &InstructionBuilder::dest, next)); !done) {
            return done;
        }
    }
    // Reached only when no case matched. A missing default is compiled as an empty list, so the
    // block is opened and closed either way.
    if (auto done = block_body(m, f, owner, default_body ? *default_body : ast::StmtList{});
        !done) {
        return done;
    }
    if (auto closed = stmt::close_block(m, f); !closed) {
        return closed;
    }
    return lift(ins(m, f, &InstructionBuilder::dest, end));
}

} // namespace switch_codegen

} // namespace ulvo::codegen

namespace ulvo::codegen::for_codegen {

namespace ast = velk::ast;
using stmt::ins;

tl::expected<void, LocatedErrors> codegen(Module& m, FunctionId f, const ScopedIdent& scope,
                                          BodyOwner owner, const std::vector<std::string>& targets,
                                          const ast::Expr& iter, const ast::StmtList& body) {
    auto& ctx = m.context;
    // The iterated expression is evaluated once, ahead of the loop, and every pass reads from that
    // same register.
    auto a = stmt::value_of(m, f, scope, iter);
    if (!a) {
        return tl::unexpected(a.error());
    }
    auto areg = stmt::register_of(m, *a);
    if (!areg) {
        return tl::unexpected(areg.error());
    }
    const Type ty = (*areg)->ty;
    // Set when the iterated value belongs to some storage; the element variable and its register
    // take the same context over further down.
    const std::optional<StorageContext> stored = (*areg)->storage_context();
    if (!ty.is(Type::Kind::String) && !ty.is(Type::Kind::Bytes) && !ty.is(Type::Kind::Array)) {
        return tl::unexpected(
            at(UlvoError::InvalidType(fmt::format(
                   "For loop is only allowed over arrays, not over {}", ty.to_string())),
               iter.location));
    }
    if (targets.empty() || targets.size() > 2) {
        return tl::unexpected(
            at(UlvoError::InvalidTarget(fmt::format(
                   "For loop needs 2 targets: index and element, not {}", targets.size())),
               iter.location));
    }
    // A string or bytes value has no separate element type, so its elements have the type of the
    // whole value.
    const Type element = ty.is(Type::Kind::Array) ? ty.element_type() : ty;
    const LabelId head = ctx.labels.create_label();
    const LabelId exit = ctx.labels.create_label();
    // continue jumps to step rather than to head, because the index is incremented at step. Going
    // straight to head would repeat the same index without end.
    const LabelId step = ctx.labels.create_label();
    const RegisterId p = stmt::pointer_register(m);
    auto block_id = stmt::open_block(m, f);
    if (!block_id) {
        return tl::unexpected(block_id.error());
    }
    auto block = [&]() { return *ctx.blocks.block(*block_id); };
    block()->continue_label = step;
    block()->break_label = exit;

    // Loop variables may not reuse a visible name: a variable already found under the target's
    // name is an error, not an assignment to it.
    if (ctx.find_variable(f, targets[0])) {
        return tl::unexpected(LocatedErrors(UlvoError::InvalidTarget(fmt::format(
            "Index variable '{}' is already declared, use some undeclared name for index variable",
            targets[0]))));
    }
    const VariableId index_var =
        ctx.variables.create_variable(targets[0], Value::from(Type::U64()));
    block()->add_var(targets[0], index_var);
    const RegisterId i = ctx.create_register(Type::U64(), index_var);
    // The index is initialised ahead of head, so the jump back doesn't reset it.
    if (auto done = lift(ins(m, f, &InstructionBuilder::pmake, i)); !done) {
        return done;
    }
    // Counts the index as used whether or not the body reads it.
    if (auto used = lift(ctx.use_var(f, index_var)); !used) {
        return tl::unexpected(used.error());
    }
    const RegisterId s = ctx.create_register(Type::U64(), std::nullopt);
    const RegisterId c = ctx.create_register(Type::Bool(), std::nullopt);
    // The size is taken once before head, so the number of passes is fixed on entry: elements
    // appended by the body are not visited.
    if (auto done = lift(ins(m, f, &InstructionBuilder::sizeof_, s, *a)); !done) {
        return done;
    }
    {
        auto e_built = m.context.ins(f);
        if (!e_built) {
            return tl::unexpected(e_built.error());
        }
        auto& e = *e_built;
        // The loop goes on while i < s. For an array of 3 elements the index takes 0, 1 and 2; at
        // 3 the comparison gives false, its inversion true, and the jump to exit is taken. An
        // empty value has size 0 and leaves at the first test without running the body.
        auto done = e.dest(head)
                        .and_then([&] { return e.lt(c, i, s); })
                        .and_then([&] { return e.invert(c, c); })
                        .and_then([&] { return e.jumpi(c, p, exit); });
        if (!done) {
            return tl::unexpected(LocatedErrors(done.error()));
        }
    }
    std::optional<RegisterId> x;
    if (targets.size() == 2) {
        if (ctx.find_variable(f, targets[1])) {
            return tl::unexpected(LocatedErrors(UlvoError::InvalidTarget(
                fmt::format("Element variable '{}' is already declared, use some undeclared name "
                            "for element variable",
                            targets[1]))));
        }
        const VariableId element_var =
            ctx.variables.create_variable(targets[1], Value::from(element));
        if (stored) {
            if (auto done = lift(ctx.set_var_storage_pointer(element_var, *stored)); !done) {
                return done;
            }
        }
        block()->add_var(targets[1], element_var);
        x = ctx.create_register(element, element_var);
        // Placed behind the head test, so the element is loaded anew on each pass and only for an
        // index below the size.
        if (auto done = lift(ins(m, f, &InstructionBuilder::getidx, *x, *a, i)); !done) {
            return done;
        }
        if (stored) {
            if (auto done = lift(ctx.set_storable(*x, *stored)); !done) {
                return done;
            }
        }
    }
    // Collected before the body is compiled, so variables the body declares don't enter the list.
    auto fn = lift(ctx.function(f));
    if (!fn) {
        return tl::unexpected(fn.error());
    }
    // The loop's own registers, then those of the variables visible at its head.
    const std::vector<VariableId> visible = (*fn)->variables(BlockScopesOf(ctx.blocks));
    std::vector<RegisterId> keep;
    keep.reserve(4 + visible.size());
    keep.push_back(s);
    if (x) {
        keep.push_back(*x);
    }
    keep.push_back(i);
    keep.push_back(*a);
    for (VariableId var : visible) {
        // Variables without a register are passed over. A register may appear twice, for instance
        // the index's, which is harmless because swapping a register with itself changes no value.
        if (auto reg = ctx.register_by_variable(var)) {
            keep.push_back(*reg);
        }
    }
    if (auto done = stmt::compile_body(m, f, owner, body); !done) {
        return done;
    }
    {
        auto e_built = m.context.ins(f);
        if (!e_built) {
            return tl::unexpected(e_built.error());
        }
        auto& e = *e_built;
        // A body that runs to its end falls into step, just where continue jumps. The index is
        // raised there and control returns to the test at head.
        auto done = e.dest(step).and_then([&] { return e.incr(i); }).and_then([&] {
            return e.jump(p, head);
        });
        if (!done) {
            return tl::unexpected(LocatedErrors(done.error()));
        }
    }
    if (auto done = stmt::close_block(m, f); !done) {
        return done;
    }
    // The self-swaps keep the loop's registers alive to the loop's end, so register reuse
    // gives none of them away inside the loop, where the jump back still needs them.
    auto e_built = m.context.ins(f);
    if (!e_built) {
        return tl::unexpected(e_built.error());
    }
    auto& e = *e_built;
    // A break and a failed head test both land here, past the jump back.
    if (auto done = e.dest(exit); !done) {
        return tl::unexpected(LocatedErrors(done.error()));
    }
    for (RegisterId r : keep) {
        if (auto done = e.swap(r, r); !done) {
            return tl::unexpected(LocatedErrors(done.error()));
        }
    }
    return {};
}

} // namespace ulvo::codegen::for_codegen
