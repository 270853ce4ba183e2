#include "ulvo/codegen/stmt/control.h"

namespace ulvo::codegen::control {

tl::expected<void, UlvoError> codegen(Module& module, FunctionId function, Kind kind) {
    auto& ctx = module.context;
    auto f = ctx.function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    const char* word = kind == Kind::Break ? "break" : "continue";
    std::optional<LabelId> label;
    std::optional<BlockId> at;
    if (!(*f)->blocks.empty()) {
        at = (*f)->last_block();
    }
    while (at && !label) {
        auto block = ctx.blocks.block(*at);
        if (!block) {
            return tl::unexpected(block.error());
        }
        label = kind == Kind::Break ? (*block)->break_label : (*block)->continue_label;
        at = (*block)->parent;
    }
    if (!label) {
        return tl::unexpected(UlvoError::NotInBlock(word));
    }
    RegisterId target = ctx.create_register(Type::Identifier(), std::nullopt);
    auto b = ctx.ins(function);
    if (!b) {
        return tl::unexpected(b.error());
    }
    return b->jump(target, *label);
}

} // namespace ulvo::codegen::control
