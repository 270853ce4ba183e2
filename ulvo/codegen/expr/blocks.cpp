#include "ulvo/codegen/expr/internal.h"

namespace ulvo::codegen::expr_detail {

tl::expected<void, LocatedErrors> close_block(const Frame& f) {
    Context& ctx = f.context();
    EXPR_TRY(Function * fn, f.function_mut());
    if (fn->blocks.empty()) {
        return fail(UlvoError::NotInBlock(fn->full_name()));
    }
    BlockId last = fn->blocks.back();
    EXPR_TRY(const Block* block, ctx.blocks.block(last));
    for (VariableId var : block->variables()) {
        if (auto reg = ctx.register_by_variable(var)) {
            EXPR_CHECK(ctx.remove_register_var(*reg));
        }
    }
    EXPR_TRY(fn, f.function_mut());
    fn->blocks.pop_back();
    return {};
}

} // namespace ulvo::codegen::expr_detail
