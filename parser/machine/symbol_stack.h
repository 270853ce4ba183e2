#pragma once

// The symbol and state stacks of a parse and the helpers every reduce step is made of: the
// length check, popping one variant with its check, and the span of the new entry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/fatal.h"

namespace velk::parser {

/// One entry: the symbol's source span and its value (a token or a reduced value).
template <class Value, class Location> struct StackEntry {
    Location start;
    Value value;
    Location end;

    StackEntry() = default;
    StackEntry(Location s, Value&& v, Location e)
        : start(std::move(s)), value(std::move(v)), end(std::move(e)) {}
    /// The value built straight in the entry, as alternative K of a variant value.
    template <std::size_t K, class... Args>
    StackEntry(std::in_place_index_t<K> kind, Location s, Location e, Args&&... args)
        : start(std::move(s)), value(kind, std::forward<Args>(args)...), end(std::move(e)) {}
};

template <class Value, class Location> using SymbolStack = std::vector<StackEntry<Value, Location>>;

/// The state stack of a parse. A reduce replaces its production's states by the goto's with
/// one store, whatever their number.
class StateStack {
public:
    StateStack() : storage_(256), end_(storage_.data()) {}
    StateStack(const StateStack&) = delete;
    StateStack& operator=(const StateStack&) = delete;

    void clear() { end_ = storage_.data(); }
    std::size_t size() const { return static_cast<std::size_t>(end_ - storage_.data()); }
    std::int16_t back() const { return end_[-1]; }
    std::int16_t& back() { return end_[-1]; }
    std::int16_t operator[](std::size_t i) const { return storage_[i]; }
    std::span<const std::int16_t> view() const { return {storage_.data(), size()}; }

    [[gnu::always_inline]] void push_back(std::int16_t state) { replace_top(0, state); }
    /// The top `n` states, no more than the stack holds, replaced by `state`.
    [[gnu::always_inline]] void replace_top(std::size_t n, std::int16_t state) {
        std::int16_t* at = end_ - n;
        if (at == storage_.data() + storage_.size()) [[unlikely]] {
            at = grow();
        }
        *at = state;
        end_ = at + 1;
    }

private:
    // Only a push fills the stack: the new end is the old one, past the states kept.
    std::int16_t* grow() {
        const std::size_t n = size();
        storage_.resize(storage_.size() * 2);
        end_ = storage_.data() + n;
        return end_;
    }

    std::vector<std::int16_t> storage_;
    std::int16_t* end_;
};

[[noreturn]] inline void symbol_type_mismatch() {
    support::fatal("symbol type mismatch");
}

/// The check a step of n >= 2 symbols makes before it pops.
template <class Stack> void check_symbol_count(const Stack& symbols, std::size_t n) {
    if (symbols.size() < n) {
        support::fatal("assertion failed: __symbols.len() >= " + std::to_string(n));
    }
}

/// A popped entry of a known variant: the value moved out, with its span.
template <class T, class Location> struct Popped {
    Location start;
    T value;
    Location end;
};

/// Pops the top entry, which must hold alternative K of a std::variant value; an
/// empty stack or another alternative stops the program. The value is moved, not copied.
template <std::size_t K, class Value, class Location>
auto pop_variant(SymbolStack<Value, Location>& symbols)
    -> Popped<std::variant_alternative_t<K, Value>, Location> {
    if (symbols.empty()) {
        symbol_type_mismatch();
    }
    auto& top = symbols.back();
    auto* value = std::get_if<K>(&top.value);
    if (value == nullptr) {
        symbols.pop_back(); // release the popped value before stopping
        symbol_type_mismatch();
    }
    Popped<std::variant_alternative_t<K, Value>, Location> out{
        std::move(top.start), std::move(*value), std::move(top.end)};
    symbols.pop_back();
    return out;
}

/// The one location of an empty production's symbol: the lookahead start, else the
/// end of the entry on top, else the default location.
template <class Value, class Location>
Location empty_span_location(const SymbolStack<Value, Location>& symbols,
                             const std::optional<Location>& lookahead_start) {
    if (lookahead_start) {
        return *lookahead_start;
    }
    if (!symbols.empty()) {
        return symbols.back().end;
    }
    return Location{};
}

} // namespace velk::parser
