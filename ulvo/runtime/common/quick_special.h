#pragma once

// The comparisons and truth of the primitives held in place (bool, u64, i64, u256) without the
// method call: __lt__, __gt__, __eq__ and __bool__ give what the built-in method bodies give.
// An engine takes this path only where the method call would succeed (the method exists, the
// call stack has room, the method's cost is affordable) and charges that cost itself; every
// other case goes through the method call, which raises what it raises.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "ulvo/runtime/common/method_code.h"
#include "ulvo/runtime/common/u256.h"

namespace ulvo::runtime::quick {

enum class Kind : uint8_t { None, Bool, U64, I64, U256 };

// V reads a value held in place: as_bool, as_u64, as_i64, as_u256. None when the method is not
// one of the four or the kind has no such body; the method table decides which exist.
template <class V>
[[gnu::always_inline]] inline std::optional<bool> special(uint8_t code, Kind kind, const V& x,
                                                          const V* y) {
    auto order = [&](auto a, auto b) -> std::optional<bool> {
        switch (code) {
        case method_code::kLt:
            return a < b;
        case method_code::kGt:
            return a > b;
        case method_code::kEq:
            return a == b;
        default:
            return std::nullopt;
        }
    };
    if (code == method_code::kBool) {
        switch (kind) {
        case Kind::Bool:
            return x.as_bool();
        case Kind::U64:
            return x.as_u64() != 0;
        case Kind::I64:
            return x.as_i64() != 0;
        case Kind::U256:
            return !x.as_u256().is_zero();
        case Kind::None:
            return std::nullopt;
        }
        return std::nullopt;
    }
    if (y == nullptr) {
        return std::nullopt;
    }
    switch (kind) {
    case Kind::Bool:
        return code == method_code::kEq ? std::optional<bool>(x.as_bool() == y->as_bool())
                                        : std::nullopt;
    case Kind::U64:
        return order(x.as_u64(), y->as_u64());
    case Kind::I64:
        return order(x.as_i64(), y->as_i64());
    case Kind::U256:
        return order(x.as_u256(), y->as_u256());
    case Kind::None:
        return std::nullopt;
    }
    return std::nullopt;
}

// The kind of an in-place memory form, None for any other; any generation's Form names these.
template <class Form> constexpr Kind kind_of(Form f) {
    switch (f) {
    case Form::MemoryBool:
        return Kind::Bool;
    case Form::MemoryU64:
        return Kind::U64;
    case Form::MemoryI64:
        return Kind::I64;
    case Form::MemoryU256:
        return Kind::U256;
    default:
        return Kind::None;
    }
}

// Two values of one in-place form have one type: a symmetry check needs no type lookup then.
template <class V> constexpr bool same_in_place(const V& x, const V& y) {
    return x.form() == y.form() && kind_of(x.form()) != Kind::None;
}

// The primitive type of a kind, in a generation's Primitive.
template <class Primitive> constexpr Primitive primitive_of(Kind k) {
    switch (k) {
    case Kind::Bool:
        return Primitive::Bool;
    case Kind::U64:
        return Primitive::U64;
    case Kind::I64:
        return Primitive::I64;
    case Kind::U256:
        return Primitive::U256;
    case Kind::None:
        break;
    }
    return Primitive::Null;
}

// The cost of each quick method of each in-place kind, read once from an engine's method
// tables: comparisons and jumps ask on every run, and a walk through the tables is a chain of
// dependent loads.
class Costs {
public:
    struct Entry {
        uint64_t cost = 0;
        bool present = false;
    };

    // method(Primitive, code) gives the built-in method (with its Cost) or null.
    template <class Primitive, class Lookup> static Costs read(Lookup method) {
        Costs c;
        for (std::size_t i = 0; i < c.entries_.size(); ++i) {
            const auto k = static_cast<Kind>(i / 4 + 1);
            const auto code = static_cast<uint8_t>(method_code::kLt + i % 4);
            if (const auto* m = method(primitive_of<Primitive>(k), code)) {
                c.entries_[i] = Entry{m->Cost, true};
            }
        }
        return c;
    }

    // The entry of a quick code of a kind held in place.
    const Entry& at(Kind k, uint8_t code) const { return entries_[index(k, code)]; }
    // Null when the kind has no such method or the code is not a quick one.
    const Entry* find(Kind k, uint8_t code) const {
        if (k == Kind::None || code < method_code::kLt || code > method_code::kBool) {
            return nullptr;
        }
        const Entry& e = entries_[index(k, code)];
        return e.present ? &e : nullptr;
    }

private:
    static constexpr std::size_t index(Kind k, uint8_t code) {
        return (static_cast<std::size_t>(k) - 1) * 4 + (code - method_code::kLt);
    }
    std::array<Entry, 16> entries_{};
};

// The common cases of try_special, by form alone: a comparison of two u64s, the truth of a
// bool. A handler may take these inline (try_common_special) and leave the rest
// (try_special_rest) to a path out of line.
template <class V>
[[gnu::always_inline]] inline bool common_special(uint8_t code, const V& x, const V* y) {
    using Form = decltype(x.form());
    const bool order = code >= method_code::kLt && code <= method_code::kEq;
    return (order && y != nullptr && x.form() == Form::MemoryU64 && y->form() == Form::MemoryU64) ||
           (code == method_code::kBool && x.form() == Form::MemoryBool);
}
template <class P, class V>
[[gnu::always_inline]] inline std::optional<bool> try_common_special(P& p, uint8_t code, const V& x,
                                                                     const V* y) {
    const bool order = code >= method_code::kLt && code <= method_code::kEq;
    const Costs::Entry& m = p.costs().at(order ? Kind::U64 : Kind::Bool, code);
    if (!m.present || !p.room() || !p.affords(m.cost)) {
        return std::nullopt;
    }
    const bool r = !order                     ? x.as_bool()
                   : code == method_code::kLt ? x.as_u64() < y->as_u64()
                   : code == method_code::kGt ? x.as_u64() > y->as_u64()
                                              : x.as_u64() == y->as_u64();
    if (!p.spend(m.cost)) {
        return std::nullopt;
    }
    return r;
}
// try_special where common_special does not hold.
template <class P, class V>
[[gnu::always_inline]] inline std::optional<bool> try_special_rest(P& p, uint8_t code, const V& x,
                                                                   const V* y) {
    const Kind k = kind_of(x.form());
    if (k == Kind::None || (y != nullptr && y->form() != x.form())) {
        return std::nullopt;
    }
    const Costs::Entry* m = p.costs().find(k, code);
    if (m == nullptr || !p.room() || !p.affords(m->cost)) {
        return std::nullopt;
    }
    const std::optional<bool> r = special(code, k, x, y);
    if (!r || !p.spend(m->cost)) {
        return std::nullopt;
    }
    return r;
}

// The special method of code on x (and y, the other operand of a comparison), when the engine
// policy P allows it; P charges the method's cost. P gives:
//     const Costs& costs() const;                      // read from its method tables
//     bool room() const;                               // the call stack can take a frame
//     bool affords(uint64_t cost) const;
//     bool spend(uint64_t cost);
template <class P, class V>
[[gnu::always_inline]] inline std::optional<bool> try_special(P& p, uint8_t code, const V& x,
                                                              const V* y) {
    if (common_special(code, x, y)) [[likely]] {
        return try_common_special(p, code, x, y);
    }
    return try_special_rest(p, code, x, y);
}

} // namespace ulvo::runtime::quick
