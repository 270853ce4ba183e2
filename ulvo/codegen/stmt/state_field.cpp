/*
 * Compares state fields by structure and refuses one that an open block already holds.
 * ensure_not_loaded climbs from a block through its parents and tests each loaded field with
 * same_state_field, which descends the syntax tree through same and same_fields, the two calling
 * each other until plain values remain. The refusal carries the field's printed form.
 */
#include "ulvo/codegen/stmt/state_field.h"

#include <type_traits>

#include <fmt/format.h>

#include "parser/ast/forms.h"
#include "parser/ast/text.h"

namespace ulvo::codegen::stmt {

namespace ast = velk::ast;

namespace {

template <typename T> bool same(const T& a, const T& b);

// Field records are compared member by member; each_field hands out the members of both in
// the same order, so the n-th member of one meets the n-th of the other.
template <typename T> bool same_fields(const T& a, const T& b) {
    bool equal = true;
    std::size_t i = 0;
    T::each_field(a, [&](const char*, const auto& x) {
        std::size_t j = 0;
        T::each_field(b, [&](const char*, const auto& y) {
            // The inner walk meets members of every type, so this test keeps same from being
            // instantiated for two unlike ones. For a record of three members the inner lambda
            // runs nine times, and at most the pairs 0-0, 1-1 and 2-2 are compared.
            if constexpr (std::is_same_v<decltype(x), decltype(y)>) {
                if (i == j && equal) {
                    equal = same(x, y);
                }
            }
            ++j;
        });
        ++i;
    });
    return equal;
}

template <typename T> bool same(const T& a, const T& b) {
    using namespace ast::detail;
    if constexpr (IsLocated<T>::value) {
        // The location is dropped here at each level of the tree, not just the outermost.
        return same(a.node, b.node);
    } else if constexpr (IsBox<T>::value) {
        return same(*a, *b);
    } else if constexpr (IsVector<T>::value) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same(a[i], b[i])) {
                return false;
            }
        }
        return true;
    } else if constexpr (IsOptional<T>::value) {
        if (a.has_value() != b.has_value()) {
            return false;
        }
        return !a.has_value() || same(*a, *b);
    } else if constexpr (IsPair<T>::value) {
        return same(a.first, b.first) && same(a.second, b.second);
    } else if constexpr (VariantNode<T>) {
        // The index test has to come first: std::get below throws when b holds another alternative
        // than a.
        if (a.value.index() != b.value.index()) {
            return false;
        }
        return std::visit(
            [&](const auto& x) {
                using X = std::decay_t<decltype(x)>;
                return same(x, std::get<X>(b.value));
            },
            a.value);
    } else if constexpr (FieldRecord<T>) {
        return same_fields(a, b);
    } else {
        return a == b;
    }
}

} // namespace

bool same_state_field(const ast::StateField& a, const ast::StateField& b) {
    return same(a.logic_name, b.logic_name) && same(a.actor, b.actor) && same(a.field, b.field);
}

std::string state_field_text(const ast::StateField& field) {
    return fmt::format("{}.{}.{}", ast::to_text(field.actor.node),
                       ast::to_text(field.logic_name.node), ast::to_text(field.field.node));
}

tl::expected<void, UlvoError> ensure_not_loaded(const Context& context, BlockId block,
                                                const ast::StateField& field) {
    // The walk starts with the block itself and ends after one without a parent. A block that
    // cannot be looked up is returned as an error, not taken for the end of the chain.
    std::optional<BlockId> at = block;
    while (at) {
        auto b = context.blocks.block(*at);
        if (!b) {
            return tl::unexpected(b.error());
        }
        for (const auto& loaded : (*b)->loaded_state_fields) {
            if (same_state_field(loaded, field)) {
                return tl::unexpected(UlvoError::StateLoaded(state_field_text(field)));
            }
        }
        at = (*b)->parent;
    }
    return {};
}

} // namespace ulvo::codegen::stmt
