/*
 * Gives a function record access to the block table, and offers a walk over the blocks a function
 * currently has open. The adapter answers for one block at a time and reports its parent, so
 * climbing to outer scopes is left to whoever calls it. The template does that climb itself,
 * following parent links from the function's last block until a block has none.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/fatal.h"
#include "ulvo/codegen/entities/variable.h"
#include "ulvo/codegen/function/function.h"

namespace ulvo::codegen {

// The block table as the function record walks it.
class BlockScopesOf final : public BlockScopes {
public:
    // Keeps a reference, so the block table must outlive this object.
    explicit BlockScopesOf(const BlockFactory& blocks) : blocks_(blocks) {}

    tl::expected<std::optional<BlockId>, UlvoError> parent(BlockId block) const override {
        return blocks_.block(block).map([](const Block* b) { return b->parent; });
    }
    // An empty optional means the block exists but doesn't declare the name itself; an error means
    // the block lookup failed.
    tl::expected<std::optional<VariableId>, UlvoError>
    declared(BlockId block, std::string_view name) const override {
        return blocks_.block(block).map([&](const Block* b) {
            auto it = b->variables_by_name.find(name);
            return it == b->variables_by_name.end() ? std::optional<VariableId>()
                                                    : std::optional<VariableId>(it->second);
        });
    }
    tl::expected<void, UlvoError> declared_into(BlockId block,
                                                std::vector<VariableId>& out) const override {
        return blocks_.block(block).map([&](const Block* b) { b->variables_into(out); });
    }

private:
    const BlockFactory& blocks_;
};

// Calls `each` with every open block of the function, innermost first; a block the module
// lacks is an internal fault.
template <class F>
void for_each_open_block(const BlockFactory& blocks, const Function& function, F&& each) {
    for (std::optional<BlockId> at = function.last_block(); at;) {
        auto b = blocks.block(*at);
        if (!b) {
            velk::support::fatal(fmt::format("visible variables of {}: {}", function.full_name(),
                                             b.error().message()));
        }
        each(**b);
        // The parent is read after the callback returns.
        at = (*b)->parent;
    }
}

} // namespace ulvo::codegen
