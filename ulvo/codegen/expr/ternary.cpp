// The conditional expression `a if test else b`.

#include "ulvo/codegen/expr/internal.h"

namespace ulvo::codegen::expr_detail {

namespace {

// Both branches write to the same result registers, so later code need not know which one ran. The
// order emitted is: test, jump to else_label if false, true value and copy, jump to end_label,
// else_label, false value and copy, end_label.
ExprResult branches(const ExprKind::If& n, const Frame& f) {
    const Frame sub = f.plain();
    EXPR_TRY(RegisterId c, codegen_value(*n.test, sub));
    EXPR_TRY(Type ct, f.type_of(c));
    EXPR_TRY(std::optional<RegisterId> b, as_bool(f, c, ct));
    if (!b) {
        return fail_at(UlvoError::InvalidType(fmt::format("If condition is not boolean: {}", ct)),
                       n.test->location);
    }
    Context& ctx = f.context();
    LabelId else_label = ctx.labels.create_label();
    LabelId end_label = ctx.labels.create_label();
    RegisterId x = f.create_register(identifier_type());
    RegisterId not_b = f.create_register(Type::Bool());
    RegisterIdList results;
    EXPR_CHECK(f.emit(&InstructionBuilder::jump_if_false, not_b, *b, x, else_label));

    // Each branch gets a block of its own, because only one of them runs: a variable loaded in one
    // can't be taken as loaded in the other or after the expression.
    EXPR_CHECK(ctx.create_block(f.function));
    EXPR_TRY(RegisterIdList t, codegen_expr(*n.true_expr, sub));
    for (RegisterId r : t) {
        EXPR_TRY(Type ty, f.type_of(r));
        // The true value is copied to a new register because the else branch writes there as well.
        // Without the copy, "a if t else b" could overwrite the variable a with b.
        RegisterId o = f.create_register(ty);
        EXPR_CHECK(f.emit(&InstructionBuilder::copy, o, r));
        results.push_back(o);
    }
    EXPR_CHECK(f.context().drop_last_block(f.function));
    EXPR_TRY(Function * fn, f.function_mut());
    // Without this jump the true path would run on into the else code and have its results
    // replaced. It is left out only when the last instruction is already a Jump.
    if (fn->instructions.empty() || fn->instructions.back().kind() != InstructionKind::Jump) {
        EXPR_CHECK(f.emit(&InstructionBuilder::jump, x, end_label));
    }

    EXPR_CHECK(ctx.create_block(f.function));
    EXPR_CHECK(f.emit(&InstructionBuilder::dest, else_label));
    EXPR_TRY(RegisterIdList e, codegen_expr(*n.false_expr, sub));
    // Results are paired by position, so both branches must give equally many; the indexing of
    // results in the loop relies on this.
    if (e.size() != results.size()) {
        return fail_at(UlvoError::InvalidStatement(fmt::format(
                           "Mismatch in number of results between 'if' and 'else' bodies for "
                           "the target var {}",
                           debug_text(*n.true_expr))),
                       n.test->location);
    }
    for (std::size_t i = 0; i < e.size(); ++i) {
        EXPR_TRY(Type rt, f.type_of(results[i]));
        EXPR_TRY(Type et, f.type_of(e[i]));
        // The register was typed by the true branch, so the else value must have exactly that type
        // before it is copied in.
        if (!(rt == et)) {
            return fail_at(UlvoError::InvalidType(fmt::format(
                               "'if' body and 'else' body types don't match, 'if' reg type {} "
                               "'else' reg type {}",
                               rt, et)),
                           n.test->location);
        }
        EXPR_CHECK(f.emit(&InstructionBuilder::copy, results[i], e[i]));
    }
    EXPR_CHECK(f.context().drop_last_block(f.function));
    // Placed after the second block is dropped, so the code that follows belongs to the
    // surrounding block on both paths.
    EXPR_CHECK(f.emit(&InstructionBuilder::dest, end_label));
    return results;
}

} // namespace

ExprResult ternary(const Expr& e, const ExprKind::If& n, const Frame& f) {
    auto r = branches(n, f);
    // Errors that already carry a location keep it; the others get that of the whole conditional
    // expression.
    if (!r) {
        return tl::unexpected(r.error().locate_if_none(e.location));
    }
    return r;
}

} // namespace ulvo::codegen::expr_detail
