/*
 * Measures how deeply a syntax tree nests with a heap-allocated worklist instead of the call
 * stack. The entry points seed the list with roots at depth 1; deepest pops an item, and Children
 * pushes the nodes found below it onto the same list, one level deeper. Items borrow pointers into
 * the tree, which must stay unchanged meanwhile.
 */
#include "parser/ast/depth.h"

#include <algorithm>
#include <variant>

#include "parser/ast/forms.h"

namespace velk::ast {

namespace {

using NodeRef = std::variant<const ExprKind*, const StmtKind*, const VarType*>;

struct Item {
    NodeRef node;
    std::size_t depth;
};

// Finds the nodes directly below a field; records and containers in between are bounded.
struct Children {
    std::vector<Item>& out;
    std::size_t depth;

    template <typename T> void visit(const T& v) const {
        using detail::IsBox;
        using detail::IsLocated;
        using detail::IsOptional;
        using detail::IsPair;
        using detail::IsVector;
        if constexpr (std::is_same_v<T, ExprKind> || std::is_same_v<T, StmtKind> ||
                      std::is_same_v<T, VarType>) {
            // Queued, not descended into: this is what keeps the recursion of visit bounded
            // however deep the tree is.
            out.push_back({&v, depth + 1});
        } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T> ||
                             std::is_enum_v<T> || std::is_same_v<T, Location>) {
        } else if constexpr (IsLocated<T>::value) {
            visit(v.node);
        } else if constexpr (IsVector<T>::value) {
            for (const auto& e : v) {
                visit(e);
            }
        } else if constexpr (IsOptional<T>::value) {
            if (v) {
                visit(*v);
            }
        } else if constexpr (IsBox<T>::value) {
            // A moved-from Box is null and adds no depth.
            if (v) {
                visit(*v);
            }
        } else if constexpr (IsPair<T>::value) {
            visit(v.first);
            visit(v.second);
        } else if constexpr (detail::VariantNode<T>) {
            ast::visit([&](const auto& alt) { fields(alt); }, v);
        } else {
            fields(v);
        }
    }

    template <typename R> void fields(const R& r) const {
        R::each_field(r, [&](const char*, const auto& m) { visit(m); });
    }
};

std::size_t deepest(std::vector<Item> todo) {
    std::size_t max = 0;
    while (!todo.empty()) {
        // Copied out because pop_back, and later pushes that reallocate the list, would invalidate
        // a reference.
        Item item = todo.back();
        todo.pop_back();
        max = std::max(max, item.depth);
        Children children{todo, item.depth};
        std::visit(
            [&](const auto* node) {
                // Goes straight to the fields; children.visit(*node) would queue the same node
                // again, one deeper, without end.
                ast::visit([&](const auto& alt) { children.fields(alt); }, *node);
            },
            item.node);
    }
    return max;
}

} // namespace

std::size_t nesting_depth(const VelkFile& file) {
    std::vector<Item> todo;
    for (const auto& s : file.body) {
        // An empty body yields 0; a statement holding an expression that holds another yields 3.
        todo.push_back({&s.node, 1});
    }
    return deepest(std::move(todo));
}

std::size_t nesting_depth(const Expr& expr) {
    return deepest({{&expr.node, 1}});
}

} // namespace velk::ast
