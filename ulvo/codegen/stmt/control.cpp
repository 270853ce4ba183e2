/*
 * Compiles break and continue by walking from the function's last block up through its parents
 * until a block carries the wanted label. On the way it collects the registers that hold mutated
 * and observed state, has leave_state leave them, and then emits the jump to the label.
 */
#include "ulvo/codegen/stmt/control.h"

#include "ulvo/codegen/stmt/leave.h"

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
    const std::optional<BlockId> innermost = at;
    // State that mutate and observe blocks inside the loop hold is left before the jump, as
    // their ends would leave it.
    std::vector<RegisterId> mutated;
    std::vector<RegisterId> observed;
    while (at && !label) {
        auto block = ctx.blocks.block(*at);
        if (!block) {
            return tl::unexpected(block.error());
        }
        label = kind == Kind::Break ? (*block)->break_label : (*block)->continue_label;
        // The block with the label adds nothing, so state opened around the loop stays held: for a
        // break in an observe block inside a for, just the observe's registers are left.
        if (!label) {
            const Block& b = **block;
            mutated.insert(mutated.end(), b.mutating_registers.begin(), b.mutating_registers.end());
            observed.insert(observed.end(), b.observing_registers.begin(),
                            b.observing_registers.end());
        }
        at = (*block)->parent;
    }
    if (!label) {
        return tl::unexpected(UlvoError::NotInBlock(word));
    }
    if (auto left = stmt::leave_state(module, function, *innermost, mutated, observed); !left) {
        return left;
    }
    RegisterId target = ctx.create_register(Type::Identifier(), std::nullopt);
    auto b = ctx.ins(function);
    if (!b) {
        return tl::unexpected(b.error());
    }
    return b->jump(target, *label);
}

} // namespace ulvo::codegen::control
